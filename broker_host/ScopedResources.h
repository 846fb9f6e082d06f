#pragma once
// Owners of the kernel handles, registry keys and COM references of the broker host and its
// client: each closes or releases what it holds in its destructor.
#include <windows.h>
#include <unknwn.h>

#include <utility>

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) { Reset(handle); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives up ownership.
  HANDLE Release() { return std::exchange(handle_, nullptr); }
  // Closes the held handle and takes `handle` (INVALID_HANDLE_VALUE counts as none).
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

class UniqueRegKey {
 public:
  UniqueRegKey() = default;
  UniqueRegKey(UniqueRegKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  UniqueRegKey(const UniqueRegKey&) = delete;
  UniqueRegKey& operator=(const UniqueRegKey&) = delete;
  ~UniqueRegKey() { Reset(); }

  HKEY Get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }
  // For the out-parameter of RegOpenKeyExW / RegCreateKeyExW (closes what is held first).
  HKEY* Receive() {
    Reset();
    return &key_;
  }
  void Reset() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

// A COM interface reference, released in the destructor.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller owns.
  static ComRef Adopt(T* object) {
    ComRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static ComRef Share(T* object) {
    if (object != nullptr) object->AddRef();
    return Adopt(object);
  }
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ComRef(const ComRef& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComRef& operator=(const ComRef& other) {
    if (this != &other) *this = Share(other.object_);
    return *this;
  }
  ~ComRef() { Reset(); }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For an [out] T** parameter (releases what is held first).
  T** Receive() {
    Reset();
    return &object_;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(object_, nullptr); }
  void Reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  // QueryInterface into another reference.
  template <class U>
  HRESULT As(REFIID iid, ComRef<U>& out) const {
    if (object_ == nullptr) return E_POINTER;
    return object_->QueryInterface(iid, out.ReceiveVoid());
  }

 private:
  T* object_ = nullptr;
};
