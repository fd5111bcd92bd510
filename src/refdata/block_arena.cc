#include "refdata/block_arena.h"

#include <algorithm>
#include <cstdint>

namespace casemix {
namespace {

// Bytes to skip from `at` to the next multiple of `alignment` (a power of
// two).
size_t PaddingFor(const std::byte* at, size_t alignment) {
  const auto address = reinterpret_cast<uintptr_t>(at);
  return static_cast<size_t>((alignment - (address & (alignment - 1))) & (alignment - 1));
}

}  // namespace

void* BlockArena::do_allocate(size_t bytes, size_t alignment) {
  if (bytes == 0) bytes = 1;
  size_t padding = PaddingFor(next_, alignment);
  if (next_ == nullptr || padding > left_ || bytes > left_ - padding) {
    // The rest of the current block is given up; blocks are large beside
    // what one container asks for, so little is lost.
    const size_t size = std::max(next_block_, bytes + alignment);
    // Not zero-filled: what is built in it writes every byte it reads.
    blocks_.emplace_back(new std::byte[size]);
    reserved_ += size;
    next_ = blocks_.back().get();
    left_ = size;
    next_block_ = std::min(next_block_ * 2, kLargestBlock);
    padding = PaddingFor(next_, alignment);
  }
  std::byte* const result = next_ + padding;
  next_ = result + bytes;
  left_ -= padding + bytes;
  return result;
}

}  // namespace casemix
