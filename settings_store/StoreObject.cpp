// The store object: creation, detachment, its interface map and IDispatch.
#include "settings_store/StoreObject.h"

#include <atomic>

#include "settings_store/ItemObject.h"
#include "settings_store/StoreRoot.h"
#include "settings_store/StoreStatics.h"

namespace AUX::CAB {

void StoreObject::Destroy() noexcept {
  BeginDestroy();
  Detach();  // the store root may go here
  FreeObject(this);
}

StoreObject* StoreObject::Create(StoreRoot* root) noexcept {
  StoreObject* object = nullptr;
  if (FAILED(CreateInstance(&object))) return nullptr;
  if (root) root->AddRef();
  object->root_ = root;
  return object;
}

StoreRoot* StoreObject::Root() const noexcept {
  return std::atomic_ref<StoreRoot*>(const_cast<StoreRoot*&>(root_)).load(std::memory_order_acquire);
}

void StoreObject::Detach() noexcept {
  StoreRoot* root = std::atomic_ref<StoreRoot*>(const_cast<StoreRoot*&>(root_)).exchange(nullptr);
  if (root) root->Release();
}

HRESULT StoreObject::QueryRootItem(REFIID iid, void** out) noexcept {
  *out = nullptr;
  StoreRoot* root = Root();
  DataItemT* item = root ? root->RootItem() : nullptr;
  if (!item) return E_FAIL;
  return QueryItemObject(item->Target(), iid, out);
}

HRESULT StoreObject::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_ICabItem) return QueryRootItem(iid, out);
  return QueryOwnInterface(iid, out);
}

TypeInfoHolder& StoreObject::TypeInfo() { return CabStoreTypeInfo(); }

// ICabStore: the store interface's methods come with the registry and JSON forms.
HRESULT StoreObject::GetRoot(ICabItem**) { return E_NOTIMPL; }
HRESULT StoreObject::Reset() { return E_NOTIMPL; }
HRESULT StoreObject::LoadFrom(IStream*, ULONG) { return E_NOTIMPL; }
HRESULT StoreObject::SaveTo(IStream*) { return E_NOTIMPL; }
HRESULT StoreObject::LoadFromRegistry(LPCWSTR, ULONG_PTR) { return E_NOTIMPL; }
HRESULT StoreObject::SaveToRegistry(LPCWSTR, ULONG_PTR) { return E_NOTIMPL; }
HRESULT StoreObject::GetChangeCount(LONG*) { return E_NOTIMPL; }
HRESULT StoreObject::Unsupported1(LONG, LONG, LONG) { return E_NOTIMPL; }
HRESULT StoreObject::Unsupported2(LONG, LONG) { return E_NOTIMPL; }
HRESULT StoreObject::LoadFromJson(LPCWSTR) { return E_NOTIMPL; }
HRESULT StoreObject::SaveToJson(ULONG, BSTR*) { return E_NOTIMPL; }
HRESULT StoreObject::SaveToRegistryEx(LPCWSTR, ULONG_PTR, ULONG) { return E_NOTIMPL; }
}  // namespace AUX::CAB
