#pragma once
// Helpers of the Invoke tests: readable VARIANT values and one call outcome (argument lists:
// testbeds/com_probes/InvokeArgs.h).
#include <windows.h>
#include <oaidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testbeds/com_probes/InvokeArgs.h"

// "vt:text" for values that have a text form, else the type and the pointer.
inline std::string DescribeVariant(VARIANT& value) {
  char buffer[160];
  if (value.vt == VT_EMPTY) return "empty";
  if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) {
    std::snprintf(buffer, sizeof(buffer), "%d:%p", value.vt, static_cast<void*>(value.punkVal));
    return buffer;
  }
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR))) {
    std::snprintf(buffer, sizeof(buffer), "%d:?", value.vt);
    return buffer;
  }
  std::snprintf(buffer, sizeof(buffer), "%d:%ls", value.vt, text.bstrVal != nullptr ? text.bstrVal : L"");
  VariantClear(&text);
  return buffer;
}

struct InvokeOutcome {
  HRESULT hr = E_FAIL;
  std::string value;
  UINT argErr = 0xFFFFFFFF;
};
