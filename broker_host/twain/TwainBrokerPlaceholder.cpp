// Stands in until the scanner broker exists: no scanner broker class is available yet.
#include "broker_host/twain/TwainBrokerFactory.h"

HRESULT CreateTwainBrokerObject(IUnknown*, REFIID, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}
