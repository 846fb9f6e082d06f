#include "tests/launcher/MessageBoxWatcher.h"

namespace orvn::test {

MessageBoxWatcher::MessageBoxWatcher(std::wstring caption)
    : caption_(std::move(caption)), thread_([this] { Watch(); }) {}

MessageBoxWatcher::~MessageBoxWatcher() {
  stop_ = true;
  thread_.join();
}

std::vector<std::wstring> MessageBoxWatcher::Texts() const {
  std::lock_guard<std::mutex> guard(lock_);
  return texts_;
}

void MessageBoxWatcher::Watch() {
  std::vector<HWND> closed;
  while (!stop_) {
    HWND box = FindWindowW(L"#32770", caption_.c_str());
    if (box && IsWindow(box)) {
      wchar_t text[4096] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 4096);
      bool seen = false;
      for (HWND done : closed) seen = seen || done == box;
      if (!seen) {
        closed.push_back(box);
        std::lock_guard<std::mutex> guard(lock_);
        texts_.push_back(text);
      }
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    Sleep(20);
  }
}

}  // namespace orvn::test
