#pragma once
// Owners of the COM references and BSTRs that the launcher receives: each is released once,
// when its owner goes.
#include <windows.h>
#include <oleauto.h>

#include <utility>

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { Reset(); }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // The address to fill; must be empty.
  T** Out() { return &object_; }
  void** OutVoid() { return reinterpret_cast<void**>(&object_); }
  void Reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }

 private:
  T* object_ = nullptr;
};

class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(BSTR text) : text_(text) {}
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ~ScopedBstr() { Reset(); }

  BSTR Get() const { return text_; }
  BSTR* Out() { return &text_; }
  bool IsEmpty() const { return !text_ || !*text_; }
  void Reset() {
    if (text_) SysFreeString(std::exchange(text_, nullptr));
  }

 private:
  BSTR text_ = nullptr;
};
