// The small-block back end of the memory functions: the calling thread's heap serves sizes up
// to KMSmallLimit while the shared allocator state exists.
#include "kmrt/KMSmallBlocks.h"

#include "kmrt/KMHeap.h"

using namespace kmrt::heap;

namespace kmrt::small {

bool SmallHeapsActive() noexcept { return KMHeap::State() != nullptr; }

void* SmallAlloc(size_t size) noexcept {
  KMThreadHeap* heap = KMHeap::ThreadHeap(true);
  return heap ? heap->Alloc(size) : nullptr;
}

void SmallFree(void* block) noexcept {
  // A module that never joined the shared state cannot reach the owner's lock: the block stays.
  if (!KMHeap::State()) return;
  PageHeader* page = PageOf(block);
  KMThreadHeap* mine = KMHeap::ThreadHeap(false);
  if (mine && page->owner == mine) {
    KMSmallFree(block, page, mine, false);
    return;
  }
  KMThreadHeap* owner = KMThreadHeap::LockOwner(page);
  KMSmallFree(block, page, owner, true);
  owner->Unlock();
  KMThreadHeap::Release(owner);
}

size_t SmallUsable(const void* block) noexcept { return PageOf(block)->slotSize - 4u; }

}  // namespace kmrt::small
