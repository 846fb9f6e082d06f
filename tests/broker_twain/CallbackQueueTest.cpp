// The broker's queue of callbacks that arrive on other threads during a data source manager call.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "broker_host/twain/TwainCallbackQueue.h"

namespace {

tw::TW_IDENTITY Named(const char* name) {
  tw::TW_IDENTITY id{};
  std::strcpy(id.ProductName, name);
  return id;
}

TwainCallbackQueue::Offer OfferFromOtherThread(TwainCallbackQueue& queue, const TwainQueuedCallback& callback) {
  TwainCallbackQueue::Offer offer{};
  std::thread([&] { offer = queue.OfferFromCallbackThread(callback); }).join();
  return offer;
}

TEST(TwainCallbackQueue, NothingIsQueuedOutsideACallOrOnTheCallingThread) {
  TwainCallbackQueue queue;
  const auto callback = TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 0x101, 0);
  EXPECT_EQ(OfferFromOtherThread(queue, callback), TwainCallbackQueue::Offer::NotQueued);
  queue.BeginCall();
  EXPECT_EQ(queue.OfferFromCallbackThread(callback), TwainCallbackQueue::Offer::NotQueued);
  EXPECT_TRUE(queue.EndCall().empty());
}

TEST(TwainCallbackQueue, CallbacksOfOtherThreadsDuringACallComeOutInArrivalOrderWithTheirOwnIdentities) {
  TwainCallbackQueue queue;
  queue.BeginCall();
  for (uint16_t i = 0; i < 5; ++i) {
    tw::TW_IDENTITY origin = Named("source");
    origin.Id = i;
    tw::TW_IDENTITY dest = Named("app");
    const auto callback = TwainQueuedCallback::From(&origin, i % 2 ? &dest : nullptr, 1, 0, uint16_t(0x7000 + i), i);
    EXPECT_EQ(OfferFromOtherThread(queue, callback), TwainCallbackQueue::Offer::Queued);
    std::memset(&origin, 0x5A, sizeof origin);  // the manager's record changes after the callback
  }
  auto taken = queue.EndCall();
  ASSERT_EQ(taken.size(), 5u);
  for (uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(taken[i].msg, 0x7000 + i);
    EXPECT_EQ(taken[i].refCon, i);
    ASSERT_NE(taken[i].OriginOrNull(), nullptr);
    EXPECT_EQ(taken[i].origin.Id, i);
    EXPECT_STREQ(taken[i].origin.ProductName, "source");
    EXPECT_EQ(taken[i].DestOrNull() != nullptr, i % 2 == 1);
  }
  EXPECT_TRUE(queue.EndCall().empty());
  EXPECT_EQ(OfferFromOtherThread(queue, taken[0]), TwainCallbackQueue::Offer::NotQueued) << "call ended";
}

TEST(TwainCallbackQueue, ANestedCallsEndKeepsQueuingUntilTheOutermostCallEnds) {
  TwainCallbackQueue queue;
  queue.BeginCall();
  queue.BeginCall();  // a sink calls the manager from inside a callback
  EXPECT_EQ(queue.CallDepth(), 2u);
  EXPECT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 0x7001, 0)),
            TwainCallbackQueue::Offer::Queued);
  EXPECT_TRUE(queue.EndCall().empty()) << "the outer call still holds the main thread";
  EXPECT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 0x7002, 0)),
            TwainCallbackQueue::Offer::Queued);
  const auto taken = queue.EndCall();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].msg, 0x7001);
  EXPECT_EQ(taken[1].msg, 0x7002);
  EXPECT_EQ(queue.CallDepth(), 0u);
  EXPECT_TRUE(queue.EndCall().empty()) << "an end without a call changes nothing";
}

TEST(TwainCallbackQueue, DiscardForgetsQueuedCallbacks) {
  TwainCallbackQueue queue;
  queue.BeginCall();
  EXPECT_EQ(OfferFromOtherThread(queue, TwainQueuedCallback::From(nullptr, nullptr, 1, 0, 1, 0)),
            TwainCallbackQueue::Offer::Queued);
  queue.Discard();
  EXPECT_TRUE(queue.EndCall().empty());
}

}  // namespace
