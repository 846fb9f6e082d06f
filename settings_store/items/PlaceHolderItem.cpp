#include "settings_store/items/PlaceHolderItem.h"

#include "settings_store/items/ItemFactory.h"

namespace AUX::CAB {

PlaceHolderItem::PlaceHolderItem(DataItemT* element) noexcept
    : item_(CreateDataItem(element->GetContext(), nullptr, element->GetSpec(), nullptr, element->GetType())) {
  // A temporary item spec makes a temporary item: the stand-in itself is written.
  if (item_) item_->SetFlags(0, ItemFlagTemp);
}

PlaceHolderItem::~PlaceHolderItem() {
  if (item_) DeleteItem(item_);
}

}  // namespace AUX::CAB
