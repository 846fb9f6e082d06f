/*
 * Decides which type an item gets and whether its source can be used, constructs it, then hands it
 * the context. For containers that last step loads the members, which re-enters CreateDataItem, so
 * a per-thread stack records the containers in progress. The stack stops templates that contain
 * themselves and bounds the depth.
 */
#include "settings_store/items/ItemFactory.h"

#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/items/DataStream.h"
#include "settings_store/items/DataString.h"
#include "settings_store/items/DataUnknown.h"
#include "settings_store/items/ScalarItems.h"
#include "settings_store/items/StoreSerializer.h"

namespace AUX::CAB {

namespace {

// A member list: its entries and their count.
struct MemberList {
  const ItemSpec* entries;
  int32_t count;
};

// Containers being made on this thread, innermost last: the member list each was made from
// when no source stands behind it (no entries otherwise).
struct Nesting {
  int depth = 0;
  MemberList sourceless[kMaxItemNesting];
};
// Per thread, because the chain describes one call stack; containers made by other threads must
// not count as ancestors.
thread_local Nesting t_nesting;

int32_t SourceType(ValueSource* source, int32_t requested) noexcept {
  int32_t type = source->GetType();
  // A dictionary with a "$Object" member can stand for an object. It counts as a dictionary only
  // when one is requested, otherwise as ItemTypeUnknown, also when the request is 0.
  if (type == ItemTypeDictionary && source->HasMember(L"$Object", 7))
    type = requested == ItemTypeUnknown || requested == ItemTypeDictionary ? requested : ItemTypeUnknown;
  return type;
}

DataItemT* Construct(const ItemSpec* spec, ValueSource* source, int32_t type) noexcept {
  switch (type) {
    case ItemTypeBool: return new DataBool(spec, source);
    case ItemTypeInt: return new DataInt(spec, source);
    case ItemTypeInt64: return new DataInt64(spec, source);
    case ItemTypeDouble: return new DataDouble(spec, source);
    case ItemTypeString: return new DataString(spec, source);
    case ItemTypeStream: return new DataStream(spec, source);
    case ItemTypeUnknown: return new DataUnknown(spec, source);
    case ItemTypeArray: return DataArray::Create(spec, source);
    case ItemTypeDictionary: return DataDictionary::Create(spec, source);
    default: return nullptr;
  }
}

}  // namespace

bool HasItemClass(int32_t type) noexcept {
  return (type >= ItemTypeBool && type <= ItemTypeUnknown) || type == ItemTypeArray || type == ItemTypeDictionary;
}

ValueSource* NoSourceMarker() noexcept {
  // Only the address matters: it is unique and not null. The marker is for comparing and must
  // never be dereferenced as a source.
  static char marker;
  return reinterpret_cast<ValueSource*>(&marker);
}

DataItemT* CreateDataItem(StoreRoot* context, DataItemT*, const ItemSpec* spec, ValueSource* source,
                          int32_t type) noexcept {
  if (spec) type = spec->type;
  if (source) {
    const int32_t sourceType = SourceType(source, type);
    if (type == 0) type = sourceType;
    else if (type != sourceType) source = nullptr;
  }
  if (!IsContainerType(type)) {
    DataItemT* item = Construct(spec, source, type);
    if (item) item->SetContext(context, false);
    return item;
  }
  Nesting& nesting = t_nesting;
  // Must stay a named local: it lives until the function returns and so spans the member loading
  // below.
  const StoreDepthLevel level;
  if (!level.Allowed() || nesting.depth >= kMaxItemNesting) return nullptr;
  // With a source the entries stay null and the repeat test is skipped, since the source's own
  // data limits the nesting.
  const MemberList members{!source && spec ? spec->link.entries : nullptr, spec ? spec->value.count : 0};
  if (members.entries) {
    // Searches the whole chain, not just the innermost container, so A inside B inside A is caught
    // too.
    for (int i = 0; i < nesting.depth; ++i)
      if (nesting.sourceless[i].entries == members.entries && nesting.sourceless[i].count == members.count)
        return nullptr;
  }
  DataItemT* item = Construct(spec, source, type);
  if (!item) return nullptr;
  // Pushed before SetContext, so that members made during loading see this container as an
  // ancestor.
  nesting.sourceless[nesting.depth++] = members;
  item->SetContext(context, false);  // loads the members
  --nesting.depth;
  return item;
}

}  // namespace AUX::CAB
