// Loading JSON values into items: an overlay through item locators.
#include <cmath>
#include <cstdint>
#include <new>
#include <string_view>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMString.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/json_form/JsonForm.h"
#include "settings_store/json_form/JsonFormFailure.h"
#include "settings_store/json/JsonNumber.h"
#include "settings_store/items/ItemLocator.h"
#include "settings_store/items/StoreDepth.h"

namespace AUX::CAB {

namespace {

// `typedAs`: the item type of the typed object whose ".value" this node is, else 0.
bool Load(ItemLocator& locator, const JsonValue& node, int32_t typedAs);

// A container past the store's depth bound fails the load (any exception but bad_alloc ends it).
struct TooDeepError {};
void EnterLevel(const StoreDepthLevel& level) {
  if (!level.Allowed()) throw TooDeepError{};
}

// The located item with type `type`: made when missing; null when it cannot be made or has
// another type.
DataItemT* Ensure(ItemLocator& locator, int32_t type) {
  if (!locator.Existing() && !locator.Create(type)) return nullptr;
  DataItemT* item = locator.Existing();
  return item && item->GetType() == type ? item : nullptr;
}

// The located item, made with type `type` when missing (an empty array slot takes its type
// from the array's element spec); null when there is none.
DataItemT* ExistingOrMade(ItemLocator& locator, int32_t type) {
  if (!locator.Existing()) locator.Create(type);
  return locator.Existing();
}

// UTF-16LE bytes as the item's text; an odd byte count is no text.
bool SetTextFromBytes(DataItemT* item, const JsonBytes& bytes) {
  if (bytes.size() % 2 != 0 || bytes.size() / 2 > 0x3FFFFFFE) return false;
  const uint32_t length = (uint32_t)(bytes.size() / 2);
  KMString text;
  if (!text.SetLength(length)) throw std::bad_alloc();
  wchar_t* units = text.Buffer();
  for (uint32_t i = 0; i < length; ++i) units[i] = (wchar_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return item->SetString(&text, true) != nullptr;
}

// Values refused during the current import because their text is not the form their item
// needs; the import goes on and reports them at its end.
thread_local uint32_t t_refusedValues = 0;

// The bytes of a Base64 value; false (the value refused) when non-empty text is no Base64.
bool Base64Bytes(const JsonValue& node, JsonBytes& bytes) {
  bytes = node.AsBinary();
  if (!bytes.empty() || node.AsString().empty()) return true;
  ++t_refusedValues;
  return false;
}

bool LoadString(ItemLocator& locator, const JsonValue& node, int32_t typedAs) {
  int32_t type = locator.Type();
  if (type == ItemTypeStream) {
    JsonBytes bytes;
    if (!Base64Bytes(node, bytes)) return false;  // before anything is made or changed
    DataItemT* item = ExistingOrMade(locator, type);
    if (!item) return false;
    KMBufferStream stream;
    uint8_t none = 0;
    if (FAILED(stream.Attach(bytes.empty() ? &none : bytes.data(), (uint32_t)bytes.size(), KMStreamRead)))
      return false;
    return item->SetStream(&stream, false) != nullptr;
  }
  JsonBytes bytes;
  const bool binary = typedAs == ItemTypeString || typedAs == ItemTypeDouble;
  if (binary && !Base64Bytes(node, bytes)) return false;
  DataItemT* item = type == 0 ? Ensure(locator, ItemTypeString) : ExistingOrMade(locator, type);
  if (!item) return false;
  if (binary) return SetTextFromBytes(item, bytes);
  const std::wstring_view text = node.AsString();
  return item->SetText(text.data(), (int32_t)text.size());
}

bool LoadNumber(ItemLocator& locator, const JsonValue& node) {
  const double value = node.AsDouble();
  int32_t type = locator.Type();
  DataItemT* item = nullptr;
  if (type == 0) {
    if (!std::isfinite(value) || value != std::floor(value))
      type = ItemTypeDouble;
    else if (value > 2147483647.0 || value < -2147483648.0)
      type = ItemTypeInt64;
    else
      type = ItemTypeInt;
    item = Ensure(locator, type);
  } else {
    item = ExistingOrMade(locator, type);
  }
  if (!item) return false;
  // An integer token is exact for a 64-bit member, also beyond a double's 53 bits.
  int64_t exact = 0;
  if (item->GetType() == ItemTypeInt64 && JsonReadInteger(node.AsString(), exact)) return item->SetInt64(&exact, 0);
  return item->SetDouble(&value, 0);
}

bool LoadArray(ItemLocator& locator, const JsonValue& node) {
  DataItemT* item = Ensure(locator, ItemTypeArray);
  if (!item || item->IsReference()) return false;
  const StoreDepthLevel level;  // the array's own level, which making it did not hold past
  EnterLevel(level);
  ArrayAccess* access = item->AsArray(0);
  DataItemT* owner = access ? access->Owner() : nullptr;
  if (!owner) return false;
  DataArray& array = *static_cast<DataArray*>(owner);
  const int count = node.ChildCount();
  if (!array.ResizeWithNulls((uint32_t)count)) throw std::bad_alloc();  // grown, never shrunk
  for (int i = 0; i < count; ++i) {
    ElementLocator element(array, (uint32_t)i);
    Load(element, *node.ChildAt(i), 0);
  }
  return true;
}

bool LoadObject(ItemLocator& locator, const JsonValue& node) {
  if (locator.Type() != ItemTypeDictionary && ReadTypedJson(locator, node)) return true;
  DataItemT* item = Ensure(locator, ItemTypeDictionary);
  const StoreDepthLevel level;  // the dictionary's own level, which making it did not hold past
  EnterLevel(level);
  DictionaryAccess* access = item ? item->AsDictionary(0) : nullptr;
  DataItemT* owner = access ? access->Owner() : nullptr;
  if (!owner) return false;
  DataDictionary& dictionary = *static_cast<DataDictionary*>(owner);
  const int count = node.ChildCount();
  for (int i = 0; i < count; ++i) {
    const JsonValue& member = *node.ChildAt(i);
    const std::wstring_view name = member.Name();
    // Names beginning with a "." belong to typed objects (".type", ".value"); they and empty
    // names are no member names. A "." further on is part of the key.
    if (name.empty() || name.front() == L'.') continue;
    MemberLocator located(dictionary, name.data(), (uint32_t)name.size());
    Load(located, member, 0);
  }
  return true;
}

bool Load(ItemLocator& locator, const JsonValue& node, int32_t typedAs) {
  node.Fetch();
  switch (node.Type()) {
    case JsonType::String:
      return LoadString(locator, node, typedAs);
    case JsonType::Number:
      return LoadNumber(locator, node);
    case JsonType::Bool: {
      DataItemT* item = Ensure(locator, ItemTypeBool);
      const bool value = node.AsBool();
      return item && item->SetBool(&value, 0);
    }
    case JsonType::Array:
      return LoadArray(locator, node);
    case JsonType::Object:
      return LoadObject(locator, node);
    default:
      return false;  // null loads nothing
  }
}

struct TypedName {
  const wchar_t* name;
  int32_t type;
};

}  // namespace

bool ReadTypedJson(ItemLocator& locator, const JsonValue& object) {
  const int typeIndex = object.FindChild(L".type"), valueIndex = object.FindChild(L".value");
  if (typeIndex >= object.ChildCount() || valueIndex >= object.ChildCount()) return false;
  static const TypedName kNames[] = {
      {L"double", ItemTypeDouble}, {L"stream", ItemTypeStream}, {L"int64", ItemTypeInt64}, {L"string", ItemTypeString}};
  const JsonValue& typeNode = *object.ChildAt(typeIndex);
  typeNode.Fetch();
  const std::wstring_view name = typeNode.Type() == JsonType::String ? typeNode.AsString() : std::wstring_view();
  for (const TypedName& candidate : kNames) {
    if (name != candidate.name) continue;
    if (Ensure(locator, candidate.type)) Load(locator, *object.ChildAt(valueIndex), candidate.type);
    break;
  }
  return true;
}

bool DataItemFromJson(DataItemT* item, const JsonValue& node, HRESULT* failure) noexcept {
  if (!item) return false;
  // Imports may nest (an item's own import inside a store's): each counts its own refusals.
  const uint32_t outerRefused = t_refusedValues;
  t_refusedValues = 0;
  const bool loaded = RunJsonConversion(
      [&] {
        FixedItemLocator locator(item->Target());
        return Load(locator, node, 0);
      },
      failure);
  if (t_refusedValues != 0 && failure && SUCCEEDED(*failure)) *failure = E_INVALIDARG;
  t_refusedValues = outerRefused;
  return loaded;
}

}  // namespace AUX::CAB
