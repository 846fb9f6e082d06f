// The store lock with real threads: while one thread keeps two members equal under the store
// lock (changing one, yielding, changing the other), whole-store saves on another thread (to
// the registry and to JSON) never see them differ.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "kmrt/KMUnique.h"
#include "settings_store/JsonValue.h"
#include "settings_store/LockedRootProxy.h"
#include "tests/settings_store/RegistryTestSupport.h"
#include "tests/settings_store/StoreTestSupport.h"
#include "tests/support/ComApartment.h"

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
  for (int i = 0; i < 60; ++i) {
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
  for (int i = 0; i < 200; ++i) {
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

}  // namespace
}  // namespace orvn::test
