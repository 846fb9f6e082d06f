#pragma once
// The owners of the system resources both programs hold: kernel handles, registry keys, loaded
// libraries, mapped views, BSTRs, memory of the system's and the runtime's allocators, windows,
// global-memory locks and COM references. Each owner closes or releases what it holds exactly
// once, in Reset, which its destructor calls.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <unknwn.h>

#include <utility>

#include "kmrt/KMMemory.h"

// An owner of one value of the kind that `Traits` describes: `Type` (pointer-like, null is
// none), `Taken(value)` (the value to hold: other "no value" forms become null) and
// `Close(value)` (frees a value that is not null).
template <class Traits>
class KMUnique {
 public:
  using Type = typename Traits::Type;

  KMUnique() noexcept = default;
  explicit KMUnique(Type value) noexcept : value_(Traits::Taken(value)) {}
  KMUnique(KMUnique&& other) noexcept : value_(other.Release()) {}
  KMUnique& operator=(KMUnique&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  KMUnique(const KMUnique&) = delete;
  KMUnique& operator=(const KMUnique&) = delete;
  ~KMUnique() { Reset(); }

  Type Get() const noexcept { return value_; }
  // For owners of object pointers (streams): the object's members.
  Type operator->() const noexcept { return value_; }
  explicit operator bool() const noexcept { return value_ != nullptr; }
  // Gives the value up without closing it.
  Type Release() noexcept { return std::exchange(value_, nullptr); }
  // Closes the held value and takes `value`.
  void Reset(Type value = nullptr) noexcept {
    const Type old = std::exchange(value_, Traits::Taken(value));
    if (old != nullptr) Traits::Close(old);
  }
  // For an out-parameter that receives a new value (closes what is held first).
  Type* Receive() noexcept {
    Reset();
    return &value_;
  }

 private:
  Type value_ = nullptr;
};

struct KMHandleTraits {
  using Type = HANDLE;
  static Type Taken(Type value) noexcept { return value == INVALID_HANDLE_VALUE ? nullptr : value; }
  static void Close(Type value) noexcept { CloseHandle(value); }
};

// For the kinds whose only "no value" is null.
template <class T>
struct KMNullIsNone {
  using Type = T;
  static Type Taken(Type value) noexcept { return value; }
};

struct KMKeyTraits : KMNullIsNone<HKEY> {
  static void Close(HKEY value) noexcept { RegCloseKey(value); }
};
struct KMModuleTraits : KMNullIsNone<HMODULE> {
  static void Close(HMODULE value) noexcept { FreeLibrary(value); }
};
struct KMViewTraits : KMNullIsNone<void*> {
  static void Close(void* value) noexcept { UnmapViewOfFile(value); }
};
struct KMBstrTraits : KMNullIsNone<BSTR> {
  static void Close(BSTR value) noexcept { SysFreeString(value); }
};
template <class T>
struct KMLocalMemTraits : KMNullIsNone<T*> {
  static void Close(T* value) noexcept { LocalFree(value); }
};
template <class T>
struct KMCoTaskMemTraits : KMNullIsNone<T*> {
  static void Close(T* value) noexcept { CoTaskMemFree(value); }
};
struct KMWindowTraits : KMNullIsNone<HWND> {
  static void Close(HWND value) noexcept { DestroyWindow(value); }
};
template <class T>
struct KMBlockTraits : KMNullIsNone<T*> {
  static void Close(T* value) noexcept { KMFree(value); }
};

// A kernel handle; INVALID_HANDLE_VALUE counts as none.
using KMUniqueHandle = KMUnique<KMHandleTraits>;
// An open registry key.
using KMUniqueKey = KMUnique<KMKeyTraits>;
// A loaded library; Release() leaves it loaded for the life of the process.
using KMUniqueModule = KMUnique<KMModuleTraits>;
// A view from MapViewOfFile.
using KMUniqueView = KMUnique<KMViewTraits>;
// A BSTR from SysAllocString and its kin.
using KMUniqueBstr = KMUnique<KMBstrTraits>;
// Memory the system hands out with LocalAlloc (FormatMessage's allocated texts, CommandLineToArgvW).
template <class T = void>
using KMUniqueLocalMem = KMUnique<KMLocalMemTraits<T>>;
// Memory the system or a COM call hands out with CoTaskMemAlloc (known folders, [out] arrays).
template <class T = void>
using KMUniqueCoTaskMem = KMUnique<KMCoTaskMemTraits<T>>;
// A window of this thread, destroyed when the owner goes.
using KMUniqueWindow = KMUnique<KMWindowTraits>;
// A block from KMAlloc / KMRealloc.
template <class T = void>
using KMUniqueBlock = KMUnique<KMBlockTraits<T>>;

// A GlobalLock on a global memory block, undone (GlobalUnlock) when the hold goes. The block
// itself stays its owner's; a hold whose lock failed holds nothing.
class KMGlobalLockHold {
 public:
  KMGlobalLockHold() noexcept = default;
  explicit KMGlobalLockHold(HGLOBAL block) noexcept : block_(block), bytes_(block ? GlobalLock(block) : nullptr) {
    if (bytes_ == nullptr) block_ = nullptr;
  }
  KMGlobalLockHold(KMGlobalLockHold&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)), bytes_(std::exchange(other.bytes_, nullptr)) {}
  KMGlobalLockHold& operator=(KMGlobalLockHold&& other) noexcept {
    if (this != &other) {
      Unlock();
      block_ = std::exchange(other.block_, nullptr);
      bytes_ = std::exchange(other.bytes_, nullptr);
    }
    return *this;
  }
  KMGlobalLockHold(const KMGlobalLockHold&) = delete;
  KMGlobalLockHold& operator=(const KMGlobalLockHold&) = delete;
  ~KMGlobalLockHold() { Unlock(); }

