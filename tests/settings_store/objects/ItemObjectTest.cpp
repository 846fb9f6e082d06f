// The store and item COM objects: one object per item, detachment when the item goes, the
// store object's ICabItem, path references, creation rules and IDispatch without a type
// library; races of real threads over the wrapper cache and the cached store object.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/appmodule/AppModule.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/objects/ItemPathRef.h"
#include "settings_store/objects/StoreObject.h"
#include "settings_store/items/StoreRoot.h"

namespace orvn::test {
namespace {

using namespace AUX::CAB;

class ItemObjectTest : public ::testing::Test {
 protected:
  ItemObjectTest() : store_(StoreRoot::CreateEmptyStore()) {}
  ~ItemObjectTest() override { store_->Release(); }

  DataItemT* Root() { return store_->RootItem(); }
  DataItemT* Make(const wchar_t* path, int32_t type) {
    return DataItemT::FindItemByPath(Root(), path, (uint32_t)wcslen(path), type, true);
  }
  ICabItem* ObjectOf(DataItemT* item) {
    ICabItem* object = nullptr;
    EXPECT_EQ(S_OK, QueryItemObject(item, IID_ICabItem, reinterpret_cast<void**>(&object)));
    return object;
  }
  static LONG TypeOf(ICabItem* object) {
    LONG type = -1;
    return SUCCEEDED(object->GetType(&type)) ? type : -1;
  }

