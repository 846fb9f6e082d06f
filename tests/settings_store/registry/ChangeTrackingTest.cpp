// Every change of a store reaches the next incremental registry save: each row builds a store,
// saves it in full, changes it the way the row names, saves it incrementally and reloads it into
// a fresh store, which must equal the store. Also the smaller rules of change tracking: a
// removal of nothing at the end succeeds, and a container assigned to itself stays as it is.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kmrt/KMUnique.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/objects/ItemObject.h"
#include "tests/settings_store/support/ItemTreeText.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"
#include "tests/support/RegistryFixtures.h"

namespace orvn::test {
namespace {

using ItemRef = KMComRef<ICabItem>;

KMComRef<IStream> BytesStream(const std::string& bytes) {
  KMComRef<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive()));
  ULONG written = 0;
  stream->Write(bytes.data(), (ULONG)bytes.size(), &written);
  return stream;
}

// The rows below reach into the fixture from their lambdas: its members are open.
class ChangesReachTheSave : public ::testing::Test {
 public:
  ChangesReachTheSave() { EXPECT_EQ(S_OK, store_->GetRoot(root_.Receive())); }

  std::wstring PathOf(const wchar_t* key) const { return L"HKCU\\" + registry_.Path() + L"\\" + key; }
  // A save of the whole store: flags 1 incremental, 2 trusting the stamps.
  HRESULT Save(const wchar_t* key, ULONG flags) { return store_->SaveToRegistryEx(PathOf(key).c_str(), 0, flags); }
  HRESULT Load(const wchar_t* key) { return store_->LoadFromRegistry(PathOf(key).c_str(), 0); }
  // The key loaded into a fresh store, as text.
  std::wstring Reloaded(const wchar_t* key) const {
    TestStore fresh;
    EXPECT_EQ(S_OK, fresh->LoadFromRegistry(PathOf(key).c_str(), 0));
    return TreeText(fresh.RootItem());
  }
  std::wstring Text() const { return TreeText(store_.RootItem()); }
  LONG Changes() {
    LONG count = -1;
    EXPECT_EQ(S_OK, store_->GetChangeCount(&count));
    return count;
  }
  // The member at a path (made with the type when missing).
  ItemRef At(const wchar_t* path, LONG type = 0) {
    ItemRef item;
    EXPECT_EQ(S_OK, root_->ItemOfType(TextKey(path), type, item.Receive())) << path;
    return item;
  }
  // An array of Ints at a path.
  ItemRef Ints(const wchar_t* path, std::initializer_list<LONG> values) {
    ItemRef array = At(path, ItemTypeArray);
    for (LONG value : values) {
      ItemRef element;
      EXPECT_EQ(S_OK, array->Append(ItemTypeInt, element.Receive()));
      EXPECT_EQ(S_OK, element->SetInt(value));
    }
    return array;
  }
  ItemRef Strings(const wchar_t* path, std::initializer_list<const wchar_t*> values) {
    ItemRef array = At(path, ItemTypeArray);
    for (const wchar_t* value : values) {
      ItemRef element;
      EXPECT_EQ(S_OK, array->Append(ItemTypeString, element.Receive()));
      EXPECT_EQ(S_OK, element->SetString(value));
    }
    return array;
  }

  ComApartment apartment_;
  TestRegistryKey registry_;
  TestStore store_;
  ItemRef root_;
};

struct ChangeRow {
  const char* name;
  std::function<void(ChangesReachTheSave&)> build;   // before the full save to "a"
  std::function<void(ChangesReachTheSave&)> change;  // then, before the last save to "a"
  ULONG lastSave;                                     // its flags
  const wchar_t* expected;                            // the store after the change
};

class ChangeRows : public ChangesReachTheSave {
 public:
  void Run(const ChangeRow& row) {
    row.build(*this);
    ASSERT_EQ(S_OK, Save(L"a", 0));
    const LONG before = Changes();
    row.change(*this);
    EXPECT_GT(Changes(), before) << "the change is counted";
    EXPECT_EQ(Text(), row.expected);
    const HRESULT saved = Save(L"a", row.lastSave);
    EXPECT_TRUE(saved == S_OK || saved == S_FALSE) << std::hex << saved;
    EXPECT_EQ(Reloaded(L"a"), row.expected);
  }
};

