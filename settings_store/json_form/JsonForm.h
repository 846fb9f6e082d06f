#pragma once
// The JSON form of a store: items exported into a tree of JSON values, and JSON values loaded
// into items as an overlay (members present in the JSON are set, everything else keeps its
// value). Dictionaries are objects, arrays arrays, scalars strings, numbers and booleans; a
// typed object {".type", ".value"} carries what plain JSON would not carry exactly (64-bit
// integers, doubles, byte streams, strings with surrogate code units).
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "settings_store/json/JsonValue.h"

namespace AUX::CAB {

class DataItemT;
class ItemLocator;

// Export option bits.
constexpr uint32_t JsonTypedValues = 0x1;   // Int64, Double and Stream items as typed objects
constexpr uint32_t JsonValueNames = 0x2;    // Int, Int64, Double with a value name as that name
constexpr uint32_t JsonSkipDefaults = 0x4;  // items at their default left out (not array elements)

// One export option: id n switches bit 1 << n (ids 0 to 31) on or off.
struct JsonExportOption {
  int32_t id;
  bool on;
};

// The option bits (ids 0, 1 and 2 on, then each listed id as listed) and DataItemToJson into
// `node`. False when the item was left out or the export failed; a failure sets *failure
// (when given) to E_OUTOFMEMORY for lack of memory, else E_FAIL, and leaves it otherwise.
bool DataItemToJsonWithOptions(DataItemT* item, JsonValue& node, const JsonExportOption* options, size_t count,
                               HRESULT* failure = nullptr) noexcept;

// Writes the item into `node` (replaced): true when written, false when left out (temporary,
// at its default with JsonSkipDefaults, IUnknown, a container none of whose members was
// written). `binaryString` writes a String as the Base64 of its UTF-16LE bytes. Array
// elements keep their places: none is left out for being at its default, a container
// element that wrote nothing is written empty, and a temporary element is written as a new
// item of its type and item spec (its default). Throws std::bad_alloc when memory runs out
// (a stream buffer included).
bool DataItemToJson(DataItemT* item, JsonValue& node, uint32_t bits, bool binaryString);

// The typed object {".type": name, ".value": the item written with JsonTypedValues cleared and
// as binary string} into `node`; false (node unchanged) when the value is left out.
bool MakeTypedJson(int32_t type, const wchar_t* name, DataItemT* item, JsonValue& node, uint32_t bits);

// Loads the node into the item (a store's root through its LockedRootProxy, or any item that
// is there): true when the node's top level could be loaded. Null and non-container mismatches
// give false. A failure by exception sets *failure (when given) as DataItemToJsonWithOptions.
// A Base64 value (a Stream's, a typed string's) whose text is no Base64 leaves its item as it
// was, the rest loads, and *failure (when given) becomes E_INVALIDARG.
bool DataItemFromJson(DataItemT* item, const JsonValue& node, HRESULT* failure = nullptr) noexcept;

// A typed object loaded through the locator: true as soon as it has both ".type" and ".value"
// (even when the type name is unknown or the item could not take the type); false otherwise.
bool ReadTypedJson(ItemLocator& locator, const JsonValue& object);

}  // namespace AUX::CAB
