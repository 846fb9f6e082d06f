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

using namespace orvn::launcher;

namespace {

using DisconnectProviders = HRESULT(WINAPI*)();

// The record InitCommonControlsEx takes: two DWORDs, the same on both targets.
constexpr DWORD kCommonControlsRecordSize = sizeof(INITCOMMONCONTROLSEX);
static_assert(kCommonControlsRecordSize == 8);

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
  // The main thread enters its apartment twice: a loaded component that leaves it once too often
  // cannot take COM away from the core. UninitializeComSafely leaves both at shutdown.
  CoInitialize(nullptr);
  CoInitialize(nullptr);
  ComInitSpyHolder spy;
  spy.Register();
  SetErrorMode(SEM_FAILCRITICALERRORS);
  // The first call into the window manager: the main thread becomes a GUI thread (its message
  // queue and desktop connection) before the core or any hook of a loaded module runs.
  DefWindowProcW(nullptr, WM_NULL, 0, 0);
  INITCOMMONCONTROLSEX controls{kCommonControlsRecordSize, ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_USEREX_CLASSES};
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
