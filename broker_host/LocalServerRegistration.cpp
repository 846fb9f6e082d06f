#include "broker_host/LocalServerRegistration.h"

#include <objbase.h>

#include <cwchar>
#include <string>
#include <vector>

#include "kmrt/KMFolders.h"
#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMString.h"
#include "kmrt/KMUnique.h"

namespace broker_host {
namespace {

bool g_anyRegistration = false;  // set by the first registration

constexpr wchar_t kClassesClsid[] = L"Software\\Classes\\CLSID";
constexpr REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

// One registration that this process wrote: the class id, and per view whether it wrote the
// LocalServer64 key and whether it created the class id key (and so may remove them).
struct Written {
  GUID classId;
  bool wroteServer[2];
  bool createdClassKey[2];
};

// Built by the first registration and destroyed by the exit work of its place among the
// program's statics (not by the runtime's own exit step, which would run before that place).
constinit KMStaticObject<std::vector<Written>> g_written;

std::vector<Written>& WrittenRegistrations() { return g_written.Get(); }

// Removes what is left and drops the list; nothing when nothing was ever registered.
void UnregisterAtExit() {
  if (!g_anyRegistration) return;
  UnregisterLocalServer();
  g_written.Destroy();
}
KM_STATIC_AT_EXIT(XCUY, UnregisterAtExit)

// This program's value (read once); empty: nothing is registered.
const std::wstring& QuotedExecutablePath() {
  static const std::wstring quoted = LocalServerCommand(nullptr);
  return quoted;
}

void ClassKeyName(const GUID& classId, wchar_t (&name)[40]) {
  if (StringFromGUID2(classId, name, 40) == 0) name[0] = L'\0';
}

// Whether the class id has a LocalServer64 in `view`.
bool HasLocalServer(const GUID& classId, REGSAM view) {
  KMUniqueKey classes;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kClassesClsid, 0, KEY_QUERY_VALUE | view, classes.Receive()) != ERROR_SUCCESS) {
    return false;
  }
  wchar_t path[64];
  LocalServerKeyPath(classId, path);
  KMUniqueKey server;
  return RegOpenKeyExW(classes.Get(), path, 0, KEY_QUERY_VALUE | view, server.Receive()) == ERROR_SUCCESS;
}

// Writes one view's value; `createdClassKey` tells whether the class id key is new.
bool WriteView(const GUID& classId, REGSAM view, bool& wroteServer, bool& createdClassKey) {
  wroteServer = false;
  createdClassKey = false;
  const std::wstring& value = QuotedExecutablePath();
  if (value.empty()) return false;
  KMUniqueKey classes;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kClassesClsid, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_CREATE_SUB_KEY | view, nullptr, classes.Receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  wchar_t name[40];
  ClassKeyName(classId, name);
  KMUniqueKey classKey;
  DWORD disposition = 0;
  if (RegCreateKeyExW(classes.Get(), name, 0, nullptr, REG_OPTION_VOLATILE, KEY_CREATE_SUB_KEY | view, nullptr,
                      classKey.Receive(), &disposition) != ERROR_SUCCESS) {
    return false;
  }
  createdClassKey = disposition == REG_CREATED_NEW_KEY;
  KMUniqueKey server;
  if (RegCreateKeyExW(classKey.Get(), L"LocalServer64", 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE | view,
                      nullptr, server.Receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  wroteServer = true;
  return RegSetValueExW(server.Get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool KeyIsEmpty(HKEY parent, const wchar_t* name, REGSAM view) {
  KMUniqueKey key;
  if (RegOpenKeyExW(parent, name, 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS) return false;
  DWORD subKeys = 0, values = 0;
  if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return subKeys == 0 && values == 0;
}

void RemoveView(const Written& written, size_t viewIndex) {
  const REGSAM view = kViews[viewIndex];
  KMUniqueKey classes;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kClassesClsid, 0, KEY_QUERY_VALUE | DELETE | view, classes.Receive()) !=
      ERROR_SUCCESS) {
    return;
  }
  wchar_t path[64];
  LocalServerKeyPath(written.classId, path);
  if (written.wroteServer[viewIndex]) RegDeleteKeyExW(classes.Get(), path, view, 0);
  if (!written.createdClassKey[viewIndex]) return;  // someone else's key: leave it
  wchar_t name[40];
  ClassKeyName(written.classId, name);
  if (KeyIsEmpty(classes.Get(), name, view)) RegDeleteKeyExW(classes.Get(), name, view, 0);
}

}  // namespace

std::wstring LocalServerCommand(HMODULE module) {
  KMString path;
  if (!KMGetModulePath(module, path)) return std::wstring();
  return L"\"" + std::wstring(path.Text(), path.Length()) + L"\"";
}

void LocalServerKeyPath(const GUID& classId, wchar_t (&path)[64]) {
  wchar_t name[40];
  ClassKeyName(classId, name);
  wcscpy_s(path, name);
  wcscat_s(path, L"\\LocalServer64");
}

bool RegisterLocalServer(const GUID& classId) {
  Written written{classId, {false, false}, {false, false}};
  // A LocalServer64 that exists already is someone else's: it stays, and the call fails. (The
  // views are looked at before either is written: Wine shares this key between them.)
  if (HasLocalServer(classId, kViews[0]) || HasLocalServer(classId, kViews[1])) return false;
  bool both = true;
  for (size_t i = 0; i < 2; ++i) {
    both = WriteView(classId, kViews[i], written.wroteServer[i], written.createdClassKey[i]) && both;
  }
  g_anyRegistration = true;
  WrittenRegistrations().push_back(written);
  return both;
}

void UnregisterLocalServer() {
  std::vector<Written>& written = WrittenRegistrations();
  for (const Written& one : written) {
    for (size_t i = 0; i < 2; ++i) RemoveView(one, i);
  }
  written.clear();
}

}  // namespace broker_host
