#include "broker_host/twain/TwainEventsRelay.h"

#include "kmrt/KMUnique.h"

HRESULT STDMETHODCALLTYPE TwainEventsRelay::OnDsmCallback(TwIdentity* origin, TwIdentity* dest, LONG DG,
                                                          unsigned short DAT, short msg, hyper clientData2,
                                                          hyper clientData1, short* rc) {
  // The sinks' calls may let the client release the broker: it lives until this call returns.
  const auto target = KMComRef<ITWAIN_BrokerObjectEvents>::Share(target_);
  if (!target) return E_UNEXPECTED;
  return target->OnDsmCallback(origin, dest, DG, DAT, msg, clientData2, clientData1, rc);
}

HRESULT STDMETHODCALLTYPE TwainEventsRelay::OnWindowMessage(MSG* msg) {
  const auto target = KMComRef<ITWAIN_BrokerObjectEvents>::Share(target_);
  if (!target) return E_UNEXPECTED;
  return target->OnWindowMessage(msg);
}
