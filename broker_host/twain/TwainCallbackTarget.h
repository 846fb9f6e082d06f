#pragma once
// What a callback registration points to: the scanner broker as its callbacks see it.
#include <windows.h>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/twain/TwainCallbackQueue.h"

class TwainCallbackTarget {
 public:
  // The queue for callbacks that arrive while the broker is inside a data source manager call.
  virtual TwainCallbackQueue& CallbackQueue() = 0;
  // The broker's own events interface for the calling apartment, with a reference (from the
  // Global Interface Table: a proxy on a callback thread, the object itself on the main thread).
  virtual HRESULT EventsForThisApartment(ITWAIN_BrokerObjectEvents** events) = 0;

 protected:
  ~TwainCallbackTarget() = default;
};
