// Key references: reads resolve without creating anything, writes create the member with the
// type the write needs, and a resolved reference no longer refers to its parent.
#include <gtest/gtest.h>

#include "kmrt/KMString.h"
#include "settings_store/ContainerAccess.h"
#include "settings_store/DataItem.h"
#include "settings_store/ItemReference.h"
#include "settings_store/StoreRoot.h"

namespace orvn::test {
namespace {

using namespace AUX::CAB;

class ItemKeyRefTest : public ::testing::Test {
 protected:
  ItemKeyRefTest() : store_(StoreRoot::CreateEmptyStore()), root_(store_->RootItem()) {}
  ~ItemKeyRefTest() override { store_->Release(); }

  // A key reference in this fixture's storage.
  ItemKeyRef* Ref(const wchar_t* key) {
    refs_.emplace_back();
    return DataItemT::MakeKeyRef(root_, refs_.back().bytes, key);
  }
  void TearDown() override {
    for (auto& storage : refs_) reinterpret_cast<ItemKeyRef*>(storage.bytes)->Release();
  }
  uint32_t Count() { return root_->AsContainer(0)->GetCount(); }

  struct Storage {
    alignas(ItemKeyRef) unsigned char bytes[sizeof(ItemKeyRef)];
  };
  StoreRoot* store_;
  DataItemT* root_;
  std::vector<Storage> refs_{};
};

TEST_F(ItemKeyRefTest, ReadsOfAMissingMemberSeeTheNullItemAndChangeNothing) {
  refs_.reserve(8);
  ItemKeyRef* ref = Ref(L"missing");
  EXPECT_EQ(0, ref->GetType());
  EXPECT_EQ(nullptr, ref->GetInt(nullptr));
  EXPECT_EQ(nullptr, ref->AsString(0));
  EXPECT_EQ(nullptr, ref->AsContainer(0));
  KMString text;
  EXPECT_FALSE(ref->GetText(text));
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
  EXPECT_TRUE(i->IsType(ItemTypeInt));  // creates the member
  EXPECT_EQ(ItemTypeInt, DataItemT::FindItem(root_, L"i", 1)->GetType());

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
  ItemKeyRef* inner = DataItemT::MakeKeyRef(outer, storage, L"b");
  EXPECT_NE(outer, inner->Parent());
  EXPECT_TRUE(inner->Parent()->IsReference());
  const int32_t three = 3;
  ASSERT_TRUE(inner->SetInt(&three, 0));  // the outer member is made a dictionary on the way
  EXPECT_EQ(ItemTypeDictionary, DataItemT::FindItem(root_, L"a", 1)->GetType());
  EXPECT_EQ(3, *DataItemT::FindItem(root_, L"a.b", 3)->GetInt(nullptr));
  DataItemT* copy = inner->Clone();
  EXPECT_EQ(3, *copy->GetInt(nullptr));
  copy->Destroy(1);
  inner->Release();

  ItemKeyRef* plain = Ref(L"x");
  DataItemT* shared = plain->Clone();
  EXPECT_EQ(root_, static_cast<ItemKeyRef*>(shared)->Parent());
  shared->Destroy(1);
}

}  // namespace
}  // namespace orvn::test