  // The locked bytes (null when the lock failed or was undone).
  void* Bytes() const noexcept { return bytes_; }
  template <class T>
  T* As() const noexcept {
    return static_cast<T*>(bytes_);
  }
  HGLOBAL Block() const noexcept { return block_; }
  explicit operator bool() const noexcept { return bytes_ != nullptr; }
  // Undoes the lock now (once).
  void Unlock() noexcept {
    if (bytes_ != nullptr) GlobalUnlock(block_);
    block_ = nullptr;
    bytes_ = nullptr;
  }

 private:
  HGLOBAL block_ = nullptr;
  void* bytes_ = nullptr;
};

// A counted COM interface reference: released when it goes; copies add a reference.
template <class T>
class KMComRef {
 public:
  KMComRef() noexcept = default;
  // Takes over a reference the caller owns.
  static KMComRef Adopt(T* object) noexcept {
    KMComRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static KMComRef Share(T* object) noexcept {
    if (object != nullptr) object->AddRef();
    return Adopt(object);
  }
  KMComRef(KMComRef&& other) noexcept : object_(other.Detach()) {}
  KMComRef& operator=(KMComRef&& other) noexcept {
    if (this != &other) Attach(other.Detach());
    return *this;
  }
  KMComRef(const KMComRef& other) noexcept : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  KMComRef& operator=(const KMComRef& other) noexcept {
    if (this != &other) *this = Share(other.object_);
    return *this;
  }
  ~KMComRef() { Reset(); }

  T* Get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Releases what is held and takes over `object`, a reference the caller owns.
  void Attach(T* object) noexcept {
    T* const old = std::exchange(object_, object);
    if (old != nullptr) old->Release();
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(object_, nullptr); }
  void Reset() noexcept { Attach(nullptr); }
  // For an [out] T** parameter (releases what is held first).
  T** Receive() noexcept {
    Reset();
    return &object_;
  }
  void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }
  // QueryInterface into another reference.
  template <class U>
  HRESULT As(REFIID iid, KMComRef<U>& out) const noexcept {
    if (object_ == nullptr) return E_POINTER;
    return object_->QueryInterface(iid, out.ReceiveVoid());
  }

 private:
  T* object_ = nullptr;
};
