// Arrays and dictionaries: member order, shapes from specs, access operations,
// loading, comparison, copy, reset and save.
#include <gtest/gtest.h>

#include <string>

#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "tests/settings_store/support/StoreIoFakes.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/ContainerSpec.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"

namespace {

using namespace orvn::test;

// Joins the keys in index order with a comma after each, so one string checks both membership and
// order. The length comes from GetKeyAt, so a key with a null unit inside is kept whole.
std::wstring Keys(DictionaryAccess* access) {
  std::wstring out;
  for (uint32_t i = 0; i < access->GetCount(); ++i) {
    uint32_t length;
    const wchar_t* key = access->GetKeyAt(i, length);
    out += std::wstring(key, length) + L",";
  }
  return out;
}

// An unchecked cast: the holder must really hold a dictionary. The tests use it to reach FindIndex
// and FindItem on the item itself.
DataDictionary* AsDict(const ItemHolder& item) { return static_cast<DataDictionary*>(item.Get()); }
DataArray* AsArr(const ItemHolder& item) { return static_cast<DataArray*>(item.Get()); }

TEST(DictionaryOrder, ShorterKeysFirstThenCodeUnits) {
  StoreRoot store;
  ItemHolder dict(&store, nullptr, ItemTypeDictionary);
  DictionaryAccess* access = dict->AsDictionary(0);
  // A miss returns the complement of the index where the key would go. In an empty dictionary that
  // is ~0, which is -1.
  EXPECT_EQ(AsDict(dict)->FindIndex(L"a", 1), -1);
  // The length is 1 plus one more if the second unit isn't the terminator: 1 for "b", 2 for "aa".
  for (const wchar_t* key : {L"b", L"aa", L"a"}) ASSERT_NE(access->FindOrAdd(key, 1 + (key[1] != 0), ItemTypeInt), nullptr);
  EXPECT_EQ(Keys(access), L"a,b,aa,");
  // With a, b, aa in place, a key of three units would go last, at index 3, and the empty key
  // first, at index 0. The complement keeps a miss at 0 apart from a hit at 0.
  EXPECT_EQ(AsDict(dict)->FindIndex(L"zzz", 3), ~3);
  EXPECT_EQ(AsDict(dict)->FindIndex(L"", 0), ~0);
  const wchar_t withNul[] = {L'a', 0};
  ASSERT_NE(access->FindOrAdd(withNul, 2, ItemTypeInt), nullptr);  // "a\0" is a key of its own
  EXPECT_EQ(access->GetCount(), 4u);
  EXPECT_NE(AsDict(dict)->FindItem(withNul, 2), AsDict(dict)->FindItem(L"a", 1));
  // One change for each of the four members added. The lookups that missed counted nothing.
  EXPECT_EQ(store.ChangeCount(), 4);
  EXPECT_EQ(dict->GetFlags(), ItemFlagsChanged);
}

TEST(DictionaryOrder, CompareKeysCountsEveryUnit) {
  // A null key sorts before an empty one, so the two are not equal although both have length 0.
  EXPECT_LT(CompareKeys(nullptr, 0, L"", 0), 0);
  EXPECT_LT(CompareKeys(L"ab", 2, L"b", 1), 0);   // by units first
  EXPECT_LT(CompareKeys(L"a", 1, L"ab", 2), 0);   // then the shorter
  EXPECT_GT(CompareKeyOrder(L"ab", 2, L"b", 1), 0);  // the dictionary order: length first
  // The keys differ only after the null unit. A comparison that stopped at the null would call
  // them equal.
  const wchar_t a[] = {L'x', 0, L'1'}, b[] = {L'x', 0, L'2'};
  EXPECT_LT(CompareKeys(a, 3, b, 3), 0);
}

TEST(FindOrAdd, ExistingTypesFixedAndLooseSpecifications) {
  SpecBuilder b;
  StoreRoot store;
  ItemHolder open(&store, nullptr, ItemTypeDictionary);
  DictionaryAccess* access = open->AsDictionary(0);
  DataItemT* member = access->FindOrAdd(L"n", 1, ItemTypeInt);
  ASSERT_NE(member, nullptr);
  // Type 0 accepts whatever type the member already has. A different type is refused with null,
  // and the existing member is not replaced.
  EXPECT_EQ(access->FindOrAdd(L"n", 1, 0), member);
  EXPECT_EQ(access->FindOrAdd(L"n", 1, ItemTypeString), nullptr);
  EXPECT_EQ(access->FindOrAdd(L"m", 1, 0), nullptr);  // type 0 makes nothing
  EXPECT_EQ(access->FindOrAdd(L"c", 1, ItemTypeContainer), nullptr);
  // The refused calls for "m" and "c" left no entry behind.
  EXPECT_EQ(access->GetCount(), 1u);

  // A spec that lists members fixes the shape: both exist from creation, and members can be
  // neither added nor removed.
  ItemHolder fixed(&store, b.Keep(b.Dictionary(L"f", {b.Int(L"x", 1), b.String(L"y", L"why")})), 0);
  EXPECT_EQ(fixed->AsDictionary(0)->GetCount(), 2u);
  EXPECT_EQ(fixed->AsDictionary(0)->FindOrAdd(L"z", 1, ItemTypeInt), nullptr);
  EXPECT_FALSE(fixed->AsDictionary(0)->RemoveAt(0));
  EXPECT_NE(fixed->GetSpec(), nullptr);

  // With SpecFlagLoose the listed members are templates for later additions, so the dictionary
  // starts empty. The key needn't match the template's, but the type must: the Int is made with
  // default 9, the String is refused.
  ItemHolder loose(&store, b.Keep(b.Dictionary(L"l", {b.Int(L"", 9)}, SpecFlagLoose)), 0);
  EXPECT_EQ(loose->AsDictionary(0)->GetCount(), 0u);
  DataItemT* added = loose->AsDictionary(0)->FindOrAdd(L"anything", 8, ItemTypeInt);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(*added->GetInt(nullptr), 9);  // the first member spec's default
  EXPECT_EQ(loose->AsDictionary(0)->FindOrAdd(L"text", 4, ItemTypeString), nullptr);

  ItemHolder unshaped(&store, b.Keep(b.Dictionary(L"u", {})), 0);
  EXPECT_EQ(unshaped->GetSpec(), nullptr);  // lists no members: reports none
}

TEST(Shapes, InlineSetsFlattenAndNestedDictionariesExistAtCreation) {
  SpecBuilder b;
  ItemSpec* set = b.Entries({b.Int(L"a", 1), b.Int(L"b", 2)});
  const ItemSpec* spec = b.Keep(b.Dictionary(
      L"root", {b.String(L"s", L"text"), b.InlineSet(set, 2), b.Dictionary(L"inner", {b.Double(L"d", 0.5)}),
                b.Plain(L"container", ItemTypeContainer)}));
  // An inline set's entries count as if they stood in the outer list: s is 0, a is 1, b is 2,
  // inner is 3, container is 4.
  uint32_t index = 2;
  EXPECT_STREQ(ItemSetSpecAt(spec, index)->id, L"b");
  // An index past the end finds nothing and comes back as the number of flattened entries, here 5,
  // so this call also serves to count them.
  index = 0xFFFFFFFFu;
  EXPECT_EQ(ItemSetSpecAt(spec, index), nullptr);
  EXPECT_EQ(index, 5u);
  StoreRoot store;
  ItemHolder root(&store, spec, 0);
  DictionaryAccess* access = root->AsDictionary(0);
  EXPECT_EQ(Keys(access), L"a,b,s,inner,");  // the Container member makes no item
  DataItemT* inner = AsDict(root)->FindItem(L"inner", 5);
  ASSERT_NE(inner, nullptr);
  DataItemT* d = inner->AsDictionary(0)->Find(L"d", 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(*d->GetDouble(nullptr), 0.5);
  // Building the members from a spec is not a change: the store's count stays 0, no flags are set
  // and the whole tree is at its default.
  EXPECT_EQ(store.ChangeCount(), 0);
  EXPECT_EQ(root->GetFlags(), 0u);
  EXPECT_TRUE(root->IsDefault());
  // The spec lists "container", but no item was made for it, so there is nothing to reset.
  EXPECT_FALSE(access->ResetMember(L"container", 9));
}

TEST(Shapes, SelfNestingTemplateMakesNoEndlessTree) {
  SpecBuilder b;
  ItemSpec* entries = b.Entries({b.Int(L"n", 0), b.Int(L"x", 0), b.Int(L"y", 0)});
  // Both dictionaries point back at the array that holds them, so they can be filled in only once
  // that array exists. Expanding them in full at creation would never end.
  entries[1] = b.DictionaryOver(L"left", entries, 3);
  entries[2] = b.DictionaryOver(L"right", entries, 3);
  const ItemSpec* spec = b.Keep(b.DictionaryOver(L"tree", entries, 3));
  ItemHolder tree(nullptr, spec, 0);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->AsDictionary(0)->GetCount(), 1u);  // "n" only: the nested copies are not made
}

TEST(ArrayAccess, InsertNewGetAtTypedAndRemoveRanges) {
  SpecBuilder b;
  StoreRoot store;
  ItemHolder doubles(&store, b.Keep(b.Array(L"list", b.Double(L"", 2.5))), 0);
  ArrayAccess* access = doubles->AsArray(0);
  // Index 0xFFFFFFFF appends, and type 0 takes the type and default of the element spec, here a
  // Double of 2.5.
  DataItemT* appended = access->InsertNew(0xFFFFFFFFu, 0);
  ASSERT_NE(appended, nullptr);
  EXPECT_EQ(*appended->GetDouble(nullptr), 2.5);
  // An element spec fixes the type, so an Int can't go into an array of Doubles.
  EXPECT_EQ(access->InsertNew(0, ItemTypeInt), nullptr);

  ItemHolder free(&store, nullptr, ItemTypeArray);
  access = free->AsArray(0);
  // Without an element spec there is no type to fall back on, so type 0 makes nothing.
  EXPECT_EQ(access->InsertNew(0, 0), nullptr);
  for (int i = 0; i < 4; ++i) ASSERT_NE(access->InsertNew(i, ItemTypeInt), nullptr);
  const int32_t before = store.ChangeCount();
  // Asking for another type swaps the Int at index 1 for a new String in the same place and counts
  // one change. Type 0 then returns that String as it is, and an index past the end gives null.
  DataItemT* replaced = AsArr(free)->GetAtTyped(1, ItemTypeString);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->GetType(), ItemTypeString);
  EXPECT_EQ(store.ChangeCount(), before + 1);
  EXPECT_EQ(AsArr(free)->GetAtTyped(1, 0), replaced);
  EXPECT_EQ(AsArr(free)->GetAtTyped(9, ItemTypeInt), nullptr);
  // Two elements from index 3 would end at 5, past the count of 4. The range is refused as a
  // whole, and the last element is not removed.
  EXPECT_FALSE(AsArr(free)->RemoveRange(3, 2));
  EXPECT_FALSE(AsArr(free)->RemoveRange(0xFFFFFFF0u, 0x20));  // no wrap-around
  EXPECT_TRUE(AsArr(free)->RemoveRange(4, 0));  // nothing, right after the last: within the array
  EXPECT_FALSE(AsArr(free)->RemoveRange(5, 0));
  EXPECT_EQ(access->GetCount(), 4u);
  // Kept only to compare addresses; the item must not be used through this pointer once it has
  // been removed.
  DataItemT* last = access->GetAt(3);
  // For a removal, 0xFFFFFFFF stands for the last element.
  EXPECT_TRUE(AsArr(free)->RemoveRange(0xFFFFFFFFu, 1));
  EXPECT_EQ(access->GetCount(), 3u);
  EXPECT_NE(access->GetAt(2), last);
  EXPECT_EQ(free->GetFlags() & ItemFlagStructure, ItemFlagStructure);
  // Grows the array from 3 to 6 entries without making items. GetAt returns null for the new ones,
  // so code that walks an array has to expect null.
  EXPECT_TRUE(AsArr(free)->ResizeWithNulls(6));
  EXPECT_EQ(access->GetAt(5), nullptr);
  EXPECT_EQ(access->GetCount(), 6u);
  EXPECT_NE(AsArr(free)->GetAtTyped(5, ItemTypeBool), nullptr);  // a null entry is filled
}

