// Items, owned specifications and container copies when memory runs out at each allocation in
// turn: nothing breaks, an owned specification is whole or none, and a container copy that
// could not copy everything says so, while its source keeps its values.
#include <gtest/gtest.h>

#include <string>

#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/items/OwnedItemSpec.h"
#include "tests/support/MemoryFaults.h"

namespace {

using namespace orvn::test;

// A template of every scalar kind, a nested dictionary and an array.
const ItemSpec* Shape(SpecBuilder& b) {
  return b.Keep(b.Dictionary(
      L"root", {b.Bool(L"b", true), b.Int(L"i", 7, b.Restriction({{0, 10}}, {})), b.Double(L"d", 0.5),
                b.String(L"s", L"text"), b.Dictionary(L"inner", {b.Int(L"n", 3), b.String(L"t", L"deep")}),
                b.Array(L"list", b.Int(L"", 1))}));
}

// An item made from a template without memory is null, or lacks the members memory failed for
// (every operation copes with a missing member); without a fault it is the whole shape.
TEST(OutOfMemory, ItemsFromATemplateAreMadeAsFarAsMemoryGoes) {
  SpecBuilder b;
  const ItemSpec* spec = Shape(b);
  ItemHolder reference(nullptr, spec, 0);
  ASSERT_TRUE(reference);
  DataItemT* made = nullptr;
  int refused = 0;
  const uint32_t runs = ForEachMemoryFault([&] { made = CreateDataItem(nullptr, nullptr, spec, nullptr, 0); },
                                           [&](bool faulted) {
                                             ItemHolder item(made);
                                             if (!made) {
                                               EXPECT_TRUE(faulted);
                                               ++refused;
                                               return;
                                             }
                                             EXPECT_EQ(item->GetType(), ItemTypeDictionary);
                                             if (!faulted) {
                                               EXPECT_TRUE(item->Compare(reference.Get(), 0));
                                             }
                                             // What is there works; what is missing is made on demand.
                                             const int32_t five = 5;
                                             DataItemT* inner = item->AsDictionary(0)->FindOrAdd(L"inner", 5, 0);
                                             DataItemT* n = inner ? inner->AsDictionary(0)->FindOrAdd(L"n", 1, 0) : nullptr;
                                             if (n) {
                                               EXPECT_TRUE(n->SetInt(&five, 0));
                                             }
                                           });
  EXPECT_GT(runs, 3u);
  EXPECT_GT(refused, 0);
}

TEST(OutOfMemory, AnOwnedSpecificationIsACompleteCopyOrNone) {
  SpecBuilder b;
  const ItemSpec* spec = Shape(b);
  ItemHolder reference(nullptr, spec, 0);
  OwnedItemSpec* copy = nullptr;
  const uint32_t runs = ForEachMemoryFault([&] { copy = OwnedItemSpec::Create(spec); },
                                           [&](bool faulted) {
                                             if (!copy) {
                                               EXPECT_TRUE(faulted);
                                               return;
                                             }
                                             copy->AddRef();
                                             ItemHolder item(nullptr, copy->RootSpec(), 0);
                                             ASSERT_TRUE(item);
                                             EXPECT_TRUE(item->Compare(reference.Get(), 0)) << "faulted " << faulted;
                                             const int32_t eleven = 11;
                                             EXPECT_FALSE(item->GetSpec() == nullptr);
                                             DataItemT* ranged = static_cast<DataDictionary*>(item.Get())->FindItem(L"i", 1);
                                             ASSERT_NE(ranged, nullptr);
                                             EXPECT_FALSE(ranged->SetInt(&eleven, 0));  // the range came along
                                             copy->Release();
                                           });
  EXPECT_GT(runs, 3u);
}

// Copies `source` into a new container of its type with each allocation failing in turn: a copy
// that reports success is equal to the source, the source keeps every value, and the run
// without a fault succeeds. Returns the number of runs.
uint32_t CopyUnderFaults(StoreRoot& store, DataItemT* source) {
  ItemHolder before(nullptr, nullptr, source->GetType());
  EXPECT_TRUE(before->Assign(source, false, false));
  DataItemT* target = nullptr;
  bool copied = false;
  return ForEachMemoryFault(
      [&] {
        target = CreateDataItem(&store, nullptr, nullptr, nullptr, source->GetType());
        copied = target && target->Assign(source, false, false);
      },
      [&](bool faulted) {
        ItemHolder owner(target);
        EXPECT_TRUE(source->Compare(before.Get(), 0));
        if (!faulted) {
          EXPECT_TRUE(copied);
        }
        if (copied) {
          EXPECT_TRUE(target->Compare(source, 0)) << "faulted " << faulted;
        }
      });
}

TEST(OutOfMemory, ACopyThatRunsOutOfMemorySaysSo) {
  StoreRoot store;
  ItemHolder tree(&store, nullptr, ItemTypeDictionary);
  for (int i = 0; i < 20; ++i) {
    const std::wstring key = L"k" + std::to_wstring(i);
    DataItemT* branch = tree->AsDictionary(0)->FindOrAdd(key.c_str(), (uint32_t)key.size(), ItemTypeDictionary);
    const int32_t value = i;
    branch->AsDictionary(0)->FindOrAdd(L"v", 1, ItemTypeInt)->SetInt(&value, 0);
    branch->AsDictionary(0)->FindOrAdd(L"s", 1, ItemTypeString)->SetText(key.c_str(), -1);
  }
  EXPECT_GT(CopyUnderFaults(store, tree.Get()), 20u);

  ItemHolder list(&store, nullptr, ItemTypeArray);
  for (int i = 0; i < 10; ++i) {
    list->AsArray(0)->InsertNew(0xFFFFFFFFu, ItemTypeString)->SetText(L"element", -1);
    list->AsArray(0)->InsertNew(0xFFFFFFFFu, ItemTypeDictionary)->AsDictionary(0)->FindOrAdd(L"x", 1, ItemTypeInt);
  }
  EXPECT_GT(CopyUnderFaults(store, list.Get()), 20u);
}

}  // namespace
