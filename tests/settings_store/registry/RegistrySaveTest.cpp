// Saving containers into registry keys: the layout of a full save, what an incremental save
// writes and deletes, stamps, and the targets a save refuses.
#include <gtest/gtest.h>

#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/registry/RegLoad.h"
#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/RegistrySaveFixture.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "tests/support/RegistryFixtures.h"

namespace {

using namespace orvn::test;

using RegistrySave = RegistrySaveFixture;

// Builds stores in memory, saves them below a test key and compares a snapshot of the whole target
// with an expected map, so a stray entry fails a test just as a missing one does. In a snapshot a
// sub-key is a path ending in a backslash, and a value is its key's path, a bar and the value
// name. The second argument of Save asks for an incremental save, the third for trust in the
// stamps. Incremental cases mostly start with a full save, because the later save builds on the
// flags and stamp that one leaves in the store.
TEST_F(RegistrySave, FullSaveLayout) {
  OwnedItem store(ItemTypeDictionary);
  DataItemT* list = Member(store.Get(), L"list", ItemTypeArray);
  SetInt(Element(list, 0, ItemTypeInt), 5);
  // A zero in the middle has to be written as well, or position 1 would be missing between 5 and
  // 7.
  SetInt(Element(list, 1, ItemTypeInt), 0);
  SetInt(Element(list, 2, ItemTypeInt), 7);
  SetString(Member(store.Get(), L"name", ItemTypeString), L"Orvn");
  SetBool(Member(Member(store.Get(), L"inner", ItemTypeDictionary), L"flag", ItemTypeBool), true);
  // This number needs more than 32 bits; a write cut to a DWORD would store 0.
  SetInt64(Member(store.Get(), L"big", ItemTypeInt64), 1LL << 40);
  SetDouble(Member(store.Get(), L"half", ItemTypeDouble), 0.5);
  RecordingRegistry recorder;
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  // Each key the save opened has to be closed again when it returns.
  EXPECT_EQ(recorder.OpenKeys(), 0u);
  // An array's key is marked by the text "A" in its unnamed value, while the dictionary key
  // "inner" has no marker. The double is stored as its raw 64 bits: 0.5 has the exponent field
  // 0x3FE and a zero fraction.
  const RegSnapshot expected = {
      {L"|l.big", Qword(1ULL << 40)},
      {L"|d.half", Qword(0x3FE0000000000000ULL)},
      {L"|t.name", Text(L"Orvn")},
      {L"inner\\", kKey},
      {L"inner\\|b.flag", Dword(1)},
      {L"list\\", kKey},
      {L"list\\|", Text(L"A")},
      {L"list\\|i.000000", Dword(5)},
      {L"list\\|i.000001", Dword(0)},
      {L"list\\|i.000002", Dword(7)},
  };
  EXPECT_EQ(Target(), expected) << Describe(Target());
}

// Nested new containers are created with their whole chain of keys in one call: a deeper chain
// costs no more create calls than a shallow one, in a full and in an incremental save.
TEST_F(RegistrySave, ANewChainOfKeysIsCreatedInOneCall) {
  struct Counts {
    int full, incremental;
  };
  auto createsFor = [&](const std::vector<const wchar_t*>& chain) {
    Counts counts{};
    for (bool incremental : {false, true}) {
      OwnedItem store(ItemTypeDictionary);
      SetInt(Member(store.Get(), L"top", ItemTypeInt), 1);
      if (incremental) {
        // This first save makes the target key, so that only the chain is new to the incremental
        // save measured below.
        EXPECT_EQ(Save(store.Get(), false), S_OK);
      }
      DataItemT* inner = store.Get();
      std::wstring path;
      for (const wchar_t* name : chain) {
        // Each round nests one dictionary in the last and extends the expected path with it: {a,
        // b} ends as "a\b\".
        inner = Member(inner, name, ItemTypeDictionary);
        path += name + std::wstring(L"\\");
      }
      SetInt(Member(inner, L"v", ItemTypeInt), 5);
      // Recording starts after the preparing save, whose create calls must not be counted.
      RecordingRegistry recorder;
      EXPECT_EQ(Save(store.Get(), incremental, incremental), S_OK);
      EXPECT_EQ(recorder.OpenKeys(), 0u);
      (incremental ? counts.incremental : counts.full) = recorder.Count(kCreateKey);
      const RegSnapshot content = Target();
      // A low count proves nothing if the save wrote less, so the deepest value and the top one
      // must both be there.
      EXPECT_EQ(content.count(path + L"|i.v"), 1u) << Describe(content);
      EXPECT_EQ(content.count(L"|i.top"), 1u) << Describe(content);
    }
    return counts;
  };
  const Counts shallow = createsFor({L"a"});
  const Counts deep = createsFor({L"a", L"b", L"c", L"d"});
  // The full save is held only to the same count at one level and at four, not to a fixed number.
  EXPECT_EQ(deep.full, shallow.full);
  EXPECT_EQ(deep.incremental, shallow.incremental);
  EXPECT_EQ(deep.incremental, 2);  // the target (opened by a create) and the whole chain
}

TEST_F(RegistrySave, TopLevelArrayGetsItsMarkerAndElementsWhateverTheirDefault) {
  SpecBuilder b;
  // The element default is 0, so the middle element below equals its default and must still be
  // written, unlike a dictionary member at its default.
  const ItemSpec* spec = b.Keep(b.Array(L"", b.Int(L"", 0)));
  OwnedItem list(ItemTypeArray, spec);
  // Using the current count as the index appends; type 0 leaves the element's type to the spec.
  for (int32_t v : {5, 0, 7}) SetInt(Element(list.Get(), list->AsArray(0)->GetCount(), 0), v);
  ASSERT_EQ(Save(list.Get(), false), S_OK);
  const RegSnapshot expected = {{L"|", Text(L"A")},
                                {L"|i.000000", Dword(5)},
                                {L"|i.000001", Dword(0)},
                                {L"|i.000002", Dword(7)}};
  EXPECT_EQ(Target(), expected) << Describe(Target());
  // An empty top-level array still has its key and marker.
  OwnedItem empty(ItemTypeArray, spec);
  ASSERT_EQ(SaveToRegistry(empty.Get(), Root(), L"empty", false, false), S_OK);
  HKEY key = OpenSub(Root(), L"empty");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Snapshot(key), (RegSnapshot{{L"|", Text(L"A")}}));
  RegCloseKey(key);
}

