// The callback trampoline against a registry of this process and a broker stand-in that is its
// own events interface (so no cross-apartment call is involved).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "broker_host/ProxyStubs.h"
#include "broker_host/twain/TwainCallbackTarget.h"
#include "broker_host/twain/TwainCallbackTrampoline.h"
#include "kmrt/KMUnique.h"
#include "tests/support/TestSupport.h"

namespace {

using broker_host::DispatchTwainCallback;
using broker_host::EndTwainCall;

struct SeenCallback {
  uint16_t msg;
  hyper clientData2;
  hyper clientData1;
  std::string originName;
  bool hadDest;
};

// A table of one entry: the broker itself, for every apartment (no cross-apartment call).
class SelfTable final : public IGlobalInterfaceTable {
 public:
  explicit SelfTable(ITWAIN_BrokerObjectEvents* events) : events_(events) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown*, REFIID, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD, REFIID, void** object) override {
    events_->AddRef();
    *object = events_;
    return S_OK;
  }

 private:
  ITWAIN_BrokerObjectEvents* events_;
};

class FakeBroker final : public ITWAIN_BrokerObjectEvents, public TwainCallbackTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity* origin, TwIdentity* dest, LONG, unsigned short, short msg,
                                          hyper clientData2, hyper clientData1, short* rc) override {
    seen.push_back({static_cast<uint16_t>(msg), clientData2, clientData1, origin->ProductName, dest != nullptr});
    if (during) during();
    *rc = answer;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG*) override { return E_NOTIMPL; }
  TwainCallbackQueue& CallbackQueue() override { return queue; }
  TwainEventsSource EventsSource() override { return {KMComRef<IGlobalInterfaceTable>::Share(&table), 1}; }

  LONG refs = 0;
  short answer = 0;
  std::function<void()> during;
  std::vector<SeenCallback> seen;
  TwainCallbackQueue queue;
  SelfTable table{this};
};

tw::TW_IDENTITY Source(const char* name) {
  tw::TW_IDENTITY id{};
  std::strcpy(id.ProductName, name);
  return id;
}

bool ApartmentEntered() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  return CoGetApartmentType(&type, &qualifier) != CO_E_NOTINITIALIZED;
}

class Trampoline : public testing::Test {
 protected:
  // Runs `work` on a new thread and waits for it.
  template <class Work>
  static void OnOtherThread(Work work) {
    std::thread(work).join();
  }
  TwainCallbackRegistry registry;
  FakeBroker broker;
};

TEST_F(Trampoline, DeliversWithTheRegistrationsValuesSecondFirstAndReturnsTheSinksAnswer) {
  const uint32_t refCon = registry.Add(&broker, 0xAAAA, 0xBBBB);
  broker.answer = 6;
  tw::TW_IDENTITY origin = Source("scanner");
  uint16_t rc = 0;
  bool enteredAfter = true;
  OnOtherThread([&] {
    rc = DispatchTwainCallback(registry, &origin, nullptr, tw::DG_CONTROL, tw::DAT_NULL, tw::MSG_XFERREADY, refCon);
    enteredAfter = ApartmentEntered();
  });
  EXPECT_EQ(rc, 6);
  ASSERT_EQ(broker.seen.size(), 1u);
  EXPECT_EQ(broker.seen[0].clientData2, 0xBBBB);
  EXPECT_EQ(broker.seen[0].clientData1, 0xAAAA);
  EXPECT_EQ(broker.seen[0].originName, "scanner");
  EXPECT_FALSE(broker.seen[0].hadDest);
  EXPECT_FALSE(enteredAfter) << "the callback's apartment was left";
  EXPECT_EQ(broker.refs, 0);
}

TEST_F(Trampoline, UnknownOrEmptiedRegistrationsFailWithoutACall) {
  const uint32_t refCon = registry.Add(&broker, 1, 2);
  tw::TW_IDENTITY origin = Source("x");
  EXPECT_EQ(DispatchTwainCallback(registry, &origin, nullptr, 1, 0, 0x101, refCon + 1), tw::TWRC_FAILURE);
  EXPECT_EQ(DispatchTwainCallback(registry, &origin, nullptr, 1, 0, 0x101, 0x100000000ull + refCon + 7),
            tw::TWRC_FAILURE);
  registry.Remove(&broker);
  EXPECT_EQ(DispatchTwainCallback(registry, &origin, nullptr, 1, 0, 0x101, refCon), tw::TWRC_FAILURE);
  EXPECT_TRUE(broker.seen.empty());
}

