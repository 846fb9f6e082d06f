#pragma once
// IUnknown of a simple COM object made with new that implements one interface (and IUnknown):
// QueryInterface answers those two, the count changes with interlocked operations, and the
// last Release deletes the object as `Derived`. The derived class keeps its destructor
// private or protected and names this base a friend.
#include <windows.h>
#include <unknwn.h>

template <class Derived, class Interface, const IID& kIid>
class KMSimpleComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != kIid) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete static_cast<Derived*>(this);
    return static_cast<ULONG>(left);
  }

 protected:
  // `initialRefs` is 1 when the creator holds the first reference, 0 when it AddRefs.
  explicit KMSimpleComObject(LONG initialRefs) noexcept : refs_(initialRefs) {}
  ~KMSimpleComObject() = default;

 private:
  LONG refs_;
};
