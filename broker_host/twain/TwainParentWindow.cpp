/*
 * Creates a hidden window whose messages go first to a client object stored in the window itself.
 * The window procedure falls back to DefWindowProcW when there is no client or the client
 * declines. The client pointer is not owned, so DetachTwainParentWindow must be called before the
 * client is destroyed.
 */
#include "broker_host/twain/TwainParentWindow.h"

namespace broker_host {

namespace {

LRESULT CALLBACK TwainParentWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* client = reinterpret_cast<TwainParentWindowClient*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (client) {
    // Only the four arguments are known here; time and cursor position are zero.
    MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
    if (client->OnParentWindowMessage(&msg)) return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

ATOM ParentWindowClass() {
  // Registered once per process; the initialisation of a local static is thread-safe.
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TwainParentWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kTwainParentWindowName;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

}  // namespace

KMUniqueWindow CreateTwainParentWindow(HWND owner, TwainParentWindowClient* client) {
  const ATOM atom = ParentWindowClass();
  if (!atom) return {};
  KMUniqueWindow window(CreateWindowExW(0, MAKEINTATOM(atom), kTwainParentWindowName, WS_POPUP, 0, 0, 0, 0, owner,
                                        nullptr, GetModuleHandleW(nullptr), nullptr));
  // Messages sent during creation arrive before this and get default handling.
  if (window) SetWindowLongPtrW(window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(client));
  return window;
}

void DetachTwainParentWindow(HWND window) {
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

}  // namespace broker_host
