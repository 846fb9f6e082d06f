// The store root: construction from a template's Root or empty, the change counter, re-creation,
// reference counting and the lock, also under real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/LockedRootProxy.h"
#include "settings_store/items/RootSpecProvider.h"
#include "settings_store/items/StoreRoot.h"
#include "tests/settings_store/support/SpecBuilder.h"

namespace orvn::test {
namespace {

// A stand-in template: counts the references its provider takes and gives back.
struct CountedTemplate {
  // 1 while a created store lives, and 0 again after its last Release or a failed creation.
  std::atomic<int> references{0};
  // Handed out by the provider's Get; null stands for a template without a root specification.
  const ItemSpec* root = nullptr;
};

// Casts the holder pointer back to CountedTemplate, so it may only be attached to one. Its own end
// is counted through a pointer into the fixture, because the object is gone by the time a test
// looks.
class CountingProvider final : public RootSpecProvider {
 public:
  explicit CountingProvider(int* destroyed) : destroyed_(destroyed) {}
  void AddRef(void* holder) noexcept override { ++static_cast<CountedTemplate*>(holder)->references; }
  void Release(void* holder) noexcept override { --static_cast<CountedTemplate*>(holder)->references; }
  const ItemSpec* Get(void* holder) noexcept override { return static_cast<CountedTemplate*>(holder)->root; }
  // Must be created with new, and the counter is raised before the delete because destroyed_ is a
  // member.
  void DeleteThis() noexcept override {
    ++*destroyed_;
    delete this;
  }

 private:
  int* destroyed_;
};

class StoreRootTest : public ::testing::Test {
 protected:
  // The provider passes to CreateStore, which disposes of it even when it fails and returns null,
  // so callers only release the store.
  StoreRoot* Create(const ItemSpec* root) {
    templ_.root = root;
    auto* provider = new CountingProvider(&destroyed_);
    provider->Attach(&templ_);
    return StoreRoot::CreateStore(&templ_, provider);
  }
  // Starts at the current root item on each call, so the tests keep no member pointer across
  // RecreateRoot.
  DataItemT* Member(StoreRoot* store, const wchar_t* key) {
    return DataItemT::FindItem(store->RootItem(), key, (uint32_t)wcslen(key));
  }

