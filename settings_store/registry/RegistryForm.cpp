/*
 * Checks and resolves the arguments of registry loads and saves, then leaves the real work to
 * LoadContainer, SaveSubKey and SaveKey. The path entry points first turn a textual root into a
 * predefined key when the caller passes no root, then go on to the sub-key or to the key itself.
 * Loads and saves follow a reference to its target before touching the registry, and both save
 * routes refuse a predefined root key before anything is written.
 */
#include "settings_store/registry/RegistryForm.h"

#include <cwchar>

#include "kmrt/KMErrorPolicy.h"

#include "settings_store/items/DataItem.h"
#include "settings_store/registry/RegLoad.h"
#include "settings_store/registry/RegSave.h"
#include "settings_store/items/StoreDepth.h"
#include "settings_store/registry/RegistryCalls.h"

namespace AUX::CAB {

namespace {

SaveMode ModeOf(bool incremental, bool trustStamps) noexcept {
  return (incremental ? SaveIncremental : 0) | (trustStamps ? SaveTrustStamps : 0);
}

struct RootName {
  const wchar_t* name;
  HKEY key;
};

}  // namespace

bool IsPredefinedRootKey(HKEY key) noexcept {
  // The roots are reserved constant handle values, so comparing them needs no registry call; a
  // null key matches none.
  static const HKEY kRoots[] = {HKEY_CLASSES_ROOT,  HKEY_CURRENT_USER,     HKEY_LOCAL_MACHINE,
                                HKEY_USERS,         HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG,
                                HKEY_DYN_DATA,      HKEY_PERFORMANCE_TEXT, HKEY_PERFORMANCE_NLSTEXT,
                                HKEY_CURRENT_USER_LOCAL_SETTINGS};
  for (HKEY root : kRoots)
    if (key == root) return true;
  return false;
}

HRESULT ParseRootKey(const wchar_t* path, HKEY* root, const wchar_t** subKey) noexcept {
  if (!path) return E_INVALIDARG;
  const wchar_t* slash = std::wcschr(path, L'\\');
  if (!slash) return S_OK;
  static const RootName kNames[] = {
      {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKCR", HKEY_CLASSES_ROOT},
      {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {L"HKCU", HKEY_CURRENT_USER},
      {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKLM", HKEY_LOCAL_MACHINE},
  };
  // For "hklm\Software" the length is 4, the folded name is "HKLM" and the sub-key is "Software";
  // "HKLM\" gives the same root with a null sub-key.
  const size_t length = (size_t)(slash - path);
  wchar_t upper[32];
  // A name of 32 units would leave no room for the terminator. The longest known name has 18, so
  // the limit turns away no valid root.
  if (length == 0 || length >= 32) return E_INVALIDARG;
  std::wmemcpy(upper, path, length);
  upper[length] = 0;
  CharUpperBuffW(upper, (DWORD)length);
  for (const RootName& candidate : kNames) {
    if (std::wcscmp(candidate.name, upper) == 0) {
      *root = candidate.key;
      *subKey = slash[1] ? slash + 1 : nullptr;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT LoadFromRegistryPath(DataItemT* item, const wchar_t* path, HKEY root) noexcept {
  if (!item) return E_POINTER;
  const wchar_t* subKey = path;
  if (!root) KM_RETURN_IF_FAILED(ParseRootKey(path, &root, &subKey));
  if (!subKey || !*subKey) return LoadFromKey(item, root);
  StoreKey key;
  // Opens for reading and creates nothing, so a missing key comes back as an error.
  const LSTATUS status = RegCalls().openKey(root, subKey, 0, KEY_READ, key.Receive());
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  return LoadFromKey(item, key.Get());
}

HRESULT LoadFromKey(DataItemT* item, HKEY key) noexcept {
  if (!item) return E_POINTER;
  item = item->Target();  // a reference stands for its item
  FILETIME lastWrite{};
  // A failed query does not stop the load; the container then gets a zero time.
  if (RegCalls().queryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, &lastWrite) != ERROR_SUCCESS)
    lastWrite = {};
  // Keys nested past the store's depth bound are not loaded, and the load fails.
  TakeDepthRefusal();
  // The refusal is asked for once before this call with its result dropped, so that the answer
  // read afterwards belongs to this load.
  const bool loaded = LoadContainer(item, key, lastWrite);
  return loaded && !TakeDepthRefusal() ? S_OK : E_FAIL;
}

HRESULT SaveToRegistry(DataItemT* item, HKEY parent, const wchar_t* subKey, bool incremental,
                       bool trustStamps) noexcept {
  // A null sub-key is an error, while an empty one means the parent key itself.
  if (!subKey || !item) return E_POINTER;
  item = item->Target();  // a reference stands for its item
  // A save clears or purges its target: never a whole hive.
  if (!*subKey && IsPredefinedRootKey(parent)) return E_INVALIDARG;
  return SaveSubKey(item, parent, subKey, ModeOf(incremental, trustStamps), nullptr);
}

HRESULT SaveToKey(DataItemT* item, HKEY key, bool incremental, bool trustStamps) noexcept {
  if (!item) return E_POINTER;
  item = item->Target();  // a reference stands for its item
  if (IsPredefinedRootKey(key)) return E_INVALIDARG;
  return SaveKey(item, key, ModeOf(incremental, trustStamps));
}

HRESULT SaveToRegistryPath(DataItemT* item, const wchar_t* path, HKEY root, uint32_t flags) noexcept {
  const wchar_t* subKey = path;
  if (!root) KM_RETURN_IF_FAILED(ParseRootKey(path, &root, &subKey));
  const bool incremental = (flags & 1) != 0, trust = (flags & 2) != 0;
  // A path such as "HKCU\" has a null sub-key and takes the SaveToKey route, which refuses the
  // predefined root with E_INVALIDARG.
  return subKey ? SaveToRegistry(item, root, subKey, incremental, trust) : SaveToKey(item, root, incremental, trust);
}

}  // namespace AUX::CAB
