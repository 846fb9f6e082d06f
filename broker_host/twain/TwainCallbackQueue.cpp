/*
 * Decides under one exclusive lock whether a callback is delivered at once or kept. BeginCall
 * records the calling thread, OfferFromCallbackThread queues what other threads bring while that
 * record stands, and repeated EndCallOrTakeNext calls drain the queue before the record is
 * cleared.
 */
#include "broker_host/twain/TwainCallbackQueue.h"

#include <new>

class TwainCallbackQueue::Hold {
 public:
  explicit Hold(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
  ~Hold() { ReleaseSRWLockExclusive(&lock_); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  SRWLOCK& lock_;
};

TwainQueuedCallback TwainQueuedCallback::From(const tw::TW_IDENTITY* origin, const tw::TW_IDENTITY* dest,
                                              uint32_t dg, uint16_t dat, uint16_t msg, uint64_t refCon) {
  TwainQueuedCallback c;
  c.refCon = refCon;
  c.msg = msg;
  c.dat = dat;
  c.dg = dg;
  if (origin) {
    c.hasOrigin = true;
    c.origin = *origin;
  }
  if (dest) {
    c.hasDest = true;
    c.dest = *dest;
  }
  return c;
}

void TwainCallbackQueue::BeginCall() {
  Hold hold(mutex_);
  insideCallThread_ = GetCurrentThreadId();
  ++depth_;
}

bool TwainCallbackQueue::EndCallOrTakeNext(TwainQueuedCallback& next) {
  Hold hold(mutex_);
  if (depth_ > 1) {
    --depth_;
    return false;
  }
  // With depth 1 and two callbacks waiting, three calls answer true, true, false. Depth stays 1
  // until then, so callbacks from other threads keep queueing.
  if (depth_ == 1 && !queued_.empty()) {
    next = queued_.front();
    queued_.pop_front();
    return true;
  }
  depth_ = 0;
  insideCallThread_ = 0;
  return false;
}

uint32_t TwainCallbackQueue::CallDepth() const {
  Hold hold(mutex_);
  return depth_;
}

TwainCallbackQueue::Offer TwainCallbackQueue::OfferFromCallbackThread(const TwainQueuedCallback& callback) {
  Hold hold(mutex_);
  if (insideCallThread_ == 0 || insideCallThread_ == GetCurrentThreadId()) return Offer::NotQueued;
  try {
    queued_.push_back(callback);
  } catch (const std::bad_alloc&) {
    return Offer::Failed;
  }
  return Offer::Queued;
}

void TwainCallbackQueue::Discard() {
  // Declared before the hold, so it is destroyed after the unlock and the dropped callbacks are
  // freed outside the lock.
  std::deque<TwainQueuedCallback> dropped;
  Hold hold(mutex_);
  dropped.swap(queued_);
}