TEST(Compare, ArraysAgainstDefaultsAndDictionariesInAnyInsertOrder) {
  SpecBuilder b;
  const ItemSpec* spec = b.Keep(b.Array(L"a", b.Int(L"", 0)));
  ItemHolder shortOne(nullptr, spec, 0), longOne(nullptr, spec, 0);
  const int32_t values[] = {1, 2};
  // Both arrays get 1, 2. The longer one then gets a third element that keeps the spec's default.
  for (int32_t v : values) {
    shortOne->AsArray(0)->InsertNew(0xFFFFFFFFu, 0)->SetInt(&v, 0);
    longOne->AsArray(0)->InsertNew(0xFFFFFFFFu, 0)->SetInt(&v, 0);
  }
  longOne->AsArray(0)->InsertNew(0xFFFFFFFFu, 0);  // at its default 0
  EXPECT_FALSE(shortOne->Compare(longOne.Get(), 0));
  // The third element has no partner, but it is 0, its default, so this flag lets it count as
  // equal.
  EXPECT_TRUE(shortOne->Compare(longOne.Get(), CompareMissingIsDefault));
  // Against the null item every element lacks a partner, and 1 and 2 are not the default 0. The
  // empty array below has nothing to fail on.
  EXPECT_FALSE(shortOne->Compare(GetNullItem(), CompareMissingIsDefault));
  ItemHolder empty(nullptr, spec, 0);
  EXPECT_TRUE(empty->Compare(GetNullItem(), CompareMissingIsDefault | CompareMissingIsTemp));

  ItemHolder first(nullptr, nullptr, ItemTypeDictionary), second(nullptr, nullptr, ItemTypeDictionary);
  // The two loops add the same keys in different orders. Both dictionaries sort them to x, y, zz,
  // so members can be matched side by side.
  for (const wchar_t* key : {L"x", L"y", L"zz"}) first->AsDictionary(0)->FindOrAdd(key, (uint32_t)wcslen(key), ItemTypeInt);
  for (const wchar_t* key : {L"zz", L"x", L"y"}) second->AsDictionary(0)->FindOrAdd(key, (uint32_t)wcslen(key), ItemTypeInt);
  EXPECT_TRUE(first->Compare(second.Get(), 0));
  // A member on one side only: equal only when it is at its default (there is none here: an
  // Int without spec is never default) or temporary.
  DataItemT* extra = first->AsDictionary(0)->FindOrAdd(L"", 0, ItemTypeInt);  // the empty key
  EXPECT_FALSE(first->Compare(second.Get(), 0));
  EXPECT_FALSE(first->Compare(second.Get(), CompareMissingIsTemp));
  // The same member as in the failed comparison above, now marked temporary, which is what
  // CompareMissingIsTemp allows for.
  extra->SetFlags(ItemFlagTemp, ItemFlagTemp);
  EXPECT_TRUE(first->Compare(second.Get(), CompareMissingIsTemp));
  // The merge goes on past the empty key to the end of both sides.
  second->AsDictionary(0)->FindOrAdd(L"only", 4, ItemTypeString)->SetText(L"x", 1);
  EXPECT_FALSE(first->Compare(second.Get(), CompareMissingIsTemp));
}

