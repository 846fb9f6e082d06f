// No small-block heaps: every block is a large block.
#include "kmrt/KMSmallBlocks.h"

namespace kmrt::small {
bool SmallHeapsActive() noexcept { return false; }
void* SmallAlloc(size_t) noexcept { return nullptr; }
void SmallFree(void*) noexcept {}
size_t SmallUsable(const void*) noexcept { return 0; }
}  // namespace kmrt::small
