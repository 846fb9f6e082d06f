#include "launcher/ActivationFilter.h"

#include <new>

#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"
#include "launcher/ProgramStatics.h"

namespace {

// The registered filter, released by the exit function of its static.
ORVN_LATE_STATIC_OBJECT(KMComRef<ActivationFilter>, g_activationFilterHolder, ORVN_LATE_ACTIVATION_FILTER)

using RegisterFilterFunction = HRESULT(WINAPI*)(IActivationFilter* filter);

}  // namespace

ActivationFilter* ActivationFilter::Create() { return new (std::nothrow) ActivationFilter; }

HRESULT STDMETHODCALLTYPE ActivationFilter::HandleActivation(DWORD, REFCLSID classId, CLSID*) {
  if (!enabled_) return S_OK;
  wchar_t classText[39];
  if (!StringFromGUID2(classId, classText, 39)) return S_OK;
  const KMString keyPath = KMFormatString(L"Software\\Classes\\CLSID\\%s\\InProcServer32", classText);
  const KMString user = ReadInProcServerPath(HKEY_CURRENT_USER, keyPath.Text());
  if (user.IsEmpty()) return S_OK;
  const KMString machine = ReadInProcServerPath(HKEY_LOCAL_MACHINE, keyPath.Text());
  if (machine.IsEmpty()) return S_OK;
  if (user.Length() == machine.Length() && KMCompareNoCase(user.Text(), machine.Text(), user.Length()) == 0)
    return S_OK;
  return E_FAIL;
}

KMString ReadInProcServerPath(HKEY root, const wchar_t* keyPath) {
  KMString path;
  // Text values only; an expandable one comes back expanded (as REG_SZ). Asking for
  // RRF_RT_REG_EXPAND_SZ as well without RRF_NOEXPAND is refused by the platform as an
  // invalid parameter, which would make every read empty and the filter allow everything.
  constexpr DWORD kFlags = RRF_RT_REG_SZ;
  if (!path.Reserve(261)) return path;
  DWORD bytes = (path.Capacity() + 1) * sizeof(wchar_t);
  LSTATUS status = RegGetValueW(root, keyPath, nullptr, kFlags, nullptr, path.Buffer(), &bytes);
  if (status == ERROR_MORE_DATA) {
    if (!path.Reserve(bytes / sizeof(wchar_t))) return KMString();
    bytes = (path.Capacity() + 1) * sizeof(wchar_t);
    status = RegGetValueW(root, keyPath, nullptr, kFlags, nullptr, path.Buffer(), &bytes);
  }
  // A value of no bytes at all has no terminator to take off.
  const uint32_t characters = bytes / sizeof(wchar_t);
  if (status != ERROR_SUCCESS || characters == 0 || !path.SetLength(characters - 1)) return KMString();
  return path;
}

bool RegisterActivationFilter() {
  if (KMIsModuleDll()) return false;
  ActivationFilter* filter = ActivationFilter::Create();
  if (!filter) return false;  // E_OUTOFMEMORY
  // Only ole32's own export: another module of some platforms exports a function of this
  // name that ends the process.
  HRESULT result = E_NOTIMPL;
  HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
  auto registerFilter = ole32 ? KMGetProcAs<RegisterFilterFunction>(ole32, "CoRegisterActivationFilter")
                              : nullptr;
  if (registerFilter) {
    result = registerFilter(filter);
    filter->Enable();
  }
  if (FAILED(result)) {
    filter->Release();
    return false;
  }
  g_activationFilterHolder.Get().Attach(filter);
  return true;
}