TEST(ResetToDefault, FixedDictionariesKeepMembersOthersEmpty) {
  SpecBuilder b;
  StoreRoot store;
  ItemHolder fixed(&store, b.Keep(b.Dictionary(L"f", {b.Int(L"x", 1), b.Int(L"y", 2)})), 0);
  const int32_t nine = 9;
  AsDict(fixed)->FindItem(L"x", 1)->SetInt(&nine, 0);
  // The fixed members stay and go back to their spec defaults: x was set to 9 and is 1 again.
  EXPECT_TRUE(fixed->Reset());
  EXPECT_EQ(fixed->AsDictionary(0)->GetCount(), 2u);
  EXPECT_EQ(*AsDict(fixed)->FindItem(L"x", 1)->GetInt(nullptr), 1);

  ItemHolder open(&store, nullptr, ItemTypeDictionary);
  open->AsDictionary(0)->FindOrAdd(L"k", 1, ItemTypeInt);
  EXPECT_TRUE(open->Reset());
  EXPECT_EQ(open->AsDictionary(0)->GetCount(), 0u);
  // Emptying counts as a change of structure, while the flag for an own value is clear.
  EXPECT_EQ(open->GetFlags() & (ItemFlagStructure | ItemFlagOwnValue), ItemFlagStructure);

  ItemHolder array(&store, nullptr, ItemTypeArray);
  const int32_t count = store.ChangeCount();
  EXPECT_TRUE(array->Reset());  // an empty array reports true as well
  // The reset is counted as a change even though there was no element to remove.
  EXPECT_EQ(store.ChangeCount(), count + 1);
}

