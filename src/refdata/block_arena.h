// A memory resource that hands out memory from a few large blocks and frees
// it all at once, for what one load of a reference table builds row by row
// (the trigger values' gate groups and their rows).
//
// Deallocation does nothing: memory comes back only when the arena is
// destroyed, so it suits containers that are filled once and then read
// until they all go together. Consecutive allocations lie one after the
// other, so what is built together is read together. The arena owns its
// blocks; it must outlive every container allocating from it. Not
// thread-safe: one arena belongs to one loader.
#ifndef CASEMIX_REFDATA_BLOCK_ARENA_H_
#define CASEMIX_REFDATA_BLOCK_ARENA_H_

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

namespace casemix {

class BlockArena : public std::pmr::memory_resource {
 public:
  BlockArena() = default;
  BlockArena(const BlockArena&) = delete;
  BlockArena& operator=(const BlockArena&) = delete;

  // Bytes taken from the heap so far, for tests and tools.
  size_t reserved_bytes() const { return reserved_; }

 private:
  // Blocks start small, for a small table, and double up to the largest
  // size; a request larger than that gets a block of its own.
  static constexpr size_t kFirstBlock = size_t{16} << 10;
  static constexpr size_t kLargestBlock = size_t{1} << 20;

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void*, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::byte* next_ = nullptr;
  size_t left_ = 0;
  size_t next_block_ = kFirstBlock;
  size_t reserved_ = 0;
};

}  // namespace casemix

#endif  // CASEMIX_REFDATA_BLOCK_ARENA_H_
