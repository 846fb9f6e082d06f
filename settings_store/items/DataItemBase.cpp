// Spec binding, Reset and change counting of the concrete items.
#include "settings_store/items/DataItemBase.h"

#include "kmrt/KMMemory.h"
#include "settings_store/items/OwnedItemSpec.h"
#include "settings_store/items/StoreRoot.h"

namespace AUX::CAB {

DataItemBase::DataItemBase(const ItemSpec* spec) noexcept {
  spec_ = SpecRefOf(spec);
  if (spec && (spec->flags & SpecFlagTemp)) flags_ |= ItemFlagTemp;
}

DataItemBase::~DataItemBase() {
  ReleaseSpecRef(spec_);
  spec_ = 0;
  DetachWrapper();
}

void DataItemBase::SetContext(StoreRoot* context, bool) noexcept { context_ = context; }

void DataItemBase::BumpChangeCount() noexcept {
  if (context_) context_->BumpChangeCount();
}

uint32_t DataItemBase::SetFlags(uint32_t set, uint32_t mask) noexcept {
  flags_ = set | (flags_ & ~mask);
  return flags_;
}

bool DataItemBase::Reset() noexcept {
  if (flags_ & ItemFlagKeep) return true;
  if (!ResetToDefault()) return false;
  BumpChangeCount();
  flags_ = (flags_ & ~ItemFlagOwnValue) | ItemFlagChanged;
  return true;
}

bool DataItemBase::SetSpecHolder(SpecHolder* pair) noexcept {
  if (pair) {
    const ItemSpec* spec = pair->Get();
    if (spec && spec->type != GetType()) return false;
  }
  ReleaseSpecRef(spec_);
  spec_ = pair ? SpecRefOf(pair) : 0;
  OnSpecChanged();
  if (const ItemSpec* spec = Spec()) {
    // The item's own value again, under the new spec.
    Assign(this, true, false);
    if (spec->flags & SpecFlagTemp) flags_ |= ItemFlagTemp;
  }
  return true;
}

bool DataItemBase::SetSpec(const ItemSpec* spec) noexcept {
  if (!spec) return SetSpecHolder(nullptr);
  if (spec->type != GetType()) return false;
  OwnedItemSpec* copy = OwnedItemSpec::Create(spec);
  if (!copy) return false;
  SpecHolder* pair = MakeOwnedSpecHolder(copy);
  if (!pair) {
    copy->AddRef();
    copy->Release();  // frees the unused copy
    return false;
  }
  if (SetSpecHolder(pair)) return true;
  ReleaseSpecRef(SpecRefOf(pair));
  return false;
}

bool DataItemBase::AssignOwnType(DataItemT* source, bool take, bool copyFlags) noexcept {
  const int32_t type = GetType();
  const void* value = OwnTypeValue(source, type);
  const bool sameType = source->GetType() == type;
  if (!value && !sameType) return false;
  if (copyFlags) {
    const uint32_t from = source->GetFlags();
    SetFlags(from & ItemFlagTemp, ItemFlagTemp);
    SetFlags(from & ItemFlagChanged, ItemFlagChanged);
  }
  // A value refused by the item's check still counts as assigned; a copy that ran out of memory
  // (of a container, a text or a stream, which no check refuses) does not.
  const bool copied = type == ItemTypeArray || type == ItemTypeDictionary || type == ItemTypeString ||
                      type == ItemTypeStream;
  return SetFrom(value, take, copyFlags) || (sameType && !copied);
}

bool DataItemBase::EqualsMissing(uint32_t compareFlags) noexcept {
  if ((compareFlags & CompareMissingIsDefault) && IsDefault()) return true;
  return (compareFlags & CompareMissingIsTemp) && IsTemp();
}

}  // namespace AUX::CAB
