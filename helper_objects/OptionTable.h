#pragma once
// An option table: a compact spec text ("a|b:2|c:0") turned into a lookup of small
// integer values with a default. Tables keyed by name keep their entries sorted by name (ordinal
// or without regard to case; the empty name first); tables with a NameKeyResolver keep integer
// keys, sorted as signed numbers, and no names. Every name not in the table answers the default.
#include <cstdint>

#include "helper_objects/HelperHooks.h"
#include "helper_objects/RefCountedBase.h"
#include "kmrt/KMArray.h"
#include "kmrt/KMString.h"

class OptionTableEntry : public RefCounted<OptionTableEntry> {
 public:
  OptionTableEntry(int32_t key, int32_t value) : key(key), value(value) {}

  int32_t key;    // 0 in name-keyed tables
  int32_t value;
  KMString name;  // empty in key-based tables
};

class OptionTable {
 public:
  explicit OptionTable(bool caseSensitive = false, NameKeyResolver resolver = nullptr) noexcept
      : resolver_(resolver), caseSensitive_(caseSensitive) {}
  ~OptionTable() { Clear(); }
  OptionTable(const OptionTable&) = delete;
  OptionTable& operator=(const OptionTable&) = delete;

  // Replaces the entries by those of `spec`. Entries are separated by '|' (spaces and '|' before
  // an entry are skipped); "name:value" with a one-character value (code − '0') or '-' and one
  // character; a bare name means the opposite of a default of 0 or 1; "*:v" as the first entry
  // sets the default; values outside minimum..maximum become the default; values equal to the
  // default are not stored; `prefix` (may be null) goes before every name. False when memory
  // ran out: the entries made until then stay.
  bool Parse(const wchar_t* spec, int32_t minimum, int32_t maximum, int32_t defaultValue, const wchar_t* prefix) noexcept;

  int32_t ValueByKey(int32_t key) const noexcept;
  // `length` −1 means up to the terminator. A name-keyed table compares up to the terminator.
  int32_t ValueByName(const wchar_t* name, int32_t length) const noexcept;

  int32_t Default() const noexcept { return default_; }
  uint32_t Count() const noexcept { return entries_.Count(); }
  const OptionTableEntry* EntryAt(uint32_t index) const noexcept {
    return index < entries_.Count() ? entries_[index] : nullptr;
  }
  bool CaseSensitive() const noexcept { return caseSensitive_; }
  NameKeyResolver Resolver() const noexcept { return resolver_; }

  // Releases every entry.
  void Clear() noexcept;

 private:
  // Index of the hit, or the complement of the insertion point.
  int32_t FindKey(int32_t key) const noexcept;
  int32_t FindName(const wchar_t* name) const noexcept;
  int CompareNames(const wchar_t* x, const wchar_t* y) const noexcept;
  // Stores `value` under the full name; false when memory ran out.
  bool Store(const KMString& fullName, int32_t value) noexcept;
  // The resolver's key of a name, lower-cased first unless the table is case-sensitive;
  // false when the lower-cased copy cannot be made.
  bool KeyOf(const wchar_t* name, uint32_t length, int32_t& key) const noexcept;

  int32_t default_ = 0;
  NameKeyResolver resolver_;
  bool caseSensitive_;
  KMArray<OptionTableEntry*> entries_;
};
