#include "com_framework/ComObject.h"

HRESULT ComObjectGetTypeInfoCount(UINT* out) {
  if (out == nullptr) return E_POINTER;
  *out = 1;
  return S_OK;
}
