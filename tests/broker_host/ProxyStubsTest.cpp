#include "broker_host/ProxyStubs.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <string>

#include "broker_host/ApartmentSpy.h"
#include "broker_host/BrokerInterfaces.h"
#include "kmrt/KMUnique.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs `body` on a fresh thread (an apartment state of its own) and waits for it.
void OnNewThread(const std::function<void()>& body, DWORD timeoutMs = 10000) {
  struct Call {
    static DWORD WINAPI Run(void* argument) {
      (*static_cast<const std::function<void()>*>(argument))();
      return 0;
    }
  };
  KMUniqueHandle thread(CreateThread(nullptr, 0, &Call::Run, const_cast<std::function<void()>*>(&body), 0, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(WaitForSingleObject(thread.Get(), timeoutMs), WAIT_OBJECT_0);
}

bool InterfacesMapTo(const CLSID& classId) {
  const IID* ids[] = {&IID_IBrokerHost, &IID_IBrokerHostEvents, &IID_IMAPI_BrokerObject, &IID_ITWAIN_BrokerObject,
                      &IID_ITWAIN_BrokerObjectEvents};
  for (const IID* iid : ids) {
    CLSID mapped = GUID_NULL;
    if (FAILED(CoGetPSClsid(*iid, &mapped)) || !IsEqualCLSID(mapped, classId)) return false;
  }
  return true;
}

TEST(RegisterProxyStubs, FailsWithoutCom) {
  OnNewThread([] { EXPECT_EQ(RegisterProxyStubs(), CO_E_NOTINITIALIZED); });
}

TEST(RegisterProxyStubs, OncePerApartmentAndAgainAfterItEnded) {
  OnNewThread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(ApartmentSpyCount(), 0u);
    ASSERT_EQ(RegisterProxyStubs(), S_OK);
    EXPECT_NE(ProxyStubClassId(), GUID_NULL);
    EXPECT_TRUE(InterfacesMapTo(ProxyStubClassId()));
    EXPECT_EQ(ApartmentSpyCount(), 1u);
    EXPECT_EQ(RegisterProxyStubs(), S_OK);
    EXPECT_EQ(ApartmentSpyCount(), 1u);  // nothing registered again

    CoUninitialize();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(RegisterProxyStubs(), S_OK);  // the ended apartment cleared its flag
    EXPECT_EQ(ApartmentSpyCount(), 1u);     // and its node, having fired, watches the new one
    EXPECT_TRUE(InterfacesMapTo(ProxyStubClassId()));
    CoUninitialize();
  });
}

// A thread that enters and leaves an apartment again and again (as a scanner's callback thread
// does for every callback) registers anew each time and keeps one node, not one per apartment.
TEST(RegisterProxyStubs, ApartmentsOneAfterAnotherOnAThreadKeepOneNode) {
  OnNewThread([] {
    // Each apartment costs Wine several milliseconds: the cross-process test of the scanner's
    // callbacks runs two thousand; here a thousand show the count.
    constexpr int kApartments = 1000;
    int registered = 0, mapped = 0;
    for (int i = 0; i < kApartments; ++i) {
      if (CoInitialize(nullptr) != S_OK) break;
      registered += RegisterProxyStubs() == S_OK;
      if (i % 100 == 99) mapped += InterfacesMapTo(ProxyStubClassId());
      CoUninitialize();
    }
    EXPECT_EQ(registered, kApartments);
    EXPECT_EQ(mapped, kApartments / 100) << "an apartment without the proxy/stubs";
    EXPECT_EQ(ApartmentSpyCount(), 1u);
  }, 120000);
}

TEST(RegisterProxyStubs, NestedInitialisationKeepsTheApartment) {
  OnNewThread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(RegisterProxyStubs(), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();  // not the apartment's last
    EXPECT_EQ(RegisterProxyStubs(), S_OK);
    EXPECT_EQ(ApartmentSpyCount(), 1u);
    CoUninitialize();
  });
}

TEST(RegisterProxyStubs, MultithreadedApartment) {
  OnNewThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(RegisterProxyStubs(), S_OK);
    EXPECT_TRUE(InterfacesMapTo(ProxyStubClassId()));
    EXPECT_EQ(RegisterProxyStubs(), S_OK);
    CoUninitialize();
  });
}

}  // namespace

namespace {

// Unregistering changes the whole process: it runs in a child process of this test program.
constexpr wchar_t kChildSwitch[] = L"ORVN_PROXY_UNREGISTER_CHILD";

TEST(UnregisterProxyStubs, AfterTheApartmentEndedOnlyTheRevocationFails) {
  if (GetEnvironmentVariableW(kChildSwitch, nullptr, 0) == 0) {
    const orvn::test::ChildResult child = orvn::test::RunChild(
        orvn::test::ExecutablePath(), L"--gtest_filter=UnregisterProxyStubs.*", 30000, {{{kChildSwitch, L"1"}}});
    ASSERT_TRUE(child.finished);
    EXPECT_EQ(child.exitCode, 0u);
    return;
  }
  OnNewThread([] {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(RegisterProxyStubs(), S_OK);
    const CLSID first = ProxyStubClassId();
    CoUninitialize();
    EXPECT_EQ(UnregisterProxyStubs(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(ProxyStubClassId(), GUID_NULL);

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(RegisterProxyStubs(), S_OK);  // a new class id, registered anew
    EXPECT_NE(ProxyStubClassId(), first);
    EXPECT_TRUE(InterfacesMapTo(ProxyStubClassId()));
    CoUninitialize();
  });
}

}  // namespace
