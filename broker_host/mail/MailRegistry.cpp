#include "broker_host/mail/MailRegistry.h"

#include <cwchar>
#include <vector>

LONG ReadRegistryString(HKEY key, const wchar_t* name, KMString& out) noexcept {
  out.SetLength(0);
  DWORD type = 0, size = 0;
  LONG error = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
  if (error != ERROR_SUCCESS) return error;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  if (size < 4) return ERROR_SUCCESS;
  const uint32_t characters = size / 2;
  if (!out.SetLength(characters)) return ERROR_OUTOFMEMORY;
  DWORD bytes = (characters + 1) * sizeof(wchar_t);
  error = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out.Buffer()), &bytes);
  // The stored text need not end in a NUL, or may end in several: keep what precedes the first.
  out.SetLength(static_cast<uint32_t>(wcsnlen(out.Text(), characters)));
  if (error != ERROR_SUCCESS) return error;
  if (type == REG_EXPAND_SZ && !out.IsEmpty() && wcschr(out.Text(), L'%')) {
    DWORD needed = ExpandEnvironmentStringsW(out.Text(), nullptr, 0);
    if (static_cast<int32_t>(needed) > 0) {
      KMString expanded;
      if (!expanded.SetLength(needed)) return ERROR_OUTOFMEMORY;
      DWORD written = ExpandEnvironmentStringsW(out.Text(), expanded.Buffer(), needed);
      if (written > 0 && written <= needed) {
        expanded.SetLength(static_cast<uint32_t>(wcsnlen(expanded.Text(), needed)));
        out = std::move(expanded);
      }
    }
  }
  return ERROR_SUCCESS;
}

bool ReadRegistryAnsiString(HKEY key, const char* name, std::string& out) noexcept {
  out.clear();
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if ((type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) || size < 2) return false;
  try {
    std::vector<char> bytes(size + 1, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS) {
      return false;
    }
    out.assign(bytes.data());  // up to the first NUL
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

KMUniqueKey OpenClientNamedUnder(HKEY namingRoot, HKEY root) noexcept {
  KMUniqueKey clients;
  if (RegOpenKeyExW(namingRoot, kMailClientsKey, 0, KEY_READ, clients.Receive()) != ERROR_SUCCESS) return {};
  KMString name;
  if (ReadRegistryString(clients.Get(), nullptr, name) != ERROR_SUCCESS || name.IsEmpty()) return {};
  KMString path(kMailClientsKey);
  if (!path.AppendChar(L'\\') || !path.Append(name.Text(), static_cast<int32_t>(name.Length()))) return {};
  KMUniqueKey client;
  if (RegOpenKeyExW(root, path.Text(), 0, KEY_READ, client.Receive()) != ERROR_SUCCESS) return {};
  return client;
}

}  // namespace

KMUniqueKey OpenMailClientKey(HKEY root) noexcept {
  KMUniqueKey key = OpenClientNamedUnder(HKEY_CURRENT_USER, root);
  if (key) return key;
  return OpenClientNamedUnder(HKEY_LOCAL_MACHINE, root);
}
