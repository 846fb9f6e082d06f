// The scanner broker object in this process: what cannot be seen through a proxy (null
// pointers, rc left alone, the exact number of passes over failing sinks).
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/ProxyStubs.h"
#include "broker_host/twain/TwainBrokerFactory.h"
#include "broker_host/twain/TwainBrokerObject.h"
#include "broker_host/twain/TwainPacked.h"
#include "tests/broker_twain/StandInBroker.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace broker_host;

// Every callback fails, with its own rc.
class FailingSink final : public orvn::twaintest::TestEventsSink {
 public:
  // Writes its own rc before failing, so a test can tell whether a failed delivery's rc reaches
  // the caller.
  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity*, TwIdentity*, LONG, unsigned short, short, hyper, hyper,
                                          short* rc) override {
    // Counted on entry, so a pause that follows a pass already sees that pass included.
    ++calls;
    *rc = 9;
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG*) override { return E_FAIL; }
  int calls = 0;
};

class BrokerObject : public testing::Test {
 protected:
  // COM comes first because the proxy registration and the broker need it. A failed ASSERT here
  // skips the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(RegisterProxyStubs(), S_OK);
    ASSERT_EQ(CreateTwainBrokerObject(nullptr, IID_ITWAIN_BrokerObject, reinterpret_cast<void**>(&broker)), S_OK);
  }
  void TearDown() override {
    // The broker must go before COM shuts down; the pointer is still null when SetUp stopped
    // early.
    if (broker) broker->Release();
    CoUninitialize();
  }
  ITWAIN_BrokerObject* broker = nullptr;
};

TEST_F(BrokerObject, WithoutAManagerCallsAreUnexpectedAndLeaveRcAlone) {
  TwIdentity origin{};
  short rc = 77;
  // The fixture opens no manager, so the call must be turned away without writing rc; 77 is a
  // marker that would show a write.
  EXPECT_EQ(broker->DSM_Entry(&origin, nullptr, tw::DG_CONTROL, tw::DAT_STATUS, tw::MSG_GET, nullptr, &rc), E_UNEXPECTED);
  EXPECT_EQ(rc, 77);
}

TEST_F(BrokerObject, NullOutPointersAndAMissingOwner) {
  EXPECT_EQ(broker->GetOwner(nullptr), E_POINTER);
  // A non-null marker, never dereferenced, shows that GetOwner stores null for a broker without an
  // owner instead of leaving the variable untouched.
  IUnknown* owner = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(broker->GetOwner(&owner), S_OK);
  EXPECT_EQ(owner, nullptr);
  void* object = nullptr;
  EXPECT_EQ(CreateTwainBrokerObject(nullptr, IID_ITWAIN_BrokerObject, nullptr), E_POINTER);
  EXPECT_EQ(CreateTwainBrokerObject(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

// The pauses a broker took between its passes: their lengths, and the sink's calls before each.
struct Pause {
  DWORD ms;
  int callsBefore;
  // Lets the whole recorded list be compared with the expected one in a single check.
  bool operator==(const Pause&) const = default;
};
std::vector<Pause> g_pauses;
// Must point at a live counter before the first pause, because RecordPause reads through it
// without a check.
const int* g_sinkCalls = nullptr;
// Has the signature of the Windows Sleep function and returns at once, so the test does not wait
// 16 times 100 ms.
void WINAPI RecordPause(DWORD ms) { g_pauses.push_back({ms, *g_sinkCalls}); }

TEST_F(BrokerObject, SinksThatFailAreTriedSixteenTimesWithPausesAndTheirRcStays) {
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(broker->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(IID_ITWAIN_BrokerObjectEvents, &point), S_OK);
  // The sink lives on the stack, so Unadvise at the end has to drop the connection before the test
  // returns.
  FailingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);

  ITWAIN_BrokerObjectEvents* own = nullptr;
  ASSERT_EQ(broker->QueryInterface(IID_ITWAIN_BrokerObjectEvents, reinterpret_cast<void**>(&own)), S_OK);
  // The program's passes and pauses, the pauses recorded instead of taken.
  auto& passes = static_cast<CTWAIN_BrokerObject*>(broker)->callbackPasses;
  EXPECT_EQ(passes.passes, 16);
  EXPECT_EQ(passes.pauseMs, 100u);
  g_pauses.clear();
  g_sinkCalls = &sink.calls;
  // Replaced only on this broker, after its normal settings were checked above.
  passes.pause = RecordPause;
  TwIdentity origin{};
  short rc = tw::TWRC_FAILURE;
  // Failing sinks give S_FALSE, not an error, and the 9 that the sink wrote replaces the
  // TWRC_FAILURE passed in.
  EXPECT_EQ(own->OnDsmCallback(&origin, nullptr, 1, 0, tw::MSG_XFERREADY, 2, 1, &rc), S_FALSE);
  EXPECT_EQ(sink.calls, 16);
  EXPECT_EQ(rc, 9);
  std::vector<Pause> expected;
  // Pass 1 expects {100, 1} and pass 16 expects {100, 16}, so the last pass is followed by a pause
  // too.
  for (int pass = 1; pass <= 16; ++pass) expected.push_back({100, pass});
  EXPECT_EQ(g_pauses, expected) << "a pause of 100 ms after each pass";
  EXPECT_EQ(own->OnWindowMessage(nullptr), E_NOTIMPL);

  own->Release();
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  point->Release();
  container->Release();
}

}  // namespace
