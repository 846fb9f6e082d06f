// The store object: creation, detachment, its interface map and IDispatch.
#include "settings_store/objects/StoreObject.h"

#include <atomic>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMStreamOnIStream.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/items/LockedRootProxy.h"
#include "settings_store/registry/RegistryForm.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/StoreStatics.h"

namespace AUX::CAB {

void StoreObject::DeleteThis(unsigned flags) noexcept {
  BeginDestroy();
  Detach();  // the store root may go here
  if (flags & 1)
    FreeObject(this);
  else
    this->~StoreObject();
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
  if (!root) return E_FAIL;
  // Under the store's lock, so that a Reset on another thread cannot free the root item
  // between reading it and taking its object.
  DataItemT* item = root->Lock();
  const HRESULT result = item ? QueryItemObject(item->Target(), iid, out) : E_FAIL;
  root->Unlock();
  return result;
}

HRESULT StoreObject::QueryInterface(REFIID iid, void** out) {
  if (out && iid == IID_ICabItem) return QueryRootItem(iid, out);
  return QueryOwnInterface(iid, out);
}

TypeInfoHolder& StoreObject::TypeInfo() { return CabStoreTypeInfo(); }

// ICabStore. Every method reads the store root first (E_FAIL when detached); the methods that
// work on the whole tree hold the store's lock through a LockedRootProxy on their stack, and
// the reads of the root item hold it while they take the item's object.

HRESULT StoreObject::GetRoot(ICabItem** out) {
  StoreRoot* root = Root();
  if (!root) return E_FAIL;
  if (!out) return E_POINTER;
  *out = nullptr;
  // Under the store's lock, as the query for ICabItem.
  DataItemT* item = root->Lock();
  const bool made = item && SUCCEEDED(QueryItemObject(item, IID_ICabItem, reinterpret_cast<void**>(out)));
  root->Unlock();
  return made ? S_OK : E_FAIL;
}

HRESULT StoreObject::Reset() {
  StoreRoot* root = Root();
  return root && root->RecreateRoot() ? S_OK : E_FAIL;
}

HRESULT StoreObject::GetChangeCount(LONG* count) {
  if (!count) return E_POINTER;
  StoreRoot* root = Root();
  if (!root) return E_FAIL;
  *count = root->ChangeCount();
  return S_OK;
}

HRESULT StoreObject::LoadFromRegistry(LPCWSTR path, ULONG_PTR key) {
  StoreRoot* root = Root();
  if (!root) return E_FAIL;
  LockedRootProxy proxy(root);
  return LoadFromRegistryPath(&proxy, path, reinterpret_cast<HKEY>(key));
}

HRESULT StoreObject::SaveToRegistry(LPCWSTR path, ULONG_PTR key) { return SaveToRegistryEx(path, key, 0); }

HRESULT StoreObject::SaveToRegistryEx(LPCWSTR path, ULONG_PTR key, ULONG flags) {
  StoreRoot* root = Root();
  if (!root) return E_FAIL;
  LockedRootProxy proxy(root);
  return SaveToRegistryPath(&proxy, path, reinterpret_cast<HKEY>(key), flags & 3);
}

HRESULT StoreObject::Unsupported1(LONG, LONG, LONG) { return Root() ? E_NOTIMPL : E_FAIL; }
HRESULT StoreObject::Unsupported2(LONG, LONG) { return Root() ? E_NOTIMPL : E_FAIL; }

HRESULT StoreObject::LoadFrom(IStream* stream, ULONG flags) {
  StoreRoot* root = Root();
  if (!root || !stream) return E_FAIL;
  KMStreamOnIStream wrapper;
  KM_RETURN_IF_FAILED(wrapper.Attach(stream, KMStreamRead));
  const bool eager = (flags & 0xFFFF) != 0;
  KMStream* source = &wrapper;
  if (!eager) {
    // A lazy load reads after this call returns: it needs a stream of its own.
    source = wrapper.Clone(nullptr);
    if (!source) return E_FAIL;
  }
  const HRESULT loaded = root->LoadFromSource(source, eager);
  wrapper.Close();
  return SUCCEEDED(loaded) ? S_OK : E_FAIL;
}

HRESULT StoreObject::SaveTo(IStream* stream) {
  StoreRoot* root = Root();
  if (!root || !stream) return E_FAIL;
  KMStreamOnIStream wrapper;
  KM_RETURN_IF_FAILED(wrapper.Attach(stream, KMStreamWrite));
  const HRESULT saved = root->SaveToTarget(&wrapper);
  wrapper.Close();
  return saved;
}

}  // namespace AUX::CAB
