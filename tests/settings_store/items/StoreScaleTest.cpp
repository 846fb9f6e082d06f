// Stores of 100,000 items: built from a template of 100 item sets of 1,000 Items and from an
// empty store by path writes, looked up by path and copied into another store. The test's
// time-out is the guard against quadratic work; speed itself is measured in the benchmark.
#include <gtest/gtest.h>

#include <string>

#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/objects/RootProviders.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/TemplateObject.h"
#include "testbeds/settings_store/LargeTemplate.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

using namespace AUX::CAB;

// Fills stores with numbers that can be worked out from their own paths, then checks them by
// counting the whole tree and by reading a few paths back. Member k of group g holds g * kMembers
// + k, so a value found under the wrong path shows up as a wrong number. Both tests share the
// helpers for building a path, reading an integer and counting items, and differ in how the store
// gets its content.
constexpr int kGroups = 100, kMembers = 1000;

std::wstring GroupPath(int g, int k) { return L"g" + std::to_wstring(g) + L".k" + std::to_wstring(k); }

// Gives -1 both for a path that finds nothing and for an item without an integer; no value stored
// here is negative, so -1 can't be mistaken for data.
int32_t IntAt(DataItemT* root, const std::wstring& path) {
  DataItemT* item = DataItemT::FindItem(root, path.c_str(), (uint32_t)path.size());
  return item && item->GetInt(nullptr) ? *item->GetInt(nullptr) : -1;
}

// Counts the item itself plus everything below it; an item that gives no container ends the
// recursion and counts as 1.
uint32_t CountItems(DataItemT* item) {
  ContainerAccess* access = item->AsContainer(0);
  uint32_t total = 1;
  for (uint32_t i = 0; access && i < access->GetCount(); ++i) total += CountItems(access->GetAt(i));
  return total;
}

TEST(StoreScaleTest, ATemplateOfAHundredThousandItemsBuildsItsStore) {
  ComApartment apartment;
  const std::wstring text = LargeTemplateText(kGroups, kMembers);
  TemplateObject* object = CreateTemplate();
  ASSERT_EQ(S_OK, object->LoadFromText(text.data(), (int32_t)text.size()));
  RootSpecProvider* provider = NamedRootProvider::Create(nullptr);
  provider->Attach(object->Interface());
  StoreRoot* store = StoreRoot::CreateStore(object->Interface(), provider);
  ASSERT_TRUE(store);
  // The root, 100 groups and 100,000 members: 1 + 100 * 1,001 = 100,101.
  EXPECT_EQ(1u + kGroups * (1u + kMembers), CountItems(store->RootItem()));
  EXPECT_EQ(42517, IntAt(store->RootItem(), GroupPath(42, 517)));
  EXPECT_EQ(99999, IntAt(store->RootItem(), GroupPath(99, 999)));
  store->Release();
  object->Release();
}

TEST(StoreScaleTest, PathWritesBuildAStoreThatAnswersLookupsAndCopies) {
  StoreRoot* store = StoreRoot::CreateEmptyStore();
  DataItemT* root = store->RootItem();
  for (int g = 0; g < kGroups; ++g) {
    for (int k = 0; k < kMembers; ++k) {
      const std::wstring path = GroupPath(g, k);
      const int32_t value = g * kMembers + k;
      // Unlike the lookup in IntAt, this call adds what the path lacks, so the first member
      // written to a group also brings the group into being.
      DataItemT* item = DataItemT::FindItemByPath(root, path.c_str(), (uint32_t)path.size(), ItemTypeInt, false);
      ASSERT_TRUE(item && item->SetInt(&value, 0)) << g << " " << k;
    }
  }
  for (int i = 0; i < kGroups * kMembers; ++i) {
    const std::wstring path = L"list[" + std::to_wstring(i) + L"]";
    DataItemT* item = DataItemT::FindItemByPath(root, path.c_str(), (uint32_t)path.size(), ItemTypeInt, false);
    ASSERT_TRUE(item && item->SetInt(&i, 0)) << i;
  }
  EXPECT_EQ(42517, IntAt(root, GroupPath(42, 517)));
  EXPECT_EQ(51234, IntAt(root, L"list[51234]"));
  // One past the last index. The count that follows would also reveal an item added by this failed
  // lookup.
  EXPECT_EQ(-1, IntAt(root, L"list[100000]"));
  // The root, 100 groups, the list itself, then 100,000 members and 100,000 list elements:
  // 200,102.
  EXPECT_EQ(1u + kGroups + 1 + 2u * kGroups * kMembers, CountItems(root));

  StoreRoot* copy = StoreRoot::CreateEmptyStore();
  ASSERT_TRUE(copy->RootItem()->Assign(root, false, false));
  // The source is counted again after the copy, so items moved out of it instead of copied would
  // make the counts differ.
  EXPECT_EQ(CountItems(root), CountItems(copy->RootItem()));
  EXPECT_EQ(99999, IntAt(copy->RootItem(), L"list[99999]"));
  EXPECT_EQ(7007, IntAt(copy->RootItem(), GroupPath(7, 7)));
  copy->Release();
  store->Release();
}

}  // namespace
}  // namespace orvn::test
