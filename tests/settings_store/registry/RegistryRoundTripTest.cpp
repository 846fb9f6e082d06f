// What a registry save writes comes back the same at the next load: members whose type changed
// leave no value of their old type behind (dictionaries and arrays, every kind of save), keys
// that are no valid registry key name come back under their own name, and array elements keep
// their places (empty containers and temporary elements included).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/RegistrySaveFixture.h"
#include "tests/settings_store/support/RegistryTestSupport.h"

namespace {

using namespace orvn::test;

using RegistryRoundTrip = RegistrySaveFixture;

DataDictionary* AsDictionary(DataItemT* item) { return static_cast<DataDictionary*>(item); }
DataArray* ArrayOf(DataItemT* item) { return static_cast<DataArray*>(item->AsArray(0)->Owner()); }

// The three ways a store reaches its key after the first save.
struct SaveKind {
  const char* name;
  bool incremental;
  bool trust;
};
constexpr SaveKind kSaveKinds[] = {{"full", false, false}, {"incremental", true, false}, {"trusted", true, true}};

// The entries of a snapshot that stand for `name` in the key `prefix` (a sub-key, or a value of
// any type letter).
std::vector<std::wstring> EntriesFor(const RegSnapshot& snapshot, const std::wstring& prefix, const std::wstring& name) {
  std::vector<std::wstring> found;
  for (const auto& [path, entry] : snapshot) {
    if (path == prefix + name + L"\\") found.push_back(path);
    if (path.size() == prefix.size() + 3 + name.size() && path.compare(0, prefix.size() + 1, prefix + L"|") == 0 &&
        path[prefix.size() + 2] == L'.' && path.compare(prefix.size() + 3, std::wstring::npos, name) == 0)
      found.push_back(path);
  }
  return found;
}

// One type change: the store before (saved in full), the change, and the entry that must stand
// alone for the changed member afterwards (in `prefix`, named `name`).
struct TypeChange {
  const char* what;
  std::function<void(DataItemT* root)> before;
  std::function<void(DataItemT* root)> change;
  const wchar_t* prefix;
  const wchar_t* name;
};

const TypeChange kTypeChanges[] = {
    {"dictionary: int to string",
     [](DataItemT* root) { SetInt(Member(root, L"x", ItemTypeInt), 5); },
     [](DataItemT* root) {
       AsDictionary(root)->Remove(L"x", 1);
       SetString(Member(root, L"x", ItemTypeString), L"now a string");
     },
     L"", L"x"},
    {"dictionary: string to int64",
     [](DataItemT* root) { SetString(Member(root, L"x", ItemTypeString), L"text"); },
     [](DataItemT* root) {
       AsDictionary(root)->Remove(L"x", 1);
       SetInt64(Member(root, L"x", ItemTypeInt64), 1LL << 40);
     },
     L"", L"x"},
    {"dictionary: int to dictionary",
     [](DataItemT* root) { SetInt(Member(root, L"x", ItemTypeInt), 5); },
     [](DataItemT* root) {
       AsDictionary(root)->Remove(L"x", 1);
       SetInt(Member(Member(root, L"x", ItemTypeDictionary), L"inner", ItemTypeInt), 6);
     },
     L"", L"x"},
    {"dictionary: array to bool",
     [](DataItemT* root) { SetInt(Element(Member(root, L"x", ItemTypeArray), 0, ItemTypeInt), 3); },
     [](DataItemT* root) {
       AsDictionary(root)->Remove(L"x", 1);
       SetBool(Member(root, L"x", ItemTypeBool), true);
     },
     L"", L"x"},
    {"dictionary: dictionary to array",
     [](DataItemT* root) { SetInt(Member(Member(root, L"x", ItemTypeDictionary), L"a", ItemTypeInt), 3); },
     [](DataItemT* root) {
       AsDictionary(root)->Remove(L"x", 1);
       SetInt(Element(Member(root, L"x", ItemTypeArray), 0, ItemTypeInt), 4);
     },
     L"", L"x"},
    {"array: int element to string",
     [](DataItemT* root) {
       DataItemT* list = Member(root, L"list", ItemTypeArray);
       for (int32_t v : {1, 2, 3}) SetInt(Element(list, list->AsArray(0)->GetCount(), ItemTypeInt), v);
     },
     [](DataItemT* root) { SetString(ArrayOf(Member(root, L"list", 0))->GetAtTyped(1, ItemTypeString), L"two"); },
     L"list\\", L"000001"},
    {"array: int element to dictionary",
     [](DataItemT* root) {
       DataItemT* list = Member(root, L"list", ItemTypeArray);
       for (int32_t v : {1, 2, 3}) SetInt(Element(list, list->AsArray(0)->GetCount(), ItemTypeInt), v);
     },
     [](DataItemT* root) {
       SetInt(Member(ArrayOf(Member(root, L"list", 0))->GetAtTyped(1, ItemTypeDictionary), L"k", ItemTypeInt), 9);
     },
     L"list\\", L"000001"},
    {"array: dictionary element to double",
     [](DataItemT* root) {
       DataItemT* list = Member(root, L"list", ItemTypeArray);
       SetInt(Element(list, 0, ItemTypeInt), 1);
       SetInt(Member(Element(list, 1, ItemTypeDictionary), L"k", ItemTypeInt), 9);
       SetInt(Element(list, 2, ItemTypeInt), 3);
     },
     [](DataItemT* root) { SetDouble(ArrayOf(Member(root, L"list", 0))->GetAtTyped(1, ItemTypeDouble), 2.5); },
     L"list\\", L"000001"},
};

TEST_F(RegistryRoundTrip, AMemberWhoseTypeChangedLeavesNoValueOfItsOldType) {
  for (const TypeChange& change : kTypeChanges) {
    for (const SaveKind& kind : kSaveKinds) {
      const std::string where = std::string(change.what) + ", " + kind.name + " save";
      OwnedItem store(ItemTypeDictionary);
      SetInt(Member(store.Get(), L"other", ItemTypeInt), 11);
      change.before(store.Get());
      ASSERT_EQ(Save(store.Get(), false), S_OK) << where;
      change.change(store.Get());
      const HRESULT saved = Save(store.Get(), kind.incremental, kind.trust);
      EXPECT_TRUE(saved == S_OK) << where << std::hex << " " << saved;
      const RegSnapshot content = Target();
      EXPECT_EQ(EntriesFor(content, change.prefix, change.name).size(), 1u) << where << "\n" << Describe(content);
      OwnedItem loaded(ItemTypeDictionary);
      ASSERT_EQ(LoadFromRegistryPath(loaded.Get(), L"target", Root()), S_OK) << where;
      EXPECT_TRUE(loaded->Compare(store.Get(), 0)) << where << "\n" << Describe(content);
      EXPECT_TRUE(store->Compare(loaded.Get(), 0)) << where;
    }
  }
}

// Member keys that no registry key can be named: a backslash would make a chain of keys, an empty
// name is the key itself. They come back under their own names, beside ordinary ones.
TEST_F(RegistryRoundTrip, KeysTheRegistryCannotNameComeBackTheSame) {
  const std::vector<std::wstring> keys = {L"x\\y", L"", L"\\", L"%=", L"%=plain", L"a\\b\\c", L"%", L"plain"};
  for (const SaveKind& kind : kSaveKinds) {
    OwnedItem store(ItemTypeDictionary);
    int32_t n = 1;
    for (const std::wstring& key : keys) {
      const std::wstring scalarKey = key + L"#";
      SetInt(Member(Member(store.Get(), key.c_str(), ItemTypeDictionary), L"v", ItemTypeInt), n++);
      SetInt(Member(store.Get(), scalarKey.c_str(), ItemTypeInt), n++);
    }
    if (kind.incremental) {
      ASSERT_EQ(Save(store.Get(), false), S_OK) << kind.name;
      SetInt(Member(Member(store.Get(), L"x\\y", 0), L"v", 0), 100);
    }
    ASSERT_EQ(Save(store.Get(), kind.incremental, kind.trust), S_OK) << kind.name;
    const RegSnapshot content = Target();
    EXPECT_EQ(content.count(L"x\\y\\"), 0u) << kind.name << "\n" << Describe(content);
    OwnedItem loaded(ItemTypeDictionary);
    ASSERT_EQ(LoadFromRegistryPath(loaded.Get(), L"target", Root()), S_OK) << kind.name;
    EXPECT_TRUE(loaded->Compare(store.Get(), 0)) << kind.name << "\n" << Describe(content);
    EXPECT_TRUE(store->Compare(loaded.Get(), 0)) << kind.name << "\n" << Describe(content);
    EXPECT_EQ(IntOf(Member(Member(loaded.Get(), L"x\\y", 0), L"v", 0)), kind.incremental ? 100 : 1) << kind.name;
  }
}

// An empty scalar key alone: its value name is the type letter and the dot.
TEST_F(RegistryRoundTrip, AnEmptyScalarKeyComesBackEmpty) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(store.Get(), L"", ItemTypeInt), 7);
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  OwnedItem loaded(ItemTypeDictionary);
  ASSERT_EQ(LoadFromRegistryPath(loaded.Get(), L"target", Root()), S_OK);
  EXPECT_EQ(AsDictionary(loaded.Get())->FindItem(L"i.", 2), nullptr) << Describe(Target());
  DataItemT* empty = AsDictionary(loaded.Get())->FindItem(L"", 0);
  ASSERT_NE(empty, nullptr) << Describe(Target());
  EXPECT_EQ(IntOf(empty), 7);
}

