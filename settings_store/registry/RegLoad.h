#pragma once
// Loading a container from its registry key: sub-keys become container members, typed values
// scalar members, recursively. A value that cannot be loaded leaves its item as it was.
#include <windows.h>

#include <cstdint>

namespace AUX::CAB {

class DataItemT;
class DataArray;
class DataDictionary;
class ItemLocator;

// One registry value into the located item. `nameType` is the type its name gives (0: the
// item's). The data is read within `bytes`. After a success, and after a failure when the item
// exists, the item's changed flag is cleared.
bool LoadRegValue(DWORD regType, int32_t nameType, const BYTE* data, DWORD bytes, ItemLocator& locator) noexcept;

// The text form of a typed value: a REG_MULTI_SZ of the value and its tag (":bool", ":double").
bool LoadTypedText(const BYTE* data, DWORD bytes, ItemLocator& locator) noexcept;

// A container from its key: its members, its stamp (the key's last-write time) and the
// incomplete-load flag. False for an item that is no container and when an array's key cannot
// be read.
bool LoadContainer(DataItemT* item, HKEY key, const FILETIME& lastWrite) noexcept;
bool LoadArray(DataArray& array, HKEY key, bool* complete) noexcept;
bool LoadDic(DataDictionary& dictionary, HKEY key, bool* complete) noexcept;

// A last-write time as a container stamp.
inline uint64_t StampOf(const FILETIME& time) noexcept {
  return ((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

}  // namespace AUX::CAB
