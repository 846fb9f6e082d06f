#include "broker_host/ExitCallbackList.h"

#include <utility>

#include "kmrt/KMSystem.h"

ExitCallbackList& ExitCallbackList::Instance() {
  static ExitCallbackList list;
  return list;
}

ExitCallbackList::ExitCallbackList() : state_(kActive), programIsLibrary_(KMIsModuleDll()) {}

ExitCallbackList::~ExitCallbackList() { RunAtExit(); }

bool ExitCallbackList::Add(Callback callback) {
  KMSrwExclusiveGuard hold(lock_);
  if (state_ != kActive) return false;
  callbacks_.push_back(std::move(callback));
  return true;
}

void ExitCallbackList::RunAtExit() {
  // Each pass runs outside the lock, so a callback may add callbacks (they make another pass).
  for (;;) {
    std::vector<Callback> pass;
    bool run = false;
    {
      KMSrwExclusiveGuard hold(lock_);
      if (state_ != kActive) return;
      pass.swap(callbacks_);
      run = !programIsLibrary_ && !pass.empty();
      if (!run) state_ = kFinished;
    }
    if (!run) return;  // what is left (a library's callbacks) is destroyed without being run
    for (auto it = pass.rbegin(); it != pass.rend(); ++it) (*it)();
  }
}
