/*
 * Hosts a window that logs texts handed over by WM_COPYDATA, and a timer that ends the message
 * loop. The globals hold a single window and class, so each creation needs its
 * DestroyInstanceWindow before the next. Creation, destruction and the timer belong on one thread,
 * the one that pumps messages.
 */
#include "testbeds/editor_core/StandInWindow.h"

#include <string>

#include "launcher/CoreInterfaces.h"
#include "testbeds/editor_core/StandInConfig.h"
#include "testbeds/editor_core/StandInLog.h"

namespace {

HWND g_window = nullptr;
ATOM g_class = 0;
HINSTANCE g_instance = nullptr;

// Expects two null-terminated strings in a row. For "a", null, "b", null the first loop stops at
// index 1, the increment skips the null, and the folder becomes "b". The bound on characters ends
// both loops if a terminator is absent.
void LogHandOver(const COPYDATASTRUCT& data) {
  const auto* text = static_cast<const wchar_t*>(data.lpData);
  const size_t characters = data.cbData / sizeof(wchar_t);
  std::wstring command, folder;
  size_t i = 0;
  for (; i < characters && text[i]; ++i) command.push_back(text[i]);
  for (++i; i < characters && text[i]; ++i) folder.push_back(text[i]);
  CoreLog(L"HandOver tag=0x%08X bytes=%u command=%ls folder=%ls", (unsigned)data.dwData, (unsigned)data.cbData,
          command.c_str(), folder.c_str());
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    LogHandOver(*reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    // This only queues the quit, so the sender still receives the answer below.
    if (Config().quitOnHandOver) PostQuitMessage(0);
    return Config().accept ? 1 : 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void CALLBACK QuitTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  // Timers repeat until killed. This one has no window, so it is known only by the id passed in.
  KillTimer(nullptr, timer);
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  CoreLog(L"Quit current folder=%ls", folder);
  PostQuitMessage(0);
}

}  // namespace

HWND CreateInstanceWindow(const wchar_t* windowClass) {
  // Looks up the module by an address inside it, which gives this DLL rather than the program. The
  // flag leaves the reference count alone, so no FreeLibrary is owed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&WindowProcedure), &g_instance);
  WNDCLASSEXW type{sizeof type};
  type.lpfnWndProc = WindowProcedure;
  type.hInstance = g_instance;
  type.lpszClassName = windowClass;
  g_class = RegisterClassExW(&type);
  g_window = CreateWindowExW(0, windowClass, L"Stand-in editor", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, g_instance, nullptr);
  CoreLog(L"Window %ls %ls", windowClass, g_window ? L"created" : L"failed");
  return g_window;
}

void DestroyInstanceWindow() {
  // The window goes first because a class cannot be unregistered while a window uses it. Clearing
  // both globals makes a repeated call do nothing.
  if (g_window) DestroyWindow(g_window);
  if (g_class) UnregisterClassW(MAKEINTATOM(g_class), g_instance);
  g_window = nullptr;
  g_class = 0;
}

// The timer fires only while the calling thread dispatches messages.
void QuitAfter(DWORD milliseconds) { SetTimer(nullptr, 0, milliseconds, QuitTimer); }
