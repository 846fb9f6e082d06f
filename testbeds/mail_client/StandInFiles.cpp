#include "testbeds/mail_client/StandInFiles.h"

#include <windows.h>

#include <cstdlib>

#include "testbeds/mail_client/MailStandInProtocol.h"
#include "testbeds/mail_client/StandInText.h"

namespace orvn::mailstandin {
namespace {

std::wstring FolderFile(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(kFolderVariable, folder, MAX_PATH);
  // The function returns 0 for an unset variable and the needed size when the buffer is too small;
  // both give an empty path, which callers treat as no folder.
  if (n == 0 || n >= MAX_PATH) return {};
  std::wstring path(folder, n);
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

std::string OwnModulePath() {
  HMODULE self = nullptr;
  // Looks the module up by an address inside it, which finds this DLL and not the host program.
  // The reference count is unchanged, so nothing has to be released.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModulePath), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  return Utf8(path);
}

}  // namespace

void LogCall(const std::string& text) {
  std::wstring path = FolderFile(kLogFile);
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line = OwnModulePath() + "\t" + text + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

void LogAttach() {
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  LogCall("attach cwd=" + Utf8(folder));
}

Control Control::Read() {
  Control control;
  std::wstring path = FolderFile(kControlFile);
  if (path.empty()) return control;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return control;
  std::string content;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0) content.append(buf, got);
  CloseHandle(file);
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    // Splits at the first '=', so "b=x=y" gives key "b" and value "x=y". Lines without '=' are
    // skipped.
    if (eq != std::string::npos) control.lines_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    start = end + 1;
  }
  return control;
}

std::vector<std::string> Control::Values(const std::string& key) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : lines_) {
    if (k == key) values.push_back(v);
  }
  return values;
}

std::string Control::Text(const std::string& key, const std::string& fallback) const {
  auto values = Values(key);
  // When a key is repeated, the last line wins; Values returns them all.
  return values.empty() ? fallback : values.back();
}

uint64_t Control::Number(const std::string& key, uint64_t fallback) const {
  auto values = Values(key);
  if (values.empty()) return fallback;
  const std::string& v = values.back();
  // A negative text keeps its two's complement bits, so "-1" becomes 64 set bits. Base 0 also
  // accepts 0x notation.
  if (!v.empty() && v[0] == '-') return static_cast<uint64_t>(std::strtoll(v.c_str(), nullptr, 0));
  return std::strtoull(v.c_str(), nullptr, 0);
}

}  // namespace orvn::mailstandin
