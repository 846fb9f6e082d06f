#pragma once
// Framework objects used by the tests: the same members behind a dual interface (DualProbe),
// behind a plain interface with an IDispatch tear-off (PlainProbe), and a plain object with a
// second face whose interfaces no type library describes (TaggedProbe).
#include <windows.h>
#include <oaidl.h>

#include "ProbeTypes.h"
#include "com_framework/ComObject.h"

// Live probe objects of all classes (constructor +1, destructor -1).
inline volatile LONG g_liveProbes = 0;

TypeInfoHolder& ProbeDualHolder();
TypeInfoHolder& ProbeHolder();
TypeInfoHolder& ProbeTagHolder();

template <class Derived, class Interface>
class ProbeObject : public ComObject<Derived, Interface> {
 public:
  ProbeObject() { InterlockedIncrement(&g_liveProbes); }
  ~ProbeObject() {
    SysFreeString(name_);
    InterlockedDecrement(&g_liveProbes);
  }

  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) override {
    if (sum == nullptr) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override {
    if (value == nullptr) return E_POINTER;
    *value = SysAllocStringLen(name_, SysStringLen(name_));
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR value) override {
    BSTR copy = SysAllocStringLen(value, SysStringLen(value));
    if (copy == nullptr) return E_OUTOFMEMORY;
    SysFreeString(name_);
    name_ = copy;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scale(double x, LONG factor, double* result) override {
    if (result == nullptr) return E_POINTER;
    *result = x * factor;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OptionalType(VARIANT value, LONG* type) override {
    if (type == nullptr) return E_POINTER;
    *type = value.vt;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Echo(VARIANT value, VARIANT* copy) override {
    if (copy == nullptr) return E_POINTER;
    VariantInit(copy);
    return VariantCopy(copy, &value);
  }
  HRESULT STDMETHODCALLTYPE Mixed(short s, unsigned char b, float f, double d, hyper h, LONG l,
                                  double* sum) override {
    if (sum == nullptr) return E_POINTER;
    *sum = s + b + f + d + static_cast<double>(h) + l;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Self(Interface** self) override {
    if (self == nullptr) return E_POINTER;
    *self = static_cast<Interface*>(static_cast<Derived*>(this));
    (*self)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsNull(IUnknown* object, VARIANT_BOOL* isNull) override {
    if (isNull == nullptr) return E_POINTER;
    *isNull = object == nullptr ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fail(LONG code) override { return code; }
  HRESULT STDMETHODCALLTYPE Increment(LONG* value) override {
    if (value == nullptr) return E_POINTER;
    ++*value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ColourValue(ProbeColour colour, ProbeCount times, LONG* value) override {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<LONG>(colour) * times;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TextLength(LPWSTR text, LONG* length) override {
    if (length == nullptr) return E_POINTER;
    lastText = text;
    *length = text != nullptr ? lstrlenW(text) : -1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Text(LPWSTR* text) override {
    if (text == nullptr) return E_POINTER;
    static const wchar_t kText[] = L"probe text";
    *text = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(kText)));
    if (*text == nullptr) return E_OUTOFMEMORY;
    CopyMemory(*text, kText, sizeof(kText));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Flag(VARIANT_BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = flag_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Flag(VARIANT_BOOL value) override {
    flag_ = value;
    return S_OK;
  }

  // Interface out-parameters that are not the return value: each gives this object.
  HRESULT STDMETHODCALLTYPE OutUnknown(IUnknown** object) override { return Self(reinterpret_cast<Interface**>(object)); }
  HRESULT STDMETHODCALLTYPE OutDispatch(IDispatch** object) override {
    if (object == nullptr) return E_POINTER;
    return static_cast<Derived*>(this)->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(object));
  }
  HRESULT STDMETHODCALLTYPE OutSelf(Interface** self) override { return Self(self); }
  // Releases the object that came in and gives this one back.
  HRESULT STDMETHODCALLTYPE SwapUnknown(IUnknown** object) override {
    if (object == nullptr) return E_POINTER;
    if (*object != nullptr) (*object)->Release();
    return Self(reinterpret_cast<Interface**>(object));
  }

  const wchar_t* lastText = nullptr;  // the pointer TextLength received last

 private:
  BSTR name_ = nullptr;
  VARIANT_BOOL flag_ = VARIANT_FALSE;
};

class DualProbe : public ProbeObject<DualProbe, IProbeDual> {
 public:
  static TypeInfoHolder& TypeInfo() { return ProbeDualHolder(); }
};

class PlainProbe : public ProbeObject<PlainProbe, IProbe> {
 public:
  static TypeInfoHolder& TypeInfo() { return ProbeHolder(); }
};

// IProbe at the object's start and IProbeTag as a second face inside the object; IDispatch by a
// tear-off over the holder of an interface that is described nowhere.
class TaggedProbe : public ProbeObject<TaggedProbe, IProbe>, public IProbeTag {
 public:
  static TypeInfoHolder& TypeInfo() { return ProbeTagHolder(); }
  static const InterfaceMapEntry* InterfaceMap() {
    static const InterfaceMapEntry map[] = {
        {&IID_IProbe, 0, kInterfaceEntryPlain},
        {&IID_IProbeTag, InterfaceOffset<TaggedProbe, IProbeTag>(), kInterfaceEntryPlain},
        {nullptr, 0, 0},
    };
    return map;
  }

  // One definition serves both faces; the second face's calls step back to the object start.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return ComObject::QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ComObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ComObject::Release(); }

  HRESULT STDMETHODCALLTYPE Tag(LONG* tag) override {
    if (tag == nullptr) return E_POINTER;
    *tag = 0x7A6;
    return S_OK;
  }
};
