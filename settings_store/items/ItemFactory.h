#pragma once
// The item factory: the only maker of items.
#include "settings_store/items/DataItem.h"
#include "settings_store/items/StoreDepth.h"

namespace AUX::CAB {

class StoreRoot;
class ValueSource;

// A new item, owned by the caller (destroy it with DeleteItem), or null: for types 0 (with
// neither spec nor source), 0x1000, 8 and unknown types, and when memory runs out.
// With a spec its type wins; with a source, a requested type other than the
// source's leaves the source unused. Containers load their members here.
//
// Containers nest at most kMaxStoreDepth deep (counted with the other walks of the thread,
// StoreDepth.h) while they are being made, and a container that a template would make inside
// a container of the same member list, the same entries and the same count (with no source
// behind either), is not made: such a record describes an endless tree. A set that holds a
// dictionary of itself compiles to a shorter list of the same entries, which is made.
constexpr int kMaxItemNesting = kMaxStoreDepth;
DataItemT* CreateDataItem(StoreRoot* context, DataItemT* parent, const ItemSpec* spec, ValueSource* source,
                          int32_t type) noexcept;

// Whether the factory has an item class for the type (a null item of such a type means that
// memory ran out, or that a template would nest without end).
bool HasItemClass(int32_t type) noexcept;

// The lazy-source marker "none": no source, the item starts empty.
ValueSource* NoSourceMarker() noexcept;

}  // namespace AUX::CAB
