#pragma once
// Work that must run once when the program ends: callbacks added from any thread, run from the
// newest to the oldest when the list's static ends (after the entry point has returned). In a
// library the callbacks are not run, only destroyed.
#include <atomic>
#include <functional>
#include <vector>

#include "kmrt/KMSrwLock.h"

class ExitCallbackList {
 public:
  using Callback = std::function<void()>;

  // The process's list, set up on first use; its destructor runs it at exit.
  static ExitCallbackList& Instance();
  // A list of its own (tests); the program uses Instance().
  ExitCallbackList();

  // Appends a callback; false once the list has finished (the callback is then dropped).
  bool Add(Callback callback);

  // Runs the callbacks (newest first; callbacks that add callbacks cause another pass) unless
  // the program is a library, then destroys what is left. Runs once; the destructor calls it.
  void RunAtExit();

  ~ExitCallbackList();
  ExitCallbackList(const ExitCallbackList&) = delete;
  ExitCallbackList& operator=(const ExitCallbackList&) = delete;

 private:
  enum State : int { kNotSetUp = 0, kActive = 1, kFinished = 2 };

  // A lock that needs no deletion: an Add racing with the end of the list still finds it whole.
  KMSrwLock lock_;
  std::vector<Callback> callbacks_;
  std::atomic<int> state_{kNotSetUp};
  bool programIsLibrary_ = false;
};
