// The small-block heap of one thread: pages carved lazily from chunks, a free list per page
// changed by compare-and-swap, whole chunks handed between threads through the main heap.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kmrt/KMHeap.h"
#include "kmrt/KMHeapLayout.h"
#include "kmrt/KMHeapThreadTable.h"

using namespace kmrt::heap;

namespace {

// --- the page word {available, head} and the slot prefix {0, next free offset}

uint32_t AvailableOf(LONG word) { return (uint32_t)word & 0xFFFF; }
uint32_t HeadOf(LONG word) { return (uint32_t)word >> 16; }
LONG MakeWord(uint32_t available, uint32_t head) { return (LONG)(available | (head << 16)); }

uint16_t NextOf(const uint8_t* slot) {
  uint16_t next;
  std::memcpy(&next, slot + 2, sizeof next);
  return next;
}
void SetPrefix(uint8_t* slot, uint16_t next) {
  const uint16_t prefix[2] = {0, next};  // the first word is never -1: a small block
  std::memcpy(slot, prefix, sizeof prefix);
}
size_t FirstSlotOf(const PageHeader* page) { return page->index == 0 ? kFirstSlotInChunkPage : kFirstSlot; }

// --- page and chunk lists (doubly linked, with a head pointer in the heap)

template <class Node>
void Push(Node*& head, Node* node) {
  node->prev = nullptr;
  node->next = head;
  if (head) head->prev = node;
  head = node;
}
template <class Node>
void Unlink(Node*& head, Node* node) {
  if (node->prev) node->prev->next = node->next;
  else head = node->next;
  if (node->next) node->next->prev = node->prev;
  node->next = node->prev = nullptr;
}
void PushPage(PageHeader*& head, PageHeader* page) { Push(head, page); }
void UnlinkPage(PageHeader*& head, PageHeader* page) { Unlink(head, page); }
void PushChunk(ChunkDescriptor*& head, ChunkDescriptor* chunk) { Push(head, chunk); }
void UnlinkChunk(ChunkDescriptor*& head, ChunkDescriptor* chunk) { Unlink(head, chunk); }

// The list a set-up page is on: the full list, or the list of its class.
PageHeader*& ListOf(KMThreadHeap* heap, const PageHeader* page) {
  return page->state == kPageFull ? heap->fullPages : heap->classPages[page->sizeClass];
}

// Into the list sorted by free pages, fewest first: pages are taken from the fullest chunk, so
// that emptier chunks can go back to the system.
void InsertSorted(ChunkDescriptor*& head, ChunkDescriptor* chunk) {
  ChunkDescriptor* before = nullptr;
  ChunkDescriptor* at = head;
  while (at && at->freePages < chunk->freePages) {
    before = at;
    at = at->next;
  }
  if (!before) {
    PushChunk(head, chunk);
    return;
  }
  chunk->prev = before;
  chunk->next = at;
  before->next = chunk;
  if (at) at->prev = chunk;
}

ChunkDescriptor* ChunkOfPage(const PageHeader* page) { return DescriptorOf(ChunkBaseOf(page)); }

void ReleaseChunk(KMThreadHeap* heap, ChunkDescriptor* chunk) {
  UnlinkChunk(heap->chunksWithFree, chunk);
  heap->freePages -= kPagesPerChunk;
  VirtualFree(ChunkBaseOf(chunk), 0, MEM_RELEASE);
  InterlockedDecrement(&KMHeap::State()->chunkCount);
}

// --- pages

uint16_t ThresholdOf(uint32_t blockSize) { return (uint16_t)(blockSize > 512 ? (blockSize + 4095) / blockSize : 8); }

void SetUpPage(KMThreadHeap* heap, PageHeader* page, uint32_t index, uint32_t sizeClass) {
  const uint32_t blockSize = KMHeap::State()->blockSizes[sizeClass];
  page->owner = heap;
  page->index = (uint16_t)index;
  page->slotSize = (uint16_t)(blockSize + 4);
  page->blocksPerPage = (uint16_t)((kPageSize - FirstSlotOf(page)) / page->slotSize);
  page->carved = 0;
  page->threshold = ThresholdOf(blockSize);
  page->sizeClass = (uint16_t)sizeClass;
  page->state = kPageInUse;
  page->word = MakeWord(page->blocksPerPage, 0);
  PushPage(heap->classPages[sizeClass], page);
}

// A page for `sizeClass` from the first chunk with free pages: the next page not yet set up,
// or a set-up page that went back to the chunk.
PageHeader* TakePageFromChunk(KMThreadHeap* heap, uint32_t sizeClass) {
  ChunkDescriptor* chunk = heap->chunksWithFree;
  uint32_t index = 0;
  if (chunk->pagesSetUp + chunk->freePages == kPagesPerChunk) {
    index = chunk->pagesSetUp++;
  } else {
    while (index < chunk->pagesSetUp && PageOfChunk(chunk, index)->state != kPageFree) ++index;
  }
  --chunk->freePages;
  --heap->freePages;
  if (chunk->freePages == 0) {
    UnlinkChunk(heap->chunksWithFree, chunk);
    PushChunk(heap->chunksFull, chunk);
  }
  PageHeader* page = PageOfChunk(chunk, index);
  SetUpPage(heap, page, index, sizeClass);
  return page;
}

bool NewChunk(KMThreadHeap* heap) {
  auto* base = (uint8_t*)VirtualAlloc(nullptr, kChunkSize, MEM_COMMIT, PAGE_READWRITE);
  if (!base) return false;
  InterlockedIncrement(&KMHeap::State()->chunkCount);
  auto* first = (PageHeader*)base;
  first->owner = heap;
  first->index = 0;
  first->state = kPageFree;
  ChunkDescriptor* chunk = DescriptorOf(base);
  chunk->pagesSetUp = 1;
  chunk->freePages = kPagesPerChunk;
  heap->freePages += kPagesPerChunk;
  InsertSorted(heap->chunksWithFree, chunk);
  return true;
}

// All blocks of the page are free: it goes back to its chunk, and an entirely free chunk goes
// back to the system once the heap holds enough free pages.
void ReturnPage(KMThreadHeap* heap, PageHeader* page) {
  UnlinkPage(ListOf(heap, page), page);
  page->state = kPageFree;
  ChunkDescriptor* chunk = ChunkOfPage(page);
  ++chunk->freePages;
  ++heap->freePages;
  if (chunk->freePages == 1) {
    UnlinkChunk(heap->chunksFull, chunk);
    PushChunk(heap->chunksWithFree, chunk);
  } else {
    UnlinkChunk(heap->chunksWithFree, chunk);  // moves back past chunks with fewer free pages
    InsertSorted(heap->chunksWithFree, chunk);
  }
  if (heap->freePages < kReleaseFreePages) return;
  for (ChunkDescriptor* c = heap->chunksWithFree; c; c = c->next) {
    if (c->freePages == kPagesPerChunk) {
      ReleaseChunk(heap, c);
      return;
    }
  }
}

// Takes a block from a page of this heap's class list, under the heap's lock and on the owner
// thread. Every other change of the page word then waits: another thread frees into this page
// only under this lock, and the owner's own lock-free frees run on this same thread. So the word
// is read and written without compare-and-swap here.
void* TakeBlock(KMThreadHeap* heap, PageHeader* page) {
  const LONG old = page->word;
  const uint32_t head = HeadOf(old);
  const uint32_t available = AvailableOf(old) - 1;
  uint8_t* slot;
  if (head == 0) {
    slot = (uint8_t*)page + FirstSlotOf(page) + (size_t)page->carved * page->slotSize;
    ++page->carved;
    SetPrefix(slot, 0);
    page->word = MakeWord(available, 0);
  } else {
    slot = (uint8_t*)page + head;
    page->word = MakeWord(available, NextOf(slot));
  }
  if (available == 0) {
    UnlinkPage(heap->classPages[page->sizeClass], page);
    page->state = kPageFull;
    PushPage(heap->fullPages, page);
  }
  return slot + 4;
}

// Moves one chunk of the main heap, with every page of it that is in use, to `heap` (both
// locks held): the chunk of the main heap's first page of this class, else its first chunk
// with free pages. False when the main heap has neither.
bool AdoptChunk(KMThreadHeap* heap, KMThreadHeap* main, uint32_t sizeClass) {
  ChunkDescriptor* chunk = main->classPages[sizeClass] ? ChunkOfPage(main->classPages[sizeClass]) : main->chunksWithFree;
  if (!chunk) return false;
  for (uint32_t index = 0; index < chunk->pagesSetUp; ++index) {
    PageHeader* page = PageOfChunk(chunk, index);
    if (page->state != kPageFree) {
      UnlinkPage(ListOf(main, page), page);
      PushPage(ListOf(heap, page), page);
    }
    page->owner = heap;
  }
  if (chunk->freePages) {
    UnlinkChunk(main->chunksWithFree, chunk);
    InsertSorted(heap->chunksWithFree, chunk);
  } else {
    UnlinkChunk(main->chunksFull, chunk);
    PushChunk(heap->chunksFull, chunk);
  }
  main->freePages -= chunk->freePages;
  heap->freePages += chunk->freePages;
  return true;
}

void SetOwnerOfChunkPages(ChunkDescriptor* list, KMThreadHeap* owner) {
  for (ChunkDescriptor* chunk = list; chunk; chunk = chunk->next)
    for (uint32_t index = 0; index < chunk->pagesSetUp; ++index) PageOfChunk(chunk, index)->owner = owner;
}

void MovePages(PageHeader*& from, PageHeader*& to) {
  while (PageHeader* page = from) {
    UnlinkPage(from, page);
    PushPage(to, page);
  }
}

// A thread's heap after its last reference: everything it holds goes to the main heap (under
// the main heap's lock); entirely free chunks go back to the system instead.
void MergeIntoMain(KMThreadHeap* heap, KMThreadHeap* main) {
  SetOwnerOfChunkPages(heap->chunksWithFree, main);
  SetOwnerOfChunkPages(heap->chunksFull, main);
  for (uint32_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass)
    MovePages(heap->classPages[sizeClass], main->classPages[sizeClass]);
  MovePages(heap->fullPages, main->fullPages);
  while (ChunkDescriptor* chunk = heap->chunksWithFree) {
    if (chunk->freePages == kPagesPerChunk) {
      ReleaseChunk(heap, chunk);
      continue;
    }
    UnlinkChunk(heap->chunksWithFree, chunk);
    InsertSorted(main->chunksWithFree, chunk);
  }
  while (ChunkDescriptor* chunk = heap->chunksFull) {
    UnlinkChunk(heap->chunksFull, chunk);
    PushChunk(main->chunksFull, chunk);
  }
  main->freePages += heap->freePages;
  heap->freePages = 0;
}

void Destroy(KMThreadHeap* heap) {
  DeleteCriticalSection(&heap->lock);
  HeapFree(GetProcessHeap(), 0, heap);
}

}  // namespace

