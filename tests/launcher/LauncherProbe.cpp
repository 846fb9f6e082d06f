// A child program of the launcher tests: runs one piece of the launcher in a fresh process and
// reports through its exit code, so that process-wide effects (the loader, COM, the
// environment) stay out of the test process.
//   launcher_probe load <core path> <checks: f|n|l combination>   exit 0: loaded, 1: refused
//                  (a thread is started afterwards: a loader left locked would hang here)
#include <windows.h>

#include <cwchar>

#include "launcher/CoreLoader.h"

namespace {

DWORD WINAPI Nothing(void*) { return 7; }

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 4 && wcscmp(argv[1], L"load") == 0) return ProbeLoad(argv[2], argv[3]);
  return 100;
}
