// Stands in until the mail broker exists: no mail broker class is available yet.
#include "broker_host/mail/MapiBrokerFactory.h"

HRESULT CreateMapiBrokerObject(IUnknown*, REFIID, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}