KMThreadHeap* KMThreadHeap::Create(uint32_t ownerThread) {
  auto* heap = (KMThreadHeap*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(KMThreadHeap));
  if (!heap) return nullptr;
  if (!InitializeCriticalSectionAndSpinCount(&heap->lock, 128)) std::abort();
  heap->ownerThread = ownerThread;
  heap->refs = 1;
  return heap;
}

void* KMThreadHeap::Alloc(size_t size) {
  SharedState* state = KMHeap::State();
  const uint32_t sizeClass = (uint32_t)state->classOfSize[(size + 3) >> 2];
  EnterCriticalSection(&lock);
  for (;;) {
    if (PageHeader* page = classPages[sizeClass]) {
      void* block = TakeBlock(this, page);
      LeaveCriticalSection(&lock);
      return block;
    }
    if (chunksWithFree) {
      void* block = TakeBlock(this, TakePageFromChunk(this, sizeClass));
      LeaveCriticalSection(&lock);
      return block;
    }
    KMThreadHeap* main = state->mainHeap;
    // A look without the main heap's lock: when it has nothing to hand over, a new chunk.
    const bool mainHasSome = *(PageHeader* volatile*)&main->classPages[sizeClass] ||
                             *(ChunkDescriptor* volatile*)&main->chunksWithFree;
    if (mainHasSome) {
      // The main heap's lock comes first, then this heap's.
      LeaveCriticalSection(&lock);
      EnterCriticalSection(&main->lock);
      EnterCriticalSection(&lock);
      const bool appeared = classPages[sizeClass] || chunksWithFree;
      const bool adopted = !appeared && AdoptChunk(this, main, sizeClass);
      LeaveCriticalSection(&main->lock);
      if (appeared || adopted) continue;
    }
    if (!NewChunk(this)) {
      LeaveCriticalSection(&lock);
      return nullptr;
    }
  }
}

