#include "broker_host/twain/TwainCallbackTrampoline.h"

#include "broker_host/ProxyStubs.h"
#include "broker_host/twain/TwainCallbackTarget.h"
#include "broker_host/twain/TwainRecords.h"
#include "kmrt/KMUnique.h"

namespace {

// The calling thread's membership in a single-threaded apartment for one callback: every
// successful CoInitialize, S_FALSE included, is balanced.
class CallbackApartment {
 public:
  CallbackApartment() = default;
  ~CallbackApartment() {
    if (entered_) CoUninitialize();
  }
  CallbackApartment(const CallbackApartment&) = delete;
  CallbackApartment& operator=(const CallbackApartment&) = delete;
  bool Enter() {
    entered_ = SUCCEEDED(CoInitialize(nullptr));
    return entered_;
  }

 private:
  bool entered_ = false;
};

// A callback under way to its broker, counted on its registration from the moment it is not
// queued until it returns to the manager: the broker does not replace the manager meanwhile.
class DeliveryMark {
 public:
  DeliveryMark() = default;
  ~DeliveryMark() {
    if (registry_) registry_->EndDelivery(refCon_);
  }
  DeliveryMark(const DeliveryMark&) = delete;
  DeliveryMark& operator=(const DeliveryMark&) = delete;
  // Under the registry's shared lock, with the record found.
  void Begin(TwainCallbackRegistry& registry, uint32_t refCon) {
    registry.BeginDelivery(refCon);
    registry_ = &registry;
    refCon_ = refCon;
  }

 private:
  TwainCallbackRegistry* registry_ = nullptr;
  uint32_t refCon_ = 0;
};

}  // namespace

namespace broker_host {

uint16_t DispatchTwainCallback(TwainCallbackRegistry& registry, const tw::TW_IDENTITY* origin,
                               const tw::TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg, uint64_t refCon) {
  DeliveryMark delivery;        // ended last, after the apartment has been left
  CallbackApartment apartment;  // left after the interface below has been released
  KMComRef<ITWAIN_BrokerObjectEvents> events;
  TwainEventsSource source;
  uint64_t clientData1 = 0, clientData2 = 0;
  {
    TwainSharedHold hold(registry.Lock());
    const TwainCallbackRecord* record = registry.Find(static_cast<uint32_t>(refCon));
    if (!record) return tw::TWRC_FAILURE;
    TwainCallbackTarget* target = record->target;
    switch (target->CallbackQueue().OfferFromCallbackThread(
        TwainQueuedCallback::From(origin, dest, dg, dat, msg, refCon))) {
      case TwainCallbackQueue::Offer::Queued:
        return tw::TWRC_SUCCESS;
      case TwainCallbackQueue::Offer::Failed:
        return tw::TWRC_FAILURE;
      case TwainCallbackQueue::Offer::NotQueued:
        break;
    }
    delivery.Begin(registry, static_cast<uint32_t>(refCon));
    source = target->EventsSource();
    clientData1 = record->clientData1;
    clientData2 = record->clientData2;
  }
  // The registry lock is released before the table is queried and before the call: both may
  // wait for the main thread, which may itself wait for the lock to add a registration.
  if (!apartment.Enter()) return tw::TWRC_FAILURE;  // the callback could not be delivered
  RegisterProxyStubs();
  if (FAILED(source.Get(events.Receive())) || !events) return tw::TWRC_FAILURE;
  TwIdentity originMirror{}, destMirror{};
  if (origin) broker_host::ToMirror(*origin, originMirror);
  if (dest) broker_host::ToMirror(*dest, destMirror);
  short rc = static_cast<short>(tw::TWRC_FAILURE);
  events->OnDsmCallback(&originMirror, dest ? &destMirror : nullptr, static_cast<LONG>(dg), dat,
                        static_cast<short>(msg), static_cast<hyper>(clientData2), static_cast<hyper>(clientData1), &rc);
  return static_cast<uint16_t>(rc);
}

uint16_t WINAPI TwainCallbackTrampoline(tw::TW_IDENTITY* origin, tw::TW_IDENTITY* dest, uint32_t dg, uint16_t dat,
                                        uint16_t msg, void* refCon) {
  return DispatchTwainCallback(TwainCallbackRegistry::Process(), origin, dest, dg, dat, msg,
                               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(refCon)));
}

void EndTwainCall(TwainCallbackRegistry& registry, TwainCallbackQueue& queue) {
  TwainQueuedCallback c;
  while (queue.EndCallOrTakeNext(c)) {
    DispatchTwainCallback(registry, c.OriginOrNull(), c.DestOrNull(), c.dg, c.dat, c.msg, c.refCon);
  }
}

}  // namespace broker_host
