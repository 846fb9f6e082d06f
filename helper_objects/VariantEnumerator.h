#pragma once
// IEnumVARIANT over a collection, read only through the collection's interface: its Count and
// its Item (index, out element). One class per collection interface and element type; each
// yields its elements as VARIANTs of one type (the VARIANT's content is the caller's: a new
// reference or a new BSTR). The undo history enumerates its operations with the same class over
// its own interface. IDispatch comes from a tear-off with IEnumVARIANT's holder.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"

namespace helper_objects {

// The element type's place in a VARIANT.
inline void StoreElement(VARIANT& v, IUnknown* element) { v.punkVal = element; }
inline void StoreElement(VARIANT& v, IDispatch* element) { v.pdispVal = element; }
inline void StoreElement(VARIANT& v, BSTR element) { v.bstrVal = element; }
inline void StoreElement(VARIANT& v, LONG element) { v.lVal = element; }
inline void StoreElement(VARIANT& v, double element) { v.dblVal = element; }

template <class Collection, class Element, VARTYPE kVarType>
class VariantEnumerator final : public ComObject<VariantEnumerator<Collection, Element, kVarType>, IEnumVARIANT> {
 public:
  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IEnumVARIANT>(); }

  // A new enumerator over `collection` at `position`, with the caller's reference. Null out
  // E_POINTER; no memory E_OUTOFMEMORY (out null).
  static HRESULT Create(Collection* collection, uint32_t position, IEnumVARIANT** out) {
    return VariantEnumerator::CreateInstance(out, collection, position);
  }
  // The same handed out as IUnknown (a collection's _NewEnum).
  static HRESULT CreateUnknown(Collection* collection, IUnknown** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return Create(collection, 0, reinterpret_cast<IEnumVARIANT**>(out));
  }

  VariantEnumerator(Collection* collection, uint32_t position) : collection_(collection), position_(position) {
    if (collection_ != nullptr) collection_->AddRef();
  }
  ~VariantEnumerator() {
    if (collection_ != nullptr) collection_->Release();
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
    if (collection_ == nullptr) return E_FAIL;
    const uint32_t available = Available();
    const uint32_t taken = available < wanted ? available : wanted;
    if (taken > 0 && out == nullptr) return E_POINTER;
    if (fetched != nullptr) *fetched = taken;
    for (uint32_t i = 0; i < taken; ++i) {
      VariantInit(&out[i]);
      Element element{};
      const HRESULT got = collection_->Item(static_cast<LONG>(position_ + i), &element);
      if (FAILED(got)) {
        // An element that cannot be handed out (its copy failed) must not pass for an empty
        // one: the call gives back what it filled, stays where it was, and reports the failure.
        for (uint32_t k = 0; k < i; ++k) VariantClear(&out[k]);
        if (fetched != nullptr) *fetched = 0;
        return got;
      }
      out[i].vt = kVarType;
      StoreElement(out[i], element);
    }
    position_ += taken;
    return available < wanted ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG wanted) override {
    if (collection_ == nullptr) return E_FAIL;
    const uint32_t available = Available();
    position_ += available < wanted ? available : wanted;
    return available < wanted ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (collection_ == nullptr) return E_FAIL;
    return Create(collection_, position_, out);
  }

  uint32_t Position() const { return position_; }

 private:
  // max(Count - position, 0)
  uint32_t Available() {
    LONG count = 0;
    collection_->Count(&count);
    const int64_t available = static_cast<int64_t>(count) - static_cast<int64_t>(position_);
    return available > 0 ? static_cast<uint32_t>(available) : 0;
  }

  Collection* collection_;
  uint32_t position_;
};

}  // namespace helper_objects
