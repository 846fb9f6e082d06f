/*
 * Keeps one counted reference on a COM object and replaces it through SetUnknown, which Assign
 * reaches by way of SetFrom. Comparison goes by pointer, not content. Saving and loading are left
 * to the class id persister functions, so the item itself knows nothing of the object's format.
 */
#include "settings_store/items/DataUnknown.h"

#include "kmrt/KMUnique.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/items/ObjectPersistRegistry.h"

namespace AUX::CAB {


DataUnknown::DataUnknown(const ItemSpec* spec, ValueSource* source) noexcept : DataItemBase(spec) {
  // A source holds the persisted form of an object: rebuilt through its class id's persister.
  if (source && source != NoSourceMarker()) {
    object_ = RebuildObjectByClassId(source);
    if (object_) flags_ |= ItemFlagsChanged;
  }
}

DataUnknown::~DataUnknown() {
  if (object_) object_->Release();
}

bool DataUnknown::Compare(DataItemT* other, uint32_t compareFlags) noexcept {
  if (compareFlags & CompareUnknownsBlind) return true;
  const int32_t type = other->GetType();
  // Two items without an object are equal too, both pointers being null.
  if (type == ItemTypeUnknown) return other->AsUnknown(0) == object_;
  if (type != 0) return false;
  return EqualsMissing(compareFlags);
}

bool DataUnknown::SetUnknown(IUnknown* object, int32_t) noexcept {
  MarkChanged();
  if (object == object_) return true;
  if (object) object->AddRef();
  // The new pointer is in place before the old reference goes, so code run by a final Release
  // already finds the new object.
  IUnknown* old = object_;
  object_ = object;
  if (old) old->Release();
  return true;
}

int32_t DataUnknown::GetSaveType() noexcept {
  if (!object_) return ItemTypeUnknown;
  // Only the success of the query matters; the reference it returns is dropped on leaving.
  KMComRef<IUnknown> answer;
  if (SUCCEEDED(object_->QueryInterface(IID_IObjectClassId, answer.ReceiveVoid())) && answer) return ItemTypeDictionary;
  return ItemTypeUnknown;
}

bool DataUnknown::Save(StoreWriter* writer, bool skipDefaults) noexcept {
  if (IsTemp()) return false;
  return SaveObjectByClassId(object_, writer, skipDefaults);
}

bool DataUnknown::ResetToDefault() noexcept {
  IUnknown* old = object_;
  object_ = nullptr;
  if (old) old->Release();
  return true;
}

}  // namespace AUX::CAB
