#pragma once
// Argument and result conversions of the Invoke engine (HolderInvoke.h).
#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <forward_list>

#include "com_framework/TypeInfoHolder.h"

// Bytes of one argument as the called member receives it; {null, 0} means not convertible.
struct ArgumentBytes {
  const void* data = nullptr;
  size_t size = 0;
};

// The data part of a VARIANT (8 bytes into it) and its size by the VARIANT's type; size 0
// for a type whose value cannot be passed.
struct VariantPayload {
  void* data = nullptr;
  size_t size = 0;
};
VariantPayload GetVariantPayload(VARIANT* value);

// The VARIANTs one call's conversions make; cleared when the call is over.
class InvokeConversion {
 public:
  explicit InvokeConversion(TypeInfoHolder& holder) : holder_(holder) {}
  ~InvokeConversion();
  InvokeConversion(const InvokeConversion&) = delete;
  InvokeConversion& operator=(const InvokeConversion&) = delete;

  TypeInfoHolder& Holder() { return holder_; }
  // A new empty VARIANT owned by the conversion (throws std::bad_alloc).
  VARIANT* NewTemporary();

 private:
  TypeInfoHolder& holder_;
  std::forward_list<VARIANT> temporaries_;  // stable addresses, nothing allocated until needed
};

// Converts one argument to a parameter's type. VARIANT parameters take the argument itself;
// an argument of the parameter's type is passed as it is; an empty or null argument for an
// interface parameter becomes a null pointer; a wide-string parameter takes only a BSTR (or a
// BSTR by reference); anything else goes through VariantChangeType into a temporary.
ArgumentBytes CoerceInvokeArgument(InvokeConversion& conversion, VARIANT* argument, const ELEMDESC* parameter);

// Puts a member's result into automation form: an IUnknown that has IDispatch becomes that
// IDispatch; a wide string (freed with CoTaskMemFree) becomes a BSTR copy, or VT_ERROR with
// E_OUTOFMEMORY when it cannot be copied; a null wide string becomes a null BSTR.
void NormalizeInvokeResult(VARIANT* result);