  SpecBuilder b_;
  CountedTemplate templ_;
  int destroyed_ = 0;
};

TEST_F(StoreRootTest, AStoreStartsWithTheMembersOfItsRootAtTheirDefaults) {
  StoreRoot* store = Create(b_.Keep(b_.Dictionary(L"", {b_.Int(L"a", 1), b_.String(L"s", L"x"), b_.Bool(L"f", true)})));
  ASSERT_TRUE(store);
  EXPECT_EQ(1, templ_.references.load());
  EXPECT_EQ(3u, store->RootItem()->AsContainer(0)->GetCount());
  EXPECT_EQ(1, *Member(store, L"a")->GetInt(nullptr));
  EXPECT_EQ(0, store->ChangeCount());

  const int32_t two = 2;
  ASSERT_TRUE(Member(store, L"a")->SetInt(&two, 0));
  EXPECT_EQ(1, store->ChangeCount());
  ASSERT_TRUE(Member(store, L"a")->SetInt(&two, 0));  // the same value again
  EXPECT_EQ(1, store->ChangeCount());

  DataItemT* before = store->RootItem();
  // The value 2 is dropped and "a" is back at its default 1, yet the change count stays at 1:
  // re-creation is not counted as a change.
  ASSERT_TRUE(store->RecreateRoot());
  EXPECT_NE(nullptr, store->RootItem());
  EXPECT_EQ(1, *Member(store, L"a")->GetInt(nullptr));
  EXPECT_EQ(1, store->ChangeCount());
  (void)before;

  // Release returns the references left. At 0 the store is gone, so the checks after it read only
  // the fixture's counters.
  EXPECT_EQ(0, store->Release());
  EXPECT_EQ(0, templ_.references.load());  // the template goes after the items
  EXPECT_EQ(1, destroyed_);
}

TEST_F(StoreRootTest, AMissingRootSpecificationFailsAndGivesTheTemplateBack) {
  EXPECT_EQ(nullptr, Create(nullptr));
  EXPECT_EQ(0, templ_.references.load());
  EXPECT_EQ(1, destroyed_);
  // This provider is never attached, so it holds no template reference, but CreateStore must still
  // dispose of it.
  auto* provider = new CountingProvider(&destroyed_);
  EXPECT_EQ(nullptr, StoreRoot::CreateStore(nullptr, provider));  // no template
  EXPECT_EQ(2, destroyed_);
}

TEST_F(StoreRootTest, AnEmptyStoreTakesAnyKeyOfAnyType) {
  StoreRoot* store = StoreRoot::CreateEmptyStore();
  ASSERT_TRUE(store);
  EXPECT_EQ(nullptr, store->RootSpec());
  DictionaryAccess* root = store->RootItem()->AsDictionary(0);
  for (int32_t type : {ItemTypeBool, ItemTypeInt, ItemTypeInt64, ItemTypeDouble, ItemTypeString, ItemTypeUnknown,
                       ItemTypeArray, ItemTypeDictionary}) {
    // One key per type, so that no request meets a member already made with another type; the
    // eight types give the count of 8 below.
    const std::wstring key = L"k" + std::to_wstring(type);
    DataItemT* member = root->FindOrAdd(key.c_str(), (uint32_t)key.size(), type);
    ASSERT_TRUE(member);
    EXPECT_EQ(type, member->GetType());
  }
  EXPECT_EQ(8u, root->GetCount());
  store->Release();
}

TEST_F(StoreRootTest, LockTakesAReferenceAndTheDepthAndUnlockGivesThemBack) {
  StoreRoot* store = StoreRoot::CreateEmptyStore();
  // Lock returns the root item, and each call needs its own Unlock, also when the same thread
  // locks again.
  EXPECT_EQ(store->RootItem(), store->Lock());
  EXPECT_EQ(1, store->LockDepth());
  EXPECT_EQ(store->RootItem(), store->Lock());  // the same thread again
  EXPECT_EQ(2, store->LockDepth());
  store->Unlock();
  store->Unlock();
  EXPECT_EQ(0, store->LockDepth());
  // The creator's reference plus this new one make 2; a reference left behind by either Lock would
  // make it more. Both are then released.
  EXPECT_EQ(2, store->AddRef());  // only the creator's reference was left
  store->Release();
  store->Release();
}

TEST_F(StoreRootTest, LockedRootProxyStandsForTheRootItem) {
  StoreRoot* store = Create(b_.Keep(b_.Dictionary(L"", {b_.Int(L"a", 1)})));
  {
    // The proxy locks the store for as long as it lives; the inner scope ends it before the depth
    // is checked for 0.
    LockedRootProxy proxy(store);
    EXPECT_EQ(1, store->LockDepth());
    EXPECT_EQ(ItemTypeDictionary, proxy.GetType());
    EXPECT_EQ(store->RootItem(), proxy.Target());
    EXPECT_EQ(1u, proxy.AsContainer(0)->GetCount());
    const int32_t five = 5;
    EXPECT_FALSE(proxy.SetInt(&five, 0));  // forwarded to the dictionary, which refuses it
    // The clone takes a lock of its own, so the depth rises to 2 until Destroy gives it back.
    DataItemT* copy = proxy.Clone();
    EXPECT_EQ(2, store->LockDepth());
    copy->Destroy(1);
    EXPECT_EQ(1, store->LockDepth());
    // Done while the proxy is alive, to show that it looks up the root item at each call and does
    // not keep a pointer to it.
    store->ReleaseRootItem();
    EXPECT_EQ(0, proxy.GetType());  // no root item: the null item answers
    EXPECT_FALSE(proxy.SetInt(&five, 0));
  }
  EXPECT_EQ(0, store->LockDepth());
  store->Release();
}

TEST_F(StoreRootTest, IncrementsUnderEachThreadsOwnProxyAreNeverLost) {
  StoreRoot* store = Create(b_.Keep(b_.Dictionary(L"", {b_.Int(L"n", 0)})));
  constexpr int kThreads = 8, kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([store] {
      for (int i = 0; i < kRounds; ++i) {
        // Held across the read and the write below. If each were locked separately, two threads
        // could read the same n and one increment would be lost.
        LockedRootProxy proxy(store);
        LockedRootProxy again(store);  // the thread re-enters its own lock
        DataItemT* n = DataItemT::FindItem(&again, L"n", 1);
        const int32_t next = *n->GetInt(nullptr) + 1;
        n->SetInt(&next, 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(kThreads * kRounds, *Member(store, L"n")->GetInt(nullptr));
  // Each round writes a value different from the last, so 8 threads with 500 rounds give 4000
  // counted changes as well as n = 4000.
  EXPECT_EQ(kThreads * kRounds, store->ChangeCount());
  store->Release();
}

TEST_F(StoreRootTest, LockHoldersNeverSeeAStoreWithoutItsRootItem) {
  StoreRoot* store = Create(b_.Keep(b_.Dictionary(L"", {b_.Int(L"n", 3)})));
  std::atomic<bool> stop{false};
  std::atomic<int> missing{0}, checks{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        DataItemT* root = store->Lock();
        // Both the root item and its member are checked, so a root that is visible before its
        // members are built also counts as missing.
        if (!root || !DataItemT::FindItem(root, L"n", 1)) ++missing;
        ++checks;
        store->Unlock();
      }
    });
  }
  // Re-create until the readers have looked often enough: a reader may only get the lock once
  // the writer yields, and a few dozen looks prove nothing.
  for (int i = 0; i < 2000 || checks.load() < 500; ++i) {
    // Runs without a Lock in this thread, so keeping the readers out during the exchange is up to
    // RecreateRoot itself.
    ASSERT_TRUE(store->RecreateRoot());
    if (i % 16 == 0) std::this_thread::yield();
  }
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (std::thread& thread : readers) thread.join();
  EXPECT_EQ(0, missing.load());
  EXPECT_GE(checks.load(), 500);
  store->Release();
}

}  // namespace
}  // namespace orvn::test
