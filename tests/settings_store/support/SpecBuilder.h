/*
 * Builds ItemSpec records by hand, so that code working on spec graphs can be tested without any
 * XML. The scalar and container methods return records by value; Entries, EntriesFrom and Keep
 * copy such values into arrays made by the builder's CompiledTemplate, and containers link to
 * those arrays. Texts are interned in the builder's own table and handed to the compilation when
 * the builder goes. Records, arrays and texts taken from a builder are to be used only while it
 * lives.
 */
#pragma once
// A small builder of compiled spec graphs for the tests, on top of the records a
// compilation owns.
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <vector>

#include "settings_store/templates/CompiledTemplate.h"
#include "settings_store/templates/InternTable.h"
#include "settings_store/items/ItemSpec.h"
#include "settings_store/items/ValueSpecNames.h"

namespace orvn::test {

using namespace AUX::CAB;

class SpecBuilder {
 public:
  // The body runs before either member is destroyed. Members go in reverse order of declaration,
  // so without the handover texts_ would go first, while compiled_ still holds records pointing at
  // its texts.
  ~SpecBuilder() { compiled_.TakeTexts(texts_); }

  const wchar_t* Text(const wchar_t* text) { return texts_.Intern(text, (uint32_t)std::wcslen(text)); }

  ItemSpec Bool(const wchar_t* id, bool value, const ValueSpecBlock* block = nullptr, uint32_t flags = 0) {
    ItemSpec spec = Base(id, ItemTypeBool, flags);
    spec.value.boolean = value ? 1 : 0;
    spec.link.block = block;
    return spec;
  }
  ItemSpec Int(const wchar_t* id, int32_t value, const ValueSpecBlock* block = nullptr, uint32_t flags = 0) {
    ItemSpec spec = Base(id, ItemTypeInt, flags);
    spec.value.int32 = value;
    spec.link.block = block;
    return spec;
  }
  ItemSpec Int64(const wchar_t* id, int64_t value, const ValueSpecBlock* block = nullptr, uint32_t flags = 0) {
    ItemSpec spec = Base(id, ItemTypeInt64, flags);
    spec.value.int64 = value;
    spec.link.block = block;
    return spec;
  }
  ItemSpec Double(const wchar_t* id, double value, const ValueSpecBlock* block = nullptr, uint32_t flags = 0) {
    ItemSpec spec = Base(id, ItemTypeDouble, flags);
    spec.value.real = value;
    spec.link.block = block;
    return spec;
  }
  ItemSpec String(const wchar_t* id, const wchar_t* value, uint32_t flags = 0) {
    ItemSpec spec = Base(id, ItemTypeString, flags);
    // A null value becomes an interned empty text, so value.text is not null.
    spec.value.text = Text(value ? value : L"");
    return spec;
  }
  ItemSpec Plain(const wchar_t* id, int32_t type, uint32_t flags = 0) { return Base(id, type, flags); }

  // An entry array holding the records (and its terminator).
  ItemSpec* Entries(std::initializer_list<ItemSpec> records) {
    ItemSpec* entries = compiled_.NewEntryArray((uint32_t)records.size());
    // A shallow copy: the copied records share nested arrays and texts with their sources, which
    // may be temporaries.
    std::memcpy(entries, records.begin(), records.size() * sizeof(ItemSpec));
    return entries;
  }
  ItemSpec* EntriesFrom(const std::vector<ItemSpec>& records) {
    ItemSpec* entries = compiled_.NewEntryArray((uint32_t)records.size());
    std::memcpy(entries, records.data(), records.size() * sizeof(ItemSpec));
    return entries;
  }
  ItemSpec Dictionary(const wchar_t* id, std::initializer_list<ItemSpec> members, uint32_t flags = 0) {
    ItemSpec spec = Base(id, ItemTypeDictionary, flags);
    // With no members, count stays 0 and entries stays null from Base; no array is made.
    if (members.size()) {
      spec.value.count = (int32_t)members.size();
      spec.link.entries = Entries(members);
    }
    return spec;
  }
  // Links to the given array without copying it, so several dictionaries can share one list and a
  // list can even contain itself.
  ItemSpec DictionaryOver(const wchar_t* id, const ItemSpec* entries, int32_t count, uint32_t flags = 0) {
    ItemSpec spec = Base(id, ItemTypeDictionary, flags);
    spec.value.count = count;
    spec.link.entries = entries;
    return spec;
  }
  ItemSpec Array(const wchar_t* id, const ItemSpec& element, uint32_t flags = 0) {
    ItemSpec spec = Base(id, ItemTypeArray, flags);
    // The element template is the only entry, while value.count stays 0: it does not count the
    // template.
    spec.link.entries = Entries({element});
    return spec;
  }
  // An inline-set entry over an item set.
  ItemSpec InlineSet(const ItemSpec* entries, int32_t count) {
    ItemSpec spec = Base(nullptr, ItemTypeDictionary, SpecFlagInlineSet);
    // Base turns a null id into an empty text, so the id has to be set back to null afterwards.
    spec.id = nullptr;
    spec.value.count = count;
    spec.link.entries = entries;
    return spec;
  }

  ValueSpecBlock* Restriction(std::vector<ValueRange> inclusive, std::vector<ValueRange> exclusive,
                              NamesHolderWord* names = nullptr) {
    return compiled_.NewRestriction(inclusive.data(), (uint32_t)inclusive.size(), exclusive.data(),
                                    (uint32_t)exclusive.size(), names);
  }
  NamesHolderWord* Names(std::initializer_list<std::pair<const wchar_t*, double>> cases) {
    std::vector<RawNamedValue> raw;
    for (const auto& c : cases) raw.push_back({Text(c.first), 0, c.second});
    // NewNames gets no count, so a record with a null name ends the list: two cases make three
    // records.
    raw.push_back({nullptr, 0, 0.0});
    return compiled_.NewNames(raw.data(), nullptr);
  }

  // Keeps a record at a stable address (for items that take a pointer to it).
  const ItemSpec* Keep(const ItemSpec& record) {
    ItemSpec* entries = compiled_.NewEntryArray(1);
    entries[0] = record;
    return entries;
  }

 private:
  ItemSpec Base(const wchar_t* id, int32_t type, uint32_t flags) {
    ItemSpec spec;
    // Clears whatever the callers leave unset: a record without a block or entries has a null
    // link.
    std::memset(&spec, 0, sizeof spec);
    spec.id = id ? Text(id) : Text(L"");
    spec.type = type;
    spec.flags = flags;
    return spec;
  }

  CompiledTemplate compiled_;
  InternTable texts_;
};

}  // namespace orvn::test