void KMSmallFree(void* block, PageHeader* page, KMThreadHeap* heap, bool locked) {
  uint8_t* slot = (uint8_t*)block - 4;
  const uint32_t offset = (uint32_t)(slot - (uint8_t*)page);
  bool tookLock = false;
  uint32_t available;
  for (;;) {
    const LONG old = page->word;
    available = AvailableOf(old) + 1;
    const bool changesState =
        available == page->blocksPerPage || (page->state == kPageFull && available == page->threshold);
    if (changesState && !locked) {
      EnterCriticalSection(&heap->lock);
      locked = tookLock = true;
      continue;
    }
    SetPrefix(slot, (uint16_t)HeadOf(old));
    if (InterlockedCompareExchange(&page->word, MakeWord(available, offset), old) == old) break;
  }
  if (locked) {
    if (available == page->blocksPerPage) {
      ReturnPage(heap, page);
    } else if (page->state == kPageFull && available == page->threshold) {
      UnlinkPage(heap->fullPages, page);
      page->state = kPageInUse;
      PushPage(heap->classPages[page->sizeClass], page);
    }
  }
  if (tookLock) LeaveCriticalSection(&heap->lock);
}

KMThreadHeap* KMThreadHeap::LockOwner(PageHeader* page) {
  KMThreadHeap* main = KMHeap::State()->mainHeap;
  EnterCriticalSection(&main->lock);
  KMThreadHeap* owner = page->owner;
  if (owner == main) return owner;  // the main heap's lock is the owner's lock
  InterlockedIncrement(&owner->refs);
  // The reference keeps the page with its owner: a thread's heap gives pages away only when
  // merged after its last reference. So the main heap's lock can go before the owner's is taken.
  LeaveCriticalSection(&main->lock);
  EnterCriticalSection(&owner->lock);
  return owner;
}

