/*
 * Keeps one COM pointer as an item's value and counts it: SetUnknown takes a reference, which a
 * later SetUnknown, ResetToDefault or the destructor gives back. Comparison goes by pointer
 * identity, not by content.
 */
#include "settings_store/DataUnknown.h"

#include "kmrt/KMUnique.h"

namespace AUX::CAB {


DataUnknown::DataUnknown(const ItemSpec* spec, ValueSource*) noexcept : DataItemBase(spec) {
  // A source's "$Object" dictionary is rebuilt by class id elsewhere; this store starts empty.
}

DataUnknown::~DataUnknown() {
  if (object_) object_->Release();
}

bool DataUnknown::Compare(DataItemT* other, uint32_t compareFlags) noexcept {
  if (compareFlags & CompareUnknownsBlind) return true;
  const int32_t type = other->GetType();
  if (type == ItemTypeUnknown) return other->AsUnknown(0) == object_;
  if (type != 0) return false;
  return EqualsMissing(compareFlags);
}

bool DataUnknown::SetUnknown(IUnknown* object, int32_t) noexcept {
  MarkChanged();
  if (object == object_) return true;
  // The field is switched before the old object is released, because Release can run that object's
  // destructor, and code called from there must find the new pointer here, not a dying one.
  if (object) object->AddRef();
  IUnknown* old = object_;
  object_ = object;
  if (old) old->Release();
  return true;
}

int32_t DataUnknown::GetSaveType() noexcept {
  if (!object_) return ItemTypeUnknown;
  KMComRef<IUnknown> answer;
  if (SUCCEEDED(object_->QueryInterface(IID_IObjectClassId, answer.ReceiveVoid())) && answer) return ItemTypeDictionary;
  return ItemTypeUnknown;
}

bool DataUnknown::Save(StoreWriter*, bool) noexcept { return false; }

bool DataUnknown::ResetToDefault() noexcept {
  IUnknown* old = object_;
  object_ = nullptr;
  if (old) old->Release();
  return true;
}

}  // namespace AUX::CAB