// Array elements keep their places: an empty container element is written as an empty key, and
// a temporary element as its type's default.
TEST_F(RegistryRoundTrip, ArrayElementsKeepTheirPlaces) {
  struct PlaceCase {
    const char* what;
    std::function<void(DataItemT* list)> make;
    std::function<void(DataItemT* loaded)> check;
  };
  const PlaceCase cases[] = {
      {"empty dictionary first",
       [](DataItemT* list) {
         Element(list, 0, ItemTypeDictionary);
         SetInt(Element(list, 1, ItemTypeInt), 7);
       },
       [](DataItemT* loaded) {
         ASSERT_EQ(loaded->AsArray(0)->GetCount(), 2u);
         EXPECT_EQ(loaded->AsArray(0)->GetAt(0)->GetType(), ItemTypeDictionary);
         EXPECT_EQ(IntOf(loaded->AsArray(0)->GetAt(1)), 7);
       }},
      {"empty array in the middle",
       [](DataItemT* list) {
         SetInt(Element(list, 0, ItemTypeInt), 1);
         Element(list, 1, ItemTypeArray);
         SetInt(Element(list, 2, ItemTypeInt), 3);
       },
       [](DataItemT* loaded) {
         ASSERT_EQ(loaded->AsArray(0)->GetCount(), 3u);
         EXPECT_EQ(loaded->AsArray(0)->GetAt(1)->GetType(), ItemTypeArray);
         EXPECT_EQ(IntOf(loaded->AsArray(0)->GetAt(2)), 3);
       }},
      {"temporary int in the middle",
       [](DataItemT* list) {
         SetInt(Element(list, 0, ItemTypeInt), 1);
         DataItemT* temp = Element(list, 1, ItemTypeInt);
         SetInt(temp, 2);
         temp->SetFlags(ItemFlagTemp, ItemFlagTemp);
         SetInt(Element(list, 2, ItemTypeInt), 3);
       },
       [](DataItemT* loaded) {
         ASSERT_EQ(loaded->AsArray(0)->GetCount(), 3u);
         EXPECT_EQ(IntOf(loaded->AsArray(0)->GetAt(1)), 0);
         EXPECT_EQ(IntOf(loaded->AsArray(0)->GetAt(2)), 3);
       }},
      {"temporary dictionary first",
       [](DataItemT* list) {
         DataItemT* temp = Element(list, 0, ItemTypeDictionary);
         SetInt(Member(temp, L"k", ItemTypeInt), 5);
         temp->SetFlags(ItemFlagTemp, ItemFlagTemp);
         SetString(Element(list, 1, ItemTypeString), L"after");
       },
       [](DataItemT* loaded) {
         ASSERT_EQ(loaded->AsArray(0)->GetCount(), 2u);
         EXPECT_EQ(loaded->AsArray(0)->GetAt(0)->GetType(), ItemTypeDictionary);
         EXPECT_EQ(loaded->AsArray(0)->GetAt(0)->AsContainer(0)->GetCount(), 0u);
         EXPECT_EQ(TextOf(loaded->AsArray(0)->GetAt(1)), L"after");
       }},
  };
  for (const PlaceCase& c : cases) {
    for (const SaveKind& kind : kSaveKinds) {
      const std::string where = std::string(c.what) + ", " + kind.name + " save";
      OwnedItem store(ItemTypeDictionary);
      DataItemT* list = Member(store.Get(), L"list", ItemTypeArray);
      if (kind.incremental) {
        SetInt(Element(list, 0, ItemTypeInt), 42);
        ASSERT_EQ(Save(store.Get(), false), S_OK) << where;
        list->AsArray(0)->RemoveAt(0);
      }
      c.make(list);
      ASSERT_EQ(Save(store.Get(), kind.incremental, kind.trust), S_OK) << where;
      OwnedItem loaded(ItemTypeDictionary);
      ASSERT_EQ(LoadFromRegistryPath(loaded.Get(), L"target", Root()), S_OK) << where;
      DataItemT* back = Member(loaded.Get(), L"list", 0);
      ASSERT_NE(back, nullptr) << where << "\n" << Describe(Target());
      SCOPED_TRACE(where + "\n" + Describe(Target()));
      c.check(back);
    }
  }
}

