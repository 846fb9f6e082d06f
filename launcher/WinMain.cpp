// OrvnEditor's entry function: prepares the process, runs the editor core, and shuts the
// process down under the watchdog.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"
#include "launcher/ActivationFilter.h"
#include "launcher/ComInitSpy.h"
#include "launcher/RunCore.h"
#include "launcher/ShutdownWatchdog.h"
#include "launcher/TempFolderOverride.h"
#include "launcher/VcRuntimePreload.h"
#include "platform/appmodule/AppModule.h"

namespace {

using DisconnectProviders = HRESULT(WINAPI*)();

// Lets UI Automation drop its providers before the core's module goes, when it is loaded.
void DisconnectAutomationProviders() {
  KMUniqueModule automation;
  if (!GetModuleHandleExW(0, L"Uiautomationcore.dll", automation.Receive()) || !automation) return;
  auto disconnect = KMGetProcAs<DisconnectProviders>(automation.Get(), "UiaDisconnectAllProviders");
  if (disconnect) disconnect();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
  CustomizeTempDir(HKEY_LOCAL_MACHINE);
  CustomizeTempDir(HKEY_CURRENT_USER);
  PreloadVcRuntime();
  RegisterActivationFilter();
  CoInitialize(nullptr);
  CoInitialize(nullptr);
  ComInitSpyHolder spy;
  spy.Register();
  SetErrorMode(SEM_FAILCRITICALERRORS);
  DefWindowProcW(nullptr, WM_NULL, 0, 0);
  INITCOMMONCONTROLSEX controls{8, ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_USEREX_CLASSES};
  InitCommonControlsEx(&controls);
  AppModule::Instance().Init(instance);

  const int result = RunCore(commandLine);

  AppModule::Instance().Term();
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ShutdownWatchdog& watchdog = ProcessShutdownWatchdog();
  watchdog.Start();
  DisconnectAutomationProviders();
  if (HMODULE core = CoreModuleHandle()) FreeLibrary(core);
  spy.Revoke();
  UninitializeComSafely();
  watchdog.Finish();
  spy.Reset();
  return result;
}
