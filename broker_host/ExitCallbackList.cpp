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
  if (state_ != kActive) return false;  // the lock is gone once the list has finished
  KMCriticalSectionLock hold(lock_);
  if (state_ != kActive) return false;
  callbacks_.push_back(std::move(callback));
  return true;
}

void ExitCallbackList::RunAtExit() {
  if (state_ != kActive) return;
  {
    KMCriticalSectionLock hold(lock_);
    if (state_ != kActive) return;
    if (!programIsLibrary_) {
      while (!callbacks_.empty()) {
        std::vector<Callback> pass;
        pass.swap(callbacks_);
        for (auto it = pass.rbegin(); it != pass.rend(); ++it) (*it)();
      }
    }
    state_ = kFinished;
    callbacks_.clear();
    callbacks_.shrink_to_fit();
  }
  lock_.Delete();
}
