// The exports of the stand-in editor core. Compile definitions choose the variant:
//   ORVN_STANDIN_VERSION=a,b,c,d,e  the version record (default 412,10,8,7,412)
//   ORVN_STANDIN_NO_VERSION         no "DllVersion"
//   ORVN_STANDIN_NO_GETTEXT         no "OVQ_GetTextFromHRESULT"
//   ORVN_STANDIN_NO_GETINSTANCE     no "OVQ_GetInstance"
#include <windows.h>

#include "launcher/CoreInterfaces.h"
#include "testbeds/editor_core/StandInConfig.h"
#include "testbeds/editor_core/StandInCore.h"
#include "testbeds/editor_core/StandInLog.h"

#ifndef ORVN_STANDIN_VERSION
#define ORVN_STANDIN_VERSION 412, 10, 8, 7, 412
#endif

extern "C" {

#ifndef ORVN_STANDIN_NO_VERSION
// The record the launcher checks, followed by the build number, which it does not compare.
__declspec(dllexport) extern const int32_t DllVersion[5];
const int32_t DllVersion[5] = {ORVN_STANDIN_VERSION};
#endif

#ifndef ORVN_STANDIN_NO_GETINSTANCE
__declspec(dllexport) HRESULT __cdecl OVQ_GetInstance(ICoreInstance** instance) {
  CoreLog(L"GetInstance");
  const StandInConfig& config = Config();
  if (!instance) return E_POINTER;
  *instance = nullptr;
  if (config.nullObject) return S_OK;
  if (FAILED(config.getInstance)) return config.getInstance;
  *instance = NewStandInCore();
  return S_OK;
}
#endif

#ifndef ORVN_STANDIN_NO_GETTEXT
__declspec(dllexport) const wchar_t* __cdecl OVQ_GetTextFromHRESULT(HRESULT code, int32_t reserved) {
  CoreLog(L"GetTextFromHRESULT 0x%08X %d", (unsigned)code, reserved);
  const StandInConfig& config = Config();
  return config.textNull ? nullptr : config.text.c_str();
}
#endif

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    CoreLog(L"Attached");
  } else if (reason == DLL_PROCESS_DETACH) {
    const DWORD sleep = Config().detachSleep;
    CoreLog(L"Detaching");
    if (sleep) Sleep(sleep);
  }
  return TRUE;
}
