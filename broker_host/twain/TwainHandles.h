#pragma once
// Owners of the kernel handles and mapped views that the scanner broker uses.
#include <windows.h>

// A kernel handle closed with CloseHandle (null or INVALID_HANDLE_VALUE: none).
class TwainOwnedHandle {
 public:
  TwainOwnedHandle() = default;
  explicit TwainOwnedHandle(HANDLE handle) : handle_(handle) {}
  ~TwainOwnedHandle() { Reset(); }
  TwainOwnedHandle(const TwainOwnedHandle&) = delete;
  TwainOwnedHandle& operator=(const TwainOwnedHandle&) = delete;

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
  // Gives the handle up without closing it.
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void Reset(HANDLE handle = nullptr) {
    if (*this) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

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
