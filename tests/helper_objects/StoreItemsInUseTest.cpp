// An item object holds its store for as long as a call of it uses the item: the last release of
// the store by another thread, in the middle of that call, leaves the store (and the item) in
// place until the call is over, and the item object answers E_FAIL afterwards. The call is held
// in the middle by an object value of the item whose AddRef waits for the test's signal.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "helper_objects/HelperRoot.h"
#include "kmrt/KMUnique.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/support/ComApartment.h"

namespace {

using orvn::test::Member;

// Counts its references; armed, its next AddRef tells that it has begun and waits to be let go.
class HoldingObject : public IUnknown {
 public:
  HoldingObject() : inside_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), go_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~HoldingObject() {
    CloseHandle(inside_);
    CloseHandle(go_);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    AddRef();
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    const ULONG count = static_cast<ULONG>(InterlockedIncrement(&count_));
    if (armed_.exchange(false)) {
      SetEvent(inside_);
      WaitForSingleObject(go_, INFINITE);
    }
    return count;
  }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&count_)); }

  void Arm() { armed_ = true; }
  void WaitInside() { WaitForSingleObject(inside_, INFINITE); }
  void LetGo() { SetEvent(go_); }
  LONG Count() const { return count_; }

 private:
  HANDLE inside_, go_;
  std::atomic<bool> armed_{false};
  volatile LONG count_ = 1;  // the test's own
};

struct InUseRow {
  const char* name;
  // The call that the holding object's AddRef holds in the middle; `plain` is another object.
  std::function<HRESULT(ICabItem* item, HoldingObject& holding, IUnknown* plain)> use;
  bool itemHoldsTheHoldingObject;  // the member "value" starts with the holding object
};

const InUseRow kRows[] = {
    {"reading the item's object",
     [](ICabItem* item, HoldingObject&, IUnknown*) {
       KMComRef<IUnknown> value;
       return item->GetUnknown(value.Receive());
     },
     true},
    {"writing an object to the item",
     [](ICabItem* item, HoldingObject& holding, IUnknown*) { return item->SetUnknown(&holding); }, false},
};

void PrintTo(const InUseRow& row, std::ostream* out) { *out << row.name; }

class StoreItemsInUse : public ::testing::TestWithParam<InUseRow> {
 protected:
  orvn::test::ComApartment apartment_;
};

TEST_P(StoreItemsInUse, TheLastReleaseOfTheStoreWaitsForTheCall) {
  const InUseRow& row = GetParam();
  HoldingObject holding, plain, watcher;
  KMComRef<ICabStore> store;
  ASSERT_EQ(S_OK, helper_objects::GetHelperRoot()->CreateContainer(store.Receive()));
  KMComRef<ICabItem> item;
  {
    KMComRef<ICabItem> root;
    ASSERT_EQ(S_OK, store->QueryInterface(IID_ICabItem, root.ReceiveVoid()));
    // The watcher is an object value the store lets go of when it is destroyed.
    ASSERT_EQ(S_OK, root->SetUnknownAt(L"watcher", &watcher));
    ASSERT_EQ(S_OK, root->SetUnknownAt(L"value", row.itemHoldsTheHoldingObject ? &holding : &plain));
    item = Member(root.Get(), L"value");
    ASSERT_TRUE(item);
  }
  ASSERT_EQ(watcher.Count(), 2);

  holding.Arm();
  HRESULT used = E_UNEXPECTED;
  std::thread user([&] { used = row.use(item.Get(), holding, &plain); });
  holding.WaitInside();
  store.Reset();  // the store's last reference, while the other thread is inside the item
  EXPECT_EQ(watcher.Count(), 2) << "the store was destroyed under a call that used one of its items";
  holding.LetGo();
  user.join();
  EXPECT_EQ(used, S_OK);
  // The call over, its hold on the store was the last one: the store and its items are gone.
  EXPECT_EQ(watcher.Count(), 1);
  LONG type = -1;
  EXPECT_EQ(E_FAIL, item->GetType(&type));
  item.Reset();
  EXPECT_EQ(holding.Count(), 1);
  EXPECT_EQ(plain.Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, StoreItemsInUse, ::testing::ValuesIn(kRows), [](const auto& info) {
  return std::string(info.index == 0 ? "Reading" : "Writing");
});

}  // namespace
