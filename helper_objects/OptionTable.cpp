// Parsing and lookup of option tables.
#include "helper_objects/OptionTable.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr bool IsSkipped(wchar_t ch) { return ch == L' ' || ch == L'|'; }

// One- or two-character value texts; false for any other.
bool ReadValue(const wchar_t* text, uint32_t length, int32_t& value) {
  // The character is not limited to digits: '7' gives 7 and 'A' (65) gives 17. The range test in
  // Parse decides what is kept.
  if (length == 1) {
    value = int32_t(text[0]) - 48;
    return true;
  }
  if (length == 2 && text[0] == L'-') {
    const int32_t code = int32_t(text[1]);
    // The result is never above 0: "-5" gives -5, and "-/" gives 47 - 48 = -1.
    value = code >= 48 ? -(code - 48) : code - 48;
    return true;
  }
  return false;
}

}  // namespace

// Gives back the reference that Store took for each entry; the array holds plain pointers. The
// default stays as it was.
void OptionTable::Clear() noexcept {
  for (OptionTableEntry* entry : entries_) entry->Release();
  entries_.Free();
}

int OptionTable::CompareNames(const wchar_t* x, const wchar_t* y) const noexcept {
  // Both orders put the empty name first, which ordinal and _wcsicmp comparison already do.
  return caseSensitive_ ? std::wcscmp(x, y) : _wcsicmp(x, y);
}

int32_t OptionTable::FindKey(int32_t key) const noexcept {
  int32_t low = 0, high = int32_t(entries_.Count()) - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t here = entries_[middle]->key;
    if (here == key) return middle;
    if (here < key)
      low = middle + 1;
    else
      high = middle - 1;
  }
  // The complement is negative even for position 0, so a miss cannot be mistaken for a hit. With
  // keys 2, 5, 9 and key 6 the search ends at low 2 and returns -3, and ~(-3) is 2 again.
  return ~low;
}

int32_t OptionTable::FindName(const wchar_t* name) const noexcept {
  int32_t low = 0, high = int32_t(entries_.Count()) - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const int order = CompareNames(entries_[middle]->name.Text(), name);
    if (order == 0) return middle;
    if (order < 0)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return ~low;
}

// Storing and looking up both get their keys here, so both sides lower-case alike; a change on one
// side only would make stored entries unreachable.
bool OptionTable::KeyOf(const wchar_t* name, uint32_t length, int32_t& key) const noexcept {
  if (caseSensitive_) {
    key = resolver_(name, int32_t(length));
    return true;
  }
  KMString lower;
  if (!lower.Assign(name, int32_t(length))) return false;
  if (length > 0) CharLowerBuffW(lower.Buffer(), length);
  key = resolver_(lower.Text(), int32_t(length));
  return true;
}

bool OptionTable::Store(const KMString& fullName, int32_t value) noexcept {
  int32_t key = 0;
  int32_t found;
  if (resolver_ != nullptr) {
    if (!KeyOf(fullName.Text(), fullName.Length(), key)) return false;
    found = FindKey(key);
  } else {
    found = FindName(fullName.Text());
  }
  // A repeated name overwrites its entry: "a:2|a:3" leaves one entry with 3.
  if (found >= 0) {
    entries_[uint32_t(found)]->value = value;
    return true;
  }
  OptionTableEntry* entry = OptionTableEntry::New(key, value);
  if (entry == nullptr) return false;
  // The table's reference is taken before the steps that can fail, so one Release undoes the entry
  // here just as in Clear.
  entry->AddRef();
  // Inserting at the complement of the miss keeps the array sorted, which both binary searches
  // rely on.
  if ((resolver_ == nullptr && !entry->name.Assign(fullName.Text(), int32_t(fullName.Length()))) ||
      !entries_.InsertAt(uint32_t(~found), entry)) {
    entry->Release();
    return false;
  }
  return true;
}

// With range 0..9 and default 0, "a|b:2|c:0" stores a as 1 and b as 2, while c equals the default
// and is left out.
bool OptionTable::Parse(const wchar_t* spec, int32_t minimum, int32_t maximum, int32_t defaultValue,
                        const wchar_t* prefix) noexcept {
  Clear();
  default_ = defaultValue;
  if (spec == nullptr) return true;
  const wchar_t* p = spec;
  bool first = true;
  for (;;) {
    while (IsSkipped(*p)) ++p;
    if (*p == 0) return true;
    const wchar_t* start = p;
    while (*p != 0 && *p != L'|') ++p;
    // Only spaces before an entry are skipped; later ones belong to it. In "b:2 " the value text
    // is "2 ", which ReadValue refuses, so the entry is dropped.
    const uint32_t entryLength = uint32_t(p - start);
    // The flag is used up by the first entry even if that entry is dropped, so in "x:12|*:1" the
    // star comes too late to set the default.
    const bool firstEntry = std::exchange(first, false);

    uint32_t nameLength = 0;
    while (nameLength < entryLength && start[nameLength] != L':') ++nameLength;
    // An entry that starts with ':' is an empty name without a value.
    const bool hasValue = nameLength < entryLength && nameLength > 0;
    // Without a ':' this points past the entry, so it may be read only when hasValue is set.
    const wchar_t* valueText = start + nameLength + 1;
    const uint32_t valueLength = hasValue ? entryLength - nameLength - 1 : 0;

    int32_t value = 0;
    if (hasValue) {
      if (!ReadValue(valueText, valueLength, value)) continue;
      if (value < minimum || value > maximum) value = default_;
    }
    if (nameLength == 1 && start[0] == L'*') {
      if (hasValue && firstEntry) default_ = value;
      continue;
    }
    if (!hasValue) {
      // A bare name has an opposite only for a default of 0 or 1; with any other default it is
      // dropped. The default may come from the spec itself: "*:1|a" stores a as 0.
      if (default_ != 0 && default_ != 1) continue;
      value = default_ == 0 ? 1 : 0;
    }
    // An entry left out here does not touch an earlier one of the same name: with default 0,
    // "a:2|a:0" keeps 2.
    if (value == default_) continue;

    KMString fullName;
    if (prefix != nullptr && !fullName.Assign(prefix)) return false;
    if (nameLength > 0 && !fullName.Append(start, int32_t(nameLength))) return false;
    if (!Store(fullName, value)) return false;
  }
}

int32_t OptionTable::ValueByKey(int32_t key) const noexcept {
  const int32_t found = FindKey(key);
  return found >= 0 ? entries_[uint32_t(found)]->value : default_;
}

// The prefix given to Parse is not added here, so callers pass the full name.
int32_t OptionTable::ValueByName(const wchar_t* name, int32_t length) const noexcept {
  if (name == nullptr || name[0] == 0 || length == 0) return default_;
  if (resolver_ != nullptr) {
    // A length of −1 is resolved to the text's length before anything is copied or resolved.
    const uint32_t counted = length < 0 ? uint32_t(std::wcslen(name)) : uint32_t(length);
    int32_t key = 0;
    return KeyOf(name, counted, key) ? ValueByKey(key) : default_;
  }
  const int32_t found = FindName(name);
  return found >= 0 ? entries_[uint32_t(found)]->value : default_;
}
