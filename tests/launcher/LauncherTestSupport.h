#pragma once
// Helpers shared by the launcher's tests: a registry key of the test's own under HKCU, the
// probe program, and reading the UTF-16 reports it writes.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace orvn::test {

// HKCU\Software\OrvnTests\<unique>, removed with everything below it.
class TestRegistryKey {
 public:
  TestRegistryKey();
  ~TestRegistryKey();
  TestRegistryKey(const TestRegistryKey&) = delete;
  TestRegistryKey& operator=(const TestRegistryKey&) = delete;

  const std::wstring& Path() const { return path_; }  // relative to HKCU
  HKEY Handle() const { return key_; }
  // Writes a value under a sub-key (created as needed).
  bool SetValue(const std::wstring& subKey, const wchar_t* name, DWORD type, const void* data, DWORD bytes);
  bool SetText(const std::wstring& subKey, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ);
  bool SetDword(const std::wstring& subKey, const wchar_t* name, DWORD value);

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};

// A program started in the background with extra environment variables and a current folder.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::wstring& program, const std::wstring& arguments,
             const std::vector<std::pair<std::wstring, std::wstring>>& environment = {},
             const std::wstring& currentFolder = L"");
  // Waits up to `timeoutMs`; false when it does not end in time (the destructor ends it).
  bool Wait(DWORD timeoutMs);
  DWORD ExitCode() const { return exitCode_; }

 private:
  HANDLE process_ = nullptr;
  DWORD exitCode_ = 0xFFFFFFFF;
};

// Polls `condition` every 20 ms for up to `timeoutMs`.
template <class Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(20);
  }
  return true;
}

std::wstring ProbePath();
// The UTF-16 text of a file ("" when it cannot be read).
std::wstring ReadTextFile(const std::wstring& path);
// The lines of a UTF-8 file.
std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path);
// Copies a file; true on success.
bool CopyFileTo(const std::wstring& from, const std::wstring& to);

}  // namespace orvn::test
