/*
 * Looks up the default mail client's key and reads string values through the runtime's registry
 * readers. The client's name is sought in the user's hive first and the machine's second, and the
 * key of that name is then opened under the root the caller chose. Failures come back as an error
 * code, false or an empty key, not as exceptions.
 */
#include "broker_host/mail/MailRegistry.h"

#include "kmrt/KMRegistry.h"

LONG ReadRegistryString(HKEY key, const wchar_t* name, KMString& out) noexcept {
  KMRegValueShape shape;
  const LSTATUS error = KMRegReadString(key, nullptr, name, KMRegTextExpand, out, &shape);
  if (error == ERROR_SUCCESS && shape.bytes < 4) out.SetLength(0);  // not even one character and its NUL
  return error;
}

bool ReadRegistryAnsiString(HKEY key, const char* name, std::string& out) noexcept {
  out.clear();
  KMStringA text;
  KMRegValueShape shape;
  if (KMRegReadStringA(key, name, text, &shape) != ERROR_SUCCESS || shape.bytes < 2) return false;
  try {
    out.assign(text.Text(), text.Length());
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// The two roots may differ: a name found under HKEY_CURRENT_USER can open the client's key under
// HKEY_LOCAL_MACHINE.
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
  // The machine's name is also tried when the user's hive names a client that has no key under
  // root.
  if (key) return key;
  return OpenClientNamedUnder(HKEY_LOCAL_MACHINE, root);
}
