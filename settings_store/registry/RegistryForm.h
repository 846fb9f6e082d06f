#pragma once
// The registry form of a store: a container is one registry key, its scalar members typed
// values named "<type letter>.<key>", its container members sub-keys; an array's elements are
// named by their index ("%06d") and its key carries the default value "A". These are the entry
// points the store's and the items' registry methods call.
#include <windows.h>

#include <cstdint>

namespace AUX::CAB {

class DataItemT;

// Loads the item from `path` below `root`; without a root the path starts with the root's name
// (ParseRootKey). An empty remaining path loads the root key itself. Open errors come back as
// their HRESULT.
HRESULT LoadFromRegistryPath(DataItemT* item, const wchar_t* path, HKEY root) noexcept;
// Loads the item from an open key: S_OK, or E_FAIL when it cannot (a scalar item, an array
// whose key cannot be read).
HRESULT LoadFromKey(DataItemT* item, HKEY key) noexcept;
// Saves the item into the sub-key (created when missing) of `parent`: E_POINTER for a null
// sub-key, E_INVALIDARG when the target would be a predefined root key itself.
HRESULT SaveToRegistry(DataItemT* item, HKEY parent, const wchar_t* subKey, bool incremental,
                       bool trustStamps) noexcept;
// Saves the item into an open key (never in a transaction); a predefined root key itself is
// refused with E_INVALIDARG.
HRESULT SaveToKey(DataItemT* item, HKEY key, bool incremental, bool trustStamps) noexcept;

// The registry methods' save: without a root the path starts with the root's name; a path that
// ends right after it (or none, with a root) saves into the root key itself. Flags bit 0:
// incremental, bit 1: trust stamps.
HRESULT SaveToRegistryPath(DataItemT* item, const wchar_t* path, HKEY root, uint32_t flags) noexcept;

// Splits "<root>\<sub-key>" (HKEY_CLASSES_ROOT/HKCR, HKEY_CURRENT_USER/HKCU,
// HKEY_LOCAL_MACHINE/HKLM, in any case): the root and what follows the first backslash (null
// when nothing does). A path without a backslash leaves both outputs as they were. E_INVALIDARG
// for a null path and an unknown or empty root name.
HRESULT ParseRootKey(const wchar_t* path, HKEY* root, const wchar_t** subKey) noexcept;

// Whether the key is one of the system's predefined root keys.
bool IsPredefinedRootKey(HKEY key) noexcept;

}  // namespace AUX::CAB