// A key longer than a registry key name may be fails the full save; what was saved before
// stays readable (the changed member with its old or its new value), and the next full save
// without the bad member writes the store.
TEST_F(RegistryRoundTrip, AFullSaveThatFailsKeepsWhatWasSaved) {
  OwnedItem store(ItemTypeDictionary);
  for (int32_t i = 0; i < 20; ++i) SetInt(Member(store.Get(), (L"v" + std::to_wstring(i)).c_str(), ItemTypeInt), i + 1);
  SetInt(Member(Member(store.Get(), L"inner", ItemTypeDictionary), L"w", ItemTypeInt), 3);
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  const RegSnapshot before = Target();
  SetInt(Member(store.Get(), L"v3", 0), 333);
  AsDictionary(store.Get())->Remove(L"v7", 2);
  const std::wstring tooLong(300, L'k');
  SetInt(Member(Member(store.Get(), tooLong.c_str(), ItemTypeDictionary), L"x", ItemTypeInt), 1);
  EXPECT_TRUE(FAILED(Save(store.Get(), false)));
  const RegSnapshot after = Target();
  for (const auto& [name, entry] : before) {
    const auto found = after.find(name);
    ASSERT_NE(found, after.end()) << "lost " << Describe({{name, entry}}) << "\n" << Describe(after);
    if (name != L"|i.v3") {
      EXPECT_EQ(found->second, entry) << Describe({{name, entry}});
    }
  }
  const auto v3 = after.find(L"|i.v3");
  EXPECT_TRUE(v3->second == Dword(4) || v3->second == Dword(333)) << Describe(after);
  AsDictionary(store.Get())->Remove(tooLong.c_str(), (uint32_t)tooLong.size());
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  OwnedItem loaded(ItemTypeDictionary);
  ASSERT_EQ(LoadFromRegistryPath(loaded.Get(), L"target", Root()), S_OK);
  EXPECT_TRUE(loaded->Compare(store.Get(), 0)) << Describe(Target());
  EXPECT_TRUE(store->Compare(loaded.Get(), 0)) << Describe(Target());
}

// A failed full save into a key it made leaves no key behind, whatever it wrote below it.
TEST_F(RegistryRoundTrip, AFailedSaveIntoANewKeyLeavesNoKey) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(Member(store.Get(), L"a", ItemTypeDictionary), L"w", ItemTypeInt), 3);
  const std::wstring tooLong(300, L'k');
  SetInt(Member(Member(store.Get(), tooLong.c_str(), ItemTypeDictionary), L"x", ItemTypeInt), 1);
  EXPECT_TRUE(FAILED(Save(store.Get(), false)));
  HKEY left = OpenSub(Root(), L"target");
  EXPECT_EQ(left, nullptr) << Describe(Target());
  if (left) RegCloseKey(left);
}

}  // namespace
