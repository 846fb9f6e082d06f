// The broker's queue of callbacks that arrive on other threads during a data source manager call.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "broker_host/twain/TwainCallbackQueue.h"

namespace {

// The other fields stay zero. The copy has no bound, so the name and its terminator must fit into
// ProductName.
tw::TW_IDENTITY Named(const char* name) {
  tw::TW_IDENTITY id{};
  std::strcpy(id.ProductName, name);
  return id;
}

// Ends the innermost call as the broker does; what the outermost call hands out, in order.
std::vector<TwainQueuedCallback> EndCall(TwainCallbackQueue& queue) {
  std::vector<TwainQueuedCallback> taken;
  // Each true return hands out one callback and leaves the call open; only the false return closes
  // it, so the loop has to run until then.
  TwainQueuedCallback next;
  while (queue.EndCallOrTakeNext(next)) taken.push_back(next);
  return taken;
}

// Joins the thread before returning. Offers made one after another therefore arrive in the order
// of the test's lines, and the captured references outlive the thread.
TwainCallbackQueue::Offer OfferFromOtherThread(TwainCallbackQueue& queue, const TwainQueuedCallback& callback) {
  TwainCallbackQueue::Offer offer{};
  std::thread([&] { offer = queue.OfferFromCallbackThread(callback); }).join();
  return offer;
}

// Two conditions are needed to queue: an open call and a thread other than the one that opened it.
// Each is left out once here.
TEST(TwainCallbackQueue, NothingIsQueuedOutsideACallOrOnTheCallingThread) {
  TwainCallbackQueue queue;
  const auto callback = TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 0x101, 0);
  EXPECT_EQ(OfferFromOtherThread(queue, callback), TwainCallbackQueue::Offer::NotQueued);
  queue.BeginCall();
  // The call is open now, but this is the thread that began it, so the callback is not held back.
  EXPECT_EQ(queue.OfferFromCallbackThread(callback), TwainCallbackQueue::Offer::NotQueued);
  EXPECT_TRUE(EndCall(queue).empty());
}

TEST(TwainCallbackQueue, CallbacksOfOtherThreadsDuringACallComeOutInArrivalOrderWithTheirOwnIdentities) {
  TwainCallbackQueue queue;
  queue.BeginCall();
  for (uint16_t i = 0; i < 5; ++i) {
    tw::TW_IDENTITY origin = Named("source");
    origin.Id = i;
    tw::TW_IDENTITY dest = Named("app");
    // Odd entries carry a destination and even ones a null pointer: 1 and 3 have one, while 0, 2
    // and 4 do not. DestOrNull must keep that difference.
    const auto callback = TwainQueuedCallback::From(&origin, i % 2 ? &dest : nullptr, 1, 0, uint16_t(0x7000 + i), i);
    EXPECT_EQ(OfferFromOtherThread(queue, callback), TwainCallbackQueue::Offer::Queued);
    std::memset(&origin, 0x5A, sizeof origin);  // the manager's record changes after the callback
  }
  // The records passed in are overwritten or gone by now, so the values checked below can only
  // come from copies made by From.
  auto taken = EndCall(queue);
  ASSERT_EQ(taken.size(), 5u);
  for (uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(taken[i].msg, 0x7000 + i);
    EXPECT_EQ(taken[i].refCon, i);
    ASSERT_NE(taken[i].OriginOrNull(), nullptr);
    EXPECT_EQ(taken[i].origin.Id, i);
    EXPECT_STREQ(taken[i].origin.ProductName, "source");
    EXPECT_EQ(taken[i].DestOrNull() != nullptr, i % 2 == 1);
  }
  // No call is open any more; ending again must give nothing and not bring back what was already
  // handed out.
  EXPECT_TRUE(EndCall(queue).empty());
  EXPECT_EQ(OfferFromOtherThread(queue, taken[0]), TwainCallbackQueue::Offer::NotQueued) << "call ended";
}

TEST(TwainCallbackQueue, ANestedCallsEndKeepsQueuingUntilTheOutermostCallEnds) {
  TwainCallbackQueue queue;
  queue.BeginCall();
  queue.BeginCall();  // a sink calls the manager from inside a callback
  EXPECT_EQ(queue.CallDepth(), 2u);
  EXPECT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 0x7001, 0)),
            TwainCallbackQueue::Offer::Queued);
  // This end only lowers the depth from 2 to 1. It returns false at once although 0x7001 is
  // waiting.
  EXPECT_TRUE(EndCall(queue).empty()) << "the outer call still holds the main thread";
  EXPECT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 0x7002, 0)),
            TwainCallbackQueue::Offer::Queued);
  // The outermost end hands out what arrived at depth 2 and at depth 1 together, in order of
  // arrival.
  const auto taken = EndCall(queue);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].msg, 0x7001);
  EXPECT_EQ(taken[1].msg, 0x7002);
  EXPECT_EQ(queue.CallDepth(), 0u);
  EXPECT_TRUE(EndCall(queue).empty()) << "an end without a call changes nothing";
}

// A sink may answer a delivered callback with a nested call: callbacks that arrive during that
// call queue behind those that arrived before it, and the outermost call hands all out in order.
TEST(TwainCallbackQueue, ACallNestedInADeliveryQueuesBehindWhatWaits) {
  TwainCallbackQueue queue;
  queue.BeginCall();
  for (uint16_t msg : {0x7000, 0x7001, 0x7002}) {
    ASSERT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, msg, 0)),
              TwainCallbackQueue::Offer::Queued);
  }
  TwainQueuedCallback next;
  // Takes one callback only, as the broker does before it delivers; 0x7001 and 0x7002 stay queued.
  ASSERT_TRUE(queue.EndCallOrTakeNext(next));
  EXPECT_EQ(next.msg, 0x7000);
  EXPECT_EQ(queue.CallDepth(), 1u) << "the call stays open while its queue is delivered";
  queue.BeginCall();  // the sink's nested call
  EXPECT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 0x7003, 0)),
            TwainCallbackQueue::Offer::Queued);
  // Brings the depth from 2 back to 1, with three callbacks still waiting.
  EXPECT_FALSE(queue.EndCallOrTakeNext(next)) << "a nested call's end hands nothing out";
  // Draining goes on in the outer call: 0x7003 arrived in the nested call and comes out last, and
  // the final false return closes the call.
  std::vector<uint16_t> rest;
  while (queue.EndCallOrTakeNext(next)) rest.push_back(next.msg);
  EXPECT_EQ(rest, (std::vector<uint16_t>{0x7001, 0x7002, 0x7003}));
  EXPECT_EQ(queue.CallDepth(), 0u);
  EXPECT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 0x7004, 0)),
            TwainCallbackQueue::Offer::NotQueued);
}

TEST(TwainCallbackQueue, DiscardForgetsQueuedCallbacks) {
  TwainCallbackQueue queue;
  queue.BeginCall();
  EXPECT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 1, 0)),
            TwainCallbackQueue::Offer::Queued);
  // Discard empties the queue while the call is still open; the end that follows finds nothing to
  // hand out.
  queue.Discard();
  EXPECT_TRUE(EndCall(queue).empty());
}

}  // namespace
