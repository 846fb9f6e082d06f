/*
 * Walks the subkeys and values of a registry key through callbacks, and reads from a key's default
 * value which item type the key stands for. Registry access goes through the RegCalls table. A
 * callback that returns false ends the walk with false, the same result as a failed enumeration.
 * Names and data sit in buffers reused for the next entry, so a callback must copy what it keeps.
 * The value walk leaves out the default value.
 */
#include "settings_store/registry/RegEnum.h"

#include <cstring>
#include <cwchar>

#include "kmrt/KMArray.h"
#include "settings_store/items/CabTypes.h"
#include "settings_store/registry/RegistryCalls.h"

namespace AUX::CAB {

namespace {

// A registry that keeps failing (the key deleted meanwhile, say) ends a value enumeration after
// this many failed reads in a row.
constexpr uint32_t kFailuresInARow = 16;

bool TextIs(const wchar_t* text, uint32_t length, const wchar_t* expected) noexcept {
  const size_t n = std::wcslen(expected);
  return length == n && std::wmemcmp(text, expected, n) == 0;
}

}  // namespace

int32_t QueryContainerType(HKEY key) noexcept {
  alignas(8) BYTE data[32];
  DWORD type = REG_NONE;
  DWORD bytes = sizeof data;
  // A missing default value, or one longer than the 32 bytes, fails here and counts as a
  // dictionary.
  if (RegCalls().queryValue(key, nullptr, nullptr, &type, data, &bytes) != ERROR_SUCCESS) return ItemTypeDictionary;
  if (type == REG_SZ) {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
    uint32_t length = bytes / sizeof(wchar_t);
    // Stored text may lack its terminator, so one is dropped only if present: "Array" in 12 bytes
    // gives length 6, then 5.
    if (length > 0 && text[length - 1] == 0) --length;
    if (TextIs(text, length, L"A") || TextIs(text, length, L"Array")) return ItemTypeArray;
    return ItemTypeDictionary;
  }
  if (type == REG_DWORD && bytes >= sizeof(DWORD)) {
    DWORD value;
    std::memcpy(&value, data, sizeof value);
    if (value != 0) return (int32_t)value;
  }
  return ItemTypeDictionary;
}

bool EnumSubKeys(HKEY key, REGSAM access, SubKeyCallback callback) noexcept {
  const RegistryCalls& calls = RegCalls();
  wchar_t name[260];
  for (DWORD index = 0;; ++index) {
    // The call overwrites length with the name's own length, so the full capacity is set again for
    // each index.
    DWORD length = 260;
    FILETIME lastWrite{};
    const LSTATUS status = calls.enumKey(key, index, name, &length, nullptr, nullptr, nullptr, &lastWrite);
    if (status == ERROR_NO_MORE_ITEMS) return true;
    if (status != ERROR_SUCCESS) return false;
    if (!access) {
      if (!callback(name, length, nullptr, 0, lastWrite)) return false;
      continue;
    }
    StoreKey subKey;
    // A subkey that cannot be opened is skipped and does not change the result.
    if (calls.openKey(key, name, 0, access, subKey.Receive()) != ERROR_SUCCESS) continue;
    if (!callback(name, length, subKey.Get(), QueryContainerType(subKey.Get()), lastWrite)) return false;
  }
}

bool EnumValues(HKEY key, bool withData, ValueCallback callback) noexcept {
  const RegistryCalls& calls = RegCalls();
  DWORD longestName = 0;
  DWORD largestData = 0;
  if (calls.queryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                         withData ? &largestData : nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  KMArray<wchar_t> name;
  KMArray<BYTE> data;
  const DWORD dataCapacity = largestData ? largestData : 4;
  // The reported longest name excludes the terminator, hence the extra character.
  if (!name.Reserve(longestName + 1)) return false;
  if (withData) {
    if (!data.Reserve(dataCapacity)) return false;
    std::memset(data.Items(), 0, dataCapacity);
  }
  bool everyValue = true;
  uint32_t failures = 0;
  for (DWORD index = 0;; ++index) {
    DWORD nameLength = longestName + 1;
    DWORD bytes = dataCapacity;
    DWORD type = REG_NONE;
    name[0] = 0;
    const LSTATUS status = calls.enumValue(key, index, name.Items(), &nameLength, nullptr, &type,
                                           withData ? data.Items() : nullptr, withData ? &bytes : nullptr);
    // The end comes first: a key holding only its default value must end here, not skip it.
    if (status == ERROR_NO_MORE_ITEMS) return everyValue;
    // A value that outgrew the buffers since they were sized also lands here. The walk goes on,
    // but its final result is then false; 15 failures followed by a success start the count anew.
    if (status != ERROR_SUCCESS) {
      everyValue = false;
      if (++failures >= kFailuresInARow) return false;
      continue;
    }
    failures = 0;
    if (nameLength == 0) continue;
    // With IEShims loaded, a value that is enumerated but cannot be queried by name is passed over
    // without counting as a failure.
    if (IsIEShimsLoaded() &&
        calls.queryValue(key, name.Items(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      continue;
    if (!callback(name.Items(), nameLength, type, withData ? data.Items() : nullptr, withData ? bytes : 0))
      return false;
  }
}

bool IsIEShimsLoaded() noexcept {
  // Looked up once, on the first call; a module loaded later is not noticed.
  static const bool loaded = GetModuleHandleW(L"IEShims") != nullptr;
  return loaded;
}

}  // namespace AUX::CAB
