#pragma once
// IDispatch for an object whose own interface is not dual. The tear-off's IDispatch face
// forwards QueryInterface, AddRef and Release to the owner (so identity and lifetime are the
// owner's), and answers GetTypeInfo, GetIDsOfNames and Invoke through the type-information
// holder of the owner's interface (Invoke by HolderInvokeTearOff with the owner as the called
// object). Its memory comes from the general heap, and it holds one lock on the module object
// from creation to destruction.
//
// The tear-off's own count is kept by its inner IUnknown. An owner keeps the inner reference
// it received from Create(IID_IUnknown) and releases it when it is destroyed, so one tear-off
// serves every IDispatch request of that owner and is freed with it (ComObject does this).
#include <windows.h>
#include <oaidl.h>

class TypeInfoHolder;

class DispatchTearOff final : public IUnknown {
 public:
  // Makes a tear-off for owner (the owner's first interface, not AddRef'd) and queries its
  // inner IUnknown for iid: IID_IUnknown gives the inner IUnknown (own count 1), IID_IDispatch
  // the face (owner AddRef'd). Null out E_POINTER; no memory E_OUTOFMEMORY; another iid
  // E_NOINTERFACE, and the tear-off is destroyed again. *out is null on failure.
  static HRESULT Create(IUnknown* owner, TypeInfoHolder& holder, REFIID iid, void** out);

  // Inner IUnknown: the tear-off's own count.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // Marks the tear-off dead (count 0xC0000001), returns the module lock taken by Create and
  // frees the memory when bit 0 of flags is set. Returns this.
  virtual void* DeleteThis(unsigned flags);

  IDispatch* Face() { return &face_; }
  LONG OwnCount() const { return count_; }

 private:
  class DispatchFace final : public IDispatch {
   public:
    DispatchFace(IUnknown* owner, TypeInfoHolder& holder) : owner_(owner), holder_(&holder) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* out) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argErr) override;

   private:
    IUnknown* owner_;  // not AddRef'd: the owner keeps the tear-off, not the other way round
    TypeInfoHolder* holder_;
  };

  DispatchTearOff(IUnknown* owner, TypeInfoHolder& holder) : face_(owner, holder) {}
  ~DispatchTearOff() = default;

  volatile LONG count_ = 0;
  DispatchFace face_;
};
