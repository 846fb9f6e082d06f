#pragma once
// Reading the shape of a registry key: the container type its default value marks, its
// sub-keys and its values.
#include <windows.h>

#include <cstdint>

#include "settings_store/registry/CallbackRef.h"

namespace AUX::CAB {

// The container type the key's default value marks: REG_SZ "A"/"Array" an array, "D"/
// "Dictionary" a dictionary; a REG_DWORD that is not 0 its value, unchecked; anything else
// (also absent or longer than 32 bytes) a dictionary.
int32_t QueryContainerType(HKEY key) noexcept;

// Calls back for each sub-key (name, its length, the sub-key opened with `access` or null when
// access is 0, its container type (0 when not opened), its last-write time) while the callback
// returns true. A sub-key that cannot be opened is skipped. True when the enumeration reached
// its end; false at any other error or when the callback stopped it.
using SubKeyCallback = CallbackRef<bool(const wchar_t* name, uint32_t length, HKEY subKey, int32_t type,
                                          const FILETIME& lastWrite)>;
bool EnumSubKeys(HKEY key, REGSAM access, SubKeyCallback callback) noexcept;

// Calls back for each named value (the default value is not reported) with its name, registry
// type and, when `withData`, its data and byte size (null and 0 otherwise). A value whose read
// fails is skipped and the enumeration goes on; after a run of failures it gives up. True when
// every value was reported; false when the sizes could not be read, a value was skipped, the
// enumeration gave up or the callback returned false (which ends it).
using ValueCallback = CallbackRef<bool(const wchar_t* name, uint32_t length, DWORD type, const BYTE* data,
                                         DWORD bytes)>;
bool EnumValues(HKEY key, bool withData, ValueCallback callback) noexcept;

// Whether a module named "IEShims" is loaded in the process; decided on first use. While it is,
// each enumerated value is first looked up by name and skipped when that fails.
bool IsIEShimsLoaded() noexcept;

}  // namespace AUX::CAB