TEST(ContainerCopy, ReshapeExcludedMembersNestedMergeAndStamps) {
  SpecBuilder b;
  StoreRoot store;
  ItemHolder source(&store, nullptr, ItemTypeDictionary);
  DictionaryAccess* from = source->AsDictionary(0);
  const int32_t five = 5;
  from->FindOrAdd(L"n", 1, ItemTypeInt)->SetInt(&five, 0);
  // An excluded member is left out of the copy, which is why "skip" is missing from the target's
  // keys below.
  from->FindOrAdd(L"skip", 4, ItemTypeInt)->SetFlags(ItemFlagExcluded, ItemFlagExcluded);
  DataItemT* nested = from->FindOrAdd(L"sub", 3, ItemTypeDictionary);
  nested->AsDictionary(0)->FindOrAdd(L"a", 1, ItemTypeString)->SetText(L"A", 1);
  source->SetStamp(1234);

  ItemHolder target(&store, nullptr, ItemTypeDictionary);
  // The address is kept to show later that the copy goes into this same dictionary, so pointers to
  // a nested dictionary can outlive an Assign to its parent.
  DataItemT* keptSub = target->AsDictionary(0)->FindOrAdd(L"sub", 3, ItemTypeDictionary);
  keptSub->AsDictionary(0)->FindOrAdd(L"b", 1, ItemTypeString)->SetText(L"B", 1);
  // A String where the source has an Int. The types don't match, so the value can't be copied into
  // this member.
  target->AsDictionary(0)->FindOrAdd(L"n", 1, ItemTypeString);  // replaced by the copy
  ASSERT_TRUE(target->Assign(source.Get(), false, true));
  EXPECT_EQ(Keys(target->AsDictionary(0)), L"n,sub,");
  EXPECT_EQ(*AsDict(target)->FindItem(L"n", 1)->GetInt(nullptr), 5);
  EXPECT_EQ(AsDict(target)->FindItem(L"sub", 3), keptSub);  // merged, not replaced
  // "a" came from the source and "b" was already here: the merge adds members and doesn't drop
  // those the source lacks.
  EXPECT_EQ(Keys(keptSub->AsDictionary(0)), L"a,b,");
  EXPECT_EQ(target->GetStamp(), 1234u);
  EXPECT_TRUE(source->Compare(source.Get(), 0));

  // A spec given later re-shapes the members: fixed ones appear, others go.
  ItemHolder shaped(&store, nullptr, ItemTypeDictionary);
  shaped->AsDictionary(0)->FindOrAdd(L"x", 1, ItemTypeInt)->SetInt(&five, 0);
  shaped->AsDictionary(0)->FindOrAdd(L"stray", 5, ItemTypeInt);
  shaped->AsDictionary(0)->FindOrAdd(L"y", 1, ItemTypeString);  // wrong type for the template
  // x has the template's type and keeps its 5. y was a String, so it is made anew as an Int with
  // default 2. z is added, and stray, which the spec doesn't list, is dropped.
  ASSERT_TRUE(shaped->SetSpec(b.Keep(b.Dictionary(L"d", {b.Int(L"x", 1), b.Int(L"y", 2), b.Int(L"z", 3)}))));
  EXPECT_EQ(Keys(shaped->AsDictionary(0)), L"x,y,z,");
  EXPECT_EQ(*AsDict(shaped)->FindItem(L"x", 1)->GetInt(nullptr), 5);
  EXPECT_EQ(*AsDict(shaped)->FindItem(L"y", 1)->GetInt(nullptr), 2);

  // Arrays: every element is replaced by copies of the source's.
  ItemHolder list(&store, nullptr, ItemTypeArray), other(&store, nullptr, ItemTypeArray);
  other->AsArray(0)->InsertNew(0, ItemTypeInt)->SetInt(&five, 0);
  other->AsArray(0)->InsertNew(1, ItemTypeBool)->SetFlags(ItemFlagExcluded, ItemFlagExcluded);
  // An element of another type, to show that the old content goes: the list ends up with just the
  // Int 5, since the Bool is excluded from the copy.
  list->AsArray(0)->InsertNew(0, ItemTypeString);
  ASSERT_TRUE(list->Assign(other.Get(), false, false));
  ASSERT_EQ(list->AsArray(0)->GetCount(), 1u);
  EXPECT_EQ(*list->AsArray(0)->GetAt(0)->GetInt(nullptr), 5);
  // Source and target are the same item here. Clearing the target before copying would destroy the
  // elements about to be copied.
  ASSERT_TRUE(list->Assign(list.Get(), false, false));  // from itself: unchanged
  EXPECT_EQ(list->AsArray(0)->GetCount(), 1u);
}