TEST_F(RegistrySave, DefaultsAreNotWrittenAndChangedToDefaultAreDeleted) {
  SpecBuilder b;
  // Count is never set before the first save, so its default of 3 must not show up in the key.
  const ItemSpec* spec = b.Keep(b.Dictionary(L"", {b.Int(L"Count", 3), b.String(L"Name", L"")}));
  OwnedItem store(ItemTypeDictionary, spec);
  SetString(Member(store.Get(), L"Name", 0), L"n");
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|t.Name", Text(L"n")}})) << Describe(Target());

  SetInt(Member(store.Get(), L"Count", 0), 4);
  ASSERT_EQ(Save(store.Get(), true, true), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|t.Name", Text(L"n")}, {L"|i.Count", Dword(4)}})) << Describe(Target());

  SetInt(Member(store.Get(), L"Count", 0), 3);  // back to the default: the value goes
  // Just skipping the write would leave the 4 from the save before in the key, and the next load
  // would read 4 instead of 3.
  ASSERT_EQ(Save(store.Get(), true, true), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|t.Name", Text(L"n")}})) << Describe(Target());
}

TEST_F(RegistrySave, IncrementalSaveOfAnUnchangedStoreWritesNothing) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(store.Get(), L"a", ItemTypeInt), 1);
  SetInt(Member(Member(store.Get(), L"sub", ItemTypeDictionary), L"b", ItemTypeInt), 2);
  SetInt(Element(Member(store.Get(), L"list", ItemTypeArray), 0, ItemTypeInt), 3);
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  const RegSnapshot saved = Target();
  // One store can serve both rounds because a save that finds nothing to do leaves the key and the
  // store's state as they were.
  for (bool trust : {true, false}) {
    RecordingRegistry recorder;
    EXPECT_EQ(Save(store.Get(), true, trust), S_FALSE) << trust;
    // Create calls are left out of the sum, since an incremental save opens its target with one
    // even when it has nothing to write.
    EXPECT_EQ(recorder.Count(kSetValue) + recorder.Count(kDeleteValue) + recorder.Count(kDeleteTree) +
                  recorder.Count(kDeleteKey),
              0)
        << trust;
    EXPECT_EQ(recorder.OpenKeys(), 0u);
    EXPECT_EQ(Target(), saved);
  }
}

