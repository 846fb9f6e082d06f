#include "com_framework/InvokeArguments.h"

#include <objbase.h>

namespace {

constexpr size_t kDataOffset = 8;  // the data part follows vt and the three reserved words

bool IsByRefPassable(VARTYPE base) { return (base >= VT_I2 && base <= VT_DECIMAL) || (base >= VT_I1 && base <= VT_UINT); }

size_t PayloadSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_BOOL:
    case VT_UI2:
      return 2;
    case VT_I4:
    case VT_R4:
    case VT_ERROR:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      return 4;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
    case VT_LPWSTR:
    case VT_ARRAY:
    case VT_BYREF:
    case VT_BYREF | VT_ARRAY:
      return sizeof(void*);
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      return 8;
    default:
      if ((vt & VT_BYREF) != 0 && IsByRefPassable(vt & ~VT_BYREF)) return sizeof(void*);
      return 0;
  }
}

ArgumentBytes Payload(VARIANT* value) {
  const VariantPayload payload = GetVariantPayload(value);
  return {payload.data, payload.size};
}

}  // namespace

VariantPayload GetVariantPayload(VARIANT* value) {
  return {reinterpret_cast<unsigned char*>(value) + kDataOffset, PayloadSize(value->vt)};
}

InvokeConversion::~InvokeConversion() {
  for (VARIANT& temporary : temporaries_) VariantClear(&temporary);
}

VARIANT* InvokeConversion::NewTemporary() {
  VARIANT& temporary = temporaries_.emplace_front();
  VariantInit(&temporary);
  return &temporary;
}

ArgumentBytes CoerceInvokeArgument(InvokeConversion& conversion, VARIANT* argument, const ELEMDESC* parameter) {
  const VarTypeResolution resolved = conversion.Holder().ResolveVarType(&parameter->tdesc);
  if (resolved.depth > 1 || resolved.depth < 0) return {};  // two levels, or an interface by value
  const VARTYPE target = resolved.depth == 0 ? resolved.vt : static_cast<VARTYPE>(resolved.vt | VT_BYREF);

  if (target == VT_VARIANT) return {argument, sizeof(VARIANT)};
  if (argument->vt == target) return Payload(argument);

  if ((target == VT_DISPATCH || target == VT_UNKNOWN) && (argument->vt == VT_EMPTY || argument->vt == VT_NULL)) {
    VARIANT* none = conversion.NewTemporary();
    none->vt = target;
    none->punkVal = nullptr;
    return Payload(none);
  }
  if (target == VT_LPWSTR) {
    // The text of a BSTR is a wide string; nothing else is taken as one.
    if (argument->vt == VT_BSTR) return {&argument->bstrVal, sizeof(BSTR)};
    if (argument->vt == (VT_BYREF | VT_BSTR) && argument->pbstrVal != nullptr) return {argument->pbstrVal, sizeof(BSTR)};
    return {};
  }
  if (target == (VT_BYREF | VT_LPWSTR)) {
    const USHORT flags = parameter->paramdesc.wParamFlags;
    const bool inputOnly = (flags & PARAMFLAG_FIN) != 0 && (flags & PARAMFLAG_FOUT) == 0;
    if (inputOnly && argument->vt == (VT_BYREF | VT_BSTR)) return {&argument->pbstrVal, sizeof(BSTR*)};
    return {};
  }
  VARIANT* converted = conversion.NewTemporary();
  if (FAILED(VariantChangeType(converted, argument, 0, target))) return {};
  return Payload(converted);
}

void NormalizeInvokeResult(VARIANT* result) {
  if (result->vt == VT_UNKNOWN && result->punkVal != nullptr) {
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(result->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
      result->punkVal->Release();
      result->vt = VT_DISPATCH;
      result->pdispVal = dispatch;
    }
  } else if (result->vt == VT_LPWSTR) {
    wchar_t* text = reinterpret_cast<wchar_t*>(result->byref);
    BSTR copy = nullptr;
    if (text != nullptr) {
      copy = SysAllocString(text);
      CoTaskMemFree(text);
      if (copy == nullptr) {
        result->vt = VT_ERROR;
        result->scode = E_OUTOFMEMORY;
        return;
      }
    }
    result->vt = VT_BSTR;
    result->bstrVal = copy;
  }
}
