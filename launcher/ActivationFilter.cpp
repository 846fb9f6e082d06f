#include "launcher/ActivationFilter.h"

#include <new>

#include "kmrt/KMRegistry.h"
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
  // Text values only; an expandable one comes back expanded. Any failure reads as no path.
  KMString path;
  KMRegReadString(root, keyPath, nullptr, KMRegTextExpand, path);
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
