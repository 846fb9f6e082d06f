// The item object: creation, the one-wrapper-per-item cache, detachment and IDispatch.
#include "settings_store/ItemObject.h"

#include <atomic>

#include "settings_store/StoreStatics.h"

namespace AUX::CAB {

// Detach has to run while the object's memory still exists, so FreeObject comes last and nothing
// may touch a field after it.
void ItemObject::Destroy() noexcept {
  BeginDestroy();
  Detach();  // a reference this object owns goes with it
  FreeObject(this);
}

// Hands back an object on which the caller has taken no reference yet; QueryItemObject calls
// AddRef before doing anything else with it. The item is stored with a plain write, which is
// enough because no other thread can see the object until it is published.
ItemObject* ItemObject::Create(DataItemT* item) noexcept {
  ItemObject* object = nullptr;
  if (FAILED(CreateInstance(&object))) return nullptr;
  object->item_ = item;
  return object;
}

// Null once the object is detached, so callers have to test the result. The const_cast is there
// because atomic_ref needs a non-const object while this method is const.
DataItemT* ItemObject::Item() const noexcept {
  return std::atomic_ref<DataItemT*>(const_cast<DataItemT*&>(item_)).load(std::memory_order_acquire);
}

// The exchange hands the item pointer to one caller: a second Detach, such as the one Destroy
// makes after ItemGone, reads null and does nothing. An item whose ownership mark is 0 is
// destroyed here; with another mark it is left alone and the object just forgets it.
void ItemObject::Detach() noexcept {
  DataItemT* item = std::atomic_ref<DataItemT*>(const_cast<DataItemT*&>(item_)).exchange(nullptr);
  if (item && item->OwnershipMark() == 0) item->Destroy(1);
}

// The Release matches the item's reference that QueryItemObject took before publishing. It may be
// the last one and destroy this object, so it stays the final statement. If a client still holds
// the object, it lives on without an item and GetType then answers E_FAIL.
void ItemObject::ItemGone() noexcept {
  Detach();
  Release();
}

DataItemT* UnwrapItem(ItemWrapper* wrapper) noexcept {
  return wrapper ? ItemObject::FromWrapper(wrapper)->Item() : nullptr;
}

// Gives the caller a counted interface on the item's object. An item that caches its wrapper gets
// one shared object, made on first request; another item gets a fresh object for each call.
HRESULT QueryItemObject(DataItemT* item, REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!item) return E_FAIL;
  if (!item->CachesWrapper()) {
    // A path reference: a new object each time, which owns the reference from now on.
    ItemObject* object = ItemObject::Create(item);
    if (!object) return E_FAIL;
    // This temporary reference keeps the object alive during QueryInterface. On success the count
    // goes 1, 2 and back to 1, which is the caller's. On failure the Release brings it to 0, and
    // Destroy then detaches the item too, destroying it if its mark is 0.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  ItemWrapper* wrapper = item->Wrapper();
  if (!wrapper) {
    ItemObject* made = ItemObject::Create(item);
    if (!made) return E_FAIL;
    // Taken before publishing, because from then on another thread can find the object and release
    // its own reference; without this one the count could fall to 0 while the item still points at
    // it.
    made->AddRef();  // the item's reference
    wrapper = item->PublishWrapper(made);
    // PublishWrapper returns the wrapper that ended up in the cache, so a different pointer means
    // that this object was not accepted. It holds just the one reference from above, and the
    // Release below ends it. A null result also takes this branch and then fails with E_FAIL.
    if (wrapper != made) {
      // Another thread published its object first: this one lets go of the item and goes.
      made->Detach();
      made->Release();
    }
  }
  if (!wrapper) return E_FAIL;
  // QueryInterface adds the caller's reference on top of the item's own, so the cached object
  // survives when clients release theirs. If the interface is unknown, the cached object stays in
  // place for the next request.
  return ItemObject::FromWrapper(wrapper)->QueryInterface(iid, out);
}

TypeInfoHolder& ItemObject::TypeInfo() { return CabItemTypeInfo(); }

// ICabItem -----------------------------------------------------------------------------------

HRESULT ItemObject::GetType(LONG* type) {
  // The pointer is read once into a local, so the test and the use see the same value even if
  // Detach clears the field in between. The item is tested before the argument: a detached object
  // given a null pointer answers E_FAIL, not E_POINTER.
  DataItemT* item = Item();
  if (!item) return E_FAIL;
  if (!type) return E_POINTER;
  *type = item->GetType();
  return S_OK;
}

HRESULT ItemObject::IsType(LONG) { return NotImplementedYet(); }
HRESULT ItemObject::HasValue(VARIANT_BOOL*) { return NotImplementedYet(); }
HRESULT ItemObject::GetBool(VARIANT_BOOL*) { return NotImplementedYet(); }
HRESULT ItemObject::SetBool(VARIANT_BOOL) { return NotImplementedYet(); }
HRESULT ItemObject::GetInt(LONG*) { return NotImplementedYet(); }
HRESULT ItemObject::SetInt(LONG) { return NotImplementedYet(); }
HRESULT ItemObject::GetInt64(hyper*) { return NotImplementedYet(); }
HRESULT ItemObject::SetInt64(hyper) { return NotImplementedYet(); }
HRESULT ItemObject::GetDouble(double*) { return NotImplementedYet(); }
HRESULT ItemObject::SetDouble(double) { return NotImplementedYet(); }
HRESULT ItemObject::GetString(BSTR*) { return NotImplementedYet(); }
HRESULT ItemObject::SetString(LPCWSTR) { return NotImplementedYet(); }
HRESULT ItemObject::GetStream(IStream**) { return NotImplementedYet(); }
HRESULT ItemObject::SetStream(IStream*) { return NotImplementedYet(); }
HRESULT ItemObject::GetUnknown(IUnknown**) { return NotImplementedYet(); }
HRESULT ItemObject::SetUnknown(IUnknown*) { return NotImplementedYet(); }
HRESULT ItemObject::get_Value(VARIANT*) { return NotImplementedYet(); }
HRESULT ItemObject::put_Value(VARIANT) { return NotImplementedYet(); }
HRESULT ItemObject::GetBoolAt(LPCWSTR, VARIANT_BOOL, VARIANT_BOOL*) { return NotImplementedYet(); }
HRESULT ItemObject::GetIntAt(LPCWSTR, LONG, LONG*) { return NotImplementedYet(); }
HRESULT ItemObject::GetInt64At(LPCWSTR, hyper, hyper*) { return NotImplementedYet(); }
HRESULT ItemObject::GetDoubleAt(LPCWSTR, double, double*) { return NotImplementedYet(); }
HRESULT ItemObject::GetStringAt(LPCWSTR, BSTR, BSTR*) { return NotImplementedYet(); }
HRESULT ItemObject::GetStreamAt(LPCWSTR, IStream*, IStream**) { return NotImplementedYet(); }
HRESULT ItemObject::GetUnknownAt(LPCWSTR, IUnknown*, IUnknown**) { return NotImplementedYet(); }
HRESULT ItemObject::SetBoolAt(LPCWSTR, VARIANT_BOOL) { return NotImplementedYet(); }
HRESULT ItemObject::SetIntAt(LPCWSTR, LONG) { return NotImplementedYet(); }
HRESULT ItemObject::SetInt64At(LPCWSTR, hyper) { return NotImplementedYet(); }
HRESULT ItemObject::SetDoubleAt(LPCWSTR, double) { return NotImplementedYet(); }
HRESULT ItemObject::SetStringAt(LPCWSTR, LPCWSTR) { return NotImplementedYet(); }
HRESULT ItemObject::SetStreamAt(LPCWSTR, IStream*) { return NotImplementedYet(); }
HRESULT ItemObject::SetUnknownAt(LPCWSTR, IUnknown*) { return NotImplementedYet(); }
HRESULT ItemObject::Unused(ULONG_PTR) { return NotImplementedYet(); }
// An overload of the Item() above, told apart by its arguments; the one without arguments returns
// the internal item pointer and is what GetType and UnwrapItem use.
HRESULT ItemObject::Item(VARIANT, ICabItem**) { return NotImplementedYet(); }
HRESULT ItemObject::GetCount(LONG*) { return NotImplementedYet(); }
HRESULT ItemObject::Remove(VARIANT) { return NotImplementedYet(); }
HRESULT ItemObject::Reset() { return NotImplementedYet(); }
HRESULT ItemObject::ItemOfType(VARIANT, LONG, ICabItem**) { return NotImplementedYet(); }
HRESULT ItemObject::Append(LONG, ICabItem**) { return NotImplementedYet(); }
HRESULT ItemObject::Assign(ICabItem*) { return NotImplementedYet(); }
HRESULT ItemObject::MoveRange(LONG, LONG, LONG) { return NotImplementedYet(); }
HRESULT ItemObject::RemoveRange(LONG, LONG) { return NotImplementedYet(); }
HRESULT ItemObject::GetLastStatus(LONG*) { return NotImplementedYet(); }
HRESULT ItemObject::GetFlags(LONG*) { return NotImplementedYet(); }
HRESULT ItemObject::SetTemp(LONG) { return NotImplementedYet(); }
HRESULT ItemObject::SetSpecFrom(ICabItem*) { return NotImplementedYet(); }
HRESULT ItemObject::ApplyTemplateText(LPCWSTR, ULONG, LPCWSTR) { return NotImplementedYet(); }
HRESULT ItemObject::KeyAt(LONG, BSTR*) { return NotImplementedYet(); }
HRESULT ItemObject::SetItem(VARIANT, VARIANT, LONG, LONG, ICabItem**) { return NotImplementedYet(); }
HRESULT ItemObject::ItemTyped(VARIANT, LONG, ICabItem**) { return NotImplementedYet(); }
HRESULT ItemObject::GetStringPtr(ULONG_PTR*) { return NotImplementedYet(); }
HRESULT ItemObject::HasItem(LPCWSTR, LONG, VARIANT_BOOL*) { return NotImplementedYet(); }
HRESULT ItemObject::Compare(ICabItem*, LONG, VARIANT_BOOL*) { return NotImplementedYet(); }
HRESULT ItemObject::ApplyTemplate(IUnknown*, LPCWSTR) { return NotImplementedYet(); }
HRESULT ItemObject::LoadFromRegistry(LPCWSTR, ULONG_PTR) { return NotImplementedYet(); }
HRESULT ItemObject::SaveToRegistry(LPCWSTR, ULONG_PTR) { return NotImplementedYet(); }
HRESULT ItemObject::SaveToRegistryEx(LPCWSTR, ULONG_PTR, LONG) { return NotImplementedYet(); }
HRESULT ItemObject::IsDefault(VARIANT_BOOL*) { return NotImplementedYet(); }
HRESULT ItemObject::HasSpec(VARIANT_BOOL*) { return NotImplementedYet(); }
HRESULT ItemObject::GetValue(VARIANT*) { return NotImplementedYet(); }
HRESULT ItemObject::SetValue(VARIANT) { return NotImplementedYet(); }

}  // namespace AUX::CAB
