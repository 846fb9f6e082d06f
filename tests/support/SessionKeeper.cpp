// Keeps the Wine session of a test run alive: one hidden top-level window for the whole run.
// Wine starts its desktop process on demand and ends it once no window is left; restarted by a
// test, it would inherit that test's output pipe and CTest would wait for it until the test's
// time-out. Started (with its output at /dev/null) before the tests, ended with the wineserver.
// With a file name as its command line it creates that file once its window exists, and so once
// the desktop process runs: the tests start only then.
#include <windows.h>

#include "kmrt/KMUnique.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"OrvnTestSessionKeeper";
  if (!RegisterClassW(&windowClass)) return 1;
  if (!CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, instance,
                       nullptr))
    return 1;
  if (commandLine && *commandLine) {
    const KMUniqueHandle ready(
        CreateFileW(commandLine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!ready) return 1;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
