#pragma once
// The base of the program's automation objects, and the rule for which base a COM object takes.
//
// Which base, and why (one rule for the whole tree):
// - ComObject (this file): every automation object of the libraries and the launcher (the helper
//   objects, the helper root, the host object AppInstance). Its layout below is part of their
//   binary contract with the editor core.
// - AUX::CAB::CabComObject (settings_store/objects/CabComObject.h): the store's template, store and item
//   objects, whose contract puts a critical section where ComObject has its class operations.
//   It takes IDispatch (DualDispatch) and own-object recognition (OwnObject) from here.
// - KMSimpleComObject (kmrt/KMSimpleComObject.h): plain COM objects with no fixed layout and no
//   dispatch face: OrvnHost's objects, the launcher's activation filter and initialisation spy,
//   test sinks. It lives in the runtime, so that code below this framework can use it.
// - Written by hand, only where a contract fixes a layout no base gives: the runtime's IStream
//   adapters (IStream's slots, then a deleting operation; kmrt/KMStreamAdapters.h) and the
//   dispatch tear-off (an inner IUnknown of its own beside a face that forwards to its owner;
//   DispatchTearOff.h).
//
// An object is {vtable, 32-bit reference count, class fields}; its memory comes from KMAlloc.
// The vtable holds the interface's methods (IUnknown's, IDispatch's for a dual interface, then
// the interface's own) followed by three class operations in this order: DeleteThis (the
// deleting destructor), GetInterfaceMap and SetRefCount. Classes may add further class
// operations after these (declare them in the class, or in a Slots base derived from
// ComObjectSlots<Interface>). There is no C++ virtual destructor in these vtables.
//
// A class is written as
//
//   class LogHub : public ComObject<LogHub, ILogHub> {
//    public:
//     static TypeInfoHolder& TypeInfo();             // the holder of ILogHub
//     ... the interface's methods ...
//   };
//
// and made with ComObject<...>::New (count 0; the creator adds the caller's reference) or
// CreateInstance. Interface table: by default {Interface at 0} and, for a dual interface,
// {IDispatch at 0}; a class with more faces names their interfaces after Slots (each becomes a
// further vtable after the first, whose IUnknown is the object's) and defines `static const
// InterfaceMapEntry* InterfaceMap()` itself (see InterfaceOffset). A dual class answers IDispatch itself through
// the holder and HolderInvoke; any other class answers IDispatch with a DispatchTearOff that it
// keeps until it is destroyed.
#include <windows.h>
#include <oaidl.h>

#include <new>
#include <type_traits>
#include <utility>

#include "com_framework/DispatchTearOff.h"
#include "com_framework/HolderInvoke.h"
#include "com_framework/InterfaceMap.h"
#include "com_framework/TypeInfoHolder.h"
#include "kmrt/KMMemory.h"

// Flags of DeleteThis.
constexpr unsigned kDeleteFreeMemory = 0x1;  // return the memory with KMFree ...
constexpr unsigned kDeleteKeepMemory = 0x4;  // ... unless this bit is also set

// IDispatch::GetTypeInfoCount of every dispatch face of the program: null out E_POINTER, else
// 1 and S_OK.
HRESULT ComObjectGetTypeInfoCount(UINT* out);

// The abstract base of a class's vtable: the interface's slots (pure) and the class operations.
template <class Interface>
class ComObjectSlots : public Interface {
 public:
  // Runs the class's destructor chain; frees the memory when bit 0 is set and bit 2 is clear.
  // Returns the object's start.
  virtual void* DeleteThis(unsigned flags) = 0;
  virtual const InterfaceMapEntry* GetInterfaceMap() = 0;
  virtual void SetRefCount(LONG count) = 0;

 protected:
  ComObjectSlots() = default;
  ~ComObjectSlots() = default;
};

namespace com_object_detail {

// The reference count sits right after the vtable pointer.
template <class Slots>
class Counted : public Slots {
 protected:
  Counted() = default;
  ~Counted() = default;
  volatile LONG refCount_ = 0;
};

// IDispatch of a dual class: through the class's holder and HolderInvoke.
template <class Derived, class Slots>
class DualDispatch : public Counted<Slots> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* out) override { return ComObjectGetTypeInfoCount(out); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override {
    return Derived::TypeInfo().GetTypeInfo(index, lcid, out);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return Derived::TypeInfo().GetIDsOfNames(names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* argErr) override {
    return HolderInvoke(Derived::TypeInfo(), static_cast<IDispatch*>(this), dispid, riid, lcid, flags, params,
                        result, exception, argErr);
  }

