#include "settings_store/items/DataContainer.h"

#include "settings_store/items/ItemFactory.h"

namespace AUX::CAB {

DataContainer::DataContainer(const ItemSpec* spec, ValueSource* source) noexcept : DataItemBase(spec) {
  lazy_ = source && !IsTemp() ? source : NoSourceMarker();
}

void DataContainer::SetStamp(uint64_t stamp) noexcept {
  stamp_ = stamp;
  stampKey_ = 0;
  flags_ &= ~ItemFlagChanged;
}

bool DataContainer::TakeLazySource(ValueSource*& source) noexcept {
  source = nullptr;
  if (!lazy_) return false;
  source = lazy_ == NoSourceMarker() ? nullptr : lazy_;
  lazy_ = nullptr;
  return true;
}

void DataContainer::EndCopy(uint64_t sourceStamp, bool reshape, bool copyFlags) noexcept {
  lazy_ = nullptr;
  if (copyFlags) {
    stamp_ = sourceStamp;
    stampKey_ = 0;
  }
  // Members were made again, possibly of other types: the container changed, and what its key
  // held for them may sit elsewhere or be gone.
  if (!reshape && !copyFlags) MarkStructureChanged();
}

}  // namespace AUX::CAB