TEST_F(RegistrySave, RemovedArrayElementLeavesExactlyTheRest) {
  OwnedItem store(ItemTypeDictionary);
  DataItemT* list = Member(store.Get(), L"list", ItemTypeArray);
  for (int32_t v : {10, 11, 12, 13}) SetInt(Element(list, list->AsArray(0)->GetCount(), ItemTypeInt), v);
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  // The elements behind the gap move down: i.000001 goes from 11 to 12 and i.000002 from 12 to 13.
  // The old i.000003 must be deleted, or a load would find 13 twice.
  ASSERT_TRUE(list->AsArray(0)->RemoveAt(1));
  ASSERT_EQ(Save(store.Get(), true, true), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"list\\", kKey},
                                   {L"list\\|", Text(L"A")},
                                   {L"list\\|i.000000", Dword(10)},
                                   {L"list\\|i.000001", Dword(12)},
                                   {L"list\\|i.000002", Dword(13)}}))
      << Describe(Target());
}

TEST_F(RegistrySave, RemovedMembersAndForeignEntriesArePurged) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(store.Get(), L"keep", ItemTypeInt), 1);
  SetInt(Member(store.Get(), L"drop", ItemTypeInt), 2);
  SetInt(Member(Member(store.Get(), L"gone", ItemTypeDictionary), L"x", ItemTypeInt), 3);
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  DictionaryAccess* members = store->AsDictionary(0);
  // "drop" is a value and "gone" a sub-key with a value of its own, so the next save has to delete
  // both kinds of entry.
  ASSERT_TRUE(static_cast<DataDictionary*>(store.Get())->Remove(L"drop", 4));
  ASSERT_TRUE(static_cast<DataDictionary*>(store.Get())->Remove(L"gone", 4));
  (void)members;
  ASSERT_EQ(Save(store.Get(), true, true), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|i.keep", Dword(1)}})) << Describe(Target());

  // Someone else writes into the key: an untrusting incremental save sees the key changed and
  // purges what the store does not have; a trusting one does not look.
  HKEY target = OpenSub(Root(), L"target");
  // Writing through the registry directly changes the key without touching the store, whose stamp
  // is now out of date.
  PutDword(target, nullptr, L"i.foreign", 9);
  RegCloseKey(target);
  // The trusting save has to come first, as the other one removes the foreign value that this step
  // expects to survive.
  EXPECT_EQ(Save(store.Get(), true, true), S_FALSE);
  EXPECT_EQ(Target().count(L"|i.foreign"), 1u);
  // Purging counts as work: the result is S_OK although no member of the store has changed.
  EXPECT_EQ(Save(store.Get(), true, false), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|i.keep", Dword(1)}})) << Describe(Target());
}

TEST_F(RegistrySave, SavedStoreLoadsBackEqual) {
  OwnedItem store(ItemTypeDictionary);
  SetString(Member(store.Get(), L"text", ItemTypeString), L"a\tb");
  SetDouble(Member(store.Get(), L"pi", ItemTypeDouble), 3.14159);
  DataItemT* rows = Member(store.Get(), L"rows", ItemTypeArray);
  SetInt(Member(Element(rows, 0, ItemTypeDictionary), L"n", ItemTypeInt), 1);
  SetInt(Member(Element(rows, 1, ItemTypeDictionary), L"n", ItemTypeInt), 2);
  SetBool(Member(store.Get(), L"on", ItemTypeBool), false);
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  // The target store is empty and has no spec, so the item types have to come back from the
  // letters in the value names and the array marker.
  OwnedItem loaded(ItemTypeDictionary);
  ASSERT_EQ(LoadFromRegistryPath(loaded.Get(), L"target", Root()), S_OK);
  EXPECT_TRUE(loaded->Compare(store.Get(), 0));
}

TEST_F(RegistrySave, TemporaryAndIUnknownMembersAreNotWritten) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(store.Get(), L"kept", ItemTypeInt), 1);
  DataItemT* temp = Member(store.Get(), L"temp", ItemTypeInt);
  SetInt(temp, 2);
  // The first argument holds the new bits and the second the mask of bits to change. A temporary
  // dictionary member is left out, whereas a temporary array element is written as its type's
  // default to hold its place.
  temp->SetFlags(ItemFlagTemp, ItemFlagTemp);
  // An item of this type has no registry form; the save passes over it and still returns S_OK.
  ASSERT_NE(Member(store.Get(), L"object", ItemTypeUnknown), nullptr);
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|i.kept", Dword(1)}}));
}

