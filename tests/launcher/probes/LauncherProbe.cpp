// A child program of the launcher tests: runs one piece of the launcher in a fresh process and
// reports through its exit code and an output file, so that process-wide effects (the loader,
// COM, the environment, predefined registry keys) stay out of the test process.
//   load <core path> <checks: any of f n l>  0 loaded, 1 refused; a thread is started
//                                            afterwards (a loader left locked would hang it: 3)
//   tempdir <user key> <machine key> <out>   CustomizeTempDir for both roots redirected to the
//                                            two keys under HKCU; writes TEMP and TMP to <out>
//   preload <out> [foreign copy]             loads the foreign copy of a runtime library, then the
//                                            private runtime; writes the result, the loaded
//                                            copies of the runtime's libraries and the module a
//                                            load of the foreign copy's name by name gives
//   filter                                   RegisterActivationFilter: 0 registered, 1 not
//   uninit                                   CoInitialize twice, UninitializeComSafely: 0 when
//                                            COM is uninitialised afterwards
//   watchdog <limit ms> <block ms>           the shutdown watchdog with that limit over a shutdown
//                                            that blocks: -1 when the watchdog ended it, else 0
#include <windows.h>
#include <psapi.h>

#include <cwchar>
#include <string>

#include "launcher/ActivationFilter.h"
#include "launcher/ComInitSpy.h"
#include "launcher/CoreLoader.h"
#include "launcher/ShutdownWatchdog.h"
#include "launcher/TempFolderOverride.h"
#include "launcher/VcRuntimePreload.h"
#include "tests/support/RegistryFixtures.h"

using namespace orvn::launcher;

namespace {

DWORD WINAPI Nothing(void*) { return 7; }

bool WriteText(const wchar_t* path, const std::wstring& text) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), DWORD(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(file);
  return ok;
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024] = {};
  GetEnvironmentVariableW(name, value, 1024);
  return value;
}

int ProbeLoad(const wchar_t* path, const wchar_t* which) {
  CoreLoadChecks checks;
  checks.fileRecord = wcschr(which, L'f') != nullptr;
  checks.notification = wcschr(which, L'n') != nullptr;
  checks.loadedRecord = wcschr(which, L'l') != nullptr;
  HMODULE module = LoadCoreModule(path, checks);
  HANDLE thread = CreateThread(nullptr, 0, Nothing, nullptr, 0, nullptr);
  DWORD code = 0;
  if (!thread || WaitForSingleObject(thread, 3000) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &code) || code != 7)
    return 3;
  CloseHandle(thread);
  return module ? 0 : 1;
}

int ProbeTempDir(const wchar_t* userKey, const wchar_t* machineKey, const wchar_t* out) {
  if (!orvn::test::RedirectRootsForProcess(userKey, machineKey)) return 2;
  CustomizeTempDir(HKEY_LOCAL_MACHINE);
  CustomizeTempDir(HKEY_CURRENT_USER);
  return WriteText(out, L"TEMP=" + Environment(L"TEMP") + L"\nTMP=" + Environment(L"TMP") + L"\n") ? 0 : 2;
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  if (module) GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

int ProbePreload(const wchar_t* out, const wchar_t* foreign) {
  const HMODULE foreignModule = foreign ? LoadLibraryW(foreign) : nullptr;
  const bool preloaded = PreloadVcRuntime();
  std::wstring report = std::wstring(L"foreign=") + (foreignModule ? L"1" : L"0") + L"\npreloaded=" +
                        (preloaded ? L"1" : L"0") + L"\n";
  if (foreign) {
    const wchar_t* name = wcsrchr(foreign, L'\\');
    report += L"byname=" + ModulePath(LoadLibraryW(name ? name + 1 : foreign)) + L"\n";
  }
  HMODULE modules[1024];
  DWORD bytes = 0;
  EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes);
  for (DWORD i = 0; i < bytes / sizeof(HMODULE); ++i) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(modules[i], path, MAX_PATH);
    const wchar_t* name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    bool listed = false;
    EnumVcRuntimeDlls([&](const wchar_t* runtimeName) { listed = listed || _wcsicmp(runtimeName, name) == 0; });
    if (listed) report += std::wstring(L"module=") + path + L"\n";
  }
  return WriteText(out, report) ? 0 : 2;
}

int ProbeUninitialize() {
  CoInitialize(nullptr);
  CoInitialize(nullptr);
  UninitializeComSafely();
  const HRESULT again = CoInitialize(nullptr);  // S_OK only when COM was uninitialised
  CoUninitialize();
  return again == S_OK ? 0 : 1;
}

// The process's watchdog with a short limit, then a shutdown that takes `blockMs`: the watchdog
// ends the process with -1 when the block outlasts the limit; otherwise 0.
int ProbeWatchdog(DWORD limitMs, DWORD blockMs) {
  ShutdownWatchdog& watchdog = ProcessShutdownWatchdog();
  watchdog.Start(limitMs);
  Sleep(blockMs);
  watchdog.Finish();
  return watchdog.Running() ? 2 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"load" && argc >= 4) return ProbeLoad(argv[2], argv[3]);
  if (mode == L"tempdir" && argc >= 5) return ProbeTempDir(argv[2], argv[3], argv[4]);
  if (mode == L"preload" && argc >= 3) return ProbePreload(argv[2], argc >= 4 ? argv[3] : nullptr);
  if (mode == L"filter") return RegisterActivationFilter() ? 0 : 1;
  if (mode == L"uninit") return ProbeUninitialize();
  if (mode == L"watchdog" && argc >= 4) return ProbeWatchdog(wcstoul(argv[2], nullptr, 10), wcstoul(argv[3], nullptr, 10));
  return 100;
}
