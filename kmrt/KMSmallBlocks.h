#pragma once
// The seam between the memory functions and the small-block heaps behind them. While the
// process-wide allocator state does not exist, SmallHeapsActive() is false and every block is
// a large block; the front end alone is then a complete allocator.
#include <cstddef>

namespace kmrt::small {

// True while the shared allocator state exists in this process.
bool SmallHeapsActive() noexcept;
// A small block of at least `size` bytes (size <= KMSmallLimit) from the calling thread's heap,
// creating that heap on the thread's first small allocation; null on failure.
void* SmallAlloc(size_t size) noexcept;
// Returns a small block to its page, from the owning thread or from any other thread.
void SmallFree(void* block) noexcept;
// Usable bytes of a small block.
size_t SmallUsable(const void* block) noexcept;

}  // namespace kmrt::small
