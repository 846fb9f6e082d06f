// The store lock with real threads: while one thread keeps two members equal under the store
// lock (changing one, yielding, changing the other), whole-store saves on another thread (to
// the registry and to JSON) never see them differ. Only the whole-store methods wait for the
// lock, and the lock's holder may call them again.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "kmrt/KMUnique.h"
#include "settings_store/json/JsonValue.h"
#include "settings_store/items/LockedRootProxy.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"
#include "tests/support/TestSupport.h"

namespace orvn::test {
namespace {

class StoreLock : public ::testing::Test {
 protected:
  StoreLock() {
    store_.SetIntAt(L"a", 0);
    store_.SetIntAt(L"b", 0);
  }
  ~StoreLock() override { Stop(); }

  // The other thread: a and b set to the same new number under one holding of the lock.
  void StartWriter() {
    writer_ = std::thread([this] {
      for (int32_t n = 1; !stop_.load(); ++n) {
        LockedRootProxy proxy(store_.Root());
        store_.SetIntAt(L"a", n);
        Sleep(0);  // a save that could get in now would see them differ
        store_.SetIntAt(L"b", n);
        rounds_.fetch_add(1);
      }
    });
    // The saves start once the writer runs.
    while (rounds_.load() == 0) Sleep(0);
  }
  void Stop() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
  }

  ComApartment apartment_;
  TestStore store_;
  std::thread writer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
};

TEST_F(StoreLock, RegistrySavesSeeTheMembersEqual) {
  TestRegistryKey registry;
  const std::wstring path = L"HKCU\\" + registry.Path();
  StartWriter();
  // At least 60 saves, and on until the writer has gone round again meanwhile, however the two
  // threads are scheduled.
  for (int i = 0; i < 60 || rounds_.load() < 3; ++i) {
    ASSERT_EQ(S_OK, store_->SaveToRegistry(path.c_str(), 0));
    DWORD a = 0, b = 1, size = sizeof a;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(registry.Handle(), nullptr, L"i.a", RRF_RT_REG_DWORD, nullptr, &a, &size));
    size = sizeof b;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(registry.Handle(), nullptr, L"i.b", RRF_RT_REG_DWORD, nullptr, &b, &size));
    EXPECT_EQ(a, b) << i;
    Sleep(1);
  }
  Stop();
  EXPECT_GT(rounds_.load(), 1);
}

TEST_F(StoreLock, JsonSavesSeeTheMembersEqual) {
  StartWriter();
  for (int i = 0; i < 200 || rounds_.load() < 3; ++i) {
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, store_->SaveToJson(0, &text));
    KMUniqueBstr owned(text);
    ASSERT_TRUE(text);
    const JsonValue saved = JsonParse(std::wstring_view(text, SysStringLen(text)));
    const int a = saved.FindChild(L"a"), b = saved.FindChild(L"b");
    ASSERT_LT(a, saved.ChildCount());
    ASSERT_LT(b, saved.ChildCount());
    EXPECT_EQ(saved.ChildAt(a)->AsDouble(), saved.ChildAt(b)->AsDouble()) << i;
    Sleep(0);
  }
  Stop();
  EXPECT_GT(rounds_.load(), 1);
}

// A manual-reset event that one thread sets and another waits for.
class Signal {
 public:
  Signal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  void Set() { SetEvent(event_.Get()); }
  // True once set; false when a minute went by without it (a thread that is stuck).
  bool Wait() { return WaitForSingleObject(event_.Get(), 60000) == WAIT_OBJECT_0; }

 private:
  KMUniqueHandle event_;
};

TEST_F(StoreLock, OnlyTheWholeStoreMethodsWaitForTheLock) {
  Signal held, release;
  std::thread holder([&] {
    LockedRootProxy proxy(store_.Root());
    held.Set();
    release.Wait();
  });
  ASSERT_TRUE(held.Wait());

  Signal answered;
  std::thread reader([&] {
    LONG count = -1;
    EXPECT_EQ(S_OK, store_->GetChangeCount(&count));
    EXPECT_GE(count, 0);
    answered.Set();
  });
  Signal saving;
  std::atomic<bool> saved{false};
  std::thread saver([&] {
    BSTR text = nullptr;
    saving.Set();  // the last step before the save asks for the lock
    EXPECT_EQ(S_OK, store_->SaveToJson(0, &text));
    SysFreeString(text);
    saved = true;
  });
  EXPECT_TRUE(answered.Wait());  // GetChangeCount takes no lock (GetRoot does: see below)
  ASSERT_TRUE(saving.Wait());
  // Until the save has finished (the fault) or waits for the lock.
  orvn::test::YieldUntil([&] { return saved.load() || store_.Root()->LockWaiters() != 0; });
  EXPECT_FALSE(saved.load());  // the save waits for the holder
  release.Set();
  holder.join();
  reader.join();
  saver.join();
  EXPECT_TRUE(saved.load());
}

// GetRoot and the store object's query for ICabItem read the root item under the store's lock,
// so a Reset cannot free it under them: while this thread holds the lock and resets the store,
// a reader that waits for the lock afterwards gets the new root item's object.
TEST_F(StoreLock, RootReadsWaitForAResetThatHoldsTheLock) {
  for (const bool query : {false, true}) {
    SCOPED_TRACE(query ? "QueryInterface for ICabItem" : "GetRoot");
    std::atomic<bool> answered{false};
    ICabItem* root = nullptr;
    HRESULT result = E_UNEXPECTED;
    std::thread reader;
    {
      LockedRootProxy proxy(store_.Root());
      reader = std::thread([&] {
        result = query ? store_->QueryInterface(IID_ICabItem, reinterpret_cast<void**>(&root))
                       : store_->GetRoot(&root);
        answered = true;
      });
      // Until the reader has its answer or is waiting for the lock.
      orvn::test::YieldUntil([&] { return answered.load() || store_.Root()->LockWaiters() != 0; });
      EXPECT_EQ(S_OK, store_->Reset());  // the root item the reader would have read goes
    }
    reader.join();
    EXPECT_EQ(S_OK, result);
    LONG type = 0;
    if (root) {
      EXPECT_EQ(S_OK, root->GetType(&type));  // it still has its item: the new root
      root->Release();
    }
    EXPECT_EQ(ItemTypeDictionary, type);
  }
}

// The lock is recursive: a thread that holds it (through a proxy of its own) calls the
// whole-store methods without waiting for itself.
TEST_F(StoreLock, TheHolderCallsTheLockedMethodsAgain) {
  TestRegistryKey registry;
  const std::wstring path = L"HKCU\\" + registry.Path();
  LockedRootProxy proxy(store_.Root());
  store_.SetIntAt(L"a", 4);
  ASSERT_EQ(S_OK, store_->SaveToRegistry(path.c_str(), 0));
  ASSERT_EQ(S_OK, store_->LoadFromJson(L"{\"a\":5}"));
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, store_->SaveToJson(0, &text));
  KMUniqueBstr owned(text);
  EXPECT_EQ(std::wstring(L"{\"a\":5,\"b\":0}"), std::wstring(text, SysStringLen(text)));
  ASSERT_EQ(S_OK, store_->LoadFromRegistry(path.c_str(), 0));
  EXPECT_EQ(4, store_.IntAt(L"a"));
}

}  // namespace
}  // namespace orvn::test
