// Owned deep copies of spec records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/settings_store/support/SpecBuilder.h"
#include "settings_store/items/OwnedItemSpec.h"
#include "settings_store/items/ValueCheck.h"

namespace {

using namespace AUX::CAB;
using orvn::test::SpecBuilder;

// Whether a pointer lies inside the source builder's records: copies never point there.
struct Owned {
  OwnedItemSpec* copy;
  // Create gives null for a null source or one nested too deeply, hence the checks. The reference
  // taken here is the one the destructor returns.
  explicit Owned(const ItemSpec* source) : copy(OwnedItemSpec::Create(source)) {
    if (copy) copy->AddRef();
  }
  ~Owned() {
    if (copy) copy->Release();
  }
};

TEST(OwnedSpec, NullSourceGivesNull) { EXPECT_EQ(OwnedItemSpec::Create(nullptr), nullptr); }

TEST(OwnedSpec, InlineSetAndSharedRestrictionCopiedIntoTheCopy) {
  // The builder lives on the heap so that it can be destroyed in mid-test, while the copy is still
  // in use.
  std::unique_ptr<SpecBuilder> b = std::make_unique<SpecBuilder>();
  NamesHolderWord* names = b->Names({{L"Auto", -1.0}});
  ValueSpecBlock* shared = b->Restriction({{0, 100}}, {{40, 50}}, names);
  ItemSpec* set = b->Entries({b->Int(L"x", 1, shared), b->Int(L"y", 2, shared)});
  const ItemSpec* root = b->Keep(b->Dictionary(L"root", {b->String(L"name", L"def"), b->InlineSet(set, 2)}));

  Owned owned(root);
  ASSERT_NE(owned.copy, nullptr);
  const ItemSpec* copy = owned.copy->RootSpec();
  EXPECT_NE(copy, root);
  EXPECT_STREQ(copy->id, L"root");
  EXPECT_NE(copy->id, root->id);
  ASSERT_EQ(copy->value.count, 2);
  const ItemSpec* entries = copy->link.entries;
  EXPECT_NE(entries, root->link.entries);
  // The copied array has one entry more than its count of 2: a terminator follows the last one.
  EXPECT_TRUE(entries[2].IsTerminator());
  EXPECT_STREQ(entries[0].value.text, L"def");
  EXPECT_NE(entries[0].value.text, root->link.entries[0].value.text);
  // The inline set stays a single entry with an array of its own; its members x and y are not
  // merged into the parent, whose count remains 2.
  const ItemSpec& inlineSet = entries[1];
  EXPECT_EQ(inlineSet.id, nullptr);
  EXPECT_EQ(inlineSet.flags, SpecFlagInlineSet);
  ASSERT_NE(inlineSet.link.entries, set);
  const ItemSpec* x = &inlineSet.link.entries[0];
  const ItemSpec* y = &inlineSet.link.entries[1];
  // Both members used one restriction block in the source, and the copy keeps that sharing with a
  // single new block.
  EXPECT_EQ(x->link.block, y->link.block);  // shared once
  EXPECT_NE(x->link.block, shared);
  ASSERT_NE(x->link.block->names, nullptr);
  EXPECT_NE(x->link.block->names, names);
  ASSERT_EQ(x->link.block->RangeCount(), 4u);  // inclusive, marker, exclusive, end

  // The same verdicts as the source, and nothing needed of it once it is gone.
  const double values[] = {-1.0, 0, 45, 60, 101};
  // The source's verdicts must be recorded first, as set belongs to the builder released below.
  // They are: -1 accepted by name, 0 and 60 accepted, 45 refused by the exclusive range, 101
  // refused as too large.
  bool before[5];
  for (int i = 0; i < 5; ++i) before[i] = CheckValueSpec(&set[0], values[i]);
  b.reset();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(CheckValueSpec(x, values[i]), before[i]) << values[i];
  // The lookup goes by bit pattern; this is -1.0 as a double, the value named "Auto" above.
  EXPECT_STREQ(SpecValueName(x, 0xBFF0000000000000ull), L"Auto");
}

TEST(OwnedSpec, ArrayCopiesOneElementAndEmptyDictionaryHasNoEntries) {
  SpecBuilder b;
  const ItemSpec* array = b.Keep(b.Array(L"list", b.Double(L"", 1.5)));
  Owned arrayCopy(array);
  ASSERT_NE(arrayCopy.copy, nullptr);
  // An array describes its elements with one spec, so the copy holds that entry and a terminator.
  EXPECT_EQ(arrayCopy.copy->RootSpec()->value.count, 1);
  EXPECT_EQ(arrayCopy.copy->RootSpec()->link.entries[0].value.real, 1.5);
  EXPECT_TRUE(arrayCopy.copy->RootSpec()->link.entries[1].IsTerminator());

  ItemSpec* entries = b.Entries({});
  const ItemSpec* empty = b.Keep(b.DictionaryOver(L"d", entries, 0));
  Owned emptyCopy(empty);
  ASSERT_NE(emptyCopy.copy, nullptr);
  // The source passes an entry array with count 0; the copy keeps no array at all, so its entries
  // pointer is null.
  EXPECT_EQ(emptyCopy.copy->RootSpec()->link.entries, nullptr);
  EXPECT_EQ(emptyCopy.copy->RootSpec()->value.count, 0);
}

TEST(OwnedSpec, CountMinusOneCopiesUpToTheTerminator) {
  SpecBuilder b;
  ItemSpec* entries = b.Entries({b.Int(L"a", 1), b.Int(L"b", 2), b.Int(L"c", 3)});
  const ItemSpec* root = b.Keep(b.DictionaryOver(L"d", entries, -1));
  Owned owned(root);
  ASSERT_NE(owned.copy, nullptr);
  EXPECT_EQ(owned.copy->RootSpec()->value.count, 3);
  EXPECT_STREQ(owned.copy->RootSpec()->link.entries[2].id, L"c");
}

TEST(OwnedSpec, SelfIncludingRecordLinksBackInsteadOfGrowing) {
  SpecBuilder b;
  // A dictionary whose member "child" is a dictionary over the same entry array, twice.
  ItemSpec* entries = b.Entries({b.Int(L"n", 0), b.Int(L"m", 0), b.Int(L"k", 0)});
  // The second and third entries now point back to the array they sit in. Plain recursion would
  // never end, so the copy must recognise an array it has already begun and link to that copy.
  entries[1] = b.DictionaryOver(L"left", entries, 3);
  entries[2] = b.DictionaryOver(L"right", entries, 3);
  const ItemSpec* root = b.Keep(b.DictionaryOver(L"tree", entries, 3));
  Owned owned(root);
  ASSERT_NE(owned.copy, nullptr);
  const ItemSpec* copied = owned.copy->RootSpec()->link.entries;
  EXPECT_EQ(copied[1].link.entries, copied);
  EXPECT_EQ(copied[2].link.entries, copied);
}

TEST(OwnedSpec, NestingDeeperThanTheLimitIsRefused) {
  SpecBuilder b;
  ItemSpec inner = b.Int(L"leaf", 1);
  for (int depth = 0; depth < OwnedItemSpec::kMaxDepth + 5; ++depth) inner = b.Dictionary(L"level", {inner});
  const ItemSpec* deep = b.Keep(inner);
  // Too deep a source gives no copy at all, not one cut off at the limit.
  EXPECT_EQ(OwnedItemSpec::Create(deep), nullptr);

  ItemSpec shallow = b.Int(L"leaf", 1);
  for (int depth = 0; depth < 100; ++depth) shallow = b.Dictionary(L"level", {shallow});
  Owned owned(b.Keep(shallow));
  EXPECT_NE(owned.copy, nullptr);
}

TEST(OwnedSpec, ProviderServesAPairThatHoldsOneReference) {
  SpecBuilder b;
  const ItemSpec* root = b.Keep(b.Int(L"a", 7));
  OwnedItemSpec* copy = OwnedItemSpec::Create(root);
  ASSERT_NE(copy, nullptr);
  // The pair takes over the reference to the copy, so the test adds none of its own after Create.
  SpecHolder* pair = MakeOwnedSpecHolder(copy);
  ASSERT_NE(pair, nullptr);
  const SpecRef ref = SpecRefOf(pair);
  EXPECT_EQ(ResolveSpec(ref)->value.int32, 7);
  EXPECT_EQ(ResolveSpec(ref), copy->RootSpec());
  // This must come before ReleaseSpecRef. Otherwise the pair would drop the last reference, and
  // the RootSpec call after it would read a destroyed copy.
  copy->AddRef();           // a second user
  ReleaseSpecRef(ref);      // the pair's reference goes
  EXPECT_EQ(copy->RootSpec()->value.int32, 7);
  copy->Release();          // the last one destroys the copy
}

}  // namespace
