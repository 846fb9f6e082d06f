/*
 * Both null-tolerant copies only work out a length and end in CopyToBstr, where a memory fault can
 * answer null before anything is allocated.
 */
#include "helper_objects/TextCopy.h"

#include "kmrt/KMMemoryFaults.h"

namespace helper_objects {

BSTR CopyToBstr(const wchar_t* text, UINT length) {
  if (kmrt::faults::Fires()) return nullptr;
  return SysAllocStringLen(text, length);
}

BSTR CopyBstr(BSTR text) { return text != nullptr ? CopyToBstr(text, SysStringLen(text)) : CopyToBstr(L"", 0); }

BSTR CopyText(const wchar_t* text) {
  return text != nullptr ? CopyToBstr(text, static_cast<UINT>(wcslen(text))) : CopyToBstr(L"", 0);
}

}  // namespace helper_objects
