/*
 * Opens keys under HKEY_CURRENT_USER with the caller's view flag added to the access mask, so one
 * path can be checked in either registry view. ClassKey builds the path that LocalServer reads and
 * that can also be passed to KeyExists or IsVolatile. Only IsVolatile writes, and it removes what
 * it created.
 */
#pragma once
// Reads the host's "reg" registration the way a client would, in one registry view.
#include <windows.h>

#include <optional>
#include <string>

#include "kmrt/KMUnique.h"

namespace registry_probe {

inline std::wstring ClassKey(const GUID& id) {
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  wchar_t text[40];
  StringFromGUID2(id, text, 40);
  return std::wstring(L"Software\\Classes\\CLSID\\") + text;
}

// The default value of ...\{id}\LocalServer64, when the key exists.
inline std::optional<std::wstring> LocalServer(const GUID& id, REGSAM view) {
  KMUniqueKey key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, (ClassKey(id) + L"\\LocalServer64").c_str(), 0, KEY_QUERY_VALUE | view,
                    key.Receive()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  wchar_t value[MAX_PATH + 8] = {};
  // Leaves the last zeroed element unwritten, so a value stored without its terminator still ends.
  DWORD size = sizeof(value) - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    // The key exists but holds no usable string, unlike nullopt for no key.
    return std::wstring();
  }
  return std::wstring(value);
}

inline bool KeyExists(const std::wstring& path, REGSAM view) {
  KMUniqueKey key;
  return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) == ERROR_SUCCESS;
}

// A volatile key refuses a non-volatile child (ERROR_CHILD_MUST_BE_VOLATILE).
inline bool IsVolatile(const std::wstring& path, REGSAM view) {
  KMUniqueKey parent;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_CREATE_SUB_KEY | DELETE | view, parent.Receive()) !=
      ERROR_SUCCESS) {
    return false;
  }
  KMUniqueKey child;
  const LONG status = RegCreateKeyExW(parent.Get(), L"probe", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | view,
                                      nullptr, child.Receive(), nullptr);
  if (status == ERROR_SUCCESS) {
    // Closed first, since a deleted key lingers while a handle is open.
    child.Reset();
    RegDeleteKeyExW(parent.Get(), L"probe", view, 0);
  }
  return status == ERROR_CHILD_MUST_BE_VOLATILE;
}

}  // namespace registry_probe
