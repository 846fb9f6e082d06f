// Named-value tables, their lazy publication, and the value check.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/settings_store/support/SpecBuilder.h"
#include "kmrt/KMMemory.h"
#include "settings_store/objects/StoreStatics.h"
#include "settings_store/items/ValueCheck.h"
#include "settings_store/items/ValueSpecNames.h"

namespace {

using namespace AUX::CAB;
using orvn::test::SpecBuilder;

// Values are compared by their exact bit pattern, so 0.0 and -0.0 differ here although == calls
// them equal.
uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Sizes are in bytes and include the terminating NUL: "ab" gives (2 + 1) * 2 = 6, the size a table
// entry records.
uint32_t SizeOf(const wchar_t* name) { return (uint32_t)(std::wcslen(name) + 1) * 2; }

TEST(NamedValues, BuildKeepsTheLaterDuplicateAndSortsBySizeThenBytes) {
  // A null name ends the list. "a" occurs twice, so four entries become three and the later value
  // 4.0 wins. "a" (4 bytes) sorts before the 6-byte names, and among those "ab" comes before "bb".
  const RawNamedValue raw[] = {{L"bb", 0, 1.0}, {L"a", 0, 2.0}, {L"ab", 0, 3.0}, {L"a", 0, 4.0}, {nullptr, 0, 0}};
  ValueSpecNames* table = ValueSpecNames::Build(raw, "label");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->Count(), 3u);
  EXPECT_STREQ(table->At(0).name, L"a");
  EXPECT_EQ(table->At(0).value, Bits(4.0));
  EXPECT_STREQ(table->At(1).name, L"ab");
  EXPECT_STREQ(table->At(2).name, L"bb");
  EXPECT_EQ(table->At(1).size, 6u);
  EXPECT_STREQ(table->Label(), "label");
  // FindValue returns the index of a hit, or the complement of the position where the name would
  // be inserted. A miss is therefore always negative, even at position 0, where ~0 is -1.
  EXPECT_EQ(ValueSpecNames::FindValue(table, L"ab", 6), 1);
  EXPECT_EQ(ValueSpecNames::FindValue(table, L"b", 4), ~1);   // after "a", before "ab"
  EXPECT_EQ(ValueSpecNames::FindValue(table, L"zz", 6), ~3);  // after all
  EXPECT_EQ(ValueSpecNames::FindValue(table, L"", 2), ~0);
  ValueSpecNames::Destroy(table);
}

TEST(NamedValues, EmptyTableFindsNothing) {
  // A null list still yields a table, one with no entries, so a search in it answers -1, the
  // complement of position 0.
  ValueSpecNames* table = ValueSpecNames::Build(nullptr, nullptr);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(ValueSpecNames::FindValue(table, L"x", 4), -1);
  NamesHolderWord word = ValueSpecNames::BuiltWord(table);
  EXPECT_EQ(ValueSpecNames::FindName(word, Bits(1.0)), nullptr);
  // Releasing the holder word takes the place of Destroy for this table and sets the word to 0.
  ValueSpecNames::ReleaseHolder(word);
  EXPECT_EQ(word, 0u);
}

TEST(NamedValues, BinarySearchFindsEveryEntryOfLargerTables) {
  std::vector<std::wstring> names;
  // The number at the end keeps all 300 names distinct, so none is dropped as a duplicate. The
  // changing run of letters mixes lengths from 2 to 10 characters, which exercises both the size
  // order and the byte order.
  for (int i = 0; i < 300; ++i) names.push_back(std::wstring(1 + i % 7, L'a' + i % 26) + std::to_wstring(i));
  std::vector<RawNamedValue> raw;
  // The raw entries point into the strings of names, so that vector must not change until the
  // table is built.
  for (size_t i = 0; i < names.size(); ++i) raw.push_back({names[i].c_str(), 0, (double)i});
  raw.push_back({nullptr, 0, 0});
  ValueSpecNames* table = ValueSpecNames::Build(raw.data(), nullptr);
  ASSERT_EQ(table->Count(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // Sorting moves the entries, so the index found says nothing about i; the value stored with
    // the name identifies it.
    const int32_t index = ValueSpecNames::FindValue(table, names[i].c_str(), SizeOf(names[i].c_str()));
    ASSERT_GE(index, 0) << i;
    EXPECT_EQ(table->At((uint32_t)index).value, Bits((double)i));
  }
  ValueSpecNames::Destroy(table);
}

TEST(NamedValues, NameOfAValueIsTheOneThatSortsLast) {
  SpecBuilder b;
  NamesHolderWord* names = b.Names({{L"Off", 0.0}, {L"No", 0.0}, {L"Disabled", 0.0}, {L"On", 1.0}});
  const ItemSpec* spec = b.Keep(b.Int(L"mode", 0, b.Restriction({}, {}, names)));
  EXPECT_STREQ(SpecValueName(spec, Bits(0.0)), L"Disabled");  // longest sorts last
  EXPECT_STREQ(SpecValueName(spec, Bits(1.0)), L"On");
  EXPECT_EQ(SpecValueName(spec, Bits(2.0)), nullptr);
  EXPECT_EQ(SpecValueName(spec, Bits(-0.0)), nullptr);  // by bit pattern
  // Without a restriction there are no names to search, and the lookup answers null.
  const ItemSpec* bare = b.Keep(b.Int(L"bare", 0));
  EXPECT_EQ(SpecValueName(bare, Bits(0.0)), nullptr);
}

TEST(NamedValues, SpecNamedValueIsCaseSensitiveAndReadsOnlyTheCountedText) {
  SpecBuilder b;
  NamesHolderWord* names = b.Names({{L"Auto", -1.0}, {L"Max", 100.0}});
  const ItemSpec* spec = b.Keep(b.Double(L"v", 0, b.Restriction({}, {}, names)));
  const uint64_t* found = SpecNamedValue(spec, L"Auto", 4);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, Bits(-1.0));
  EXPECT_EQ(SpecNamedValue(spec, L"auto", 4), nullptr);
  EXPECT_NE(SpecNamedValue(spec, L"Maximum", 3), nullptr);  // the first three characters only
  // A length of 4 takes in the NUL, which makes the text differ from "Max"; the "!" lies beyond
  // the counted part.
  const wchar_t withNul[] = {L'M', L'a', L'x', 0, L'!'};
  EXPECT_EQ(SpecNamedValue(spec, withNul, 4), nullptr);  // the NUL belongs to the text
  // A length of -1 means the text runs to its terminating NUL.
  EXPECT_NE(SpecNamedValue(spec, L"Auto", -1), nullptr);
  EXPECT_EQ(SpecNamedValue(spec, nullptr, 0), nullptr);
}

