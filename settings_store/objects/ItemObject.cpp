// The item object: creation, the one-wrapper-per-item cache, detachment and IDispatch.
#include "settings_store/objects/ItemObject.h"

#include <atomic>
#include <utility>

#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/StoreStatics.h"

namespace AUX::CAB {

void ItemObject::Destroy() noexcept {
  BeginDestroy();
  Detach();  // a reference this object owns goes with it
  if (StoreLife* life = std::exchange(life_, nullptr)) life->Release();
  FreeObject(this);
}

ItemObject* ItemObject::Create(DataItemT* item) noexcept {
  ItemObject* object = nullptr;
  if (FAILED(CreateInstance(&object))) return nullptr;
  object->item_ = item;
  // The item is alive now (its maker holds it): the way to its store is taken from it once.
  DataItemT* target = item ? item->Target() : nullptr;
  StoreRoot* store = target ? target->GetContext() : nullptr;
  if (StoreLife* life = store ? store->Life() : nullptr) {
    life->AddRef();
    object->life_ = life;
  }
  return object;
}

DataItemT* ItemObject::Item() const noexcept {
  return std::atomic_ref<DataItemT*>(const_cast<DataItemT*&>(item_)).load(std::memory_order_acquire);
}

void ItemObject::Detach() noexcept {
  DataItemT* item = std::atomic_ref<DataItemT*>(const_cast<DataItemT*&>(item_)).exchange(nullptr);
  if (item && item->OwnershipMark() == 0) item->Destroy(1);
}

void ItemObject::ItemGone() noexcept {
  Detach();
  Release();
}

DataItemT* UnwrapItem(ItemWrapper* wrapper) noexcept {
  return wrapper ? ItemObject::FromWrapper(wrapper)->Item() : nullptr;
}

HRESULT QueryItemObject(DataItemT* item, REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!item) return E_FAIL;
  if (!item->CachesWrapper()) {
    // A path reference: a new object each time, which owns the reference from now on.
    ItemObject* object = ItemObject::Create(item);
    if (!object) return E_FAIL;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  ItemWrapper* wrapper = item->Wrapper();
  if (!wrapper) {
    ItemObject* made = ItemObject::Create(item);
    if (!made) return E_FAIL;
    made->AddRef();  // the item's reference
    wrapper = item->PublishWrapper(made);
    if (wrapper != made) {
      // Another thread published its object first: this one lets go of the item and goes.
      made->Detach();
      made->Release();
    }
  }
  if (!wrapper) return E_FAIL;
  return ItemObject::FromWrapper(wrapper)->QueryInterface(iid, out);
}

TypeInfoHolder& ItemObject::TypeInfo() { return CabItemTypeInfo(); }

// ICabItem -----------------------------------------------------------------------------------

HRESULT ItemObject::GetType(LONG* type) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!type) return E_POINTER;
  *type = item->GetType();
  return S_OK;
}


}  // namespace AUX::CAB
