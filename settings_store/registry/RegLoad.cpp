/*
 * Rebuilds a tree of store items from a registry key. LoadContainer picks LoadDic or LoadArray by
 * the item's type; each goes through the sub-keys first, coming back to LoadContainer for nested
 * containers, and then through the values, which LoadRegValue puts into the item a locator points
 * at. What a loader could not take over is gathered in `complete` and ends as ItemFlagStructure on
 * the container, which makes a later incremental save purge its key. The stamp set beside it is
 * what that save compares with the key's last-write time.
 */
#include "settings_store/registry/RegLoad.h"

#include <cstring>
#include <cwchar>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMString.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/items/DataStream.h"
#include "settings_store/items/ItemLocator.h"
#include "settings_store/registry/RegEnum.h"
#include "settings_store/registry/RegValueNames.h"
#include "settings_store/items/StoreDepth.h"
#include "settings_store/registry/RegistryCalls.h"

namespace AUX::CAB {

// Values ----------------------------------------------------------------------------------------

namespace {

// The characters of a REG_SZ: half the byte size, less one stored terminator.
uint32_t TextLength(const BYTE* data, DWORD bytes) noexcept {
  uint32_t length = bytes / sizeof(wchar_t);
  // Registry text may lack its terminator, so one is dropped only if present: 6 bytes holding "ab"
  // and a NUL give 2, and so do 4 bytes holding just "ab".
  if (length > 0 && reinterpret_cast<const wchar_t*>(data)[length - 1] == 0) --length;
  return length;
}

// The item the locator gives for `type`, made when missing; null when it cannot be.
DataItemT* Ensure(ItemLocator& locator, int32_t type) noexcept {
  return locator.Create(type) ? locator.Existing() : nullptr;
}

// The whole text must be one number.
bool ParseDoubleText(const wchar_t* text, uint32_t length, double& value) noexcept {
  KMString copy;
  // The copy gives wcstod the terminator that the raw data may lack. Empty text is refused here
  // because the end check below would accept it as 0.
  if (length == 0 || !copy.Assign(text, (int32_t)length)) return false;
  wchar_t* end = nullptr;
  value = std::wcstod(copy.Text(), &end);
  // For "1.5x" parsing stops after 3 of 4 characters, so the text is refused.
  return end == copy.Text() + length;
}

template <class T>
T Read(const BYTE* data) noexcept {
  T value;
  // Copied because a byte pointer promises no alignment for T. The caller must have checked that
  // the data holds sizeof(T) bytes.
  std::memcpy(&value, data, sizeof value);
  return value;
}

// A `type` of 0 means that neither the name nor the item gives one, and the registry type then
// picks the item type. Combinations that do not fit return before Ensure runs, so they create no
// item.
bool LoadByType(DWORD regType, int32_t type, const BYTE* data, DWORD bytes, ItemLocator& locator) noexcept {
  switch (regType) {
    case REG_MULTI_SZ:
      // Without the string type, a multi-string is a value followed by its tag; with it, the data
      // is read like a REG_SZ.
      if (type != ItemTypeString) return LoadTypedText(data, bytes, locator);
      [[fallthrough]];
    case REG_SZ:
      if (type == 0 || type == ItemTypeString) {
        DataItemT* item = Ensure(locator, ItemTypeString);
        return item && item->SetText(reinterpret_cast<const wchar_t*>(data), (int32_t)TextLength(data, bytes));
      }
      if (type == ItemTypeDouble) {
        double value;
        // Parsed before Ensure, so that bad text neither makes nor alters an item.
        if (!ParseDoubleText(reinterpret_cast<const wchar_t*>(data), TextLength(data, bytes), value)) return false;
        DataItemT* item = Ensure(locator, ItemTypeDouble);
        return item && item->SetDouble(&value, 0);
      }
      return false;
    case REG_DWORD: {
      if (bytes < sizeof(int32_t)) return false;
      const int32_t value = Read<int32_t>(data);
      if (type == ItemTypeBool) {
        if (DataItemT* item = Ensure(locator, ItemTypeBool)) {
          const bool flag = value != 0;
          return item->SetBool(&flag, 0);
        }
        // Where no bool item can be had, the number is loaded as an int instead.
        type = ItemTypeInt;
      }
      if (type != 0 && type != ItemTypeInt) return false;
      DataItemT* item = Ensure(locator, ItemTypeInt);
      return item && item->SetInt(&value, 0);
    }
    case REG_QWORD: {
      if (bytes < sizeof(int64_t)) return false;
      if (type == 0 || type == ItemTypeInt64) {
        const int64_t value = Read<int64_t>(data);
        DataItemT* item = Ensure(locator, ItemTypeInt64);
        return item && item->SetInt64(&value, 0);
      }
      if (type == ItemTypeDouble) {
        // SaveRegValue stores a double's 8 bytes as a REG_QWORD, so only the type tells the two
        // apart: 1.0 is stored as 0x3FF0000000000000 and would load as a huge int64 without it.
        const double value = Read<double>(data);
        DataItemT* item = Ensure(locator, ItemTypeDouble);
        return item && item->SetDouble(&value, 0);
      }
      return false;
    }
    case REG_BINARY: {
      if (type != 0 && type != ItemTypeStream) return false;
      DataStream* item = DataStream::Of(Ensure(locator, ItemTypeStream));
      if (!item) return false;
      // The bytes become the whole value: a reload never leaves an older, longer value's tail.
      KMBufferStream bytesRead;
      // Stands in for the data of an empty value, so that Attach gets a real address along with
      // the size 0.
      static BYTE none;
      if (KMFailed(bytesRead.Attach(const_cast<BYTE*>(bytes ? data : &none), bytes, KMStreamRead))) return false;
      return item->ReplaceContent(&bytesRead);
    }
    default:
      return false;
  }
}

}  // namespace

bool LoadRegValue(DWORD regType, int32_t nameType, const BYTE* data, DWORD bytes, ItemLocator& locator) noexcept {
  // A type given by the value's name wins over the type of the item already there.
  const int32_t type = nameType ? nameType : locator.Type();
  const bool loaded = LoadByType(regType, type, data, bytes, locator);
  // Left set, the flag would make the next incremental save write the value just read back to the
  // key.
  if (DataItemT* item = locator.Existing()) item->SetFlags(0, ItemFlagChanged);
  return loaded;
}

bool LoadTypedText(const BYTE* data, DWORD bytes, ItemLocator& locator) noexcept {
  const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
  // For "true", NUL, ":bool", NUL the value length is 4, the tag starts at 5 and its length is 5.
  // Both scans test the bound before the character, so missing terminators do not carry them past
  // the data.
  const uint32_t total = bytes / sizeof(wchar_t);
  uint32_t valueLength = 0;
  while (valueLength < total && text[valueLength]) ++valueLength;
  if (valueLength == total) return false;  // no tag
  const wchar_t* tag = text + valueLength + 1;
  uint32_t tagLength = 0;
  while (valueLength + 1 + tagLength < total && tag[tagLength]) ++tagLength;
  auto is = [](const wchar_t* s, uint32_t n, const wchar_t* expected) {
    return n == std::wcslen(expected) && std::wmemcmp(s, expected, n) == 0;
  };
  if (is(tag, tagLength, L":bool")) {
    bool value;
    if (is(text, valueLength, L"true")) value = true;
    else if (is(text, valueLength, L"false")) value = false;
    else return false;
    DataItemT* item = Ensure(locator, ItemTypeBool);
    return item && item->SetBool(&value, 0);
  }
  if (is(tag, tagLength, L":double")) {
    KMString copy;
    if (!copy.Assign(text, (int32_t)valueLength)) return false;
    const double value = std::wcstod(copy.Text(), nullptr);
    DataItemT* item = Ensure(locator, ItemTypeDouble);
    return item && item->SetDouble(&value, 0);
  }
  return false;
}

// Containers ----------------------------------------------------------------------------------

namespace {

// The type a sub-key is loaded as: the spec's when the reference item has one, else
// the key's marker.
int32_t SubKeyType(DataItemT* reference, int32_t markerType) noexcept {
  if (reference)
    if (const ItemSpec* spec = reference->GetSpec(); spec && spec->type) return spec->type;
  return markerType;
}

}  // namespace

bool LoadContainer(DataItemT* item, HKEY key, const FILETIME& lastWrite) noexcept {
  if (!item || item->IsReference()) return false;
  // Lives until the function returns, so nested calls through LoadDic and LoadArray add up and the
  // recursion is bounded.
  const StoreDepthLevel level;
  if (!level.Allowed()) return false;
  bool complete = true;
  switch (item->GetType()) {
    case ItemTypeArray:
      // Returns before the stamp and flag are set, so an array whose key cannot be read keeps its
      // former ones.
      if (!LoadArray(*static_cast<DataArray*>(item), key, &complete)) return false;
      break;
    case ItemTypeDictionary:
      LoadDic(*static_cast<DataDictionary*>(item), key, &complete);
      break;
    default:
      return false;  // a scalar has no registry key
  }
  item->SetStamp(StampOf(lastWrite));
  // The second argument is the mask: a complete load clears the flag, an incomplete one sets it.
  item->SetFlags(complete ? 0 : ItemFlagStructure, ItemFlagStructure);
  return true;
}

bool LoadDic(DataDictionary& dictionary, HKEY key, bool* complete) noexcept {
  EnumSubKeys(key, KEY_READ, [&](const wchar_t* name, uint32_t length, HKEY subKey, int32_t marker,
                                 const FILETIME& lastWrite) {
    // A key the registry cannot name was saved under its escaped form.
    KMString decoded;
    if (IsEscapedSubKeyName(name, length)) {
      if (!UnescapeSubKeyName(name, length, decoded)) {
        *complete = false;
        // True skips just this sub-key and lets the enumeration go on.
        return true;
      }
      // `name` now points into `decoded`, which must live until the end of the callback.
      name = decoded.Text();
      length = decoded.Length();
    }
    const int32_t type = SubKeyType(dictionary.FindItem(name, length), marker);
    // A sub-key only ever holds a container; one marked otherwise is left out.
    DataItemT* member = IsContainerType(type) ? dictionary.FindOrAdd(name, length, type) : nullptr;
    if (!member) {
      *complete = false;
      return true;
    }
    if (LoadContainer(member, subKey, lastWrite)) return true;
    *complete = false;
    // A container that fails to load ends the sub-key enumeration, unlike a skipped one; the
    // values below are still read.
    return false;
  });
  EnumValues(key, true, [&](const wchar_t* name, uint32_t length, DWORD regType, const BYTE* data, DWORD bytes) {
    const SplitName split = SplitValueName(name, length);
    MemberLocator locator(dictionary, split.key, split.length);
    if (!LoadRegValue(regType, split.type, data, bytes, locator)) *complete = false;
    return true;
  });
  return true;
}

bool LoadArray(DataArray& array, HKEY key, bool* complete) noexcept {
  const RegistryCalls& calls = RegCalls();
  DWORD subKeys = 0;
  DWORD values = 0;
  if (calls.queryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  // The marker is the default value, no element.
  if (values > 0 && calls.queryValue(key, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) --values;
  // With 2 sub-keys and 4 values, one of them the marker, 5 elements are expected.
  const uint32_t expected = subKeys + values;
  array.ResizeWithNulls(expected);
  if (subKeys > 0) {
    EnumSubKeys(key, KEY_READ, [&](const wchar_t* name, uint32_t length, HKEY subKey, int32_t marker,
                                   const FILETIME& lastWrite) {
      uint32_t index;
      if (!ParseIndexName(name, length, index) || !array.ResizeWithNulls(index + 1)) return true;
      // Element 0 serves as the reference for every index: a type in its spec overrides the
      // sub-key's own marker.
      const int32_t type = SubKeyType(array.GetAt(0), marker);
      DataItemT* element = IsContainerType(type) ? array.GetAtTyped(index, type) : nullptr;
      if (!element) return true;
      return LoadContainer(element, subKey, lastWrite);
    });
  }
  EnumValues(key, true, [&](const wchar_t* name, uint32_t length, DWORD regType, const BYTE* data, DWORD bytes) {
    const SplitName split = SplitValueName(name, length);
    uint32_t index;
    if (!ParseIndexName(split.key, split.length, index) || !array.ResizeWithNulls(index + 1)) return true;
    ElementLocator locator(array, index);
    LoadRegValue(regType, split.type, data, bytes, locator);
    return true;
  });
  *complete = array.GetCount() == expected;
  // Empty slots go only after the count was compared: entries named 0 and 5 stretch the array to 6
  // where 2 were expected, and closing the gaps first would hide that. Going from the end keeps a
  // removal from shifting slots not yet visited.
  for (uint32_t index = array.GetCount(); index-- > 0;)
    if (!array.GetAt(index)) array.RemoveAt(index);
  return true;
}

}  // namespace AUX::CAB
