// Callbacks that a data source manager makes from threads of its own, and client calls that
// re-enter the host from inside a callback, end to end: this test process is the client, the
// stand-in manager runs inside OrvnHost. The manager that a thread still runs in is never freed,
// nested calls do not overtake callbacks that arrived before them, and a long-lived thread's
// callbacks leave nothing behind in the host.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <functional>
#include <set>
#include <vector>

#include "broker_host/twain/TwainPacked.h"
#include "testbeds/broker_client/BrokerClient.h"
#include "testbeds/twain_dsm/TwainClientSession.h"
#include "tests/support/WineDivergence.h"

namespace {

using broker_client::PumpMessagesUntil;
using twain_client::Session;

// OpenDsm's answer while the manager is on a stack that the host can see.
constexpr HRESULT kBusy = HRESULT_FROM_WIN32(ERROR_BUSY);
// Bounds for waits on the other side's signals; a test never passes by waiting them out.
constexpr DWORD kSignalMs = 20000;

// A sink that records each callback's message and may call into the host from inside it.
class ReenteringTwainEvents final
    : public broker_client::EventSink<ITWAIN_BrokerObjectEvents, IID_ITWAIN_BrokerObjectEvents> {
 public:
  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity*, TwIdentity*, LONG, unsigned short, short msg, hyper, hyper,
                                          short* rc) override {
    messages.push_back(static_cast<uint16_t>(msg));
    if (during) during(static_cast<uint16_t>(msg));
    *rc = answer;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG*) override { return S_FALSE; }
  size_t Count(uint16_t msg) const {
    size_t n = 0;
    for (uint16_t m : messages) n += m == msg;
    return n;
  }

  short answer = tw::TWRC_SUCCESS;
  std::function<void(uint16_t msg)> during;
  std::vector<uint16_t> messages;
};

class TwainManagerThreads : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(broker_client::RegisterClientProxyStubs(), S_OK);
    ASSERT_EQ(session.Start(), S_OK);
    ASSERT_EQ(session.Broker()->OpenDsm(0, 0), S_OK);
    ASSERT_EQ(session.Command(standin::kWhoAmI), 1) << "twaindsm.dll answers";
    sink = Advise(connection);
    short rc = -1;
    ASSERT_EQ(session.RegisterCallback(1, 2, &rc), S_OK);
    ASSERT_EQ(rc, tw::TWRC_SUCCESS);
  }
  void TearDown() override {
    connection.Disconnect();
    second.Disconnect();
    for (ReenteringTwainEvents* s : sinks) s->Release();
    session.Stop();
    CoUninitialize();
  }
  ReenteringTwainEvents* Advise(broker_client::EventConnection& to) {
    auto* made = new ReenteringTwainEvents();
    sinks.push_back(made);
    EXPECT_EQ(to.Connect(session.Broker(), IID_ITWAIN_BrokerObjectEvents, made), S_OK);
    return made;
  }

  Session session;
  std::vector<ReenteringTwainEvents*> sinks;
  ReenteringTwainEvents* sink = nullptr;
  broker_client::EventConnection connection, second;
};

TEST_F(TwainManagerThreads, OpenDsmFromInsideACallbackOfAManagerThreadIsRefusedAndTheHostStays) {
  HRESULT during = E_UNEXPECTED;
  sink->answer = 42;
  sink->during = [&](uint16_t msg) {
    if (msg == standin::kIdleMsg) during = session.Broker()->OpenDsm(1, 0);
  };
  ASSERT_NE(session.Command(standin::kFireIdle, 0), LONG_MIN);
  ASSERT_TRUE(PumpMessagesUntil([&] { return sink->Count(standin::kIdleMsg) == 1; }, kSignalMs));
  EXPECT_EQ(during, kBusy) << "the manager's thread is still inside it";
  // The manager's thread gets the sink's answer back (-1 while its callback has not returned).
  LONG result = -1;
  EXPECT_TRUE(PumpMessagesUntil([&] { return (result = session.Command(standin::kIdleResult)) != -1; }, kSignalMs));
  EXPECT_EQ(result, 42);
  EXPECT_EQ(session.Command(standin::kWhoAmI), 1) << "the same manager still answers";
  EXPECT_EQ(session.Host()->Ping(), S_OK);
  EXPECT_EQ(session.Broker()->OpenDsm(1, 0), S_OK) << "with no callback under way the manager may be replaced";
  EXPECT_EQ(session.Command(standin::kWhoAmI), 2);
}

TEST_F(TwainManagerThreads, AManagerReplacedWhileItsThreadWaitsInsideItStaysLoaded) {
  ASSERT_EQ(session.Command(standin::kParkThread), 1);
  ASSERT_TRUE(PumpMessagesUntil([&] { return sink->Count(standin::kParkedMsg) == 1; }, kSignalMs));
  ASSERT_TRUE(PumpMessagesUntil([&] { return session.Command(standin::kParked) == 1; }, kSignalMs))
      << "the thread is not back inside the manager";
  EXPECT_EQ(session.Broker()->OpenDsm(1, 0), S_OK) << "no callback is under way";
  EXPECT_EQ(session.Command(standin::kWhoAmI), 2) << "TWAIN_32.DLL answers now";
  // The new manager (another copy of the stand-in) wakes the old one's thread, which calls back.
  EXPECT_EQ(session.Command(standin::kResumeParked), 1);
  EXPECT_TRUE(PumpMessagesUntil([&] { return sink->Count(standin::kParkedMsg + 1) == 1; }, kSignalMs))
      << "the old manager's thread did not come back";
  EXPECT_EQ(session.Host()->Ping(), S_OK);
}

