/*
 * Maps the three locator questions onto a fixed item, a dictionary key or an array index. Asking
 * for the item or its type goes through lookups; Create is the call that asks the container for a
 * member.
 */
#include "settings_store/items/ItemLocator.h"

#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"

namespace AUX::CAB {

int32_t FixedItemLocator::Type() noexcept { return item_ ? item_->GetType() : 0; }

DataItemT* MemberLocator::Existing() noexcept { return dictionary_.FindItem(key_, length_); }

bool MemberLocator::Create(int32_t type) noexcept { return dictionary_.FindOrAdd(key_, length_, type) != nullptr; }

int32_t MemberLocator::Type() noexcept {
  DataItemT* member = Existing();
  return member ? member->GetType() : 0;
}

DataItemT* ElementLocator::Existing() noexcept { return array_.GetAt(index_); }

bool ElementLocator::Create(int32_t type) noexcept { return array_.GetAtTyped(index_, type) != nullptr; }

int32_t ElementLocator::Type() noexcept {
  if (DataItemT* element = Existing()) return element->GetType();
  // Lets a loader learn the type before creating: a missing element of an integer array already
  // reports the integer type.
  const ItemSpec* spec = array_.ElementSpec();
  return spec ? spec->type : 0;
}

}  // namespace AUX::CAB
