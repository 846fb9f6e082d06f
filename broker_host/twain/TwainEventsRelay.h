#pragma once
// What the Global Interface Table holds for a scanner broker: a relay to the broker's own
// ITWAIN_BrokerObjectEvents that holds no reference on it. Were the broker itself in the table,
// the table's reference would keep it (and through it the host object) alive until the process
// ends, so a client that released everything would leave its host running. The broker detaches
// the relay when it goes; a callback that reaches the relay afterwards is not delivered.
#include <windows.h>

#include "broker_host/BrokerInterfaces.h"
#include "kmrt/KMSimpleComObject.h"

class TwainEventsRelay final
    : public KMSimpleComObject<TwainEventsRelay, ITWAIN_BrokerObjectEvents, IID_ITWAIN_BrokerObjectEvents> {
 public:
  // The count starts at 1 (the creator's reference).
  explicit TwainEventsRelay(ITWAIN_BrokerObjectEvents* target) : KMSimpleComObject(1), target_(target) {}
  // Called by the broker as it goes: later callbacks reach nothing.
  void Detach() { target_ = nullptr; }

  HRESULT STDMETHODCALLTYPE OnDsmCallback(TwIdentity* origin, TwIdentity* dest, LONG DG, unsigned short DAT,
                                          short msg, hyper clientData2, hyper clientData1, short* rc) override;
  HRESULT STDMETHODCALLTYPE OnWindowMessage(MSG* msg) override;

 private:
  friend KMSimpleComObject;
  ~TwainEventsRelay() = default;

  ITWAIN_BrokerObjectEvents* target_;  // the broker's own face; no reference
};