void KMThreadHeap::Release(KMThreadHeap* heap) {
  // A reference that is not the last goes without the main heap's lock. The last one is
  // dropped under it, so that no owner look-up can take a new reference meanwhile.
  for (LONG refs = heap->refs; refs > 1; refs = heap->refs)
    if (InterlockedCompareExchange(&heap->refs, refs - 1, refs) == refs) return;
  SharedState* state = KMHeap::State();
  KMThreadHeap* main = state->mainHeap;
  if (heap == main) return;  // the main heap ends only with the shared state
  EnterCriticalSection(&main->lock);
  if (InterlockedDecrement(&heap->refs) != 0) {
    LeaveCriticalSection(&main->lock);
    return;
  }
  RemoveThreadHeap(state, heap->ownerThread, heap);
  MergeIntoMain(heap, main);
  LeaveCriticalSection(&main->lock);
  Destroy(heap);
}

void KMThreadHeap::DestroyMain(KMThreadHeap* main) {
  for (ChunkDescriptor** list : {&main->chunksWithFree, &main->chunksFull}) {
    while (ChunkDescriptor* chunk = *list) {
      *list = chunk->next;
      VirtualFree(ChunkBaseOf(chunk), 0, MEM_RELEASE);
      InterlockedDecrement(&KMHeap::State()->chunkCount);
    }
  }
  Destroy(main);
}
