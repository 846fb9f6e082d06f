#pragma once
// The BSTR copies the helper objects make. They go through the runtime's memory fault seam as
// well (kmrt/KMMemoryFaults.h), so tests reach the paths where a copy cannot be made.
#include <windows.h>
#include <oleauto.h>

namespace helper_objects {

// A BSTR of `length` characters from `text` (NULs kept); null text gives that many NULs. Null
// when it cannot be made.
BSTR CopyToBstr(const wchar_t* text, UINT length);
// A copy of a BSTR with its own length; null gives an empty BSTR.
BSTR CopyBstr(BSTR text);
// A copy of a text up to its terminator; null gives an empty BSTR.
BSTR CopyText(const wchar_t* text);

}  // namespace helper_objects
