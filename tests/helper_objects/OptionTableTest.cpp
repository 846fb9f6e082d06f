// Option tables: one table of specs with their lookups, for name-keyed tables (both
// name orders) and for tables keyed through a name-key resolver.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "helper_objects/OptionTable.h"

namespace {

// Checks how OptionTable turns a text of entries divided by bars into sorted entries, and how
// lookups fall back to the table's default. One data-driven test parses each spec into a new
// table, then compares the default, the stored names in order and a list of lookups. The keyed
// tests pass RecordingResolver to the table; its keys and call log are static, so each of them
// calls Reset before it builds a table. The remaining tests cover the length argument, parsing
// twice and entries that outlive their table.
struct Lookup {
  const wchar_t* name;
  int32_t value;
};

struct SpecCase {
  const char* name;
  const wchar_t* spec;
  int32_t minimum, maximum, defaultValue;
  const wchar_t* prefix;
  bool caseSensitive;
  // Kept apart from defaultValue because a leading "*:5" in the spec replaces the default handed
  // to Parse.
  int32_t expectedDefault;
  // Holds only entries that differ from the default: "a|b:2|c:0" under default 0 stores a and b,
  // and c is answered by the default.
  std::vector<std::wstring> storedNames;  // in table order
  std::vector<Lookup> lookups;
};

// Reads by index, so the result shows the sort order as well as the content. Useful only for
// name-keyed tables, since keyed ones keep their names empty.
std::vector<std::wstring> Names(const OptionTable& table) {
  std::vector<std::wstring> names;
  for (uint32_t i = 0; i < table.Count(); ++i) names.push_back(table.EntryAt(i)->name.Text());
  return names;
}

TEST(OptionTable, SpecificationTable) {
  // A one-character value is its code minus that of '0', so 'A' gives 65 - 48 = 17 and '/' gives
  // -1. A bare name means 1 under default 0, 0 under default 1, and nothing under other defaults.
  // An entry equal to the default is skipped, not used to erase: "a:2|a:3|a:0" leaves a at 3.
  // Spaces after a value count as part of it, so "d:4 " has a two-character value and is ignored.
  const SpecCase cases[] = {
      {"bare names, values and a value equal to the default", L"a|b:2|c:0", 0, 9, 0, nullptr, false, 0,
       {L"a", L"b"}, {{L"a", 1}, {L"b", 2}, {L"c", 0}, {L"unknown", 0}}},
      {"*:5 first sets the default; a bare name under it is ignored", L"*:5|a", 0, 9, 0, nullptr, false, 5,
       {}, {{L"a", 5}}},
      {"*:5 after the first entry is ignored", L"a|*:5", 0, 9, 0, nullptr, false, 0, {L"a"}, {{L"a", 1}, {L"x", 0}}},
      {"a value below the minimum takes the default", L"b:-3", 0, 9, 0, nullptr, false, 0, {}, {{L"b", 0}}},
      {"with minimum -9 the negative value is stored", L"b:-3", -9, 9, 0, nullptr, false, 0, {L"b"}, {{L"b", -3}}},
      {"two characters not starting with '-' are ignored", L"b:12|c:3", 0, 9, 0, nullptr, false, 0, {L"c"},
       {{L"b", 0}, {L"c", 3}}},
      {"an empty or long value is ignored", L"b:|c:-12|d:4", 0, 9, 0, nullptr, false, 0, {L"d"},
       {{L"b", 0}, {L"c", 0}, {L"d", 4}}},
      {"one character gives its code minus '0'", L"a:A|b:/", -10, 20, 0, nullptr, false, 0, {L"a", L"b"},
       {{L"a", 17}, {L"b", -1}}},
      {"'-' before a character below '0'", L"a:-/", -9, 9, 0, nullptr, false, 0, {L"a"}, {{L"a", -1}}},
      {"a bare name under default 1 means 0", L"a|b:1|c:3", 0, 9, 1, nullptr, false, 1, {L"a", L"c"},
       {{L"a", 0}, {L"b", 1}, {L"c", 3}}},
      {"a bare name under another default is ignored", L"a|b:3", 0, 9, 4, nullptr, false, 4, {L"b"},
       {{L"a", 4}, {L"b", 3}}},
      {"spaces and bars before entries are skipped, inside kept", L" ||  a b:2| c :3|d:4 ", 0, 9, 0, nullptr, false, 0,
       {L"a b", L"c "}, {{L"a b", 2}, {L"c ", 3}, {L"c", 0}, {L"d", 0}}},
      {"further ':' belong to the value", L"a:1:2|b:3", 0, 9, 0, nullptr, false, 0, {L"b"}, {{L"a", 0}, {L"b", 3}}},
      {"a later entry replaces the value", L"a:2|a:3|a:0", 0, 9, 0, nullptr, false, 0, {L"a"}, {{L"a", 3}}},
      {"the prefix goes before every name; case ignored", L"a|B:2", 0, 9, 0, L"opt", false, 0, {L"opta", L"optB"},
       {{L"OPTA", 1}, {L"optb", 2}, {L"a", 0}}},
      {"case-sensitive names sort by code unit", L"b|B|a|A", 0, 9, 0, nullptr, true, 0, {L"A", L"B", L"a", L"b"},
       {{L"A", 1}, {L"a", 1}, {L"C", 0}}},
      {"case-insensitive names fold case", L"b|B:2|a", 0, 9, 0, nullptr, false, 0, {L"a", L"b"},
       {{L"A", 1}, {L"b", 2}}},
      {"non-ASCII names, case-sensitive", L"\u00e4|\u00c4:2|\u65e5\u672c:3", 0, 9, 0, nullptr, true, 0,
       {L"\u00c4", L"\u00e4", L"\u65e5\u672c"}, {{L"\u00e4", 1}, {L"\u00c4", 2}, {L"\u65e5\u672c", 3}, {L"\u65e5", 0}}},
      {"an empty name sorts first, case ignored", L"b|:|\u00e4|A", 0, 9, 0, nullptr, false, 0,
       {L"", L"A", L"b", L"\u00e4"}, {{L"a", 1}, {L"B", 1}, {L"\u00e4", 1}}},
      {"an empty name sorts first, case-sensitive", L"b|:|a", 0, 9, 0, nullptr, true, 0, {L"", L"a", L"b"},
       {{L"a", 1}, {L"b", 1}, {L"B", 0}}},
      {"a null spec leaves an empty table with the default", nullptr, 0, 9, 7, nullptr, false, 7, {}, {{L"a", 7}}},
      {"an empty spec too", L"", 0, 9, 3, nullptr, false, 3, {}, {{L"", 3}}},
      {"an entry starting with ':' is an empty name", L":5", 0, 9, 0, nullptr, false, 0, {L""}, {{L"", 0}}},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.name);
    OptionTable table(c.caseSensitive);
    ASSERT_TRUE(table.Parse(c.spec, c.minimum, c.maximum, c.defaultValue, c.prefix));
    EXPECT_EQ(table.Default(), c.expectedDefault);
    EXPECT_EQ(Names(table), c.storedNames);
    for (const Lookup& l : c.lookups) {
      // The length -1 stands for the whole text. The name goes through PrintToString so that wide
      // names can be read in a failure message.
      EXPECT_EQ(table.ValueByName(l.name, -1), l.value) << testing::PrintToString(std::wstring(l.name));
    }
  }
}

