// Compiled records: value restrictions, entry arrays, the intern table and spec-holder pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "settings_store/items/ItemSpec.h"

namespace {

using namespace AUX::CAB;
using orvn::test::ItemHolder;
using orvn::test::SpecBuilder;

uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

struct BlockCase {
  const char* name;
  std::vector<ValueRange> inclusive, exclusive;
  int32_t mode;
  std::vector<ValueRange> expected;  // NaN stands for the special pattern
};

TEST(ValueRestriction, AssemblesModesMarkerAndEnd) {
  const double mark = [] {
    double d;
    const uint64_t bits = kRangeMarkNaN;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }();
  const BlockCase cases[] = {
      {"none", {}, {}, 0, {}},
      {"inclusive only", {{1, 5}, {10, 20}}, {}, 1, {{1, 5}, {10, 20}, {mark, 0}}},
      {"exclusive only", {}, {{3, 4}}, 2, {{3, 4}, {mark, 0}}},
      {"both", {{0, 100}}, {{40, 50}}, 1, {{0, 100}, {0, mark}, {40, 50}, {mark, 0}}},
  };
  for (const BlockCase& c : cases) {
    ValueSpecBlock* block = AssembleValueSpecBlock(c.inclusive.data(), (uint32_t)c.inclusive.size(),
                                                   c.exclusive.data(), (uint32_t)c.exclusive.size(), nullptr);
    ASSERT_NE(block, nullptr) << c.name;
    EXPECT_EQ(block->mode, c.mode) << c.name;
    EXPECT_EQ(block->names, nullptr) << c.name;
    ASSERT_EQ(block->RangeCount(), c.expected.size()) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(Bits(block->Ranges()[i].org), Bits(c.expected[i].org)) << c.name << " entry " << i;
      EXPECT_EQ(Bits(block->Ranges()[i].end), Bits(c.expected[i].end)) << c.name << " entry " << i;
    }
    KMFree(block);
  }
}

TEST(ValueRestriction, NamesWithoutRangesAndNanRangeIsNoMarker) {
  NamesHolderWord word = 0;
  ValueSpecBlock* named = AssembleValueSpecBlock(nullptr, 0, nullptr, 0, &word);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->names, &word);
  EXPECT_EQ(named->mode, 0);
  EXPECT_EQ(named->RangeCount(), 0u);
  KMFree(named);

  // A Range of "nan" parses to a NaN of another pattern: an ordinary range.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ValueRange ranges[] = {{nan, 0.0}, {0.0, nan}};
  ValueSpecBlock* block = AssembleValueSpecBlock(ranges, 2, nullptr, 0, nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(IsRangeEnd(block->Ranges()[0]));
  EXPECT_FALSE(IsRangeMarker(block->Ranges()[1]));
  EXPECT_EQ(block->RangeCount(), 3u);
  KMFree(block);
}

TEST(EntryArrays, EndWithZeroTerminatorAndCountMinusOneReadsUpToIt) {
  SpecBuilder b;
  ItemSpec* entries = b.Entries({b.Int(L"a", 1), b.Int(L"b", 2), b.String(L"c", L"x")});
  EXPECT_TRUE(entries[3].IsTerminator());
  const ItemSpec counted = b.DictionaryOver(L"d", entries, 3);
  const ItemSpec open = b.DictionaryOver(L"d", entries, -1);
  const ItemSpec none = b.Dictionary(L"e", {});
  EXPECT_EQ(EntryCount(counted), 3u);
  EXPECT_EQ(EntryCount(open), 3u);
  EXPECT_EQ(EntryCount(none), 0u);
  EXPECT_EQ(none.link.entries, nullptr);
  ItemSpec* empty = b.Entries({});
  EXPECT_TRUE(empty[0].IsTerminator());
}

TEST(InternTable, OneCopyPerTextExactAndCaseSensitive) {
  InternTable table;
  const wchar_t* a = table.Intern(L"Width", 5);
  EXPECT_EQ(table.Intern(L"Width and more", 5), a);  // only the counted units matter
  EXPECT_NE(table.Intern(L"width", 5), a);
  EXPECT_STREQ(a, L"Width");
  EXPECT_EQ(table.Intern(nullptr, 0), nullptr);
  const wchar_t* empty = table.Intern(L"", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*empty, 0);
  EXPECT_EQ(table.Intern(L"x", 0), empty);
  const wchar_t withNul[] = {L'a', 0, L'b'};
  EXPECT_NE(table.Intern(withNul, 3), table.Intern(withNul, 1));
}

TEST(InternTable, StableCopiesWhileGrowingFromEightBuckets) {
  InternTable table;
  table.Intern(L"first", 5);
  EXPECT_EQ(table.BucketCount(), 8u);
  std::vector<const wchar_t*> kept;
  std::vector<std::wstring> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back(L"text" + std::to_wstring(i));
  for (const auto& t : texts) kept.push_back(table.Intern(t.c_str(), (uint32_t)t.size()));
  EXPECT_LE(table.Count(), table.BucketCount());  // load factor at most 1.0
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(table.Intern(texts[i].c_str(), (uint32_t)texts[i].size()), kept[i]);
    EXPECT_STREQ(kept[i], texts[i].c_str());
  }
}

