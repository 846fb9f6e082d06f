#pragma once
// Argument lists for IDispatch::Invoke, built in the order a member declares its parameters;
// used by the Invoke tests and the Invoke benchmark alike.
#include <windows.h>
#include <oaidl.h>

#include <vector>

// Arguments in the order the member declares them; DISPPARAMS gets them last first.
class InvokeArgs {
 public:
  InvokeArgs() = default;
  InvokeArgs(const InvokeArgs&) = delete;
  InvokeArgs& operator=(const InvokeArgs&) = delete;
  ~InvokeArgs() {
    for (VARIANT& value : values_) VariantClear(&value);
  }

  InvokeArgs& Long(LONG value) {
    Add(VT_I4).lVal = value;
    return *this;
  }
  InvokeArgs& Short(SHORT value) {
    Add(VT_I2).iVal = value;
    return *this;
  }
  InvokeArgs& Byte(BYTE value) {
    Add(VT_UI1).bVal = value;
    return *this;
  }
  InvokeArgs& Float(float value) {
    Add(VT_R4).fltVal = value;
    return *this;
  }
  InvokeArgs& Double(double value) {
    Add(VT_R8).dblVal = value;
    return *this;
  }
  InvokeArgs& Hyper(LONGLONG value) {
    Add(VT_I8).llVal = value;
    return *this;
  }
  InvokeArgs& Bool(bool value) {
    Add(VT_BOOL).boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return *this;
  }
  InvokeArgs& Text(const wchar_t* value) {
    Add(VT_BSTR).bstrVal = SysAllocString(value);
    return *this;
  }
  InvokeArgs& Empty() {
    Add(VT_EMPTY);
    return *this;
  }
  InvokeArgs& Unknown(IUnknown* value) {
    if (value != nullptr) value->AddRef();
    Add(VT_UNKNOWN).punkVal = value;
    return *this;
  }
  InvokeArgs& Dispatch(IDispatch* value) {
    if (value != nullptr) value->AddRef();
    Add(VT_DISPATCH).pdispVal = value;
    return *this;
  }
  InvokeArgs& LongRef(LONG* value) {
    Add(VT_BYREF | VT_I4).plVal = value;
    return *this;
  }
  InvokeArgs& TextRef(BSTR* value) {
    Add(VT_BYREF | VT_BSTR).pbstrVal = value;
    return *this;
  }
  InvokeArgs& BoolRef(VARIANT_BOOL* value) {
    Add(VT_BYREF | VT_BOOL).pboolVal = value;
    return *this;
  }
  InvokeArgs& FloatRef(float* value) {
    Add(VT_BYREF | VT_R4).pfltVal = value;
    return *this;
  }
  InvokeArgs& DoubleRef(double* value) {
    Add(VT_BYREF | VT_R8).pdblVal = value;
    return *this;
  }
  InvokeArgs& UnknownRef(IUnknown** value) {
    Add(VT_BYREF | VT_UNKNOWN).ppunkVal = value;
    return *this;
  }
  InvokeArgs& DispatchRef(IDispatch** value) {
    Add(VT_BYREF | VT_DISPATCH).ppdispVal = value;
    return *this;
  }
  // A pointer to a record (a structure the type library describes): VT_BYREF alone, the form
  // in which the Invoke engine hands such a pointer on unchanged.
  InvokeArgs& RecordRef(void* value) {
    Add(VT_BYREF).byref = value;
    return *this;
  }
  // The value DISPPARAMS must name for a property put.
  InvokeArgs& AsPut() {
    named_ = DISPID_PROPERTYPUT;
    hasNamed_ = true;
    return *this;
  }

  VARIANT& Last() { return values_.back(); }

  DISPPARAMS* Params() {
    reversed_.assign(values_.rbegin(), values_.rend());
    params_.rgvarg = reversed_.empty() ? nullptr : reversed_.data();
    params_.cArgs = static_cast<UINT>(reversed_.size());
    params_.rgdispidNamedArgs = hasNamed_ ? &named_ : nullptr;
    params_.cNamedArgs = hasNamed_ ? 1 : 0;
    return &params_;
  }

 private:
  VARIANT& Add(VARTYPE vt) {
    VARIANT& value = values_.emplace_back();
    VariantInit(&value);
    value.vt = vt;
    return value;
  }

  std::vector<VARIANT> values_;
  std::vector<VARIANT> reversed_;  // shallow copies: the values stay owned by values_
  DISPPARAMS params_ = {};
  DISPID named_ = 0;
  bool hasNamed_ = false;
};