  StoreRoot* store_;
};

TEST_F(ItemObjectTest, AnItemHasOneObjectUntilItGoes) {
  DataItemT* n = Make(L"n", ItemTypeInt);
  ICabItem* first = ObjectOf(n);
  ICabItem* second = ObjectOf(n);
  EXPECT_EQ(first, second);
  EXPECT_EQ(ItemTypeInt, TypeOf(first));
  EXPECT_EQ(E_POINTER, first->GetType(nullptr));
  EXPECT_EQ(S_OK, first->SetInt(3));  // the item is there
  second->Release();

  ASSERT_TRUE(Root()->AsDictionary(0)->RemoveAt(0));  // the member goes; the client keeps its object
  LONG type = 0;
  EXPECT_EQ(E_FAIL, first->GetType(&type));
  EXPECT_EQ(E_FAIL, first->SetInt(3));
  EXPECT_EQ(E_FAIL, first->Reset());
  EXPECT_EQ(2u, first->AddRef());  // only the client's reference is left: the item's went with it
  first->Release();
  first->Release();

  ICabItem* fresh = ObjectOf(Make(L"n", ItemTypeString));
  EXPECT_EQ(ItemTypeString, TypeOf(fresh));
  fresh->Release();
}

TEST_F(ItemObjectTest, TheStoreObjectsItemIsTheRootItemsObject) {
  ICabStore* storeObject = nullptr;
  ASSERT_EQ(S_OK, store_->QueryStoreObject(IID_ICabStore, reinterpret_cast<void**>(&storeObject)));
  ICabItem* root = nullptr;
  ASSERT_EQ(S_OK, storeObject->QueryInterface(IID_ICabItem, reinterpret_cast<void**>(&root)));
  ICabItem* direct = ObjectOf(Root());
  EXPECT_EQ(direct, root);
  ICabStore* back = nullptr;
  EXPECT_EQ(E_NOINTERFACE, root->QueryInterface(IID_ICabStore, reinterpret_cast<void**>(&back)));
  EXPECT_EQ(ItemTypeDictionary, TypeOf(root));
  direct->Release();
  root->Release();

  IDispatch* dispatch = nullptr;
  EXPECT_EQ(S_OK, storeObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  EXPECT_EQ(static_cast<IDispatch*>(storeObject), dispatch);
  dispatch->Release();
  EXPECT_EQ(S_OK, storeObject->Reset());

  store_->ReleaseRootItem();  // a store without root item (as after a failed reset)
  EXPECT_EQ(E_FAIL, storeObject->QueryInterface(IID_ICabItem, reinterpret_cast<void**>(&root)));
  EXPECT_EQ(nullptr, root);
  ASSERT_EQ(S_OK, store_->CreateRootItem());
  StoreObject::FromInterfaceForTesting(storeObject)->Detach();
  EXPECT_EQ(E_FAIL, storeObject->QueryInterface(IID_ICabItem, reinterpret_cast<void**>(&root)));
  storeObject->Release();
}

TEST_F(ItemObjectTest, ObjectsStartWithoutReferencesAndHoldAModuleLock) {
  const LONG before = AppModule::Instance().LockCount();
  ItemObject* item = nullptr;
  ASSERT_EQ(S_OK, ItemObject::CreateInstance(&item));
  EXPECT_EQ(0, item->RefCountForTesting());
  StoreObject* storeObject = nullptr;
  ASSERT_EQ(S_OK, StoreObject::CreateInstance(&storeObject));
  EXPECT_EQ(0, storeObject->RefCountForTesting());
  EXPECT_EQ(before + 2, AppModule::Instance().LockCount());
  item->AddRef();
  item->Release();
  storeObject->AddRef();
  storeObject->Release();
  EXPECT_EQ(before, AppModule::Instance().LockCount());
  EXPECT_EQ(E_POINTER, ItemObject::CreateInstance(nullptr));
  EXPECT_EQ(E_POINTER, StoreObject::CreateInstance(nullptr));
  EXPECT_EQ(E_FAIL, QueryItemObject(nullptr, IID_ICabItem, reinterpret_cast<void**>(&item)));
}

TEST_F(ItemObjectTest, DispatchWithoutATypeLibraryGivesTheLoadFailure) {
  ICabStore* storeObject = nullptr;
  ASSERT_EQ(S_OK, store_->QueryStoreObject(IID_ICabStore, reinterpret_cast<void**>(&storeObject)));
  ITypeInfo* storeInfo = nullptr;
  EXPECT_EQ(DISP_E_BADINDEX, storeObject->GetTypeInfo(1, 0, &storeInfo));
  const HRESULT storeLoad = storeObject->GetTypeInfo(0, 0, &storeInfo);
  EXPECT_TRUE(FAILED(storeLoad));
  // Calls by id give the shipped program's load failure; the slots themselves still answer.
  DISPPARAMS noArgs{};
  VARIANT changeCount;
  VariantInit(&changeCount);
  EXPECT_EQ(storeLoad,
            storeObject->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &noArgs, &changeCount, nullptr, nullptr));
  LPOLESTR name = const_cast<LPOLESTR>(L"GetChangeCount");
  DISPID id = 0;
  EXPECT_TRUE(FAILED(storeObject->GetIDsOfNames(IID_NULL, &name, 1, 0, &id)));
  LONG changes = -1;
  EXPECT_EQ(S_OK, storeObject->GetChangeCount(&changes));
  storeObject->Release();
  ICabItem* object = ObjectOf(Root());
  ITypeInfo* info = nullptr;
  EXPECT_EQ(DISP_E_BADINDEX, object->GetTypeInfo(1, 0, &info));
  EXPECT_EQ(E_POINTER, object->GetTypeInfo(0, 0, nullptr));
  const HRESULT load = object->GetTypeInfo(0, 0, &info);
  EXPECT_TRUE(FAILED(load));
  DISPPARAMS none{};
  EXPECT_EQ(load, object->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
  UINT count = 0;
  EXPECT_EQ(S_OK, object->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  object->Release();
}

TEST_F(ItemObjectTest, APathReferenceResolvesWhenUsedAndAgainWhenItsMemberWent) {
  ICabItem* root = ObjectOf(Root());
  ICabItem* ref = nullptr;
  ASSERT_EQ(S_OK, CreatePathReference(root, L"a.b", 3, &ref));
  EXPECT_EQ(0, TypeOf(ref));  // reads create nothing
  EXPECT_EQ(0u, Root()->AsContainer(0)->GetCount());
  ICabItem* again = nullptr;
  ASSERT_EQ(S_OK, CreatePathReference(root, L"a.b", 3, &again));
  EXPECT_NE(ref, again);  // a new object each time
  again->Release();

  DataItemT* target = UnwrapItem(ItemObject::FromInterface(ref));
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->IsType(ItemTypeInt));  // a write creates the member on the way
  EXPECT_EQ(ItemTypeInt, TypeOf(ref));
  // The member goes (store reset): the reference never touches it, and finds the new one.
  ASSERT_TRUE(store_->RecreateRoot());
  EXPECT_EQ(E_FAIL, root->GetType(nullptr));  // the old root item's object has no item
  EXPECT_EQ(0, TypeOf(ref));  // its parent went too
  root->Release();

  root = ObjectOf(Root());
  ASSERT_EQ(S_OK, CreatePathReference(root, L"x", 1, &ref));
  const LONG withReference = root->AddRef() - 1;
  root->Release();
  DataItemT* x = UnwrapItem(ItemObject::FromInterface(ref));
  EXPECT_TRUE(x->IsType(ItemTypeDouble));
  ASSERT_TRUE(Root()->AsDictionary(0)->RemoveAt(0));
  EXPECT_EQ(0, TypeOf(ref));  // removed: resolved afresh, and nothing is there
  EXPECT_TRUE(x->IsType(ItemTypeString));
  EXPECT_EQ(ItemTypeString, DataItemT::FindItem(Root(), L"x", 1)->GetType());
  ref->Release();  // the last reference destroys the path reference and its parent reference
  EXPECT_EQ(withReference - 1, root->AddRef() - 1);
  root->Release();
  root->Release();
}

TEST_F(ItemObjectTest, ThreadsRacingForTheSameItemsGetOneObjectEach) {
  constexpr int kItems = 16, kThreads = 8;
  std::vector<DataItemT*> items;
  for (int i = 0; i < kItems; ++i) items.push_back(Make((L"k" + std::to_wstring(i)).c_str(), ItemTypeInt));
  const LONG before = AppModule::Instance().LockCount();
  std::vector<std::vector<ICabItem*>> seen(kThreads, std::vector<ICabItem*>(kItems));
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      for (int i = 0; i < kItems; ++i)
        QueryItemObject(items[i], IID_ICabItem, reinterpret_cast<void**>(&seen[t][i]));
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kItems; ++i) {
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(seen[0][i], seen[t][i]);
      seen[t][i]->Release();
    }
  }
  EXPECT_EQ(before + kItems, AppModule::Instance().LockCount());  // one live object per item
  store_->ReleaseRootItem();
  EXPECT_EQ(before, AppModule::Instance().LockCount());
}

// A root that hands out one cached store object.
class CachingRoot final : public StoreRoot {
 public:
  bool CachesStoreObject() noexcept override { return true; }
};

TEST(CachedStoreObjectTest, RacingThreadsGetOneStoreObject) {
  auto* root = new CachingRoot();
  root->AddRef();
  constexpr int kThreads = 8;
  std::vector<ICabStore*> seen(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      root->QueryStoreObject(IID_ICabStore, reinterpret_cast<void**>(&seen[t]));
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  for (ICabStore* object : seen) {
    EXPECT_EQ(seen[0], object);
    object->Release();
  }
  // The cached object holds the root: letting it go lets the root go.
  StoreObject::FromInterfaceForTesting(seen[0])->Detach();
  EXPECT_EQ(0, root->Release());
}

}  // namespace
}  // namespace orvn::test
