#pragma once
// What the store's three COM objects (template, store, item) share: their own layout with a
// critical section rather than the framework's class operations, an interlocked count that
// starts at 0 (the creator adds the first reference), a module lock from creation to
// destruction and the destroyed marker. IDispatch (through the interface's type-information
// holder and HolderInvoke) and the recognition of this system's objects by their interface
// vtable are the framework's own (DualDispatch, OwnObject).
//
//   class ItemObject final : public CabComObject<ItemObject, ICabItem> {
//     static TypeInfoHolder& TypeInfo();   // the interface's holder
//     void Destroy() noexcept;             // BeginDestroy(), the object's own work, FreeObject(this)
//   };
#include <windows.h>
#include <oaidl.h>

#include <cstring>
#include <new>

#include "com_framework/ComObject.h"
#include "com_framework/OwnObject.h"
#include "kmrt/KMMemory.h"
#include "platform/appmodule/AppModule.h"

namespace AUX::CAB {

// The count right after the vtable, as in every object of the framework.
template <class Derived, class Interface>
class CabComObject : public com_object_detail::DualDispatch<Derived, Interface> {
 public:
  // A new object without references: E_POINTER, E_OUTOFMEMORY, or the error of its critical
  // section (a last error of 0 counts as success), the object then destroyed.
  static HRESULT CreateInstance(Derived** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    void* memory = KMAlloc(sizeof(Derived));
    if (!memory) return E_OUTOFMEMORY;
    std::memset(memory, 0, sizeof(Derived));
    Derived* object = new (memory) Derived();
    // Noted once the object is whole: while a base is being built its vtable is the base's.
    OwnObject<Derived>::Note(static_cast<Interface*>(object));
    object->refCount_ = 1;  // for the rest of the creation
    HRESULT hr = S_OK;
    if (!InitializeCriticalSectionEx(&object->section_, 0, 0)) {
      const DWORD error = GetLastError();
      if (error != 0) hr = HRESULT_FROM_WIN32(error);
    }
    object->sectionReady_ = SUCCEEDED(hr);
    object->refCount_ = 0;
    if (FAILED(hr)) {
      object->Destroy();
      return hr;
    }
    *out = object;
    return S_OK;
  }

  // The object behind an interface of this system's objects of this class; null for any other
  // object that merely answers the interface.
  static Derived* FromInterface(Interface* face) noexcept { return OwnObject<Derived>::From(face); }

  ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&this->refCount_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = InterlockedDecrement(&this->refCount_);
    if (count == 0) {
      AppModuleLockHold hold;  // the module stays while the destructor runs
      static_cast<Derived*>(this)->Destroy();
    }
    return (ULONG)count;
  }

  LONG RefCountForTesting() const noexcept { return this->refCount_; }

 protected:
  CabComObject() noexcept { AppModule::Instance().Lock(); }
  ~CabComObject() = default;

  // The first steps of every destruction: the destroyed marker (a stray AddRef and Release
  // cannot start a second destruction), the module lock given back, the section deleted.
  void BeginDestroy() noexcept {
    this->refCount_ = (LONG)0xC0000001;
    AppModule::Instance().Unlock();
    if (sectionReady_) DeleteCriticalSection(&section_);
    sectionReady_ = false;
  }
  static void FreeObject(Derived* object) noexcept {
    object->~Derived();
    KMFree(object);
  }

  // Answers IUnknown, IDispatch and the interface itself (and `more`, when given) with this
  // interface; E_NOINTERFACE otherwise.
  HRESULT QueryOwnInterface(REFIID iid, void** out, const IID* more = nullptr) noexcept {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(Interface) || (more && iid == *more)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

  CRITICAL_SECTION section_{};
  bool sectionReady_ = false;
};

}  // namespace AUX::CAB
