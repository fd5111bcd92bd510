/*
 * Exercises a memory resource that hands out pieces of larger blocks: alignment, separation of the
 * pieces, their order in memory, and use under standard pmr containers. Arenas are built fresh in
 * each test, because the checks on addresses and reserved size depend on what was requested
 * before.
 */
#include "refdata/block_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <string>
#include <vector>

namespace casemix {
namespace {

TEST(BlockArenaTest, AllocationsAreAlignedAndDisjoint) {
  struct Request {
    size_t bytes;
    size_t alignment;
  };
  // Small and odd sizes, every alignment up to a page, a request of zero
  // bytes, and requests beyond the largest block.
  const Request requests[] = {{1, 1},    {3, 2},        {7, 8},     {24, 8},  {0, 8},
                              {5, 16},   {40, 64},      {1, 4096},  {100, 32},
                              {3 << 20, 8}, {9, 1},     {(1 << 20) + 1, 128}, {16, 16}};
  BlockArena arena;
  struct Taken {
    std::byte* at;
    size_t bytes;
  };
  std::vector<Taken> taken;
  for (int round = 0; round < 50; ++round) {
    for (const Request& r : requests) {
      SCOPED_TRACE(std::to_string(r.bytes) + " bytes aligned to " + std::to_string(r.alignment));
      auto* at = static_cast<std::byte*>(arena.allocate(r.bytes, r.alignment));
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % r.alignment, 0u);
      // Every byte handed out is writable.
      std::memset(at, round, r.bytes);
      taken.push_back({at, r.bytes});
    }
  }
  // No two allocations share a byte.
  std::vector<Taken> sorted = taken;
  // After sorting by address, each piece need only be compared with its neighbour: if none reaches
  // into the next, none reaches into a later one.
  std::sort(sorted.begin(), sorted.end(),
            [](const Taken& a, const Taken& b) { return a.at < b.at; });
  for (size_t i = 1; i < sorted.size(); ++i) {
    EXPECT_LE(sorted[i - 1].at + sorted[i - 1].bytes, sorted[i].at) << "allocation " << i;
  }
  // Each of the 50 rounds asks for 3 MiB and for 1 MiB plus one byte, so at least 200 MiB must
  // have been reserved.
  EXPECT_GE(arena.reserved_bytes(), size_t{50} * ((3 << 20) + (1 << 20)));
}

TEST(BlockArenaTest, ConsecutiveAllocationsLieSideBySide) {
  BlockArena arena;
  auto* first = static_cast<std::byte*>(arena.allocate(24, 8));
  auto* second = static_cast<std::byte*>(arena.allocate(40, 8));
  auto* third = static_cast<std::byte*>(arena.allocate(8, 8));
  // All sizes are multiples of the alignment of 8, so no padding is needed between the pieces.
  EXPECT_EQ(second, first + 24);
  EXPECT_EQ(third, second + 40);
  // Deallocating gives nothing back to reuse.
  arena.deallocate(third, 8, 8);
  EXPECT_EQ(arena.allocate(8, 8), third + 8);
}

TEST(BlockArenaTest, ContainersFilledFromItKeepTheirContents) {
  BlockArena arena;
  std::pmr::vector<std::pmr::vector<int>> outer(&arena);
  for (int i = 0; i < 2000; ++i) {
    // The outer vector passes its own resource to each inner vector it builds, which the resource
    // check below confirms. Growth of the outer vector moves the inner ones without changing that.
    outer.emplace_back();
    for (int j = 0; j <= i % 7; ++j) outer.back().push_back(i * 10 + j);
  }
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(outer[i].size(), static_cast<size_t>(i % 7 + 1));
    EXPECT_EQ(outer[i].get_allocator().resource(), &arena);
    for (int j = 0; j <= i % 7; ++j) EXPECT_EQ(outer[i][j], i * 10 + j);
  }
  EXPECT_TRUE(arena.is_equal(arena));
  BlockArena other;
  EXPECT_FALSE(arena.is_equal(other));
}

}  // namespace
}  // namespace casemix
