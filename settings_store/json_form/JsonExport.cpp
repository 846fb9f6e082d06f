// Export of items into JSON values.
#include <charconv>
#include <climits>
#include <new>
#include <string_view>

#include "kmrt/KMStream.h"
#include "kmrt/KMString.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/json_form/JsonForm.h"
#include "settings_store/json_form/JsonFormFailure.h"
#include "settings_store/items/PlaceHolderItem.h"
#include "settings_store/items/StoreDepth.h"

namespace AUX::CAB {

namespace {

// A stream that cannot be read fails the export (any exception but bad_alloc gives E_FAIL).
struct StreamReadError {};
// So does a container (or typed object) past the depth bound, which the JSON form could only
// write as null: the text would not load back the same.
struct TooDeepError {};
static_assert(kMaxStoreDepth == kJsonMaxDepth, "every level of a store is a level of its JSON form");

// One level of the JSON form being written.
void EnterLevel(const StoreDepthLevel& level) {
  if (!level.Allowed()) throw TooDeepError{};
}

// How one item is written: the option bits, a String as Base64 bytes (inside a typed object),
// and whether the item holds a place in an array.
struct ExportMode {
  uint32_t bits;
  bool binaryString;
  bool keepsPlace;
};

bool Export(DataItemT* item, JsonValue& node, const ExportMode& mode);

bool HasSurrogate(const wchar_t* text, uint32_t length) noexcept {
  for (uint32_t i = 0; i < length; ++i)
    if (text[i] >= 0xD800 && text[i] <= 0xDFFF) return true;
  return false;
}

void SetDecimalText(JsonValue& node, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  wchar_t wide[24];
  size_t length = 0;
  for (const char* c = digits; c != end; ++c) wide[length++] = (wchar_t)*c;
  node.SetString(std::wstring_view(wide, length));
}

bool ExportDictionary(DataItemT* item, JsonValue& node, const ExportMode& mode) {
  const StoreDepthLevel level;
  EnterLevel(level);
  DictionaryAccess* access = item->AsDictionary(0);
  if (!access) access = EmptyDictionaryAccess();
  JsonValue object(JsonType::Object);
  const uint32_t count = access->GetCount();
  object.Reserve((int)count);
  bool wroteAny = false;
  const ExportMode memberMode{mode.bits, false, false};
  for (uint32_t i = 0; i < count; ++i) {
    DataItemT* member = access->GetAt(i);
    uint32_t length = 0;
    const wchar_t* key = access->GetKeyAt(i, length);
    JsonValue child;
    if (!member || !key || !Export(member, child, memberMode)) continue;
    child.SetName(std::wstring_view(key, length));
    object.Append(child);
    wroteAny = true;
  }
  // Members exist but none was written: left out, unless the dictionary holds an array place.
  if (count > 0 && !wroteAny && !mode.keepsPlace) return false;
  node = std::move(object);
  return true;
}

bool ExportArray(DataItemT* item, JsonValue& node, const ExportMode& mode) {
  const StoreDepthLevel level;
  EnterLevel(level);
  ArrayAccess* access = item->AsArray(0);
  if (!access) access = EmptyArrayAccess();
  JsonValue array(JsonType::Array);
  const uint32_t count = access->GetCount();
  array.Reserve((int)count);
  bool wroteAny = false;
  // Elements keep their places: an element at its default is written, and so is a container
  // element that wrote nothing (empty); a temporary element is written as its type's default.
  // Empty slots are left out.
  const ExportMode elementMode{mode.bits, false, true};
  for (uint32_t i = 0; i < count; ++i) {
    DataItemT* element = access->GetAt(i);
    JsonValue child;
    if (!element) continue;
    if (element->GetFlags() & ItemFlagTemp) {
      const PlaceHolderItem placeHolder(element);
      if (!placeHolder.Get() || !Export(placeHolder.Get(), child, elementMode)) continue;
    } else if (!Export(element, child, elementMode)) {
      continue;
    }
    array.Append(child);
    wroteAny = true;
  }
  if (count > 0 && !wroteAny && !mode.keepsPlace) return false;
  node = std::move(array);
  return true;
}

// The stream's whole content as Base64; its position is kept.
void ExportStream(DataItemT* item, JsonValue& node) {
  KMStream* stream = item->AsStream(0);
  if (!stream) throw StreamReadError{};
  const int64_t size = stream->GetSize();
  if (size < 0) throw StreamReadError{};
  if (stream->GetType() == KMStreamTypeMemory) {
    const uint8_t* buffer = stream->GetBuffer();
    if (buffer || size == 0) {
      node.SetBinary(buffer, (size_t)size);
      return;
    }
  }
  if ((uint64_t)size > (uint64_t)SIZE_MAX) throw std::bad_alloc();
  JsonBytes bytes((size_t)size);  // a buffer that cannot be had fails the export
  const int64_t position = stream->GetPosition();
  int64_t offset = 0;
  bool read = true;
  while (read && offset < size) {
    const int64_t left = size - offset;
    const uint32_t piece = left > 0x40000000 ? 0x40000000u : (uint32_t)left;
    uint32_t done = 0;
    read = SUCCEEDED(stream->ReadAt(bytes.data() + offset, piece, KMSeekBegin, offset, &done)) && done == piece;
    offset += done;
  }
  stream->Seek(KMSeekBegin, position);
  if (!read) throw StreamReadError{};
  node.SetBinary(bytes.data(), bytes.size());
}

bool Export(DataItemT* item, JsonValue& node, const ExportMode& mode) {
  if (item->GetFlags() & ItemFlagTemp) return false;
  if ((mode.bits & JsonSkipDefaults) && !mode.keepsPlace && item->IsDefault()) return false;
  const bool names = (mode.bits & JsonValueNames) != 0, typed = (mode.bits & JsonTypedValues) != 0;
  switch (item->GetType()) {
    case ItemTypeDictionary:
      return ExportDictionary(item, node, mode);
    case ItemTypeArray:
      return ExportArray(item, node, mode);
    case ItemTypeBool: {
      bool value = false;
      const bool* got = item->GetBool(&value);
      node.SetBool(got && *got);
      return true;
    }
    case ItemTypeInt: {
      if (const wchar_t* name = names ? item->GetValueName() : nullptr) {
        node.SetString(name);
        return true;
      }
      int32_t value = 0;
      const int32_t* got = item->GetInt(&value);
      node.SetInt(got ? *got : 0);
      return true;
    }
    case ItemTypeInt64: {
      if (const wchar_t* name = names ? item->GetValueName() : nullptr) {
        node.SetString(name);
        return true;
      }
      if (typed) return MakeTypedJson(ItemTypeInt64, L"int64", item, node, mode.bits);
      int64_t value = 0;
      const int64_t* got = item->GetInt64(&value);
      value = got ? *got : 0;
      if (value >= INT32_MIN && value <= INT32_MAX)
        node.SetInt64(value);
      else
        SetDecimalText(node, value);
      return true;
    }
    case ItemTypeDouble: {
      if (const wchar_t* name = names ? item->GetValueName() : nullptr) {
        node.SetString(name);
        return true;
      }
      if (typed) return MakeTypedJson(ItemTypeDouble, L"double", item, node, mode.bits);
      double value = 0;
      const double* got = item->GetDouble(&value);
      // Inside a typed object the number is exact (the plain form has six decimals at most).
      if (mode.binaryString)
        node.SetDoubleExact(got ? *got : 0);
      else
        node.SetDouble(got ? *got : 0);
      return true;
    }
    case ItemTypeString: {
      const KMString* text = item->AsString(0);
      const wchar_t* chars = text ? text->Text() : L"";
      const uint32_t length = text ? (uint32_t)text->Length() : 0;
      if (mode.binaryString) {
        node.SetBinary(chars, (size_t)length * sizeof(wchar_t));
      } else if (HasSurrogate(chars, length)) {
        return MakeTypedJson(ItemTypeString, L"string", item, node, mode.bits);
      } else {
        node.SetString(std::wstring_view(chars, length));
      }
      return true;
    }
    case ItemTypeStream:
      if (typed) return MakeTypedJson(ItemTypeStream, L"stream", item, node, mode.bits);
      ExportStream(item, node);
      return true;
    default:
      return false;  // IUnknown items and the null item
  }
}

}  // namespace

bool DataItemToJson(DataItemT* item, JsonValue& node, uint32_t bits, bool binaryString) {
  if (!item) return false;
  return Export(item->Target(), node, ExportMode{bits, binaryString, false});
}

bool MakeTypedJson(int32_t, const wchar_t* name, DataItemT* item, JsonValue& node, uint32_t bits) {
  const StoreDepthLevel level;
  EnterLevel(level);
  JsonValue typed(JsonType::Object);
  JsonValue typeName;
  typeName.SetString(name);
  typeName.SetName(L".type");
  typed.Append(typeName);
  // The item was already judged (temporary, default) by the caller: the value is written.
  JsonValue value;
  if (!Export(item, value, ExportMode{bits & ~(JsonTypedValues | JsonSkipDefaults), true, true})) return false;
  value.SetName(L".value");
  typed.Append(value);
  node = std::move(typed);
  return true;
}

bool DataItemToJsonWithOptions(DataItemT* item, JsonValue& node, const JsonExportOption* options, size_t count,
                               HRESULT* failure) noexcept {
  uint32_t bits = JsonTypedValues | JsonValueNames | JsonSkipDefaults;
  for (size_t i = 0; i < count; ++i) {
    if (options[i].id < 0 || options[i].id > 31) continue;
    const uint32_t bit = 1u << options[i].id;
    bits = options[i].on ? (bits | bit) : (bits & ~bit);
  }
  return RunJsonConversion([&] { return DataItemToJson(item, node, bits, false); }, failure);
}

}  // namespace AUX::CAB
