// Loading JSON values into items: an overlay through item locators.
#include <cmath>
#include <cstdint>
#include <new>
#include <string_view>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMString.h"
#include "settings_store/DataArray.h"
#include "settings_store/DataDictionary.h"
#include "settings_store/DataItem.h"
#include "settings_store/JsonForm.h"
#include "settings_store/JsonFormFailure.h"
#include "settings_store/RegLoad.h"
#include "settings_store/StoreDepth.h"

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

bool LoadString(ItemLocator& locator, const JsonValue& node, int32_t typedAs) {
  int32_t type = locator.Type();
  if (type == ItemTypeStream) {
    DataItemT* item = ExistingOrMade(locator, type);
    if (!item) return false;
    JsonBytes bytes = node.AsBinary();
    KMBufferStream stream;
    uint8_t none = 0;
    if (FAILED(stream.Attach(bytes.empty() ? &none : bytes.data(), (uint32_t)bytes.size(), KMStreamRead)))
      return false;
    return item->SetStream(&stream, false) != nullptr;
  }
  DataItemT* item = type == 0 ? Ensure(locator, ItemTypeString) : ExistingOrMade(locator, type);
  if (!item) return false;
  if (typedAs == ItemTypeString || typedAs == ItemTypeDouble) return SetTextFromBytes(item, node.AsBinary());
  const std::wstring_view text = node.AsString();
  return item->SetText(text.data(), (int32_t)text.size());
}

bool LoadNumber(ItemLocator& locator, const JsonValue& node) {
  const double value = node.AsDouble();
  int32_t type = locator.Type();
  DataItemT* item = nullptr;
  if (type == 0) {
    if (value != std::floor(value))
      type = ItemTypeDouble;
    else if (value > 2147483647.0 || value < -2147483648.0)
      type = ItemTypeInt64;
    else
      type = ItemTypeInt;
    item = Ensure(locator, type);
  } else {
    item = ExistingOrMade(locator, type);
  }
  return item && item->SetDouble(&value, 0);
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
    // Names with a "." would be paths; they and empty names are no member names.
    if (name.empty() || name.find(L'.') != std::wstring_view::npos) continue;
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
  return RunJsonConversion(
      [&] {
        FixedItemLocator locator(item->Target());
        return Load(locator, node, 0);
      },
      failure);
}

}  // namespace AUX::CAB
