#pragma once
// What a saved array holds in place of an element that is not saved itself (a temporary
// element): a new item of the element's type and item spec with its default value, so
// that the elements after it keep their indexes when the array is read back.
#include "settings_store/items/DataItem.h"

namespace AUX::CAB {

class PlaceHolderItem {
 public:
  // Made for `element`; Get() is null when no item of its type can be made.
  explicit PlaceHolderItem(DataItemT* element) noexcept;
  ~PlaceHolderItem();
  PlaceHolderItem(const PlaceHolderItem&) = delete;
  PlaceHolderItem& operator=(const PlaceHolderItem&) = delete;

  DataItemT* Get() const noexcept { return item_; }

 private:
  DataItemT* item_ = nullptr;
};

}  // namespace AUX::CAB