struct CheckCase {
  const char* name;
  std::vector<ValueRange> inclusive, exclusive;
  bool withNames;
  double value;
  bool accepted;
};

// A named value is accepted before any range is looked at. Otherwise a value inside an exclusive
// range is refused, bounds included, and if there are inclusive ranges it must lie in one of them.
// With 0 to 100 allowed and 40 to 50 excluded, 45 fails and 60 passes. NaN lies in no range, so it
// passes only where there are no ranges.
TEST(ValueCheck, VerdictTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const CheckCase cases[] = {
      {"no ranges accept", {}, {}, false, 12345, true},
      {"no ranges accept NaN", {}, {}, false, nan, true},
      {"inside inclusive", {{0, 10}}, {}, false, 5, true},
      {"lower bound included", {{0, 10}}, {}, false, 0, true},
      {"upper bound included", {{0, 10}}, {}, false, 10, true},
      {"reversed bounds", {{10, 0}}, {}, false, 3, true},
      {"outside inclusive", {{0, 10}}, {}, false, 11, false},
      {"any inclusive range", {{0, 1}, {20, 30}}, {}, false, 25, true},
      {"between inclusive ranges", {{0, 1}, {20, 30}}, {}, false, 10, false},
      {"inside exclusive", {}, {{5, 6}}, false, 5.5, false},
      {"exclusive bound excluded", {}, {{5, 6}}, false, 6, false},
      {"outside exclusive", {}, {{5, 6}}, false, 7, true},
      {"inclusive minus exclusive", {{0, 100}}, {{40, 50}}, false, 45, false},
      {"inclusive beside exclusive", {{0, 100}}, {{40, 50}}, false, 60, true},
      {"NaN refused", {{0, 100}}, {}, false, nan, false},
      {"infinity outside", {{0, 100}}, {}, false, inf, false},
      {"range with a NaN bound covers nothing", {{nan, 100}}, {}, false, 50, false},
      {"named value beats ranges", {{0, 10}}, {}, true, -1, true},
      {"named value inside exclusive", {}, {{-5, 5}}, true, -1, true},
      {"unnamed value still checked", {{0, 10}}, {}, true, -2, false},
  };
  for (const CheckCase& c : cases) {
    SpecBuilder b;
    NamesHolderWord* names = c.withNames ? b.Names({{L"Auto", -1.0}}) : nullptr;
    const ItemSpec* spec = b.Keep(b.Double(L"v", 0, b.Restriction(c.inclusive, c.exclusive, names)));
    EXPECT_EQ(CheckValueSpec(spec, c.value), c.accepted) << c.name;
  }
  EXPECT_TRUE(CheckValueSpec(nullptr, nan));
}

// The checks look at the range alone, not at the type the spec declares: with 0 to 1 allowed, true
// counts as 1 and passes, and 0.5 passes although the spec is an Int. INT64_MAX loses precision as
// a double but stays far outside.
TEST(ValueCheck, TypedChecksConvertToDouble) {
  SpecBuilder b;
  const ItemSpec* spec = b.Keep(b.Int(L"v", 0, b.Restriction({{0, 1}}, {})));
  const SpecRef ref = SpecRefOf(spec);
  const bool yes = true;
  const int32_t two = 2, one = 1;
  const int64_t big = INT64_MAX;
  const double half = 0.5;
  EXPECT_TRUE(CheckBoolValue(ref, &yes));
  EXPECT_FALSE(CheckIntValue(ref, &two));
  EXPECT_TRUE(CheckIntValue(ref, &one));
  EXPECT_FALSE(CheckInt64Value(ref, &big));
  EXPECT_TRUE(CheckDoubleValue(ref, &half));
  EXPECT_TRUE(CheckIntValue(0, &two));  // no spec
}

