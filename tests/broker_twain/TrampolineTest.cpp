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

#include "broker_host/twain/TwainCallbackTarget.h"
#include "broker_host/twain/TwainCallbackTrampoline.h"

namespace {

struct SeenCallback {
  uint16_t msg;
  hyper clientData2;
  hyper clientData1;
  std::string originName;
  bool hadDest;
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
  HRESULT EventsForThisApartment(ITWAIN_BrokerObjectEvents** events) override {
    AddRef();
    *events = this;
    return S_OK;
  }

  LONG refs = 0;
  short answer = 0;
  std::function<void()> during;
  std::vector<SeenCallback> seen;
  TwainCallbackQueue queue;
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
  DeliverQueuedTwainCallbacks(registry, broker.queue.EndCall());
  ASSERT_EQ(broker.seen.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(broker.seen[i].msg, 0x7000 + i);
    EXPECT_EQ(broker.seen[i].originName, "queued " + std::to_string(i));
  }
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

}  // namespace