 protected:
  DualDispatch() = default;
  ~DualDispatch() = default;
  HRESULT QueryDispatchTearOff(void* /*objectStart*/, const InterfaceMapEntry* /*map*/, void** /*out*/) {
    return E_NOINTERFACE;  // a dual class lists IDispatch in its table
  }
};

// IDispatch of any other class: one DispatchTearOff, made on the first request and kept (by
// its inner reference) until the owner is destroyed.
template <class Derived, class Slots>
class TearOffDispatch : public Counted<Slots> {
 protected:
  TearOffDispatch() = default;
  ~TearOffDispatch() {
    if (tearOff_ != nullptr) tearOff_->Release();
  }
  HRESULT QueryDispatchTearOff(void* objectStart, const InterfaceMapEntry* map, void** out) {
    IUnknown* inner = tearOff_;
    if (inner == nullptr) {
      IUnknown* made = nullptr;
      if (FAILED(DispatchTearOff::Create(InterfaceMapFirst(objectStart, map), Derived::TypeInfo(), IID_IUnknown,
                                         reinterpret_cast<void**>(&made)))) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
      // Two threads may ask at once: the first tear-off published wins, the other is freed.
      void* previous = InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&tearOff_), made, nullptr);
      if (previous != nullptr) made->Release();
      inner = tearOff_;
    }
    return inner->QueryInterface(IID_IDispatch, out);  // the face, owner AddRef'd
  }

 private:
  IUnknown* volatile tearOff_ = nullptr;
};

template <class Interface>
constexpr bool kIsDual = std::is_base_of_v<IDispatch, Interface>;

template <class Derived, class Interface, class Slots>
using DispatchPart = std::conditional_t<kIsDual<Interface>, DualDispatch<Derived, Slots>, TearOffDispatch<Derived, Slots>>;

}  // namespace com_object_detail

template <class Derived, class Interface, class Slots = ComObjectSlots<Interface>, class... Faces>
class ComObject : public com_object_detail::DispatchPart<Derived, Interface, Slots>, public Faces... {
  static_assert(std::is_base_of_v<ComObjectSlots<Interface>, Slots>, "Slots must derive from ComObjectSlots");

 public:
  static constexpr bool kDual = com_object_detail::kIsDual<Interface>;

  // Allocates with KMAlloc and constructs with count 0; null when memory runs out.
  template <class... Args>
  static Derived* New(Args&&... args) {
    void* memory = KMAlloc(sizeof(Derived));
    if (memory == nullptr) return nullptr;
    try {
      return new (memory) Derived(std::forward<Args>(args)...);
    } catch (...) {
      KMFree(memory);
      throw;
    }
  }

  // New plus the one reference handed to the caller. Null out E_POINTER; no memory
  // E_OUTOFMEMORY.
  template <class... Args>
  static HRESULT CreateInstance(Interface** out, Args&&... args) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Derived* object = New(std::forward<Args>(args)...);
    if (object == nullptr) return E_OUTOFMEMORY;
    object->AddRef();
    *out = static_cast<Interface*>(object);
    return S_OK;
  }

  // The class's interface table when it does not define its own: Interface at 0, then IDispatch
  // at 0 for a dual interface.
  static const InterfaceMapEntry* InterfaceMap() {
    static const InterfaceMapEntry map[] = {
        {&__uuidof(Interface), 0, kInterfaceEntryPlain},
        {kDual ? &IID_IDispatch : nullptr, 0, kDual ? kInterfaceEntryPlain : 0},
        {nullptr, 0, 0},
    };
    return map;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    void* start = static_cast<Derived*>(this);
    const InterfaceMapEntry* map = GetInterfaceMap();
    HRESULT hr = InterfaceMapQuery(start, map, iid, out);
    if constexpr (!kDual) {
      if (hr == E_NOINTERFACE && IsEqualIID(iid, IID_IDispatch)) hr = this->QueryDispatchTearOff(start, map, out);
    }
    return hr;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&this->refCount_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&this->refCount_);
    if (count == 0) DeleteThis(kDeleteFreeMemory);
    return static_cast<ULONG>(count);
  }

  void* DeleteThis(unsigned flags) override {
    Derived* object = static_cast<Derived*>(this);
    object->~Derived();
    if ((flags & kDeleteFreeMemory) != 0 && (flags & kDeleteKeepMemory) == 0) KMFree(object);
    return object;
  }
  const InterfaceMapEntry* GetInterfaceMap() override { return Derived::InterfaceMap(); }
  void SetRefCount(LONG count) override { this->refCount_ = count; }

  // The current count (for diagnostics and tests).
  LONG RefCount() const { return this->refCount_; }

 protected:
  ComObject() = default;
  ~ComObject() = default;
};
