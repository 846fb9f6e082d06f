// Reading compiled records: entry counts, range entries and spec-holder pairs.
#include "settings_store/items/ItemSpec.h"

#include <cstring>

#include "kmrt/KMMemory.h"

namespace AUX::CAB {

// A count of 0 or more is returned without looking at the entries; only a negative one starts the
// walk to the terminator.
uint32_t EntryCount(const ItemSpec& container) noexcept {
  const ItemSpec* entries = container.link.entries;
  if (!entries) return 0;
  if (container.value.count >= 0) return (uint32_t)container.value.count;
  uint32_t count = 0;
  while (!entries[count].IsTerminator()) ++count;
  return count;
}

// Bits are compared because a NaN never equals itself, and by value -0.0 would pass for 0.0.
bool IsRangeMarker(const ValueRange& range) noexcept {
  return DoubleBits(range.org) == 0 && DoubleBits(range.end) == kRangeMarkNaN;
}

bool IsRangeEnd(const ValueRange& range) noexcept {
  return DoubleBits(range.org) == kRangeMarkNaN && DoubleBits(range.end) == 0;
}

// The walk stops only at the end entry, which a block of mode 0 lacks, so the mode is tested
// first.
uint32_t ValueSpecBlock::RangeCount() const noexcept {
  if (mode == 0) return 0;
  uint32_t count = 0;
  while (!IsRangeEnd(Ranges()[count])) ++count;
  return count + 1;
}

// Two inclusive ranges and one exclusive range give 2 + 1 + 1 marker + 1 end = 5 entries, with the
// marker at index 2 and the end at index 4. Without ranges the block is the header alone.
ValueSpecBlock* AssembleValueSpecBlock(const ValueRange* inclusive, uint32_t inclusiveCount, const ValueRange* exclusive,
                                       uint32_t exclusiveCount, NamesHolderWord* names) noexcept {
  uint64_t count = (uint64_t)inclusiveCount + exclusiveCount;
  if (inclusiveCount > 0 && exclusiveCount > 0) ++count;  // the marker between the two kinds
  if (count > 0) ++count;                                   // the end entry
  // The 64-bit sum cannot wrap, and this bound keeps the whole block below 2 GiB.
  if (count > (0x7FFFFFFFu - sizeof(ValueSpecBlock)) / sizeof(ValueRange)) return nullptr;
  auto* block = (ValueSpecBlock*)KMAlloc(sizeof(ValueSpecBlock) + (size_t)count * sizeof(ValueRange));
  if (!block) return nullptr;
  block->names = names;
  if (count == 0) {
    block->mode = 0;
    return block;
  }
  ValueRange* out = block->Ranges();
  double nan;
  const uint64_t nanBits = kRangeMarkNaN;
  std::memcpy(&nan, &nanBits, sizeof nan);
  if (inclusiveCount > 0) {
    block->mode = 1;
    std::memcpy(out, inclusive, inclusiveCount * sizeof(ValueRange));
    out += inclusiveCount;
    if (exclusiveCount > 0) *out++ = {0.0, nan};
  } else {
    block->mode = 2;
  }
  if (exclusiveCount > 0) std::memcpy(out, exclusive, exclusiveCount * sizeof(ValueRange));
  out += exclusiveCount;
  *out = {nan, 0.0};
  return block;
}

// The holder is released through the operations object, so that object is deleted only afterwards.
void ReleaseSpecRef(SpecRef ref) noexcept {
  SpecHolder* pair = SpecHolderOf(ref);
  if (!pair) return;
  if (pair->ops) {
    if (pair->holder) pair->ops->Release(pair->holder);
    pair->ops->DeleteThis();
  }
  KMFree(pair);
}

}  // namespace AUX::CAB
