#include "settings_store/items/ContainerSpec.h"

#include <cstring>

#include "kmrt/KMMemory.h"

namespace AUX::CAB {

MemberSpecWalker::MemberSpecWalker(const ItemSpec* container) noexcept : levels_(inPlace_) {
  if (container && container->link.entries) {
    const uint32_t count = container->type == ItemTypeArray ? 1u : EntryCount(*container);
    levels_[0] = {container->link.entries, count, 0};
    depth_ = 1;
  }
}

MemberSpecWalker::~MemberSpecWalker() {
  if (levels_ != inPlace_) KMFree(levels_);
}

bool MemberSpecWalker::Push(const Level& level) noexcept {
  if (depth_ >= kMaxDepth) return false;
  if (depth_ == kInPlace) {
    auto* grown = static_cast<Level*>(KMAlloc(sizeof(Level) * kMaxDepth));
    if (!grown) return false;
    std::memcpy(grown, inPlace_, sizeof inPlace_);
    levels_ = grown;
  }
  levels_[depth_++] = level;
  return true;
}

const ItemSpec* MemberSpecWalker::Next() noexcept {
  while (depth_ > 0) {
    Level& level = levels_[depth_ - 1];
    if (level.next >= level.count) {
      --depth_;
      continue;
    }
    const ItemSpec* entry = &level.entries[level.next++];
    if (entry->IsTerminator()) {
      level.next = level.count;
      continue;
    }
    if (entry->IsInlineSet()) {
      if (entry->link.entries) Push({entry->link.entries, EntryCount(*entry), 0});
      continue;
    }
    return entry;
  }
  return nullptr;
}

const ItemSpec* ItemSetSpecAt(const ItemSpec* container, uint32_t& index) noexcept {
  MemberSpecWalker walker(container);
  const ItemSpec* first = walker.Next();
  if (first && IsLooseSpec(container)) return first;
  uint32_t position = 0;
  for (const ItemSpec* member = first; member; member = walker.Next(), ++position)
    if (position == index) return member;
  index = position;
  return nullptr;
}

uint32_t MemberSpecCount(const ItemSpec* container) noexcept {
  MemberSpecWalker walker(container);
  uint32_t count = 0;
  while (walker.Next()) ++count;
  return count;
}

bool DefinesMembers(const ItemSpec* spec) noexcept {
  if (!spec || spec->type != ItemTypeDictionary) return false;
  if (IsLooseSpec(spec)) return true;
  return MemberSpecWalker(spec).Next() != nullptr;
}

int CompareKeys(const wchar_t* a, uint32_t aLength, const wchar_t* b, uint32_t bLength) noexcept {
  if (!a || !b) return a ? 1 : b ? -1 : 0;
  const uint32_t shorter = aLength < bLength ? aLength : bLength;
  for (uint32_t i = 0; i < shorter; ++i)
    if (a[i] != b[i]) return (uint16_t)a[i] < (uint16_t)b[i] ? -1 : 1;
  return aLength == bLength ? 0 : aLength < bLength ? -1 : 1;
}

}  // namespace AUX::CAB
