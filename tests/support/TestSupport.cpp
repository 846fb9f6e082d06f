#include "tests/support/TestSupport.h"

#include <shellapi.h>

namespace orvn::test {

std::wstring UniqueName(const wchar_t* stem) {
  static LONG counter = 0;
  wchar_t buffer[128];
  _snwprintf(buffer, 128, L"%ls.%lu.%ld.%lu", stem, GetCurrentProcessId(), InterlockedIncrement(&counter),
             GetTickCount());
  buffer[127] = 0;
  return buffer;
}

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  path_ = std::wstring(base) + UniqueName(L"orvn") + L"\\";
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
  std::wstring from = path_.substr(0, path_.size() - 1);
  from.push_back(0);  // double terminator
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

std::wstring ExecutablePath() {
  std::wstring path(32768, 0);
  path.resize(GetModuleFileNameW(nullptr, path.data(), (DWORD)path.size()));
  return path;
}

std::wstring ExecutableFolder() {
  std::wstring path = ExecutablePath();
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

ChildResult RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs,
                     const wchar_t* environment) {
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  ChildResult result;
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      environment ? CREATE_UNICODE_ENVIRONMENT : 0, (void*)environment, nullptr, &si, &pi))
    return result;
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    result.finished = true;
    GetExitCodeProcess(pi.hProcess, &result.exitCode);
  } else {
    TerminateProcess(pi.hProcess, 0xDEAD);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return result;
}

bool WriteFileBytes(const std::wstring& path, const void* data, size_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, data, (DWORD)size, &written, nullptr);
  CloseHandle(file);
  return ok && written == size;
}

}  // namespace orvn::test
