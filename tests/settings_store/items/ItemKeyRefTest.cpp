// Key references: reads resolve without creating anything, writes create the member with the
// type the write needs, and a resolved reference no longer refers to its parent.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>

#include "kmrt/KMString.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemReference.h"
#include "settings_store/items/StoreRoot.h"
#include "tests/settings_store/support/SpecBuilder.h"

namespace orvn::test {
namespace {

using namespace AUX::CAB;

// Gives each test an empty store and a way to make key references below its root. References are
// built in memory owned by the fixture, and gtest calls TearDown before the destructor, so they
// are released while the store still exists.
class ItemKeyRefTest : public ::testing::Test {
 protected:
  ItemKeyRefTest() : store_(StoreRoot::CreateEmptyStore()), root_(store_->RootItem()) {}
  ~ItemKeyRefTest() override { store_->Release(); }

  // A key reference in this fixture's storage.
  ItemKeyRef* Ref(const wchar_t* key) {
    // The reference is built inside the vector's element and its address is handed out. Growing
    // the vector would move the bytes away from under it, so each test reserves enough room before
    // its first call.
    refs_.emplace_back();
    return DataItemT::MakeKeyRef(root_, refs_.back().bytes, key);
  }
  void TearDown() override {
    // Release ends the reference in place and leaves its memory alone, since that belongs to the
    // vector.
    for (auto& storage : refs_) reinterpret_cast<ItemKeyRef*>(storage.bytes)->Release();
  }
  uint32_t Count() { return root_->AsContainer(0)->GetCount(); }

