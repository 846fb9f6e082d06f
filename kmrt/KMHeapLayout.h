#pragma once
// Records of the small-block heaps, laid out exactly as every module of the process that
// carries the runtime expects them: the shared state in the named mapping, the page header at
// the start of every 64 KB page, the chunk descriptor in a chunk's first page, and the heap of
// one thread. The 32-bit and 64-bit layouts differ; both are checked below.
#include <windows.h>

#include <cstddef>
#include <cstdint>

struct KMThreadHeap;

namespace kmrt::heap {

constexpr bool kWide = sizeof(void*) == 8;

constexpr size_t kSmallLimit = 1052;
constexpr uint32_t kClassCount = kWide ? 42 : 47;
constexpr size_t kPageSize = 0x10000;
constexpr uint32_t kPagesPerChunk = kWide ? 64 : 8;
constexpr size_t kChunkSize = kPageSize * kPagesPerChunk;  // 4 MB / 512 KB
// An entirely free chunk goes back to the system once its heap holds this many free pages.
constexpr int32_t kReleaseFreePages = kWide ? 128 : 16;
constexpr uint32_t kSizeTableEntries = kSmallLimit / 4 + 1;  // sizes 0 to 1052 by 4

// The size class of a size rounded up to 4: 47 classes on x86, 42 on x64.
constexpr uint32_t ClassOfRoundedSize(uint32_t s) {
  if constexpr (kWide) return s <= 268 ? (s + 3) >> 4 : ((s + 3) >> 5) + 9;
  return s <= 68 ? (s + 3) >> 3 : s <= 268 ? ((s + 3) >> 4) + 5 : ((s + 3) >> 5) + 14;
}
// The block size of a class: the largest size that maps to it.
constexpr uint32_t BlockSizeOfClass(uint32_t sizeClass) {
  uint32_t largest = 0;
  for (uint32_t s = 0; s <= kSmallLimit; s += 4)
    if (ClassOfRoundedSize(s) == sizeClass) largest = s;
  return largest;
}
static_assert(ClassOfRoundedSize(1052) == kClassCount - 1 && BlockSizeOfClass(kClassCount - 1) == 1052);
static_assert(kWide ? BlockSizeOfClass(0) == 12 && BlockSizeOfClass(1) == 28 && BlockSizeOfClass(16) == 268 &&
                          BlockSizeOfClass(17) == 284
                    : BlockSizeOfClass(0) == 4 && BlockSizeOfClass(1) == 12 && BlockSizeOfClass(8) == 68 &&
                          BlockSizeOfClass(9) == 76 && BlockSizeOfClass(21) == 268 && BlockSizeOfClass(22) == 284);

// Page states.
enum PageState : uint16_t { kPageFull = 0, kPageInUse = 1, kPageFree = 2 };


// At the start of every set-up page. `word` holds {available blocks (low 16 bits), free-list
// head offset (high 16 bits)} and is changed only by compare-and-swap.
struct PageHeader {
  KMThreadHeap* owner;
  PageHeader* next;  // in the list the page is on
  PageHeader* prev;
  volatile LONG word;
  uint16_t blocksPerPage;
  uint16_t carved;
  uint16_t threshold;  // a full page returns to its class list when this many blocks are free
  uint16_t slotSize;   // block size + the 4-byte prefix
  uint16_t index;      // in its chunk
  uint16_t sizeClass;
  uint16_t state;
};
static_assert(offsetof(PageHeader, word) == (kWide ? 24 : 12));
static_assert(offsetof(PageHeader, blocksPerPage) == (kWide ? 28 : 16));
static_assert(offsetof(PageHeader, slotSize) == (kWide ? 34 : 22));
static_assert(offsetof(PageHeader, state) == (kWide ? 40 : 28));

// In a chunk's first page, right behind the page header (unaligned at offset 30 on x86, that is
// inside the tail padding of PageHeader there: page headers are written field by field, never
// copied as a whole).
struct __attribute__((packed)) ChunkDescriptor {
  ChunkDescriptor* next;
  ChunkDescriptor* prev;
  uint32_t pagesSetUp;
  uint32_t freePages;
};
constexpr size_t kDescriptorOffset = kWide ? 48 : 30;
static_assert(sizeof(ChunkDescriptor) == (kWide ? 24 : 16));
static_assert(kDescriptorOffset >= offsetof(PageHeader, state) + 2);

// Where the first slot of a page starts. A slot is a 4-byte prefix and the block, so blocks are
// 8-byte aligned (16-byte on x64, where every slot size is a multiple of 16).
constexpr size_t kFirstSlot = kWide ? 44 : 36;
constexpr size_t kFirstSlotInChunkPage = kWide ? 76 : 52;
static_assert(kFirstSlotInChunkPage >= kDescriptorOffset + sizeof(ChunkDescriptor));
static_assert((kFirstSlot + 4) % (kWide ? 16 : 8) == 0 && (kFirstSlotInChunkPage + 4) % (kWide ? 16 : 8) == 0);

// Header of a node of the table of thread heaps by thread id; the ids (ascending) follow it,
// then the heap pointers, parallel to the ids.
struct ThreadTableNode {
  ThreadTableNode* next;
  uint32_t capacity;
  uint32_t count;
  KMThreadHeap** heaps;
  uint32_t* Ids() { return (uint32_t*)(this + 1); }
};
// Further nodes are VirtualAlloc regions of this size.
constexpr size_t kExtensionNodeBytes = 0xFFF8;
constexpr uint32_t kExtensionNodeCapacity =
    (kExtensionNodeBytes - sizeof(ThreadTableNode)) / (sizeof(uint32_t) + sizeof(KMThreadHeap*));
static_assert(kWide || kExtensionNodeCapacity == 8189);

constexpr uint32_t kFirstNodeCapacity = 256;

// The shared state at the start of the named page-file mapping.
struct SharedState {
  void* view;       // the first module's view of the mapping (null until it is set up)
  HANDLE mapping;   // the first module's mapping handle
  KMThreadHeap* mainHeap;
  uint16_t blockSizes[kWide ? 42 : 48];
  int32_t classOfSize[kSizeTableEntries];  // indexed by size / 4 of the size rounded up to 4
  volatile LONG useCount;                  // modules that have joined
  volatile LONG chunkCount;
  ThreadTableNode firstNode;
  uint32_t firstIds[kFirstNodeCapacity];
  KMThreadHeap* firstHeaps[kFirstNodeCapacity];
};
static_assert(sizeof(SharedState) == (kWide ? 4272 : 3236));
static_assert(offsetof(SharedState, mainHeap) == (kWide ? 16 : 8));
static_assert(offsetof(SharedState, blockSizes) == (kWide ? 24 : 12));
static_assert(offsetof(SharedState, classOfSize) == 108);
static_assert(offsetof(SharedState, useCount) == 1164);
static_assert(offsetof(SharedState, chunkCount) == 1168);
static_assert(offsetof(SharedState, firstNode) == (kWide ? 1176 : 1172));
static_assert(offsetof(SharedState, firstIds) == (kWide ? 1200 : 1188));
static_assert(offsetof(SharedState, firstHeaps) == (kWide ? 2224 : 2212));

// The page that holds a small block, and the chunk of a page.
inline PageHeader* PageOf(const void* block) { return (PageHeader*)((uintptr_t)block & ~(uintptr_t)(kPageSize - 1)); }
inline uint8_t* ChunkBaseOf(const PageHeader* page) { return (uint8_t*)page - page->index * kPageSize; }
inline ChunkDescriptor* DescriptorOf(uint8_t* chunkBase) { return (ChunkDescriptor*)(chunkBase + kDescriptorOffset); }
inline uint8_t* ChunkBaseOf(ChunkDescriptor* chunk) { return (uint8_t*)chunk - kDescriptorOffset; }
inline PageHeader* PageOfChunk(ChunkDescriptor* chunk, uint32_t index) {
  return (PageHeader*)(ChunkBaseOf(chunk) + index * kPageSize);
}

}  // namespace kmrt::heap

