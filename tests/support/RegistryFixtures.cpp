#include "tests/support/RegistryFixtures.h"

#include "tests/support/TestSupport.h"

namespace orvn::test {

TestRegistryKey::TestRegistryKey() : path_(L"Software\\OrvnTests\\" + UniqueName(L"key")) {
  RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.Receive(), nullptr);
}

TestRegistryKey::~TestRegistryKey() {
  key_.Reset();
  RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

bool TestRegistryKey::SetValue(const std::wstring& subKey, const wchar_t* name, DWORD type, const void* data,
                               DWORD bytes) {
  KMUniqueKey key;
  if (RegCreateKeyExW(key_.Get(), subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  return RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
}

bool TestRegistryKey::SetText(const std::wstring& subKey, const wchar_t* name, const std::wstring& text, DWORD type) {
  return SetValue(subKey, name, type, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}

bool TestRegistryKey::SetDword(const std::wstring& subKey, const wchar_t* name, DWORD value) {
  return SetValue(subKey, name, REG_DWORD, &value, sizeof value);
}

namespace {

bool OverrideRoots(HKEY user, HKEY machine) {
  return RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine) == ERROR_SUCCESS &&
         RegOverridePredefKey(HKEY_CURRENT_USER, user) == ERROR_SUCCESS;
}

}  // namespace

RedirectedRoots::RedirectedRoots(TestRegistryKey& registry) {
  RegCreateKeyExW(registry.Handle(), L"user", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, user_.Receive(), nullptr);
  RegCreateKeyExW(registry.Handle(), L"machine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, machine_.Receive(),
                  nullptr);
  active_ = user_ && machine_ && OverrideRoots(user_.Get(), machine_.Get());
}

RedirectedRoots::~RedirectedRoots() {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
}

bool RedirectRootsForProcess(const wchar_t* userPath, const wchar_t* machinePath) {
  // The keys stay open for the rest of the process: the redirection refers to them.
  KMUniqueKey user, machine;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, userPath, 0, KEY_ALL_ACCESS, user.Receive()) != ERROR_SUCCESS ||
      RegOpenKeyExW(HKEY_CURRENT_USER, machinePath, 0, KEY_ALL_ACCESS, machine.Receive()) != ERROR_SUCCESS ||
      !OverrideRoots(user.Get(), machine.Get()))
    return false;
  user.Release();
  machine.Release();
  return true;
}

}  // namespace orvn::test