  struct Storage {
    alignas(ItemKeyRef) unsigned char bytes[sizeof(ItemKeyRef)];
  };
  StoreRoot* store_;
  DataItemT* root_;
  std::vector<Storage> refs_{};
  std::list<std::wstring> keys_;  // texts of references that live until the test's end
};

TEST_F(ItemKeyRefTest, ReadsOfAMissingMemberSeeTheNullItemAndChangeNothing) {
  refs_.reserve(8);
  ItemKeyRef* ref = Ref(L"missing");
  // Type 0 is the type of the null item, which answers for the missing member in the reads below.
  EXPECT_EQ(0, ref->GetType());
  EXPECT_EQ(nullptr, ref->GetInt(nullptr));
  EXPECT_EQ(nullptr, ref->AsString(0));
  EXPECT_EQ(nullptr, ref->AsContainer(0));
  KMString text;
  EXPECT_FALSE(ref->GetText(text));
  // Still unresolved after all these reads: the reference is its own target and keeps its parent.
  // After a successful write Parent() gives null instead.
  EXPECT_EQ(ref, ref->Target());
  EXPECT_TRUE(ref->IsReference());
  EXPECT_EQ(0u, Count());
  EXPECT_EQ(root_, ref->Parent());
}

TEST_F(ItemKeyRefTest, WritesCreateTheMemberWithTheSettersType) {
  refs_.reserve(8);
  const double half = 0.5;
  ItemKeyRef* d = Ref(L"d");
  ASSERT_TRUE(d->SetDouble(&half, 0));
  EXPECT_EQ(ItemTypeDouble, d->GetType());
  EXPECT_EQ(nullptr, d->Parent());  // resolved: the parent is let go
  EXPECT_EQ(d->Member(), DataItemT::FindItem(root_, L"d", 1));

  ItemKeyRef* i = Ref(L"i");
  // IsType behaves like a write: it resolves the reference for the type it is asked about and so
  // makes an Int member. GetType is the way to ask without creating.
  EXPECT_TRUE(i->IsType(ItemTypeInt));  // creates the member
  EXPECT_EQ(ItemTypeInt, DataItemT::FindItem(root_, L"i", 1)->GetType());

  // A key can be a whole path. The containers on the way are made together with the last element,
  // which gets the type the setter needs, here String. The 6 in the lookup is the length of the
  // text.
  ItemKeyRef* path = Ref(L"a.b[0]");
  ASSERT_TRUE(path->SetText(L"deep", -1));
  EXPECT_EQ(ItemTypeString, DataItemT::FindItem(root_, L"a.b[0]", 6)->GetType());

  // An existing member of another type refuses the write.
  ItemKeyRef* s = Ref(L"a.b[0]");
  const int32_t seven = 7;
  EXPECT_FALSE(s->SetInt(&seven, 0));
  EXPECT_EQ(ItemTypeString, s->GetType());
}

TEST_F(ItemKeyRefTest, ClonesCopyReferenceParentsAndShareItemParents) {
  refs_.reserve(8);
  ItemKeyRef* outer = Ref(L"a");
  // A reference below a reference: the inner one owns a heap copy of the outer one.
  alignas(ItemKeyRef) unsigned char storage[sizeof(ItemKeyRef)];
  // outer is unresolved at this point. inner must not depend on its storage, so it gets a copy as
  // parent, and the two pointers differ.
  ItemKeyRef* inner = DataItemT::MakeKeyRef(outer, storage, L"b");
  EXPECT_NE(outer, inner->Parent());
  EXPECT_TRUE(inner->Parent()->IsReference());
  const int32_t three = 3;
  ASSERT_TRUE(inner->SetInt(&three, 0));  // the outer member is made a dictionary on the way
  EXPECT_EQ(ItemTypeDictionary, DataItemT::FindItem(root_, L"a", 1)->GetType());
  EXPECT_EQ(3, *DataItemT::FindItem(root_, L"a.b", 3)->GetInt(nullptr));
  // The clone is a separate object that reads the same member. It lies on the heap and is ended
  // with Destroy(1), whereas inner lies in the local array and is ended with Release; TearDown
  // does not know either of them.
  DataItemT* copy = inner->Clone();
  EXPECT_EQ(3, *copy->GetInt(nullptr));
  copy->Destroy(1);
  inner->Release();

  ItemKeyRef* plain = Ref(L"x");
  DataItemT* shared = plain->Clone();
  // A parent that is an ordinary item is shared by the clone, so the pointer is the same as in the
  // original.
  EXPECT_EQ(root_, static_cast<ItemKeyRef*>(shared)->Parent());
  shared->Destroy(1);
}

// Which operation on a reference to a missing member makes the member, and with which type.
TEST_F(ItemKeyRefTest, EachOperationResolvesAsItsKindNeeds) {
  // More than the number of cases below, each of which adds one reference.
  refs_.reserve(64);
  // The source of Assign lives in a store of its own, so it adds no member to the root that is
  // examined. It has to stay until the loop is done.
  StoreRoot* other = StoreRoot::CreateEmptyStore();
  DataItemT* intSource = other->RootItem()->AsDictionary(0)->FindOrAdd(L"i", 1, ItemTypeInt);
  SpecBuilder b;
  const ItemSpec* doubleSpec = b.Keep(b.Double(L"", 0.5));
  KMString text(L"t");
  const double d = 1.5;
  const int64_t l = 7;
  const int32_t i = 3;
  const bool f = true;
  // SetFlags, Reset and SetStamp sound like writes but act on the null item when the member is
  // missing, so they make nothing. Where something is made, the type comes from the setter's name,
  // from the argument of IsType, from the source item for Assign (Int) or from the spec for
  // SetSpec (Double).
  const struct {
    const char* operation;
    std::function<void(ItemKeyRef*)> call;
    int32_t made;  // 0: nothing is made
  } cases[] = {
      {"GetType", [](ItemKeyRef* r) { r->GetType(); }, 0},
      {"GetInt", [](ItemKeyRef* r) { r->GetInt(nullptr); }, 0},
      {"AsString", [](ItemKeyRef* r) { r->AsString(0); }, 0},
      {"AsContainer", [](ItemKeyRef* r) { r->AsContainer(0); }, 0},
      {"GetFlags", [](ItemKeyRef* r) { r->GetFlags(); }, 0},
      {"SetFlags", [](ItemKeyRef* r) { r->SetFlags(2, 2); }, 0},
      {"Reset", [](ItemKeyRef* r) { r->Reset(); }, 0},
      {"SetStamp", [](ItemKeyRef* r) { r->SetStamp(5); }, 0},
      {"SetText", [](ItemKeyRef* r) { r->SetText(L"x", 1); }, ItemTypeString},
      {"SetString", [&](ItemKeyRef* r) { r->SetString(&text, false); }, ItemTypeString},
      {"SetTextFrom", [&](ItemKeyRef* r) { r->SetTextFrom(&text); }, ItemTypeString},
      {"SetUnknown", [](ItemKeyRef* r) { r->SetUnknown(nullptr, 0); }, ItemTypeUnknown},
      {"SetDictionary", [](ItemKeyRef* r) { r->SetDictionary(EmptyDictionaryAccess(), false); }, ItemTypeDictionary},
      {"SetArray", [](ItemKeyRef* r) { r->SetArray(EmptyArrayAccess(), false); }, ItemTypeArray},
      {"SetDouble", [&](ItemKeyRef* r) { r->SetDouble(&d, 0); }, ItemTypeDouble},
      {"SetInt64", [&](ItemKeyRef* r) { r->SetInt64(&l, 0); }, ItemTypeInt64},
      {"SetInt", [&](ItemKeyRef* r) { r->SetInt(&i, 0); }, ItemTypeInt},
      {"SetBool", [&](ItemKeyRef* r) { r->SetBool(&f, 0); }, ItemTypeBool},
      {"IsType", [](ItemKeyRef* r) { r->IsType(ItemTypeInt64); }, ItemTypeInt64},
      {"Assign", [&](ItemKeyRef* r) { r->Assign(intSource, false, false); }, ItemTypeInt},
      {"SetSpec", [&](ItemKeyRef* r) { r->SetSpec(doubleSpec); }, ItemTypeDouble},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new key per case, m0, m1 and so on, so a member made by one operation cannot be taken for
    // the work of the next.
    const std::wstring key = L"m" + std::to_wstring(n++);
    // A std::list does not move its elements when it grows, so the text of each earlier key keeps
    // its address for the reference that uses it.
    keys_.push_back(key);
    ItemKeyRef* ref = Ref(keys_.back().c_str());
    c.call(ref);
    // The lookup creates nothing, so a null here shows that the operation left the member missing.
    DataItemT* member = DataItemT::FindItem(root_, key.c_str(), (uint32_t)key.size());
    EXPECT_EQ(c.made, member ? member->GetType() : 0) << c.operation;
  }
  other->Release();
}

}  // namespace
}  // namespace orvn::test