// The small-block heap of one thread (owner 0: the process's main heap). Allocated zeroed from
// the process heap.
struct KMThreadHeap {
  kmrt::heap::PageHeader* classPages[kmrt::heap::kClassCount];  // pages with available blocks, per class
  kmrt::heap::PageHeader* fullPages;
  kmrt::heap::ChunkDescriptor* chunksWithFree;  // sorted by free pages, fewest first
  kmrt::heap::ChunkDescriptor* chunksFull;      // chunks without free pages
  int32_t freePages;                // in this heap's chunks
  uint32_t unusedCount;             // stays 0
  uint8_t unusedPerClass[kmrt::heap::kClassCount];
  CRITICAL_SECTION lock;
  uint32_t ownerThread;
  volatile LONG refs;

  // A new heap for a thread (0: the main heap) with one reference; null without memory.
  static KMThreadHeap* Create(uint32_t ownerThread);
  // A block of at most kSmallLimit bytes from this heap (its owner thread only); null when the
  // system gives no memory.
  void* Alloc(size_t size);
  // The heap that owns `page`, locked and with a reference held, for a thread that is not its
  // owner; leave with Unlock, then Release.
  static KMThreadHeap* LockOwner(kmrt::heap::PageHeader* page);
  void Unlock() { LeaveCriticalSection(&lock); }
  // Drops a reference; the last one merges a thread's heap into the main heap and frees it.
  static void Release(KMThreadHeap* heap);
  // The main heap's end, with the shared state: every chunk goes back to the system.
  static void DestroyMain(KMThreadHeap* main);
};

// Returns a small block to its page. `locked`: the caller holds the heap's lock (a free from a
// thread that is not the owner); otherwise the owner frees without the lock, taking it only
// when the page changes state.
void KMSmallFree(void* block, kmrt::heap::PageHeader* page, KMThreadHeap* heap, bool locked);