TEST_F(ChangeRows, EveryChangeReachesTheIncrementalSave) {
  using F = ChangesReachTheSave;
  const ChangeRow rows[] = {
      {"element inserted at the front by ItemOfType",
       [](F& f) { f.Ints(L"arr", {5, 6}); },
       [](F& f) {
         ItemRef made;
         ASSERT_EQ(S_OK, f.At(L"arr")->ItemOfType(NumberKey(0), ItemTypeInt, made.Receive()));
       },
       1, L"{arr:[i0,i5,i6]}"},
      {"element inserted in the middle by InsertNew",
       [](F& f) { f.Ints(L"arr", {5, 6, 7}); },
       [](F& f) {
         DataItemT* array = f.store_.Find(L"arr");
         DataItemT* made = array->AsArray(0)->InsertNew(1, ItemTypeInt);
         ASSERT_TRUE(made);
         const int32_t nine = 9;
         made->SetInt(&nine, 0);
       },
       1, L"{arr:[i5,i9,i6,i7]}"},
      {"elements moved",
       [](F& f) { f.Ints(L"arr", {1, 2, 3}); },
       [](F& f) { ASSERT_EQ(S_OK, f.At(L"arr")->MoveRange(0, 3, 1)); },
       1, L"{arr:[i2,i3,i1]}"},
      {"array assigned a shorter array",
       [](F& f) {
         f.Ints(L"arr", {1, 2});
         f.Ints(L"src", {9});
       },
       [](F& f) { ASSERT_EQ(S_OK, f.At(L"arr")->Assign(f.At(L"src").Get())); },
       1, L"{arr:[i9],src:[i9]}"},
      {"array assigned empty texts",
       [](F& f) {
         f.Strings(L"arr", {L"a", L"b"});
         f.Strings(L"src", {L"", L""});
       },
       [](F& f) { ASSERT_EQ(S_OK, f.At(L"arr")->Assign(f.At(L"src").Get())); },
       1, L"{arr:[\"\",\"\"],src:[\"\",\"\"]}"},
      {"dictionary assigned an empty text over a member",
       [](F& f) {
         ASSERT_EQ(S_OK, f.root_->SetStringAt(L"d.s", L"old"));
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"d.x", 1));
         ASSERT_EQ(S_OK, f.root_->SetStringAt(L"src.s", L""));
       },
       [](F& f) { ASSERT_EQ(S_OK, f.At(L"d")->Assign(f.At(L"src").Get())); },
       1, L"{d:{s:\"\",x:i1},src:{s:\"\"}}"},
      {"member reset away and added again empty",
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetStringAt(L"d.s", L"old")); },
       [](F& f) {
         ASSERT_EQ(S_OK, f.At(L"d")->Reset());
         ASSERT_EQ(S_OK, f.root_->SetStringAt(L"d.s", L""));
       },
       1, L"{d:{s:\"\"}}"},
      {"new empty String member by ItemOfType",
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetIntAt(L"n", 1)); },
       [](F& f) { f.At(L"e", ItemTypeString); },
       1, L"{e:\"\",n:i1}"},
      {"new empty String member by SetStringAt",
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetIntAt(L"d.n", 1)); },
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetStringAt(L"d.e", L"")); },
       1, L"{d:{e:\"\",n:i1}}"},
      {"member made temporary",
       [](F& f) {
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"x", 5));
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"d.y", 6));
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"n", 1));
       },
       [](F& f) {
         ASSERT_EQ(S_OK, f.At(L"x")->SetTemp(1));
         ASSERT_EQ(S_OK, f.At(L"d")->SetTemp(1));
       },
       1, L"{n:i1}"},
      {"member made temporary and back",
       [](F& f) {
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"n", 1));
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"x", 5));
         ASSERT_EQ(S_OK, f.At(L"x")->SetTemp(1));
       },
       [](F& f) { ASSERT_EQ(S_OK, f.At(L"x")->SetTemp(0)); },
       1, L"{n:i1,x:i5}"},
      {"bytes written through the stream GetStream hands out",
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetStreamAt(L"blob", BytesStream("abc").Get())); },
       [](F& f) {
         KMComRef<IStream> stream;
         ASSERT_EQ(S_OK, f.At(L"blob")->GetStream(stream.Receive()));
         ULONG written = 0;
         ASSERT_EQ(S_OK, stream->Write("XY", 2, &written));
       },
       1, L"{blob:s585963}"},
      // The new member's key is made below the dictionary's key without opening that key
      // itself; the dictionary's unchanged member tells the save that its key is an old one.
      {"new dictionary below a dictionary with an unchanged member, trusted save",
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetIntAt(L"d.x", 1)); },
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetIntAt(L"d.e.y", 2)); },
       3, L"{d:{e:{y:i2},x:i1}}"},
      {"new dictionary below a dictionary with an unchanged member, incremental save",
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetIntAt(L"d.x", 1)); },
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetIntAt(L"d.e.y", 2)); },
       1, L"{d:{e:{y:i2},x:i1}}"},
      {"trusted save to a key after a save to another key",
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetIntAt(L"x", 1)); },
       [](F& f) {
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"x", 2));
         ASSERT_EQ(S_OK, f.Save(L"b", 0));
       },
       3, L"{x:i2}"},
      {"trusted save to a key after a load from another key",
       [](F& f) { ASSERT_EQ(S_OK, f.root_->SetIntAt(L"x", 1)); },
       [](F& f) {
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"x", 2));
         ASSERT_EQ(S_OK, f.Save(L"b", 0));
         ASSERT_EQ(S_OK, f.root_->SetIntAt(L"x", 3));
         ASSERT_EQ(S_OK, f.Load(L"b"));
       },
       3, L"{x:i2}"},
  };
  for (const ChangeRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(S_OK, store_->Reset());
    root_.Reset();
    ASSERT_EQ(S_OK, store_->GetRoot(root_.Receive()));
    Run(row);
  }
}

