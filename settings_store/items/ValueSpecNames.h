#pragma once
// Named values of a value restriction: a table of {name, value} sorted for binary search by
// name, searched linearly by value. A holder word (ItemSpec.h) holds either a built table
// (bit 0 set) or a raw descriptor in code that is built on first use and published by
// compare-and-swap.
#include <cstdint>

#include "settings_store/items/ItemSpec.h"

namespace AUX::CAB {

// An entry of a raw list: the compiler's builder input and the entries of a descriptor in
// code. A list ends with an entry whose name is null.
struct RawNamedValue {
  const wchar_t* name;
  int32_t unused;
  double value;
};

// A named-value table given in code, built into a table when first used.
struct RawNamedValues {
  const char* name;   // the table's name in code
  const char* label;  // null: the name without a leading "g_"
  const RawNamedValue* entries;
};

class ValueSpecNames {
 public:
  struct Entry {
    wchar_t* name;  // owned copy, terminator included
    uint32_t size;  // bytes of the name, terminator included
    uint64_t value; // the double's bit pattern
  };

  // A new table from a raw list (later duplicates win); null when the table itself cannot be
  // had. An entry whose copy cannot be made is left out.
  static ValueSpecNames* Build(const RawNamedValue* entries, const char* label) noexcept;
  // Frees the names, the entries and the table.
  static void Destroy(ValueSpecNames* table) noexcept;

  // The built table of a holder word: a marked word gives its table; otherwise null without
  // `create`, else the descriptor is built and published (the loser of a race frees its own
  // table and returns the winner's).
  static ValueSpecNames* EnsureBuilt(NamesHolderWord& word, bool create) noexcept;

  // Index of the entry with this name, or the one's complement of its insertion position; -1
  // for an empty table. `size` is in bytes with the terminator; only size - 2 bytes of `name`
  // are read, the terminator is taken as NUL.
  static int32_t FindValue(const ValueSpecNames* table, const wchar_t* name, uint32_t size) noexcept;

  // The name of a value (by bit pattern): a built table from its last entry backwards (the
  // name that sorts last wins), a raw descriptor from its first entry forwards; null when none.
  static const wchar_t* FindName(NamesHolderWord word, uint64_t pattern) noexcept;

  // A new holder word (bit 0 set) holding a copy of the word's table, or a built table of its
  // descriptor. Throws std::bad_alloc when memory runs out (nothing is kept).
  static NamesHolderWord* CopyHolder(NamesHolderWord word);

  // Frees a built table and clears the word; a raw descriptor is left alone.
  static void ReleaseHolder(NamesHolderWord& word) noexcept;
  // The same, then frees the heap-allocated word itself.
  static void ReleaseHeapHolder(NamesHolderWord* word) noexcept;

  // A marked word for a built table.
  static NamesHolderWord BuiltWord(ValueSpecNames* table) noexcept {
    return reinterpret_cast<NamesHolderWord>(table) | 1u;
  }
  static ValueSpecNames* TableOf(NamesHolderWord word) noexcept {
    return (word & 1u) ? reinterpret_cast<ValueSpecNames*>(word & ~(NamesHolderWord)1) : nullptr;
  }
  static const RawNamedValues* DescriptorOf(NamesHolderWord word) noexcept {
    return (word & 1u) ? nullptr : reinterpret_cast<const RawNamedValues*>(word);
  }

  uint32_t Count() const noexcept { return count_; }
  const Entry& At(uint32_t index) const noexcept { return entries_[index]; }
  const char* Label() const noexcept { return label_; }

 private:
  ValueSpecNames() noexcept = default;
  bool Insert(uint32_t position, const wchar_t* name, uint32_t size, uint64_t value) noexcept;

  Entry* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  char* label_ = nullptr;  // owned copy
};

}  // namespace AUX::CAB
