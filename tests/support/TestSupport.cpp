#include "tests/support/TestSupport.h"

#include "kmrt/KMFolders.h"
#include "kmrt/KMUnique.h"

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

std::wstring MakeLongFolder(const TempFolder& base, size_t length) {
  std::wstring path = base.Path().substr(0, base.Path().size() - 1);
  while (path.size() < length) {
    path += L"\\" + std::wstring(40, L'x');
    if (!CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) return {};
  }
  return path;
}

std::wstring ExecutablePath() {
  KMString path;
  KMGetExePath(path);
  return std::wstring(path.Text(), path.Length());
}

std::wstring ExecutableFolder() {
  KMString folder;
  KMGetExeDir(folder);
  return std::wstring(folder.Text(), folder.Length());
}

std::wstring TestbedPath(const wchar_t* relative) {
  // Test programs live in <build>\tests\<subsystem>\.
  return ExecutableFolder() + L"..\\..\\testbeds\\" + relative;
}

bool WriteFileBytes(const std::wstring& path, const void* data, size_t size) {
  KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.Get(), data, (DWORD)size, &written, nullptr) && written == size;
}

std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  std::vector<uint8_t> bytes;
  KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return bytes;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Get(), &size)) return bytes;
  bytes.resize((size_t)size.QuadPart);
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file.Get(), bytes.data(), (DWORD)bytes.size(), &read, nullptr);
  bytes.resize(read);
  return bytes;
}

int64_t FileSizeOnDisk(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return ((int64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

namespace {

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read) bytes.append(buffer, read);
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