TEST(Loading, FromASourceFixedMembersTakeTheirValueOthersDefaults) {
  SpecBuilder b;
  auto source = FakeSource::Container(ItemTypeDictionary);
  source->Add(L"x", FakeSource::Number(ItemTypeInt, 7));
  source->Add(L"ignored", FakeSource::Number(ItemTypeInt, 1));
  source->Add(L"y", FakeSource::Number(ItemTypeDouble, 2.5));  // the template's Int wins
  auto* list = source->Add(L"list", FakeSource::Container(ItemTypeArray));
  list->Add(L"", FakeSource::Text(L"one"));
  list->Add(L"", FakeSource::Text(L"two"));
  const ItemSpec* spec = b.Keep(b.Dictionary(
      L"r", {b.Int(L"x", 1), b.Int(L"y", 2), b.Int(L"z", 3), b.Array(L"list", b.String(L"", L""))}));
  StoreRoot store;
  ItemHolder root(CreateDataItem(&store, nullptr, spec, source.get(), 0));
  ASSERT_TRUE(root);
  // "ignored" is not in the spec and is dropped. z is not in the source and is made all the same,
  // so the keys are those of the spec.
  EXPECT_EQ(Keys(root->AsDictionary(0)), L"x,y,z,list,");
  EXPECT_EQ(*AsDict(root)->FindItem(L"x", 1)->GetInt(nullptr), 7);
  // A value taken from the source marks the member as changed. y was given a Double, which its Int
  // template doesn't take, so it keeps default 2 and carries no flags.
  EXPECT_EQ(AsDict(root)->FindItem(L"x", 1)->GetFlags(), ItemFlagsChanged);
  EXPECT_EQ(*AsDict(root)->FindItem(L"y", 1)->GetInt(nullptr), 2);
  EXPECT_EQ(AsDict(root)->FindItem(L"y", 1)->GetFlags(), 0u);
  DataItemT* items = AsDict(root)->FindItem(L"list", 4);
  ASSERT_EQ(items->AsArray(0)->GetCount(), 2u);
  EXPECT_STREQ(items->AsArray(0)->GetAt(1)->AsString(0)->Text(), L"two");

  // Without a template every source member is taken, typed by the source.
  ItemHolder open(CreateDataItem(&store, nullptr, nullptr, source.get(), 0));
  // The source order was x, ignored, y, list. The dictionary order puts shorter keys first, so
  // "ignored" with seven units comes last.
  EXPECT_EQ(Keys(open->AsDictionary(0)), L"x,y,list,ignored,");
  EXPECT_EQ(*AsDict(open)->FindItem(L"y", 1)->GetDouble(nullptr), 2.5);
  // Neither load counts as a change in the store, even though loaded members carry the changed
  // flags.
  EXPECT_EQ(store.ChangeCount(), 0);
}

