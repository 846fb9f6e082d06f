/*
 * Keeps a store locked for the life of the proxy and asks the store for its root item on each
 * access, so no item pointer is held between calls.
 */
#include "settings_store/items/LockedRootProxy.h"

#include <new>

#include "settings_store/items/StoreRoot.h"

namespace AUX::CAB {

LockedRootProxy::LockedRootProxy(StoreRoot* root) noexcept : root_(root) {
  if (root_) root_->Lock();
}

LockedRootProxy::~LockedRootProxy() {
  StoreRoot* root = root_;
  root_ = nullptr;
  if (root) root->Unlock();
  DetachWrapper();
}

DataItemT* LockedRootProxy::ResolveAs(int32_t type) noexcept {
  DataItemT* rootItem = root_ ? root_->RootItem() : nullptr;
  return rootItem ? rootItem->ResolveAs(type) : nullptr;
}

DataItemT* LockedRootProxy::ForWrite(int32_t) noexcept {
  // The type is dropped: a write resolves with 0, whatever type it brings.
  DataItemT* rootItem = ResolveAs(0);
  return rootItem ? rootItem : GetNullItem();
}

bool LockedRootProxy::GetText(KMString& out) noexcept { return ForWrite(0)->GetText(out); }

DataItemT* LockedRootProxy::Clone() noexcept {
  void* memory = operator new(sizeof(LockedRootProxy));
  // The clone's own Lock is paired with its own Unlock.
  return memory ? new (memory) LockedRootProxy(root_) : nullptr;
}

}  // namespace AUX::CAB
