// kmrt_url_recorder: a stand-in web browser. It writes the arguments it received, as
// CommandLineToArgvW splits its command line, to the file that ORVN_URL_RECORDER_OUT names (UTF-16:
// the count, then one argument per line) and ends. The file appears whole or not at all.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "kmrt/KMUnique.h"

int wmain() {
  wchar_t target[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"ORVN_URL_RECORDER_OUT", target, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  int count = 0;
  KMUniqueLocalMem<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!argv) return 3;
  std::wstring report = std::to_wstring(count - 1) + L"\r\n";
  for (int i = 1; i < count; ++i) report += std::wstring(argv.Get()[i]) + L"\r\n";

  const std::wstring partial = std::wstring(target) + L".partial";
  {
    KMUniqueHandle file(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    const DWORD bytes = (DWORD)(report.size() * sizeof(wchar_t));
    if (!file || !WriteFile(file.Get(), report.data(), bytes, &written, nullptr) || written != bytes) return 4;
  }
  return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
