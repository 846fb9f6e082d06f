// Keeps the Wine session of a test run alive: one hidden top-level window for the whole run.
// Wine starts its desktop process on demand and ends it once no window is left; restarted by a
// test, it would inherit that test's output pipe and CTest would wait for it until the test's
// time-out. Started (with its output at /dev/null) before the tests, ended with the wineserver.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"OrvnTestSessionKeeper";
  if (!RegisterClassW(&windowClass)) return 1;
  if (!CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, instance,
                       nullptr))
    return 1;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