// A descriptor in code, built on first use: 8 threads race to publish it.
const RawNamedValue kRaceEntries[] = {{L"One", 0, 1.0}, {L"Two", 0, 2.0}, {L"Uno", 0, 1.0}, {nullptr, 0, 0}};
// The built table drops the "g_" of this label, as the race test reads back "RaceNames".
const RawNamedValues kRaceDescriptor = {"g_RaceNames", nullptr, kRaceEntries};

// The word and the counter are shared by all eight threads, while out points to a slot of the
// thread's own, so the results need no lock.
struct RaceArg {
  NamesHolderWord* word;
  std::atomic<int>* ready;
  ValueSpecNames** out;
};

DWORD WINAPI RaceToBuild(void* p) {
  auto* a = static_cast<RaceArg*>(p);
  a->ready->fetch_add(1);
  // Spinning until all eight threads have arrived makes them call EnsureBuilt at nearly the same
  // moment, which is what provokes the race.
  while (a->ready->load() < 8) {
  }
  *a->out = ValueSpecNames::EnsureBuilt(*a->word, true);
  return 0;
}

TEST(NamedValues, LazyBuildPublishesOneTableUnderARace) {
  for (int round = 0; round < 20; ++round) {
    // Each round starts again from the raw descriptor, because a word that already holds a built
    // table would leave nothing to race for.
    NamesHolderWord word = reinterpret_cast<NamesHolderWord>(&kRaceDescriptor);
    EXPECT_STREQ(ValueSpecNames::FindName(word, Bits(1.0)), L"One");  // raw: first forwards
    // With false, EnsureBuilt does not build: a word that is still raw gives null and stays raw
    // for the threads.
    EXPECT_EQ(ValueSpecNames::EnsureBuilt(word, false), nullptr);
    std::atomic<int> ready{0};
    ValueSpecNames* seen[8] = {};
    RaceArg args[8];
    HANDLE threads[8];
    for (int i = 0; i < 8; ++i) {
      args[i] = {&word, &ready, &seen[i]};
      threads[i] = CreateThread(nullptr, 0, RaceToBuild, &args[i], 0, nullptr);
      ASSERT_NE(threads[i], nullptr);
    }
    WaitForMultipleObjects(8, threads, TRUE, 30000);
    for (HANDLE t : threads) CloseHandle(t);
    ASSERT_NE(seen[0], nullptr);
    // Whichever thread publishes first, all must get that one table, and the shared word must hold
    // it in built form.
    for (ValueSpecNames* table : seen) EXPECT_EQ(table, seen[0]);
    EXPECT_EQ(word, ValueSpecNames::BuiltWord(seen[0]));
    EXPECT_STREQ(seen[0]->Label(), "RaceNames");
    EXPECT_STREQ(ValueSpecNames::FindName(word, Bits(1.0)), L"Uno");  // built: from the last
    ValueSpecNames::ReleaseHolder(word);
    EXPECT_EQ(word, 0u);
  }
}

TEST(NamedValues, CopyHolderAlwaysHoldsABuiltTableOfItsOwn) {
  SpecBuilder b;
  NamesHolderWord* source = b.Names({{L"Low", 1.0}, {L"High", 9.0}});
  NamesHolderWord* copy = ValueSpecNames::CopyHolder(*source);
  ValueSpecNames* table = ValueSpecNames::TableOf(*copy);
  ASSERT_NE(table, nullptr);
  EXPECT_NE(table, ValueSpecNames::TableOf(*source));
  EXPECT_EQ(table->Count(), 2u);
  // The name texts are copied too, so the copy does not depend on the strings of its source.
  EXPECT_NE(table->At(0).name, ValueSpecNames::TableOf(*source)->At(0).name);
  ValueSpecNames::ReleaseHeapHolder(copy);

  NamesHolderWord raw = reinterpret_cast<NamesHolderWord>(&kRaceDescriptor);
  // Copying a raw holder builds a table for the copy alone and does not publish it in the source
  // word.
  NamesHolderWord* fromRaw = ValueSpecNames::CopyHolder(raw);
  EXPECT_EQ(raw, reinterpret_cast<NamesHolderWord>(&kRaceDescriptor));  // the source stays raw
  EXPECT_NE(ValueSpecNames::TableOf(*fromRaw), nullptr);
  ValueSpecNames::ReleaseHolder(raw);  // a raw descriptor is left alone
  EXPECT_EQ(raw, reinterpret_cast<NamesHolderWord>(&kRaceDescriptor));
  ValueSpecNames::ReleaseHeapHolder(fromRaw);
}

TEST(NamedValues, StaticStateIsSetUpBeforeTheTestsRun) { EXPECT_TRUE(StaticValueNamesAlive()); }

}  // namespace
