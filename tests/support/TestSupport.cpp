#include "tests/support/TestSupport.h"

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

namespace {

// Removes a folder and everything in it. `folder` carries the "\\?\" prefix, so paths past the
// classic limit are removed too. (The shell's recursive delete is not used: under Wine it
// removes files of the current folder when the tree holds such long paths.)
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = folder + L"\\" + name;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(child);
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(child.c_str());
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempFolder::~TempFolder() {
  if (path_.size() > 3) RemoveTree(L"\\\\?\\" + path_.substr(0, path_.size() - 1));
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
