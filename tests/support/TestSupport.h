#pragma once
// Shared helpers of the test executables.
#include <windows.h>

#include <string>
#include <vector>

namespace orvn::test {

// A folder of its own under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& Path() const { return path_; }  // ends in '\'
  std::wstring File(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

// A name no other test process uses (for named objects, registry keys, window classes).
std::wstring UniqueName(const wchar_t* stem);

// Full path of the running executable and of its folder (ending in '\').
std::wstring ExecutablePath();
std::wstring ExecutableFolder();

struct ChildResult {
  DWORD exitCode = 0xFFFFFFFF;
  bool finished = false;
};
// Starts a program with a command line (the program's quoted path is put first) and an
// optional environment block, waits up to `timeoutMs`, and kills it when it does not end.
ChildResult RunChild(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 30000,
                     const wchar_t* environment = nullptr);

// Writes a file with the given bytes.
bool WriteFileBytes(const std::wstring& path, const void* data, size_t size);

}  // namespace orvn::test