TEST_F(Trampoline, AThreadAlreadyInAnApartmentKeepsItsOwnMembershipOnly) {
  const uint32_t refCon = registry.Add(&broker, 1, 2);
  bool stillEntered = false, leftAfterOwnUninitialize = false;
  OnOtherThread([&] {
    CoInitialize(nullptr);
    tw::TW_IDENTITY origin = Source("x");
    DispatchTwainCallback(registry, &origin, nullptr, 1, 0, 0x101, refCon);  // its CoInitialize gives S_FALSE
    stillEntered = ApartmentEntered();
    CoUninitialize();
    leftAfterOwnUninitialize = !ApartmentEntered();
  });
  EXPECT_TRUE(stillEntered);
  EXPECT_TRUE(leftAfterOwnUninitialize) << "the trampoline's S_FALSE entry was not balanced";
}

TEST_F(Trampoline, AThreadOfTheMultithreadedApartmentFailsInsteadOfClaimingSuccess) {
  const uint32_t refCon = registry.Add(&broker, 1, 2);
  uint16_t rc = 0;
  OnOtherThread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tw::TW_IDENTITY origin = Source("x");
    rc = DispatchTwainCallback(registry, &origin, nullptr, 1, 0, 0x101, refCon);
    CoUninitialize();
  });
  EXPECT_EQ(rc, tw::TWRC_FAILURE);
  EXPECT_TRUE(broker.seen.empty());
}

TEST_F(Trampoline, CallbacksOfOtherThreadsDuringACallAreAnsweredAtOnceAndDeliveredAfterwardsInOrder) {
  const uint32_t refCon = registry.Add(&broker, 1, 2);
  broker.queue.BeginCall();
  std::vector<uint16_t> answers;
  OnOtherThread([&] {
    for (uint16_t i = 0; i < 3; ++i) {
      char name[34];
      std::snprintf(name, sizeof name, "queued %u", i);
      tw::TW_IDENTITY origin = Source(name);
      answers.push_back(DispatchTwainCallback(registry, &origin, nullptr, 1, 0, uint16_t(0x7000 + i), refCon));
      std::memset(&origin, 0x5A, sizeof origin);  // gone once the callback has returned
    }
  });
  EXPECT_EQ(answers, (std::vector<uint16_t>{0, 0, 0}));
  EXPECT_TRUE(broker.seen.empty());
  EndTwainCall(registry, broker.queue);
  ASSERT_EQ(broker.seen.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(broker.seen[i].msg, 0x7000 + i);
    EXPECT_EQ(broker.seen[i].originName, "queued " + std::to_string(i));
  }
}

// From the moment a callback is not queued until it has returned, its broker counts it as under
// way (its manager is on that thread's stack); a queued callback returns at once and is not.
TEST_F(Trampoline, ACallbackIsCountedUnderWayUntilItReturns) {
  const uint32_t refCon = registry.Add(&broker, 1, 2);
  std::vector<uint32_t> during;
  broker.during = [&] { during.push_back(registry.DeliveriesOf(&broker)); };
  OnOtherThread([&] {
    tw::TW_IDENTITY origin = Source("x");
    DispatchTwainCallback(registry, &origin, nullptr, 1, 0, 0x101, refCon);
  });
  EXPECT_EQ(during, std::vector<uint32_t>{1});
  EXPECT_EQ(registry.DeliveriesOf(&broker), 0u);

  broker.queue.BeginCall();
  OnOtherThread([&] {
    tw::TW_IDENTITY origin = Source("queued");
    DispatchTwainCallback(registry, &origin, nullptr, 1, 0, 0x102, refCon);
  });
  EXPECT_EQ(registry.DeliveriesOf(&broker), 0u) << "a queued callback has returned to the manager";
  EndTwainCall(registry, broker.queue);
  EXPECT_EQ(during, (std::vector<uint32_t>{1, 1})) << "delivered from the queue, counted while it was";
  EXPECT_EQ(registry.DeliveriesOf(&broker), 0u);
}

