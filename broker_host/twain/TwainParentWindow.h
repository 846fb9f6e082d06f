#pragma once
// The hidden popup window that the data source manager's dialogs get as their parent: one per
// scanner broker, owned by the client's window, with the broker in GWLP_USERDATA.
#include <windows.h>

namespace broker_host {

// Receives the window's messages; true when they were handled.
class TwainParentWindowClient {
 public:
  virtual bool OnParentWindowMessage(MSG* msg) = 0;

 protected:
  ~TwainParentWindowClient() = default;
};

constexpr const wchar_t* kTwainParentWindowName = L"TWAIN_BO_PWP";

// Creates the window (registering its class on first use) owned by `owner`; null with the
// system error set when it cannot be made.
HWND CreateTwainParentWindow(HWND owner, TwainParentWindowClient* client);

}  // namespace broker_host