TEST(OptionTable, NameLookupIgnoresTheLengthAndRefusesEmptyNames) {
  OptionTable table(false);
  ASSERT_TRUE(table.Parse(L"abc:2", 0, 9, 0, nullptr));
  EXPECT_EQ(table.ValueByName(L"abc", 1), 2);  // up to the terminator whatever the length
  // A length of 0 is the exception: the name is stored with 2, yet the lookup gives the default,
  // as it does for a null or empty name.
  EXPECT_EQ(table.ValueByName(L"abc", 0), 0);
  EXPECT_EQ(table.ValueByName(nullptr, -1), 0);
  EXPECT_EQ(table.ValueByName(L"", -1), 0);
}

TEST(OptionTable, ParsingAgainReplacesEverything) {
  OptionTable table(false);
  ASSERT_TRUE(table.Parse(L"a|b|c", 0, 9, 0, nullptr));
  EXPECT_EQ(table.Count(), 3u);
  ASSERT_TRUE(table.Parse(L"d:4", 0, 9, 2, nullptr));
  EXPECT_EQ(table.Count(), 1u);
  EXPECT_EQ(table.Default(), 2);
  // Gives the new default. Had the first parse left its entry behind, the bare "a" would still
  // answer 1.
  EXPECT_EQ(table.ValueByName(L"a", -1), 2);
}

