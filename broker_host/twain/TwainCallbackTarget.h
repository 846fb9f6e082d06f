#pragma once
// What a callback registration points to: the scanner broker as its callbacks see it.
#include <windows.h>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/twain/TwainCallbackQueue.h"
#include "kmrt/KMUnique.h"

// Where a callback thread finds the broker's own events interface: the Global Interface Table
// and the broker's cookie in it. The trampoline copies it under the registry lock and queries
// the table only after releasing the lock: unmarshalling calls into the main apartment, whose
// thread may be waiting for that lock.
struct TwainEventsSource {
  KMComRef<IGlobalInterfaceTable> table;
  DWORD cookie = 0;

  // The interface for the calling apartment, with a reference (a proxy on a callback thread,
  // the object itself on the main thread); fails once the broker revoked its cookie.
  HRESULT Get(ITWAIN_BrokerObjectEvents** events) const {
    *events = nullptr;
    if (!table) return E_UNEXPECTED;
    return table->GetInterfaceFromGlobal(cookie, IID_ITWAIN_BrokerObjectEvents, reinterpret_cast<void**>(events));
  }
};

class TwainCallbackTarget {
 public:
  // The queue for callbacks that arrive while the broker is inside a data source manager call.
  virtual TwainCallbackQueue& CallbackQueue() = 0;
  // Called under the registry lock: must not call into any apartment.
  virtual TwainEventsSource EventsSource() = 0;

 protected:
  ~TwainCallbackTarget() = default;
};