TEST_F(RegistrySave, NewTargetKeyIsSavedInFull) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(store.Get(), L"a", ItemTypeInt), 1);
  store->SetStamp(12345);  // a stamp that a trusting incremental save would believe
  // With its changed flag cleared, "a" looks already saved. Only the fact that the target key is
  // new makes the save write it.
  Member(store.Get(), L"a", 0)->SetFlags(0, ItemFlagChanged);
  ASSERT_EQ(Save(store.Get(), true, true), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|i.a", Dword(1)}}));
  FILETIME lastWrite{};
  HKEY key = OpenSub(Root(), L"target");
  RegQueryInfoKeyW(key, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &lastWrite);
  RegCloseKey(key);
  // The stamp has to match the key's time after the last write; an earlier one would make the next
  // untrusting save take this save's own writes for someone else's.
  EXPECT_EQ(store->GetStamp(), StampOf(lastWrite));
}

TEST_F(RegistrySave, NothingToWriteGivesSFalseAndNoKey) {
  SpecBuilder b;
  const ItemSpec* spec = b.Keep(b.Dictionary(L"", {b.Int(L"Count", 3)}));
  OwnedItem store(ItemTypeDictionary, spec);
  // Even a full save reports S_FALSE and makes no key when the only member stands at its default.
  EXPECT_EQ(Save(store.Get(), false), S_FALSE);
  EXPECT_EQ(OpenSub(Root(), L"target"), nullptr);
}

TEST_F(RegistrySave, BadTargetsAreRefusedBeforeAnyRegistryCall) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(store.Get(), L"a", ItemTypeInt), 1);
  TestRegistryKey roots;
  // Declared after the key it redirects to, so the redirection ends before that key is destroyed.
  RedirectedRoots redirected(roots);
  // This must hold before the lines below touch HKEY_CURRENT_USER, or they would write to the real
  // user's registry.
  ASSERT_TRUE(redirected.Active());
  HKEY user = OpenSub(HKEY_CURRENT_USER, L"");  // the redirected root's own key
  // Planted before recording starts, so that it is not counted. A full save into the root would
  // purge it as foreign, so its survival is checked at the end.
  PutDword(HKEY_CURRENT_USER, nullptr, L"i.other", 7);
  RecordingRegistry recorder;
  // An empty path names the root key itself, which is refused for full and incremental saves
  // alike.
  EXPECT_EQ(SaveToRegistry(store.Get(), HKEY_CURRENT_USER, L"", false, false), E_INVALIDARG);
  EXPECT_EQ(SaveToRegistry(store.Get(), HKEY_LOCAL_MACHINE, L"", true, true), E_INVALIDARG);
  EXPECT_EQ(SaveToKey(store.Get(), HKEY_CURRENT_USER, false, false), E_INVALIDARG);
  EXPECT_EQ(SaveToKey(store.Get(), HKEY_CLASSES_ROOT, true, false), E_INVALIDARG);
  EXPECT_EQ(SaveToRegistry(store.Get(), Root(), nullptr, false, false), E_POINTER);
  EXPECT_EQ(recorder.Calls(), 0);
  // Loading from a root key itself stays allowed.
  OwnedItem loaded(ItemTypeDictionary);
  // A path that ends at its backslash has a root but no rest, so this reads the values of the root
  // key.
  EXPECT_EQ(LoadFromRegistryPath(loaded.Get(), L"HKCU\\", nullptr), S_OK);
  EXPECT_EQ(IntOf(Member(loaded.Get(), L"other", 0)), 7);
  if (user) {
    EXPECT_EQ(Snapshot(user).count(L"|i.other"), 1u);
    RegCloseKey(user);
  }
}

}  // namespace
