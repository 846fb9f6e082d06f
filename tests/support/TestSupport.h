#pragma once
// Shared helpers of the test executables: temporary folders, unique names, files, polling.
// The library's other parts: RegistryFixtures.h (scratch keys and redirected roots),
// ComApartment.h (apartments), WineDivergence.h (the Wine marker); child processes come from
// testbeds/child_process/ChildProcess.h, which the client stand-in shares.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testbeds/child_process/ChildProcess.h"
#include "tests/support/RegistryFixtures.h"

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

// Makes a chain of folders inside `base` until the path is at least `length` characters long
// (past the classic MAX_PATH when asked); the path without the final backslash and without the
// "\\?\" prefix, empty when a folder cannot be made. `base` removes the chain with itself.
std::wstring MakeLongFolder(const TempFolder& base, size_t length);

// A name no other test process uses (for named objects, registry keys, window classes).
std::wstring UniqueName(const wchar_t* stem);

// Full path of the running executable and of its folder (ending in '\').
std::wstring ExecutablePath();
std::wstring ExecutableFolder();
// A program or library of testbeds/ by its path below the build's testbeds folder, for example
// L"kmrt_folders\\kmrt_folder_probe.exe".
std::wstring TestbedPath(const wchar_t* relative);

// Writes a file with the given bytes.
bool WriteFileBytes(const std::wstring& path, const void* data, size_t size);
// The bytes of a file, read while others may hold it open for any access (empty when it cannot
// be opened), and its size on disk (-1 when there is no such file).
std::vector<uint8_t> ReadFileBytes(const std::wstring& path);
int64_t FileSizeOnDisk(const std::wstring& path);
// The UTF-16 text of a file ("" when it cannot be read).
std::wstring ReadTextFile(const std::wstring& path);
// The lines of a UTF-8 file.
std::vector<std::wstring> ReadUtf8Lines(const std::wstring& path);
// Copies a file; true on success.
bool CopyFileTo(const std::wstring& from, const std::wstring& to);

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

// Gives the processor away until `condition` holds: for states another thread reaches without
// signalling (a lock's waiter count), so no clock decides; CTest's time-out bounds a hang.
template <class Condition>
void YieldUntil(Condition condition) {
  while (!condition()) SwitchToThread();
}

// Milliseconds of the performance counter, for tests that check how long the system paused.
// Under Wine GetTickCount64 reads a tick count the wine server refreshes, which falls behind on
// a busy machine, so intervals measured with it come out short.
inline ULONGLONG MonotonicMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<ULONGLONG>(now.QuadPart / (frequency.QuadPart / 1000));
}

}  // namespace orvn::test
