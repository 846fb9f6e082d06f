// The two conversions of the compiler's COM support that comutil.h declares but no library of
// the toolchain defines. Both convert through the ANSI code page and raise _com_error when
// they fail, as _bstr_t and _variant_t expect (they do not check the result).
#include <windows.h>
#include <comdef.h>

#include <new>

#include "kmrt/KMUnique.h"

namespace {
// Raises the conversion's failure through the COM support's error hook.
void RaiseLastError() {
  const DWORD error = GetLastError();
  _com_issue_error(error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL);
}
}  // namespace

namespace _com_util {

BSTR WINAPI ConvertStringToBSTR(const char* source) {
  if (source == nullptr) return nullptr;
  const int length = MultiByteToWideChar(CP_ACP, 0, source, -1, nullptr, 0);  // with the terminator
  if (length <= 0) {
    RaiseLastError();
    return nullptr;
  }
  KMUniqueBstr result(SysAllocStringLen(nullptr, static_cast<UINT>(length - 1)));
  if (!result) {
    _com_issue_error(E_OUTOFMEMORY);
    return nullptr;
  }
  if (MultiByteToWideChar(CP_ACP, 0, source, -1, result.Get(), length) != length) {
    RaiseLastError();  // reads the error before the text is freed
    return nullptr;
  }
  return result.Release();
}

// The text is allocated with new[]; _bstr_t frees it with delete[].
char* WINAPI ConvertBSTRToString(BSTR source) {
  if (source == nullptr) return nullptr;
  const int characters = static_cast<int>(SysStringLen(source)) + 1;  // embedded NULs and the terminator
  const int bytes = WideCharToMultiByte(CP_ACP, 0, source, characters, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    RaiseLastError();
    return nullptr;
  }
  char* result = new (std::nothrow) char[bytes];
  if (result == nullptr) {
    _com_issue_error(E_OUTOFMEMORY);
    return nullptr;
  }
  if (WideCharToMultiByte(CP_ACP, 0, source, characters, result, bytes, nullptr, nullptr) != bytes) {
    delete[] result;
    RaiseLastError();
    return nullptr;
  }
  return result;
}

}  // namespace _com_util