// A resolver that hands out keys in the order it first sees names, and records every call.
struct RecordingResolver {
  // Static because the table gets only the address of Resolve, with no object to carry state.
  static inline std::map<std::wstring, int32_t> keys;
  static inline std::vector<std::wstring> calls;
  static int32_t Resolve(const wchar_t* name, int32_t length) {
    // Takes exactly length characters, since the text may go on after the name, as in a lookup of
    // "xTwoAndMore" with length 4.
    const std::wstring text(name, size_t(length));
    calls.push_back(text);
    // The size is read before the insertion, so new names get 100, 93, 86, 79 and so on, while a
    // known name keeps its key. Falling keys make the sorted order the reverse of the spec's, so a
    // table that merely kept the entries as they came would fail.
    auto [it, added] = keys.emplace(text, 100 - int32_t(keys.size()) * 7);
    return it->second;
  }
  static void Reset() {
    keys.clear();
    calls.clear();
  }
};

TEST(OptionTable, KeyedTablesSortByKeyAndKeepNoNames) {
  RecordingResolver::Reset();
  OptionTable table(false, &RecordingResolver::Resolve);
  ASSERT_TRUE(table.Parse(L"One|TWO:2|three:3|\u00c4rger:4", 0, 9, 0, L"X"));
  // Not case-sensitive: names are lower-cased (CharLowerBuffW, so also beyond ASCII) before
  // they are resolved.
  EXPECT_EQ(RecordingResolver::calls,
            (std::vector<std::wstring>{L"xone", L"xtwo", L"xthree", L"x\u00e4rger"}));
  ASSERT_EQ(table.Count(), 4u);
  for (uint32_t i = 0; i < table.Count(); ++i) {
    EXPECT_TRUE(table.EntryAt(i)->name.IsEmpty());
    if (i > 0) {
      // Strictly less, so two entries with the same key would fail as well as a wrong order.
      EXPECT_LT(table.EntryAt(i - 1)->key, table.EntryAt(i)->key);
    }
  }
  EXPECT_EQ(table.ValueByKey(RecordingResolver::keys[L"xtwo"]), 2);
  // The four names have the keys 100 to 79, so -5 belongs to none of them and the default 0 comes
  // back.
  EXPECT_EQ(table.ValueByKey(-5), 0);

  // Lookups by name lower-case a copy; a length of -1 is the text's length.
  RecordingResolver::calls.clear();
  EXPECT_EQ(table.ValueByName(L"XTHREE", -1), 3);
  EXPECT_EQ(table.ValueByName(L"X\u00c4RGER", -1), 4);
  // Here the length does count, unlike in a name-keyed table: the first 4 characters, "xTwo", are
  // lower-cased and resolved as "xtwo".
  EXPECT_EQ(table.ValueByName(L"xTwoAndMore", 4), 2);
  EXPECT_EQ(RecordingResolver::calls, (std::vector<std::wstring>{L"xthree", L"x\u00e4rger", L"xtwo"}));
}

TEST(OptionTable, CaseSensitiveKeyedTablesResolveNamesAsWritten) {
  RecordingResolver::Reset();
  OptionTable table(true, &RecordingResolver::Resolve);
  ASSERT_TRUE(table.Parse(L"Ab:2", 0, 9, 0, nullptr));
  EXPECT_EQ(table.ValueByName(L"Ab", -1), 2);
  // The resolver gives "ab" a new key of its own, 93 against 100 for "Ab", and the table has no
  // entry under it.
  EXPECT_EQ(table.ValueByName(L"ab", -1), 0);
  EXPECT_EQ(table.ValueByName(L"Abc", 2), 2);
  EXPECT_EQ(RecordingResolver::calls, (std::vector<std::wstring>{L"Ab", L"Ab", L"ab", L"Ab"}));
}

TEST(OptionTable, EntriesAreReleasedWithTheTable) {
  OptionTableEntry* kept = nullptr;
  {
    OptionTable table(false);
    ASSERT_TRUE(table.Parse(L"a:2", 0, 9, 0, nullptr));
    // EntryAt gives a pointer to const, while taking a reference changes the entry's count.
    kept = const_cast<OptionTableEntry*>(table.EntryAt(0));
    kept->AddRef();
    EXPECT_EQ(kept->RefCount(), 2);
  }
  // The table gave up its reference when it was destroyed, so the count falls from 2 to the test's
  // own 1 and the name can still be read. The Release at the end gives up that last reference; the
  // entry must not be used after it.
  EXPECT_EQ(kept->RefCount(), 1);
  EXPECT_STREQ(kept->name.Text(), L"a");
  kept->Release();
}

}  // namespace
