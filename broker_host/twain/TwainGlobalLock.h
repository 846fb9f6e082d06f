#pragma once
// Owner of a locked global memory block (kernel handles and COM references: kmrt/KMUnique.h).
#include <windows.h>

// A locked global memory block, unlocked when the owner goes.
class TwainGlobalLock {
 public:
  explicit TwainGlobalLock(HGLOBAL block) : block_(block), bytes_(block ? GlobalLock(block) : nullptr) {}
  ~TwainGlobalLock() {
    if (bytes_) GlobalUnlock(block_);
  }
  TwainGlobalLock(const TwainGlobalLock&) = delete;
  TwainGlobalLock& operator=(const TwainGlobalLock&) = delete;
  void* Bytes() const { return bytes_; }

 private:
  HGLOBAL block_;
  void* bytes_;
};