// Members loaded in bulk are sorted once; a source that names a key twice leaves one member, the
// later one, as two Puts would.
TEST(Loading, ASourceNamingAKeyTwiceKeepsTheLaterMember) {
  auto source = FakeSource::Container(ItemTypeDictionary);
  int32_t value = 0;
  // The values run 1 to 5 in source order: zz is 1, b is 2 and then 4, a is 3 and then 5. The
  // checks below expect the later numbers, so sorting must not lose the order of arrival among
  // equal keys.
  for (const wchar_t* key : {L"zz", L"b", L"a", L"b", L"a"}) source->Add(key, FakeSource::Number(ItemTypeInt, ++value));
  source->Add(L"t", FakeSource::Number(ItemTypeInt, 6));
  source->Add(L"t", FakeSource::Text(L"text"));  // the later one has another type
  StoreRoot store;
  ItemHolder open(CreateDataItem(&store, nullptr, nullptr, source.get(), 0));
  ASSERT_TRUE(open);
  EXPECT_EQ(Keys(open->AsDictionary(0)), L"a,b,t,zz,");
  EXPECT_EQ(*AsDict(open)->FindItem(L"a", 1)->GetInt(nullptr), 5);
  EXPECT_EQ(*AsDict(open)->FindItem(L"b", 1)->GetInt(nullptr), 4);
  EXPECT_EQ(*AsDict(open)->FindItem(L"zz", 2)->GetInt(nullptr), 1);
  EXPECT_STREQ(AsDict(open)->FindItem(L"t", 1)->AsString(0)->Text(), L"text");

  // A copy of the loaded dictionary into one that holds one of its keys replaces that member.
  ItemHolder target(&store, nullptr, ItemTypeDictionary);
  // A String under a key that the source holds as an Int, so the copy has to replace the member
  // instead of adding a second "b".
  target->AsDictionary(0)->FindOrAdd(L"b", 1, ItemTypeString);
  ASSERT_TRUE(target->Assign(open.Get(), false, false));
  EXPECT_EQ(Keys(target->AsDictionary(0)), L"a,b,t,zz,");
  EXPECT_EQ(*AsDict(target)->FindItem(L"b", 1)->GetInt(nullptr), 4);
}

