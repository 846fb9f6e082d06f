#pragma once
// Callbacks that arrive on another thread while the broker is inside a data source manager
// call: they cannot cross into the main thread, which is busy in that call, so they are kept
// here and delivered by the main thread once the call has returned, in arrival order. The call
// counts as running until its queue is empty: a sink may answer a delivered callback with a
// nested call, whose own callbacks then queue behind those that arrived before them.
#include <windows.h>

#include <cstdint>
#include <deque>

#include "broker_host/twain/TwainPacked.h"

// One callback as the data source manager made it. The identity records are copies: the
// manager's own records may change or go away once the callback has returned.
struct TwainQueuedCallback {
  uint64_t refCon = 0;
  uint16_t msg = 0;
  uint16_t dat = 0;
  uint32_t dg = 0;
  bool hasDest = false;
  bool hasOrigin = false;
  tw::TW_IDENTITY dest{};
  tw::TW_IDENTITY origin{};

  static TwainQueuedCallback From(const tw::TW_IDENTITY* origin, const tw::TW_IDENTITY* dest, uint32_t dg,
                                  uint16_t dat, uint16_t msg, uint64_t refCon);
  tw::TW_IDENTITY* OriginOrNull() { return hasOrigin ? &origin : nullptr; }
  tw::TW_IDENTITY* DestOrNull() { return hasDest ? &dest : nullptr; }
};

class TwainCallbackQueue {
 public:
  enum class Offer { NotQueued, Queued, Failed };

  TwainCallbackQueue() = default;
  TwainCallbackQueue(const TwainCallbackQueue&) = delete;
  TwainCallbackQueue& operator=(const TwainCallbackQueue&) = delete;

  // Marks the calling thread as inside a data source manager call. Calls nest (a sink may call
  // the manager again from inside a callback): each BeginCall deepens the call.
  void BeginCall();
  // Ends the innermost call, unless it is the outermost and callbacks wait: then the call stays
  // open, the oldest waiting callback is moved to `next` and the answer is true; the caller
  // delivers it and asks again. False once the call has ended; a nested call's end hands out
  // nothing (the outermost call delivers, in arrival order).
  bool EndCallOrTakeNext(TwainQueuedCallback& next);
  // How deep the calling thread is inside manager calls (0 outside).
  uint32_t CallDepth() const;
  // Queues the callback when another thread is inside a call; Failed when it cannot be kept.
  Offer OfferFromCallbackThread(const TwainQueuedCallback& callback);
  // Forgets whatever is queued.
  void Discard();

 private:
  class Hold;
  mutable SRWLOCK mutex_ = SRWLOCK_INIT;  // held only for the checks and queue operations
  uint32_t insideCallThread_ = 0;
  uint32_t depth_ = 0;
  std::deque<TwainQueuedCallback> queued_;
};