TEST(InternTable, HashSamplesEveryStepthUnit) {
  // 25 units: step 3, so units 0, 3, ..., 24 count and the others do not.
  std::wstring text(25, L'a');
  const uint32_t base = InternTable::Hash(text.c_str(), 25);
  std::wstring sampled = text, skipped = text;
  sampled[24] = L'b';
  skipped[23] = L'b';
  EXPECT_NE(InternTable::Hash(sampled.c_str(), 25), base);
  EXPECT_EQ(InternTable::Hash(skipped.c_str(), 25), base);
  // FNV steps by hand over "ab".
  uint32_t h = 2166136261u;
  h = (h * 16777619u) ^ L'a';
  h = (h * 16777619u) ^ L'b';
  EXPECT_EQ(InternTable::Hash(L"ab", 2), h);
}

// A holder that counts its references and answers a record.
struct CountingOps final : SpecHolderOps {
  int refs = 0;
  int deleted = 0;
  const ItemSpec* record = nullptr;
  void AddRef(void*) noexcept override { ++refs; }
  void Release(void*) noexcept override { --refs; }
  const ItemSpec* Get(void*) noexcept override { return record; }
  void DeleteThis() noexcept override { ++deleted; }
};

TEST(SpecHolderPair, ReferenceResolvesThroughTheHolderAtEachUse) {
  SpecBuilder b;
  const ItemSpec* first = b.Keep(b.Int(L"a", 1));
  const ItemSpec* second = b.Keep(b.Int(L"a", 2));
  EXPECT_EQ(ResolveSpec(SpecRefOf(first)), first);
  EXPECT_EQ(ResolveSpec(0), nullptr);

  CountingOps ops;
  ops.record = first;
  auto* pair = (SpecHolder*)KMAlloc(sizeof(SpecHolder));
  int holderObject = 0;
  *pair = {&holderObject, &ops};
  ops.AddRef(&holderObject);
  const SpecRef ref = SpecRefOf(pair);
  EXPECT_EQ(ref & 1u, 1u);
  EXPECT_EQ(ResolveSpec(ref), first);
  ops.record = second;
  EXPECT_EQ(ResolveSpec(ref), second);
  ReleaseSpecRef(ref);
  EXPECT_EQ(ops.refs, 0);
  EXPECT_EQ(ops.deleted, 1);

  // A pair whose holder is null resolves to none.
  auto* empty = (SpecHolder*)KMAlloc(sizeof(SpecHolder));
  *empty = {nullptr, &ops};
  EXPECT_EQ(ResolveSpec(SpecRefOf(empty)), nullptr);
  ReleaseSpecRef(SpecRefOf(empty));
  EXPECT_EQ(ops.deleted, 2);
}

// An item given a holder pair reads its spec through the holder at each use, takes the item's
// own value again under it, and gives the pair back when a new one comes or the item goes. A
// pair whose record is of another type is refused and stays the caller's.
TEST(SpecHolderPair, AnItemFollowsItsHolderAndGivesThePairBack) {
  SpecBuilder b;
  const ItemSpec* ranged = b.Keep(b.Int(L"n", 3, b.Restriction({{0, 10}}, {}), SpecFlagTemp));
  const ItemSpec* wide = b.Keep(b.Int(L"n", 4));
  const ItemSpec* text = b.Keep(b.String(L"n", L"x"));
  auto makePair = [](CountingOps& ops) {
    auto* pair = (SpecHolder*)KMAlloc(sizeof(SpecHolder));
    static int holderObject = 0;
    *pair = {&holderObject, &ops};
    ops.AddRef(&holderObject);
    return pair;
  };
  CountingOps ops, refused;
  ops.record = ranged;
  refused.record = text;
  {
    ItemHolder item(nullptr, nullptr, ItemTypeInt);
    const int32_t twenty = 20, five = 5;
    ASSERT_TRUE(item->SetInt(&twenty, 0));
    SpecHolder* other = makePair(refused);
    EXPECT_FALSE(item->SetSpecHolder(other));
    EXPECT_EQ(refused.refs, 1);  // still the caller's
    ReleaseSpecRef(SpecRefOf(other));
    EXPECT_EQ(refused.deleted, 1);

    ASSERT_TRUE(item->SetSpecHolder(makePair(ops)));
    EXPECT_EQ(item->GetSpec(), ranged);
    EXPECT_EQ(item->GetFlags() & ItemFlagTemp, ItemFlagTemp);
    EXPECT_EQ(*item->GetInt(nullptr), 20);  // refused by the range: kept as it was
    EXPECT_FALSE(item->SetInt(&twenty, 0));
    EXPECT_TRUE(item->SetInt(&five, 0));
    ops.record = wide;  // the holder's record changes: the item sees the new one
    EXPECT_EQ(item->GetSpec(), wide);
    EXPECT_TRUE(item->SetInt(&twenty, 0));
    EXPECT_TRUE(item->Reset());
    EXPECT_EQ(*item->GetInt(nullptr), 4);
    EXPECT_EQ(ops.deleted, 0);

    ASSERT_TRUE(item->SetSpecHolder(nullptr));  // the pair goes back
    EXPECT_EQ(ops.refs, 0);
    EXPECT_EQ(ops.deleted, 1);
    EXPECT_EQ(item->GetSpec(), nullptr);
    ASSERT_TRUE(item->SetSpecHolder(makePair(ops)));
  }
  EXPECT_EQ(ops.refs, 0);  // and when the item goes
  EXPECT_EQ(ops.deleted, 2);
}

}  // namespace
