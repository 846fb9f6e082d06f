// kmrt_folder_probe <report file>: switches to portable mode when the portable marker lies next
// to the program (as the launcher does), then writes one "key=value" line per answer, UTF-16.
#include <windows.h>

#include <string>

#include "kmrt/KMCommonFolder.h"
#include "kmrt/KMFolders.h"
#include "kmrt/KMSystem.h"

namespace {

void Line(std::wstring& report, const wchar_t* key, const KMString& value) {
  report += key;
  report += L'=';
  report.append(value.Text(), value.Length());
  report += L"\r\n";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring report;
  KMString text;
  const bool portable = KMIsPortableInstall();
  if (portable) KMCommonFolder::SetPortable();
  KMCommonFolder::Get(text);
  Line(report, L"common", text);
  KMCommonFolder::Get(text);  // a second read gives the stored folder
  Line(report, L"common again", text);
  KMGetExePath(text);
  Line(report, L"exe", text);
  KMGetExeDir(text);
  Line(report, L"exe dir", text);
  KMGetPortableMarkerPath(text);
  Line(report, L"marker", text);
  text.Assign(portable ? L"1" : L"0");
  Line(report, L"portable", text);
  text.Assign(KMIsModuleDll() ? L"1" : L"0");
  Line(report, L"dll", text);

  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const DWORD bytes = (DWORD)(report.size() * sizeof(wchar_t));
  const bool ok = WriteFile(file, report.data(), bytes, &written, nullptr) && written == bytes;
  CloseHandle(file);
  return ok ? 0 : 4;
}
