#pragma once
// A stand-in for the shell while it lives: the runtime's shell calls (kmrt/KMShellCalls.h) are
// replaced by ones that record every call and answer from the test's choices (the real ones
// start a browser launcher or a file manager that never end under Wine).
#include <windows.h>
#include <shlobj.h>

#include <deque>
#include <string>
#include <vector>

#include "kmrt/KMShellCalls.h"

namespace orvn::test {

// A path without trailing separators (a drive's root keeps its own).
std::wstring WithoutTrailingSlash(std::wstring path);
// The path of an item list, without a trailing separator ("(no path)" when it has none).
std::wstring PathOf(PCIDLIST_ABSOLUTE list);

struct ExecuteExCall {
  std::wstring verb, file, parameters;
  ULONG mask;
  int show;
  bool waitCursor;  // the wait cursor showed during the call
};
struct ExecuteCall {
  std::wstring verb, file, parameters, folder;
  int show;
};
struct SelectCall {
  std::wstring folder;
  std::vector<std::wstring> items;
  DWORD flags;
};

class RecordedShell {
 public:
  RecordedShell();
  ~RecordedShell();
  RecordedShell(const RecordedShell&) = delete;
  RecordedShell& operator=(const RecordedShell&) = delete;

  std::deque<BOOL> executeExResults;  // answers in turn; TRUE once they run out
  INT_PTR executeResult = 42;
  bool shellLoaded = true;
  bool haveSelect = true;
  HRESULT selectResult = S_OK;

  std::vector<ExecuteExCall> executeExCalls;
  std::vector<ExecuteCall> executeCalls;
  std::vector<SelectCall> selectCalls;

 private:
  static HMODULE LoadedShell() noexcept;
  static KMOpenFolderAndSelectItems FindSelect(HMODULE) noexcept;
  static BOOL WINAPI ExecuteEx(SHELLEXECUTEINFOW* info);
  static HINSTANCE WINAPI Execute(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, INT show);
  static HRESULT WINAPI Select(PCIDLIST_ABSOLUTE folder, UINT count, PCUITEMID_CHILD_ARRAY items, DWORD flags);

  static inline RecordedShell* current_ = nullptr;
  KMShellCalls previous_;
};

}  // namespace orvn::test
