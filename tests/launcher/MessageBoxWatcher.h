#pragma once
// Finds the program's message boxes (by caption, in any process of the session), records
// their text and presses OK, so that a process showing one goes on.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvn::test {

class MessageBoxWatcher {
 public:
  explicit MessageBoxWatcher(std::wstring caption = L"Orvanta Editor");
  ~MessageBoxWatcher();
  MessageBoxWatcher(const MessageBoxWatcher&) = delete;
  MessageBoxWatcher& operator=(const MessageBoxWatcher&) = delete;

  // Texts of the boxes closed so far, in order.
  std::vector<std::wstring> Texts() const;

 private:
  void Watch();

  std::wstring caption_;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<std::wstring> texts_;
  std::thread thread_;
};

}  // namespace orvn::test
