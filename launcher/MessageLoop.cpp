/*
 * Alternates between idle work and messages. Each retrieved message goes to the filters and, only
 * if none takes it, on to translation and dispatch; afterwards IsIdleMessage decides whether idle
 * work is due again. Filters and idle handlers are held as plain pointers, so they must stay alive
 * until removed.
 */
#include "launcher/MessageLoop.h"

namespace orvn::launcher {

namespace {

constexpr UINT kSystemTimer = 0x0118;

template <class T>
bool RemoveItem(KMArray<T*>& items, T* item) {
  for (uint32_t i = 0; i < items.Count(); ++i) {
    if (items[i] == item) {
      items.EraseRange(i, 1);
      return true;
    }
  }
  return false;
}

}  // namespace

bool MessageLoop::RemoveMessageFilter(MessageFilter* filter) { return RemoveItem(filters_, filter); }

bool MessageLoop::RemoveIdleHandler(IdleHandler* handler) { return RemoveItem(idleHandlers_, handler); }

// Paint, mouse-move and kSystemTimer messages do not restart idle work, which would otherwise run
// again after each of them.
bool MessageLoop::IsIdleMessage(const MSG& message) {
  switch (message.message) {
    case WM_PAINT:
    case WM_NCMOUSEMOVE:
    case WM_MOUSEMOVE:
    case kSystemTimer:
      return false;
    default:
      return true;
  }
}

bool MessageLoop::PreTranslateMessage(MSG* message) {
  for (uint32_t i = filters_.Count(); i-- > 0;) {
    if (filters_[i] && filters_[i]->PreTranslateMessage(message)) return true;
  }
  return false;
}

bool MessageLoop::OnIdle() {
  bool more = false;
  // Every handler gets its turn, even after one has asked for more.
  for (uint32_t i = 0; i < idleHandlers_.Count(); ++i) {
    if (idleHandlers_[i] && idleHandlers_[i]->OnIdle()) more = true;
  }
  return more;
}

int MessageLoop::Run() {
  bool idle = true;
  MSG message{};
  for (;;) {
    // PM_NOREMOVE leaves the message for GetMessageW, which blocks once the idle work is finished.
    while (idle && !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle()) idle = false;
    }
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) continue;
    if (!got) break;
    if (!PreTranslateMessage(&message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (IsIdleMessage(message)) idle = true;
  }
  return (int)message.wParam;
}

}  // namespace orvn::launcher
