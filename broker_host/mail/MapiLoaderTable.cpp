/*
 * Finds and loads the mail library in the ways a client can select by index. Six loaders start
 * from the default mail client's key, under the user's or the machine's root, and take either a
 * path value or an MSI component; the seventh looks in the host's own folder. Relative results are
 * resolved against the host's folder, absolute ones are loaded as they stand. A step that fails
 * yields null, and no loader falls through to the next.
 */
#include "broker_host/mail/MapiLoaderTable.h"

#include <shlwapi.h>

#include <string>

#include "broker_host/mail/MailRegistry.h"
#include "kmrt/KMFolders.h"
#include "kmrt/KMString.h"
#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"

namespace {

constexpr DWORD kComponentPathSize = 260;

using FGetComponentPathFn = BOOL(WINAPI*)(LPCSTR component, LPSTR qualifier, LPSTR path, DWORD size, BOOL install);

// A relative path is taken from the host's own folder, an absolute one as it is (its own
// folder then comes first when its dependencies are looked up).
HMODULE LoadLibraryPath(const wchar_t* path) noexcept {
  if (PathIsRelativeW(path)) return LoadLibraryFromModuleDir(path, nullptr);
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The system folder's library that exports FGetComponentPath, "mapistub.dll" before
// "mapi32.dll".
KMUniqueModule LoadComponentPathLibrary(FGetComponentPathFn& function) noexcept {
  wchar_t system[MAX_PATH];
  UINT length = GetSystemDirectoryW(system, MAX_PATH);
  // On a buffer that is too small the call returns the needed size, so a length of MAX_PATH or
  // more means system holds no usable path.
  if (length == 0 || length >= MAX_PATH) return {};
  for (const wchar_t* name : {L"mapistub.dll", L"mapi32.dll"}) {
    KMString path;
    if (!KMFormat(path, L"%s\\%s", system, name)) continue;
    KMUniqueModule library(LoadLibraryPath(path.Text()));
    if (!library) continue;
    function = KMGetProcAs<FGetComponentPathFn>(library.Get(), "FGetComponentPath");
    // The function pointer is valid only while the returned module is held. A library without the
    // export is freed at the end of its turn in the loop.
    if (function) return library;
  }
  function = nullptr;
  return {};
}

HMODULE LoadFromClientValue(HKEY root, const wchar_t* valueName) noexcept {
  KMString text;
  {
    // The inner scope closes the client's key before the library is loaded.
    KMUniqueKey client = OpenMailClientKey(root);
    if (!client || ReadRegistryString(client.Get(), valueName, text) != ERROR_SUCCESS) return nullptr;
  }
  if (text.IsEmpty()) return nullptr;
  return LoadLibraryPath(text.Text());
}

HMODULE LoadFromClientComponent(HKEY root) noexcept {
  KMUniqueKey client = OpenMailClientKey(root);
  return client ? LoadMapiFromMsiComponent(client.Get()) : nullptr;
}

HMODULE LoadUserComponent() noexcept { return LoadFromClientComponent(HKEY_CURRENT_USER); }
HMODULE LoadUserPathEx() noexcept { return LoadFromClientValue(HKEY_CURRENT_USER, L"DLLPathEx"); }
HMODULE LoadUserPath() noexcept { return LoadFromClientValue(HKEY_CURRENT_USER, L"DLLPath"); }
HMODULE LoadMachineComponent() noexcept { return LoadFromClientComponent(HKEY_LOCAL_MACHINE); }
HMODULE LoadMachinePathEx() noexcept { return LoadFromClientValue(HKEY_LOCAL_MACHINE, L"DLLPathEx"); }
HMODULE LoadMachinePath() noexcept { return LoadFromClientValue(HKEY_LOCAL_MACHINE, L"DLLPath"); }

HMODULE LoadFromHostFolder() noexcept {
  if (HMODULE module = LoadLibraryFromModuleDir(L"mapi32.dll", nullptr)) return module;
  return LoadLibraryFromModuleDir(L"mapistub.dll", nullptr);
}

}  // namespace

// The position is the method number: 0 is the user's component, 3 the machine's component, 6 the
// host's folder. Reordering the entries would change what a client's number selects.
const MapiLoader MapiLoaderTable[kMapiLoaderCount] = {
    LoadUserComponent,    LoadUserPathEx,    LoadUserPath,       LoadMachineComponent,
    LoadMachinePathEx,    LoadMachinePath,   LoadFromHostFolder,
};

HMODULE LoadLibraryFromModuleDir(const wchar_t* file, HMODULE module) noexcept {
  KMString path;
  // Without a known folder the bare name goes through the system's normal search order.
  if (!KMGetModuleDir(module, path) || path.Length() == 0) return LoadLibraryW(file);
  if (!path.Append(file)) return nullptr;
  return LoadLibraryExW(path.Text(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadMapiFromMsiComponent(HKEY clientKey) noexcept {
  std::string component;
  if (!ReadRegistryAnsiString(clientKey, "MSIComponentID", component)) return nullptr;
  FGetComponentPathFn getComponentPath = nullptr;
  // Held until the function returns, because getComponentPath points into this library.
  KMUniqueModule pathLibrary = LoadComponentPathLibrary(getComponentPath);
  if (!pathLibrary) return nullptr;

  std::string applicationLcid, officeLcid;
  const bool hasApplication = ReadRegistryAnsiString(clientKey, "MSIApplicationLCID", applicationLcid);
  const bool hasOffice = ReadRegistryAnsiString(clientKey, "MSIOfficeLCID", officeLcid);
  char* qualifiers[] = {hasApplication ? applicationLcid.data() : nullptr, hasOffice ? officeLcid.data() : nullptr,
                        nullptr};
  // A null qualifier alone would be ambiguous, so this array tells a missing registry value, which
  // is skipped, from the final query without a qualifier. With only MSIOfficeLCID present, entry 0
  // is skipped, entry 1 asks with that value, and entry 2 asks with null if nothing was found.
  const bool asked[] = {hasApplication, hasOffice, true};
  char found[kComponentPathSize] = {};
  for (size_t i = 0; i < 3; ++i) {
    if (!asked[i]) continue;
    found[0] = '\0';
    if (getComponentPath(component.c_str(), qualifiers[i], found, kComponentPathSize, TRUE) && found[0]) break;
    // Drops whatever a failed query left in the buffer, so that after the last attempt an empty
    // string reliably means not found.
    found[0] = '\0';
  }
  // Guarantees a terminator even if the query filled the whole buffer.
  found[kComponentPathSize - 1] = '\0';
  if (!found[0]) return nullptr;
  if (PathIsRelativeA(found)) {
    KMString wide;
    return wide.AssignAnsi(found) ? LoadLibraryFromModuleDir(wide.Text(), nullptr) : nullptr;
  }
  return LoadLibraryExA(found, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
