#pragma once
// The hidden popup window that the data source manager's dialogs get as their parent: one per
// scanner broker, owned by the client's window, with the broker in GWLP_USERDATA.
#include <windows.h>

#include "kmrt/KMUnique.h"

namespace broker_host {

// Receives the window's messages; true when they were handled.
class TwainParentWindowClient {
 public:
  virtual bool OnParentWindowMessage(MSG* msg) = 0;

 protected:
  ~TwainParentWindowClient() = default;
};

constexpr const wchar_t* kTwainParentWindowName = L"TWAIN_BO_PWP";

// Creates the window (registering its class on first use) owned by `owner`; empty with the
// system error set when it cannot be made.
KMUniqueWindow CreateTwainParentWindow(HWND owner, TwainParentWindowClient* client);
// Its messages reach no client any more (before the client goes; the window's own last messages
// follow when it is destroyed).
void DetachTwainParentWindow(HWND window);

}  // namespace broker_host
