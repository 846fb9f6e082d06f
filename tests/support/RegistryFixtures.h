#pragma once
// Registry fixtures of tests: a scratch key of the test's own below HKCU, removed with
// everything in it, and the redirection of HKCU and HKLM of this process to two of its
// sub-keys for a scope (for code that reads or writes at a root).
#include <windows.h>

#include <string>

#include "kmrt/KMUnique.h"

namespace orvn::test {

// HKCU\Software\OrvnTests\<unique>, removed with everything below it.
class TestRegistryKey {
 public:
  TestRegistryKey();
  ~TestRegistryKey();
  TestRegistryKey(const TestRegistryKey&) = delete;
  TestRegistryKey& operator=(const TestRegistryKey&) = delete;

  const std::wstring& Path() const { return path_; }  // relative to HKCU
  HKEY Handle() const { return key_.Get(); }
  // Writes a value under a sub-key (created as needed; empty: the key itself).
  bool SetValue(const std::wstring& subKey, const wchar_t* name, DWORD type, const void* data, DWORD bytes);
  bool SetText(const std::wstring& subKey, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ);
  bool SetDword(const std::wstring& subKey, const wchar_t* name, DWORD value);

 private:
  std::wstring path_;
  KMUniqueKey key_;
};

// While it lives, HKCU and HKLM of this process are the sub-keys "user" and "machine" of
// `registry` (RegOverridePredefKey); both exist from the start. Other processes are unaffected.
class RedirectedRoots {
 public:
  explicit RedirectedRoots(TestRegistryKey& registry);
  ~RedirectedRoots();
  RedirectedRoots(const RedirectedRoots&) = delete;
  RedirectedRoots& operator=(const RedirectedRoots&) = delete;

  // The paths (relative to the real HKCU) of the keys that stand for the two roots.
  static std::wstring UserPath(const TestRegistryKey& registry) { return registry.Path() + L"\\user"; }
  static std::wstring MachinePath(const TestRegistryKey& registry) { return registry.Path() + L"\\machine"; }
  bool Active() const { return active_; }

 private:
  KMUniqueKey user_;
  KMUniqueKey machine_;
  bool active_ = false;
};

// Redirects this process's HKCU and HKLM to two keys given by their paths under the real HKCU,
// for the rest of the process (a child process of a test does this with the paths its parent
// gives it). False when a key does not open or the redirection fails.
bool RedirectRootsForProcess(const wchar_t* userPath, const wchar_t* machinePath);

}  // namespace orvn::test
