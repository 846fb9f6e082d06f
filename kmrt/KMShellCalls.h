#pragma once
// The shell calls through which the runtime opens URLs and shows files in their folder. Tests
// put their own functions in place to record each call and choose its result: the real calls
// start a browser or a file manager that never ends under Wine.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

using KMOpenFolderAndSelectItems = HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE folder, UINT count,
                                                    PCUITEMID_CHILD_ARRAY items, DWORD flags);

struct KMShellCalls {
  // The shell library when this process has already loaded it (these calls never load it).
  HMODULE (*loadedShell)() noexcept;
  // SHOpenFolderAndSelectItems of that library, null when the library lacks it.
  KMOpenFolderAndSelectItems (*findOpenFolderAndSelectItems)(HMODULE shell) noexcept;
  BOOL(WINAPI* executeEx)(SHELLEXECUTEINFOW* info);
  HINSTANCE(WINAPI* execute)(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder,
                             INT show);
};

// The calls in use (the system's unless a test replaced them).
const KMShellCalls& KMGetShellCalls() noexcept;
// The system's own calls.
const KMShellCalls& KMSystemShellCalls() noexcept;
// Puts `calls` in place and answers the ones it replaced (calls without executeEx put the
// system's back). Meant for tests, set while no other thread uses the shell functions.
KMShellCalls KMSetShellCalls(const KMShellCalls& calls) noexcept;
