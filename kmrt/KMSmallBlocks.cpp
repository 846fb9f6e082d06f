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
  // A block of another thread's heap. The heap kept from the previous such free, when the page
  // names it, is locked directly (the kept reference keeps the page with it); any other owner
  // is looked up under the main heap's lock, and a thread's heap found so is kept instead.
  KMThreadHeap* kept = KMHeap::ClaimKeptOwner();
  const bool known = kept && *(KMThreadHeap* volatile*)&page->owner == kept;
  KMThreadHeap* owner = known ? kept : KMThreadHeap::LockOwner(page);
  if (known) EnterCriticalSection(&owner->lock);
  KMSmallFree(block, page, owner, true);
  owner->Unlock();
  if (!known && owner->ownerThread != 0) {  // a thread's heap, with the reference just taken
    if (kept) KMThreadHeap::Release(kept);  // (the same heap when a page moved into it meanwhile)
    kept = owner;
  }
  // Held by nobody else: its thread has ended, and it merges now.
  if (kept && kept->refs == 1) {
    KMThreadHeap::Release(kept);
    kept = nullptr;
  }
  KMHeap::ReturnKeptOwner(kept);
}

size_t SmallUsable(const void* block) noexcept { return PageOf(block)->slotSize - 4u; }

}  // namespace kmrt::small