TEST(Save, WritesMembersSkippingTemporaryAndEmptyShapedContainers) {
  SpecBuilder b;
  const ItemSpec* spec = b.Keep(b.Dictionary(
      L"r", {b.Int(L"n", 1), b.Int(L"t", 2, nullptr, SpecFlagTemp), b.String(L"s", L"def"),
             b.Array(L"empty", b.Int(L"", 0)), b.Dictionary(L"sub", {b.Bool(L"on", true)})}));
  ItemHolder root(nullptr, spec, 0);
  FakeWriter writer;
  ASSERT_TRUE(root->Save(&writer, false));
  // t is temporary and "empty" is a shaped array without elements, so neither is written. Values
  // at their default are written, because the second argument is false.
  EXPECT_EQ(writer.Dump(), L"{n=1;s='def';sub={on=true;};}");
  // The announced count covers all five members of the root, including the two that are then
  // skipped, so a reader can't take it as the exact number written.
  EXPECT_EQ(writer.announced_, 5u);
  FakeWriter skipping;
  ASSERT_TRUE(root->Save(&skipping, true));  // everything is at its default
  // With defaults skipped nothing is left, and not even the outer braces are written. Save still
  // reports success.
  EXPECT_EQ(skipping.Dump(), L"");

  ItemHolder list(nullptr, nullptr, ItemTypeArray);
  const int32_t v = 4;
  list->AsArray(0)->InsertNew(0, ItemTypeInt)->SetInt(&v, 0);
  list->AsArray(0)->InsertNew(1, ItemTypeString)->SetFlags(ItemFlagTemp, ItemFlagTemp);
  list->AsArray(0)->InsertNew(2, ItemTypeString)->SetText(L"z", 1);
  FakeWriter arrayWriter(ItemTypeArray);
  ASSERT_TRUE(list->Save(&arrayWriter, false));
  // The temporary element at index 1 is skipped, but the one after it keeps index 2, so the saved
  // indexes can have gaps.
  EXPECT_EQ(arrayWriter.Dump(), L"{[0]=4;[2]='z';}");
  list->SetFlags(ItemFlagTemp, ItemFlagTemp);
  // An item that is itself temporary refuses to be saved and returns false.
  EXPECT_FALSE(list->Save(&arrayWriter, false));
}

// A tree made outside a store and then given one: every member down the tree counts its changes
// in that store from then on; without recursion only the item itself does.
TEST(Context, GivenToATreeReachesEveryMember) {
  ItemHolder tree(nullptr, nullptr, ItemTypeDictionary);
  DataItemT* list = tree->AsDictionary(0)->FindOrAdd(L"list", 4, ItemTypeArray);
  // The Int sits three levels down, through an array and a dictionary, so the recursion has to
  // pass through both kinds of container.
  DataItemT* deep = list->AsArray(0)->InsertNew(0, ItemTypeDictionary)->AsDictionary(0)->FindOrAdd(L"v", 1, ItemTypeInt);
  const int32_t one = 1, two = 2;
  // Set while the tree has no store, so no store counts this change.
  ASSERT_TRUE(deep->SetInt(&one, 0));
  StoreRoot shallow;
  tree->SetContext(&shallow, false);
  EXPECT_EQ(tree->GetContext(), &shallow);
  // Without recursion the members keep the context they had, here none.
  EXPECT_EQ(deep->GetContext(), nullptr);
  StoreRoot store;
  tree->SetContext(&store, true);
  EXPECT_EQ(list->GetContext(), &store);
  EXPECT_EQ(deep->GetContext(), &store);
  ASSERT_TRUE(deep->SetInt(&two, 0));
  // Only the second SetInt is counted. Handing over the store is not a change itself, and the
  // earlier edit is not added afterwards.
  EXPECT_EQ(store.ChangeCount(), 1);
  // Members made afterwards belong to the tree's store too.
  DataItemT* later = list->AsArray(0)->InsertNew(1, ItemTypeInt);
  EXPECT_EQ(later->GetContext(), &store);
  // The second SetContext replaced the first store at the top, so later changes in the tree are
  // not counted there.
  EXPECT_EQ(shallow.ChangeCount(), 0);
}

TEST(Access, StaticEmptyAccessesAndChildrenTemp) {
  // The empty accesses stand in for a container that has no members: they can be called like real
  // ones, but they refuse to add or reset anything. Repeated calls return the same object.
  EXPECT_EQ(EmptyArrayAccess()->GetCount(), 0u);
  EXPECT_EQ(EmptyArrayAccess()->InsertNew(0, ItemTypeInt), nullptr);
  EXPECT_EQ(EmptyDictionaryAccess()->FindOrAdd(L"k", 1, ItemTypeInt), nullptr);
  EXPECT_FALSE(EmptyDictionaryAccess()->ResetMember(L"k", 1));
  EXPECT_EQ(EmptyDictionaryAccess(), EmptyDictionaryAccess());
  ItemHolder dict(nullptr, nullptr, ItemTypeDictionary);
  DataItemT* m = dict->AsDictionary(0)->FindOrAdd(L"m", 1, ItemTypeInt);
  // Sets or clears the temporary flag on the members already present, here m.
  dict->SetChildrenTemp(true);
  EXPECT_EQ(m->GetFlags() & ItemFlagTemp, ItemFlagTemp);
  dict->SetChildrenTemp(false);
  EXPECT_EQ(m->GetFlags() & ItemFlagTemp, 0u);
  // The cast makes both sides ContainerAccess pointers: the general access is the base part of the
  // dictionary access, not a second object.
  EXPECT_EQ(dict->AsContainer(0), static_cast<ContainerAccess*>(dict->AsDictionary(0)));
}

