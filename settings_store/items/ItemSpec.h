#pragma once
// Compiled item specs: the immutable records a template compiles to, which items
// consult for their whole life (type, default, temp and loose flags, value restriction,
// members), and the spec-holder pair through which an item takes its record on demand.
//
// An entry array is a run of ItemSpec records followed by one all-zero terminator. A
// container's count never includes the terminator; a count of -1 tells readers to count up to
// it (only ever seen while a compilation is in progress, but every reader accepts it).
#include <bit>
#include <cstddef>
#include <cstdint>

#include "settings_store/items/CabTypes.h"

namespace AUX::CAB {

struct ValueSpecBlock;
struct ItemSpec;

// One compiled item.
struct ItemSpec {
  // The key in its dictionary, an interned NUL-terminated text ("" for an item without id);
  // null only for inline-set entries and the terminator.
  const wchar_t* id;
  int32_t type;    // ItemType; 0 only in the terminator
  uint32_t flags;  // SpecFlag*
  // The default by type; for a Dictionary the entry count, for an Array 0.
  union alignas(8) Value {
    uint8_t boolean;
    int32_t int32;
    int64_t int64;
    double real;
    const wchar_t* text;
    int32_t count;
  } value;
  // Scalars, String, Stream, IUnknown and Container: the value restriction or null.
  // Dictionary and Array: the first entry of the entry array, or null.
  union Link {
    const ValueSpecBlock* block;
    const ItemSpec* entries;
  } link;

  bool IsTerminator() const noexcept { return type == 0 && id == nullptr && link.entries == nullptr; }
  bool IsInlineSet() const noexcept { return id == nullptr && (flags & SpecFlagInlineSet) != 0; }
};

static_assert(offsetof(ItemSpec, id) == 0);
static_assert(offsetof(ItemSpec, type) == sizeof(void*));
static_assert(offsetof(ItemSpec, flags) == sizeof(void*) + 4);
static_assert(offsetof(ItemSpec, value) == 16);
static_assert(offsetof(ItemSpec, link) == 24);
static_assert(sizeof(ItemSpec) == 32);

// The number of entries of a container record: its count, or for -1 the entries up to the
// terminator; 0 without entries.
uint32_t EntryCount(const ItemSpec& container) noexcept;

// A range of a value restriction: the bounds exactly as the template gives them.
struct ValueRange {
  double org;
  double end;
};

// The exact bit pattern of the NaN in the marker {0.0, NaN} and the end entry {NaN, 0.0}. A
// NaN read from a template's text never has it, so a Range of "nan" is no marker.
constexpr uint64_t kRangeMarkNaN = 0x7FFFFFFFFFFFFFFFull;

// The bit pattern of a double: markers and named values are matched on it, never by value.
inline uint64_t DoubleBits(double value) noexcept { return std::bit_cast<uint64_t>(value); }
bool IsRangeMarker(const ValueRange& range) noexcept;
bool IsRangeEnd(const ValueRange& range) noexcept;

// Named-value holder word: one word of its own, with bit 0 set the address of a built
// ValueSpecNames table, with bit 0 clear the address of a raw descriptor built on first use.
using NamesHolderWord = uintptr_t;

// A scalar's compiled value restriction: this header, then the ranges in one block.
struct alignas(8) ValueSpecBlock {
  NamesHolderWord* names;  // null when the restriction names no values
  int32_t mode;            // 0 no ranges; 1 inclusive ranges first; 2 exclusive ranges only

  const ValueRange* Ranges() const noexcept { return reinterpret_cast<const ValueRange*>(this + 1); }
  ValueRange* Ranges() noexcept { return reinterpret_cast<ValueRange*>(this + 1); }
  // The ranges, marker and end entry included.
  uint32_t RangeCount() const noexcept;
  size_t ByteSize() const noexcept { return sizeof(ValueSpecBlock) + RangeCount() * sizeof(ValueRange); }
};
static_assert(offsetof(ValueSpecBlock, names) == 0);
static_assert(offsetof(ValueSpecBlock, mode) == sizeof(void*));
static_assert(sizeof(ValueSpecBlock) == (sizeof(void*) == 8 ? 16 : 8));

// Builds a value restriction from the inclusive and the exclusive ranges (document order) and
// a holder word (or null): KMAlloc memory, null when it runs out.
ValueSpecBlock* AssembleValueSpecBlock(const ValueRange* inclusive, uint32_t inclusiveCount, const ValueRange* exclusive,
                                       uint32_t exclusiveCount, NamesHolderWord* names) noexcept;

// The operations of a spec-holder pair, in this slot order. The holder is a template object or
// an owned copy of a record; Get answers the root record (null when there is none).
class SpecHolderOps {
 public:
  virtual void AddRef(void* holder) noexcept = 0;
  virtual void Release(void* holder) noexcept = 0;
  virtual const ItemSpec* Get(void* holder) noexcept = 0;
  // Deleting destructor: frees the operations object, never the holder.
  virtual void DeleteThis() noexcept = 0;

 protected:
  ~SpecHolderOps() = default;
};

// {holder, operations}: the pair an item owns when its record is found on demand. The maker
// takes the holder reference that the pair then owns.
struct SpecHolder {
  void* holder;
  SpecHolderOps* ops;

  const ItemSpec* Get() const noexcept { return holder && ops ? ops->Get(holder) : nullptr; }
};
static_assert(sizeof(SpecHolder) == 2 * sizeof(void*));

// An item's spec reference: a plain record pointer (bit 0 clear) or a SpecHolder
// pointer with bit 0 set.
using SpecRef = uintptr_t;
constexpr SpecRef SpecRefOf(const ItemSpec* spec) noexcept { return reinterpret_cast<SpecRef>(spec); }
inline SpecRef SpecRefOf(SpecHolder* pair) noexcept { return reinterpret_cast<SpecRef>(pair) | 1u; }
inline SpecHolder* SpecHolderOf(SpecRef ref) noexcept {
  return (ref & 1u) ? reinterpret_cast<SpecHolder*>(ref & ~(SpecRef)1) : nullptr;
}
// The effective record: the plain pointer, or Get of the pair at this moment.
inline const ItemSpec* ResolveSpec(SpecRef ref) noexcept {
  if (ref & 1u) return SpecHolderOf(ref)->Get();
  return reinterpret_cast<const ItemSpec*>(ref);
}
// Releases the holder of a pair, deletes its operations and frees the pair; a plain pointer
// is left alone.
void ReleaseSpecRef(SpecRef ref) noexcept;

}  // namespace AUX::CAB
