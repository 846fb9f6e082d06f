#include "com_framework/DispatchTearOff.h"

#include <new>

#include "com_framework/ComObject.h"
#include "com_framework/HolderInvoke.h"
#include "com_framework/TypeInfoHolder.h"
#include "platform/appmodule/AppModule.h"

// {inner vtable, own count, face vtable, owner, holder}
static_assert(sizeof(DispatchTearOff) == 5 * sizeof(void*), "tear-off layout");

namespace {
constexpr LONG kDeadCount = static_cast<LONG>(0xC0000001);
}

HRESULT DispatchTearOff::Create(IUnknown* owner, TypeInfoHolder& holder, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* tearOff = new (std::nothrow) DispatchTearOff(owner, holder);
  if (tearOff == nullptr) return E_OUTOFMEMORY;
  AppModule::Instance().Lock();  // given back by DeleteThis
  const HRESULT hr = tearOff->QueryInterface(iid, out);
  if (FAILED(hr)) tearOff->DeleteThis(kDeleteFreeMemory);
  return hr;
}

HRESULT STDMETHODCALLTYPE DispatchTearOff::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown)) {
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
  if (IsEqualIID(iid, IID_IDispatch)) {
    face_.AddRef();
    *out = &face_;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DispatchTearOff::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&count_)); }

ULONG STDMETHODCALLTYPE DispatchTearOff::Release() {
  const LONG count = InterlockedDecrement(&count_);
  if (count == 0) {
    AppModuleLockHold hold;
    DeleteThis(kDeleteFreeMemory);
  }
  return static_cast<ULONG>(count);
}

void* DispatchTearOff::DeleteThis(unsigned flags) {
  count_ = kDeadCount;
  AppModule::Instance().Unlock();
  if ((flags & kDeleteFreeMemory) != 0) delete this;
  return this;
}

HRESULT STDMETHODCALLTYPE DispatchTearOff::DispatchFace::QueryInterface(REFIID iid, void** out) {
  return owner_->QueryInterface(iid, out);
}
ULONG STDMETHODCALLTYPE DispatchTearOff::DispatchFace::AddRef() { return owner_->AddRef(); }
ULONG STDMETHODCALLTYPE DispatchTearOff::DispatchFace::Release() { return owner_->Release(); }

HRESULT STDMETHODCALLTYPE DispatchTearOff::DispatchFace::GetTypeInfoCount(UINT* out) {
  return ComObjectGetTypeInfoCount(out);
}
HRESULT STDMETHODCALLTYPE DispatchTearOff::DispatchFace::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) {
  return holder_->GetTypeInfo(index, lcid, out);
}
HRESULT STDMETHODCALLTYPE DispatchTearOff::DispatchFace::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid,
                                                                       DISPID* ids) {
  return holder_->GetIDsOfNames(names, count, lcid, ids);
}
HRESULT STDMETHODCALLTYPE DispatchTearOff::DispatchFace::Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                                                                DISPPARAMS* params, VARIANT* result,
                                                                EXCEPINFO* exception, UINT* argErr) {
  return HolderInvokeTearOff(*holder_, owner_, dispid, riid, lcid, flags, params, result, exception, argErr);
}
