#pragma once
// Items and automation values: a VARIANT into an item, an item into a VARIANT, and the text
// of an item that may have none.
#include <oaidl.h>

#include <cstdint>

class KMString;

namespace AUX::CAB {

class DataItemT;

// Sets the item from the VARIANT (by reference or not) and returns the item type the VARIANT
// gives, or 0 when the VARIANT has no item form or the item refuses it. With a null item only
// the type is reported. VT_I1 and VT_I2 extend by sign, VT_UI1 and VT_UI2 by zero; VT_UI4,
// VT_UINT and VT_UI8 values that do not fit the signed type are refused; VT_DECIMAL becomes a
// double; a null BSTR is the empty text.
int32_t ItemFromVariant(DataItemT* item, const VARIANT* value) noexcept;

// The item's value as a VARIANT; false for items without a VARIANT form (none, Stream). A
// container gives VT_DISPATCH with its ICabItem.
bool ItemToVariant(VARIANT* out, DataItemT* item) noexcept;

// AsString of the item, or a static empty string.
KMString* StringValueOrEmpty(DataItemT* item) noexcept;

}  // namespace AUX::CAB