TEST_F(Trampoline, TheRegistryIsNotLockedWhileTheBrokerIsCalled) {
  const uint32_t refCon = registry.Add(&broker, 1, 2);
  bool registeredMeanwhile = false;
  broker.during = [&] {
    // The main thread adding a registration during a delivery must not wait for it to end.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread adder([&] {
      registry.Add(&broker, 3, 4);
      SetEvent(done);
    });
    registeredMeanwhile = WaitForSingleObject(done, 2000) == WAIT_OBJECT_0;
    adder.join();  // completes in any case once the callback returns
    CloseHandle(done);
  };
  OnOtherThread([&] {
    tw::TW_IDENTITY origin = Source("x");
    DispatchTwainCallback(registry, &origin, nullptr, 1, 0, 0x101, refCon);
  });
  EXPECT_TRUE(registeredMeanwhile);
}

// A broker of the main apartment whose events interface callback threads take from the Global
// Interface Table, as the real broker's do.
class TableBroker final : public ITWAIN_BrokerObjectEvents, public TwainCallbackTarget {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_ITWAIN_BrokerObjectEvents) return E_NOINTERFACE;
    *object = static_cast<ITWAIN_BrokerObjectEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity*, TwIdentity*, LONG, unsigned short, short msg, hyper, hyper,
                                          short* rc) override {
    InterlockedExchange(&delivered, msg);
    *rc = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG*) override { return E_NOTIMPL; }
  TwainCallbackQueue& CallbackQueue() override { return queue; }
  TwainEventsSource EventsSource() override {
    if (beforeTable) SetEvent(beforeTable);
    Sleep(300);  // the main thread meanwhile waits for the registry lock, without pumping messages
    return {KMComRef<IGlobalInterfaceTable>::Share(table.Get()), cookie};
  }

  LONG refs = 0;
  LONG delivered = 0;
  TwainCallbackQueue queue;
  KMComRef<IGlobalInterfaceTable> table;
  DWORD cookie = 0;
  HANDLE beforeTable = nullptr;
};

DWORD WINAPI DispatchOneCallback(void* registry) {
  tw::TW_IDENTITY origin = Source("scanner");
  return DispatchTwainCallback(*static_cast<TwainCallbackRegistry*>(registry), &origin, nullptr, 1, 0, 0x101, 0);
}

constexpr wchar_t kTableChildSwitch[] = L"ORVN_TRAMPOLINE_TABLE_CHILD";

// A scanner thread takes the events interface from the table while the main thread registers a
// callback: the main apartment must neither wait for the lock while the table needs it nor the
// other way round. Run in a child process, so that a deadlock ends in a failure, not a hang.
TEST(TrampolineAndTable, ACallbackWhileTheMainThreadRegistersIsDelivered) {
  if (GetEnvironmentVariableW(kTableChildSwitch, nullptr, 0) == 0) {
    const orvn::test::ChildResult child =
        orvn::test::RunChild(orvn::test::ExecutablePath(), L"--gtest_filter=TrampolineAndTable.*", 15000,
                             {{{kTableChildSwitch, L"1"}}, L"", false, true});
    ASSERT_TRUE(child.finished) << "the callback thread and the main thread wait for each other\n" << child.output;
    EXPECT_EQ(child.exitCode, 0u);
    return;
  }
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    ASSERT_EQ(RegisterProxyStubs(), S_OK);
    TableBroker broker;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, broker.table.ReceiveVoid()),
              S_OK);
    ASSERT_EQ(broker.table->RegisterInterfaceInGlobal(&broker, IID_ITWAIN_BrokerObjectEvents, &broker.cookie), S_OK);
    TwainCallbackRegistry registry;
    ASSERT_EQ(registry.Add(&broker, 1, 2), 0u);
    KMUniqueHandle beforeTable(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    broker.beforeTable = beforeTable.Get();
    KMUniqueHandle thread(CreateThread(nullptr, 0, DispatchOneCallback, &registry, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(beforeTable.Get(), 5000), WAIT_OBJECT_0);
    registry.Add(&broker, 3, 4);  // waits for the callback thread's hold of the lock
    DWORD index = 0;
    HANDLE handles[] = {thread.Get()};
    EXPECT_EQ(CoWaitForMultipleHandles(0, 10000, 1, handles, &index), S_OK);
    DWORD rc = 0xFFFF;
    GetExitCodeThread(thread.Get(), &rc);
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(broker.delivered, 0x101);
    broker.table->RevokeInterfaceFromGlobal(broker.cookie);
    registry.Remove(&broker);
  }
  CoUninitialize();
  // The verdict is in: end here. Under load the process's normal end (the library detach after
  // cross-apartment calls) has been seen to stall now and then, which is not what this checks.
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace
