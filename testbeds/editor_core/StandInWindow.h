#pragma once
// The stand-in's main window: a hidden top-level window of the instance's window class that
// receives single-instance hand-overs and logs them.
#include <windows.h>

HWND CreateInstanceWindow(const wchar_t* windowClass);
void DestroyInstanceWindow();
// Posts the quit message after `milliseconds` (a thread timer).
void QuitAfter(DWORD milliseconds);
