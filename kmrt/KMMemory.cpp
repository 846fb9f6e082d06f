#include "kmrt/KMMemory.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "kmrt/KMBlockHeader.h"
#include "kmrt/KMMemoryFaults.h"
#include "kmrt/KMSmallBlocks.h"

using namespace kmrt::block;
namespace small = kmrt::small;

namespace {

constexpr size_t kMaxSize = 0x7FFFFFFF;

size_t RoundTo16(size_t size) { return (size + 15) & ~size_t(15); }
size_t RoundUp(size_t v, size_t granule) { return (v + granule - 1) & ~(granule - 1); }

bool IsLarge(const void* block) { return MarkerOf(block) == kMarker; }

// The kind a block of `size` bytes needs when it is (or stays) a large block.
int16_t LargeKindFor(size_t size) {
  return RoundTo16(size) + kHeaderSize > kHeapBlockLimit ? KMBlockVirtual : KMBlockProcessHeap;
}

using kmrt::faults::Fires;
constexpr KMMemoryFaultPoint kSystem = KMMemoryFaultPoint::System;

void* AllocRegion(size_t region) {
  void* base = Fires(kSystem) ? nullptr : VirtualAlloc(nullptr, region, MEM_COMMIT, PAGE_READWRITE);
  return base ? Stamp(base, region - kHeaderSize, KMBlockVirtual) : nullptr;
}

void* AllocLarge(size_t size) {
  const size_t rounded = RoundTo16(size);
  if (rounded + kHeaderSize > kHeapBlockLimit)
    return AllocRegion(RoundUp(rounded + kHeaderSize, kRegionGranule));
  void* base = Fires(kSystem) ? nullptr : HeapAlloc(GetProcessHeap(), 0, rounded + kHeaderSize);
  return base ? Stamp(base, rounded, KMBlockProcessHeap) : nullptr;
}

size_t UsableOf(const void* block) {
  return IsLarge(block) ? CapacityOf(block) : small::SmallUsable(block);
}

// Allocates a new block, copies what both sizes hold and frees the old one; the old block
// stays valid when the new one cannot be had.
void* MoveTo(void* block, size_t usable, size_t size) {
  void* fresh = KMAlloc(size);
  if (!fresh) return nullptr;
  std::memcpy(fresh, block, std::min(usable, size));
  KMFree(block);
  return fresh;
}

// Steps shared by KMRealloc and KMResize once the block is known to be (or become) large.
// `keepRegion`: a region that already holds the new size is kept (KMResize).
void* ReallocLarge(void* block, size_t usable, int16_t kind, size_t size, bool keepRegion) {
  const size_t needed = RoundTo16(size) + kHeaderSize;
  const int16_t newKind = LargeKindFor(size);
  if (kind != newKind) return MoveTo(block, usable, size);
  if (kind == KMBlockProcessHeap) {
    // A failed HeapReAlloc leaves the old block and its header as they were.
    void* base = Fires(kSystem) ? nullptr : HeapReAlloc(GetProcessHeap(), 0, HeaderOf(block), needed);
    return base ? Stamp(base, needed - kHeaderSize, KMBlockProcessHeap) : nullptr;
  }
  if (keepRegion && needed <= usable + kHeaderSize) return block;
  const size_t region = ((size + 15) & ~(kRegionGranule - 1)) + kRegionGranule;
  void* fresh = AllocRegion(region);
  if (!fresh) return nullptr;
  std::memcpy(fresh, block, std::min(size, usable));
  VirtualFree(HeaderOf(block), 0, MEM_RELEASE);
  return fresh;
}

void* Reshape(void* block, size_t size, bool resize) {
  if (size > kMaxSize) return nullptr;
  if (!block) return KMAlloc(size);
  if (!IsLarge(block)) {
    const size_t usable = small::SmallUsable(block);
    if (size <= KMSmallLimit) {
      void* fresh = small::SmallAlloc(size);
      if (!fresh) return nullptr;
      std::memcpy(fresh, block, std::min(usable, size));
      KMFree(block);
      return fresh;
    }
    return MoveTo(block, usable, size);  // a small block always changes kind here
  }
  const size_t usable = CapacityOf(block);
  const int16_t kind = KindOf(block);
  if (kind != KMBlockProcessHeap && kind != KMBlockVirtual) return nullptr;
  if (resize && size != 0 && usable >= size) {
    const size_t slack = kind == KMBlockProcessHeap ? kHeapShrinkSlack : kRegionShrinkSlack;
    if (usable - size <= slack) return block;
  }
  if (size == 0) return nullptr;
  return ReallocLarge(block, usable, kind, size, resize);
}

}  // namespace

void* KMAlloc(size_t size) {
  if (size == 0 || size > kMaxSize || kmrt::faults::Fires()) return nullptr;
  if (size <= KMSmallLimit && small::SmallHeapsActive()) return small::SmallAlloc(size);
  return AllocLarge(size);
}

void KMFree(void* block) {
  if (!block) return;
  if (!IsLarge(block)) {
    small::SmallFree(block);
    return;
  }
  switch (KindOf(block)) {
    case KMBlockProcessHeap: HeapFree(GetProcessHeap(), 0, HeaderOf(block)); break;
    case KMBlockVirtual: VirtualFree(HeaderOf(block), 0, MEM_RELEASE); break;
    default: break;  // a header of any other kind is not ours to free
  }
}

void* KMRealloc(void* block, size_t size) {
  if (block && kmrt::faults::Fires()) return nullptr;  // a null block is counted by KMAlloc
  return Reshape(block, size, false);
}
void* KMResize(void* block, size_t size) {
  if (block && kmrt::faults::Fires()) return nullptr;
  return Reshape(block, size, true);
}

KMBlockKind KMBlockKindOf(const void* block) {
  return IsLarge(block) ? (KMBlockKind)KindOf(block) : KMBlockSmall;
}
size_t KMBlockCapacity(const void* block) { return UsableOf(block); }