// Callbacks queued during a call come out in the order they arrived, also when the sink answers
// some of them with a nested call whose own queued callbacks arrive later.
struct NestingCase {
  const char* name;
  std::set<unsigned> nestOn;  // the callbacks (by arrival index) that the sink answers with a nested call
};

class TwainNestedDelivery : public TwainManagerThreads, public testing::WithParamInterface<NestingCase> {};

TEST_P(TwainNestedDelivery, KeepsArrivalOrder) {
  constexpr unsigned kOuter = 3, kPerNested = 2;
  unsigned nextFirst = kOuter;  // arrival indexes of the nested calls' callbacks follow the outer ones
  std::vector<LONG> nestedAnswers;
  sink->during = [&](uint16_t msg) {
    const unsigned index = msg - standin::kQueuedMsgBase;
    if (!GetParam().nestOn.count(index)) return;
    const unsigned first = nextFirst;
    nextFirst += kPerNested;
    nestedAnswers.push_back(session.Command(standin::kFireDuringCall, LONG(kPerNested | first << 16)));
  };
  EXPECT_EQ(session.Command(standin::kFireDuringCall, kOuter), LONG(kOuter)) << "each answered at once";
  const unsigned total = kOuter + kPerNested * unsigned(GetParam().nestOn.size());
  std::vector<uint16_t> arrival;
  for (unsigned i = 0; i < total; ++i) arrival.push_back(uint16_t(standin::kQueuedMsgBase + i));
  EXPECT_EQ(sink->messages, arrival) << "delivered in another order than they arrived";
  EXPECT_EQ(nestedAnswers, std::vector<LONG>(GetParam().nestOn.size(), LONG(kPerNested)));
  EXPECT_EQ(session.Host()->Ping(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, TwainNestedDelivery,
                         testing::Values(NestingCase{"OnTheFirst", {0}}, NestingCase{"OnTheSecond", {1}},
                                         NestingCase{"OnTheFirstTwo", {0, 1}},
                                         NestingCase{"OnTheFirstAndOnANestedOne", {0, 3}}),
                         [](const testing::TestParamInfo<NestingCase>& info) { return info.param.name; });

// The host's heap after a long-lived manager thread's callbacks: what it keeps per callback
// grows the busy blocks that the stand-in counts inside the host between the first tenth and the
// end (counted, not timed). No callback reaches a sink after it was unadvised. What a callback
// keeps grows linearly with their number, so 2,000 callbacks show it as 10,000 do (each a
// cross-process call, a suite's time apart): the bound allows 1.1 blocks per measured callback
// under Wine (measured: 1.00), a callback that added an apartment node kept four.
TEST_F(TwainManagerThreads, CallbacksFromOneLongLivedThreadLeaveTheHostsHeapFlat) {
  constexpr LONG kCallbacks = 2000;
  // A tenth of a block per callback: well under the three or more that a callback kept when each
  // added an apartment node (the node, its spy and COM's record of the spy).
  LONG mostGrowth = kCallbacks / 10;
  // Measured with COM alone: a thread that enters an apartment, unmarshals an interface of the
  // main apartment from the Global Interface Table and leaves again keeps nothing, but one that
  // also calls it once leaves one heap block behind in Wine's RPC. The trampoline enters an
  // apartment for each callback, so under Wine one block per callback is Wine's own.
  if (ORVN_WINE_DIVERGES("a cross-apartment call leaves one heap block per calling apartment")) {
    mostGrowth += kCallbacks * 9 / 10;
  }
  ASSERT_EQ(session.Command(standin::kRunThread, kCallbacks), 1);
  EXPECT_TRUE(PumpMessagesUntil([&] { return sink->Count(standin::kThreadMsg) == size_t(kCallbacks); }, 300000))
      << sink->Count(standin::kThreadMsg) << " callbacks arrived";
  LONG answered = -1;
  EXPECT_TRUE(PumpMessagesUntil([&] { return (answered = session.Command(standin::kThreadResult)) != -1; }, kSignalMs));
  EXPECT_EQ(answered, kCallbacks);
  const LONG growth = session.Command(standin::kThreadHeapGrowth);
  EXPECT_LT(growth, mostGrowth) << "busy heap blocks gained over the last " << kCallbacks * 9 / 10 << " callbacks";
  RecordProperty("heap_block_growth", static_cast<int>(growth));
  std::printf("busy heap blocks gained over the last %ld callbacks: %ld\n", long(kCallbacks * 9 / 10), long(growth));

  // A second sink stays; the first goes and sees nothing more.
  ReenteringTwainEvents* staying = Advise(second);
  ASSERT_EQ(connection.Disconnect(), S_OK);
  ASSERT_EQ(session.Command(standin::kRunThread, 20), 1);
  EXPECT_TRUE(PumpMessagesUntil([&] { return staying->Count(standin::kThreadMsg) == 20; }, kSignalMs));
  EXPECT_TRUE(PumpMessagesUntil([&] { return session.Command(standin::kThreadResult) != -1; }, kSignalMs));
  EXPECT_EQ(sink->Count(standin::kThreadMsg), size_t(kCallbacks)) << "a callback after unadvise";
  EXPECT_EQ(session.Host()->Ping(), S_OK);
}

}  // namespace