// A removal of no elements right after the last one is within the array: it succeeds and
// changes nothing; past that point, or counting past the end, it fails.
TEST_F(ChangesReachTheSave, RemovingNothingAtTheEndSucceeds) {
  ItemRef arr = Ints(L"arr", {1, 2, 3});
  const LONG before = Changes();
  struct {
    LONG index, count;
    HRESULT expected;
  } const cases[] = {{3, 0, S_OK}, {0, 0, S_OK}, {4, 0, E_INVALIDARG}, {2, 2, E_INVALIDARG}, {3, 1, E_INVALIDARG}};
  for (const auto& c : cases) EXPECT_EQ(arr->RemoveRange(c.index, c.count), c.expected) << c.index << "," << c.count;
  EXPECT_EQ(Text(), L"{arr:[i1,i2,i3]}");
  EXPECT_EQ(Changes(), before);
}

// A container assigned to itself keeps its members (the objects clients hold for them stay
// valid) and counts no change, also when the source is a path reference to it.
TEST_F(ChangesReachTheSave, AContainerAssignedToItselfStaysAsItIs) {
  Ints(L"arr", {1, 2});
  ASSERT_EQ(S_OK, root_->SetIntAt(L"d.x", 7));
  for (const wchar_t* path : {L"arr", L"d"}) {
    SCOPED_TRACE(path[0] == L'a' ? "array" : "dictionary");
    ItemRef container = At(path);
    ItemRef member;
    ASSERT_EQ(S_OK, container->Item(NumberKey(0), member.Receive()));
    ItemRef reference;
    ASSERT_EQ(S_OK, root_->Item(TextKey(path), reference.Receive()));
    const std::wstring before = Text();
    const LONG changes = Changes();
    EXPECT_EQ(S_OK, container->Assign(container.Get()));
    EXPECT_EQ(S_OK, container->Assign(reference.Get()));
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(Changes(), changes);
    LONG type = 0;
    EXPECT_EQ(S_OK, member->GetType(&type));  // still the same member
    EXPECT_EQ(type, ItemTypeInt);
  }
}

}  // namespace
}  // namespace orvn::test
