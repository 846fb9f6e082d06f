#pragma once
// How a container's spec shapes its members: the flat list of member specs
// (included item sets flattened in order), the loose flag, and the order of dictionary keys.
#include <cstdint>

#include "settings_store/items/ItemSpec.h"
#include "settings_store/items/StoreDepth.h"

namespace AUX::CAB {

// Walks the member specs of a container spec in flat order, descending into
// included item sets. Included sets count as levels of the store, so the compiler never makes
// them nest deeper than kMaxDepth; a hand-built record nested deeper is not followed.
class MemberSpecWalker {
 public:
  static constexpr int kMaxDepth = kMaxStoreDepth;
  explicit MemberSpecWalker(const ItemSpec* container) noexcept;
  ~MemberSpecWalker();
  MemberSpecWalker(const MemberSpecWalker&) = delete;
  MemberSpecWalker& operator=(const MemberSpecWalker&) = delete;
  // The next member spec, or null at the end.
  const ItemSpec* Next() noexcept;

 private:
  struct Level {
    const ItemSpec* entries;
    uint32_t count;
    uint32_t next;
  };
  // Few levels in place (walkers live in the frames of recursive walks); more from the heap.
  static constexpr int kInPlace = 4;
  bool Push(const Level& level) noexcept;
  Level* levels_;
  Level inPlace_[kInPlace];
  int depth_ = 0;
};

// The member spec at a flat index; a loose spec gives its first one for
// every index. Past the end: null, and `index` becomes the number of members.
const ItemSpec* ItemSetSpecAt(const ItemSpec* container, uint32_t& index) noexcept;

// The number of flat member specs.
uint32_t MemberSpecCount(const ItemSpec* container) noexcept;

inline bool IsLooseSpec(const ItemSpec* spec) noexcept { return spec && (spec->flags & SpecFlagLoose) != 0; }
// A spec that defines members: loose, or listing at least one member.
bool DefinesMembers(const ItemSpec* spec) noexcept;
// A spec whose members are fixed: defines members and is not loose.
inline bool HasFixedMembers(const ItemSpec* spec) noexcept { return DefinesMembers(spec) && !IsLooseSpec(spec); }

// Counted keys compared over all their code units (unsigned), then the shorter first; a null
// key sorts before a non-null one.
int CompareKeys(const wchar_t* a, uint32_t aLength, const wchar_t* b, uint32_t bLength) noexcept;
// The order of a dictionary's keys: the shorter key first, then CompareKeys.
inline int CompareKeyOrder(const wchar_t* a, uint32_t aLength, const wchar_t* b, uint32_t bLength) noexcept {
  if (aLength != bLength) return aLength < bLength ? -1 : 1;
  return CompareKeys(a, aLength, b, bLength);
}

}  // namespace AUX::CAB