// Large shapes: built from a spec, by FindOrAdd in key order and by copy, searched,
// and torn down, without quadratic cost (this runs well inside the suite's time limit).
TEST(Scale, HundredThousandMembersAndATreeOfDictionaries) {
  SpecBuilder b;
  const uint32_t n = 100000;
  // Sized once and not resized later, so the c_str() pointers handed to the records stay valid.
  std::vector<std::wstring> names(n);
  for (uint32_t i = 0; i < n; ++i) names[i] = L"member" + std::to_wstring(i);
  std::vector<ItemSpec> records;
  for (uint32_t i = 0; i < n; ++i) records.push_back(b.Int(names[i].c_str(), (int32_t)i));
  const ItemSpec* spec = b.Keep(b.DictionaryOver(L"big", b.EntriesFrom(records), (int32_t)n));

  ItemHolder fromSpec(nullptr, spec, 0);
  DictionaryAccess* access = fromSpec->AsDictionary(0);
  ASSERT_EQ(access->GetCount(), n);
  // Samples about a hundred members. Each value equals the member's number, so a search that lands
  // on a neighbour is noticed.
  for (uint32_t i = 0; i < n; i += 997)
    EXPECT_EQ(*AsDict(fromSpec)->FindItem(names[i].c_str(), (uint32_t)names[i].size())->GetInt(nullptr), (int32_t)i);
  // Strictly ascending neighbours show that the keys are sorted and also that none occurs twice.
  // With length first, member9 comes before member10, so the order is numeric here.
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t la, lb;
    const wchar_t* a = access->GetKeyAt(i - 1, la);
    const wchar_t* k = access->GetKeyAt(i, lb);
    ASSERT_LT(CompareKeyOrder(a, la, k, lb), 0) << i;
  }

  ItemHolder byKey(nullptr, nullptr, ItemTypeDictionary);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t length;
    // Keys arrive already sorted, so each new one belongs at the end.
    const wchar_t* key = access->GetKeyAt(i, length);
    ASSERT_NE(byKey->AsDictionary(0)->FindOrAdd(key, length, ItemTypeInt), nullptr);
  }
  EXPECT_EQ(byKey->AsDictionary(0)->GetCount(), n);

  ItemHolder copy(nullptr, nullptr, ItemTypeDictionary);
  ASSERT_TRUE(copy->Assign(fromSpec.Get(), false, false));
  EXPECT_EQ(copy->AsDictionary(0)->GetCount(), n);
  // The copy was made without a spec and the original with one, yet they compare equal, since the
  // members and values match.
  EXPECT_TRUE(copy->Compare(fromSpec.Get(), 0));

  ItemHolder tree(nullptr, nullptr, ItemTypeDictionary);
  // A hundred branches of a thousand members each: the same total as above, but spread over nested
  // dictionaries, so copy, comparison and teardown have to recurse.
  for (int t = 0; t < 100; ++t) {
    const std::wstring key = L"branch" + std::to_wstring(t);
    DataItemT* branch = tree->AsDictionary(0)->FindOrAdd(key.c_str(), (uint32_t)key.size(), ItemTypeDictionary);
    ASSERT_NE(branch, nullptr);
    for (uint32_t j = 0; j < 1000; ++j)
      branch->AsDictionary(0)->FindOrAdd(names[j].c_str(), (uint32_t)names[j].size(), ItemTypeInt);
  }
  ItemHolder treeCopy(nullptr, nullptr, ItemTypeDictionary);
  ASSERT_TRUE(treeCopy->Assign(tree.Get(), false, false));
  EXPECT_TRUE(treeCopy->Compare(tree.Get(), 0));

  ItemHolder list(nullptr, nullptr, ItemTypeArray);
  // Appends each element at the end, so no existing entry has to move to make room.
  for (uint32_t i = 0; i < n; ++i) ASSERT_NE(list->AsArray(0)->InsertNew(0xFFFFFFFFu, ItemTypeInt), nullptr);
  ItemHolder listCopy(nullptr, nullptr, ItemTypeArray);
  ASSERT_TRUE(listCopy->Assign(list.Get(), false, false));
  EXPECT_EQ(listCopy->AsArray(0)->GetCount(), n);
}

}  // namespace
