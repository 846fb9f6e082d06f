#include "tests/launcher/LauncherTestSupport.h"

#include "tests/support/TestSupport.h"

namespace orvn::test {

TestRegistryKey::TestRegistryKey() : path_(L"Software\\OrvnTests\\" + UniqueName(L"launcher")) {
  RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
}

TestRegistryKey::~TestRegistryKey() {
  if (key_) RegCloseKey(key_);
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

bool TestRegistryKey::SetValue(const std::wstring& subKey, const wchar_t* name, DWORD type, const void* data,
                               DWORD bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(key_, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS status = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool TestRegistryKey::SetText(const std::wstring& subKey, const wchar_t* name, const std::wstring& text, DWORD type) {
  return SetValue(subKey, name, type, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}

bool TestRegistryKey::SetDword(const std::wstring& subKey, const wchar_t* name, DWORD value) {
  return SetValue(subKey, name, REG_DWORD, &value, sizeof value);
}

ChildProcess::~ChildProcess() {
  if (process_) {
    TerminateProcess(process_, 0xDEAD);
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
  }
}

bool ChildProcess::Start(const std::wstring& program, const std::wstring& arguments,
                         const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                         const std::wstring& currentFolder) {
  // The environment of this process with the extra variables in front (first match wins).
  std::wstring block;
  for (const auto& [name, value] : environment) block += name + L"=" + value + L'\0';
  wchar_t* inherited = GetEnvironmentStringsW();
  for (const wchar_t* entry = inherited; *entry; entry += wcslen(entry) + 1) {
    bool replaced = false;
    for (const auto& item : environment)
      replaced = replaced || _wcsnicmp(entry, (item.first + L"=").c_str(), item.first.size() + 1) == 0;
    if (!replaced) block += std::wstring(entry) + L'\0';
  }
  FreeEnvironmentStringsW(inherited);
  block += L'\0';
  std::wstring line = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION information{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &information))
    return false;
  CloseHandle(information.hThread);
  process_ = information.hProcess;
  return true;
}

bool ChildProcess::Wait(DWORD timeoutMs) {
  if (!process_) return false;
  if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return false;
  GetExitCodeProcess(process_, &exitCode_);
  CloseHandle(process_);
  process_ = nullptr;
  return true;
}

std::wstring ProbePath() { return ExecutableFolder() + L"launcher_probe.exe"; }

namespace {
std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}
}  // namespace

std::wstring ReadTextFile(const std::wstring& path) {
  const std::string bytes = ReadBytes(path);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path) {
  const std::string bytes = ReadBytes(path);
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const int length = int(end - start);
    std::wstring line(MultiByteToWideChar(CP_UTF8, 0, bytes.data() + start, length, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data() + start, length, line.data(), int(line.size()));
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool CopyFileTo(const std::wstring& from, const std::wstring& to) { return CopyFileW(from.c_str(), to.c_str(), FALSE); }

}  // namespace orvn::test
