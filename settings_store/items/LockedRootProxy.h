#pragma once
// An item reference for a store's root item that holds the store's lock while it lives: Lock
// at construction, Unlock at destruction. Reads and container access act on the root item;
// writes are forwarded unchanged to it (or to the null item when the store has none).
#include "settings_store/items/ItemReference.h"

namespace AUX::CAB {

class StoreRoot;

class LockedRootProxy final : public ItemReference {
 public:
  explicit LockedRootProxy(StoreRoot* root) noexcept;
  ~LockedRootProxy();
  LockedRootProxy(const LockedRootProxy&) = delete;
  LockedRootProxy& operator=(const LockedRootProxy&) = delete;

  DataItemT* ResolveForRead(int32_t type) noexcept override { return ResolveAs(type); }
  // The store's root item's ResolveAs(type); null without a root item.
  DataItemT* ResolveAs(int32_t type) noexcept override;
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  bool GetText(KMString& out) noexcept override;
  // A new proxy on the heap for the same store, which takes the lock once more.
  DataItemT* Clone() noexcept override;

  StoreRoot* Root() const noexcept { return root_; }

 protected:
  DataItemT* ForWrite(int32_t type) noexcept override;

 private:
  StoreRoot* root_;
};

}  // namespace AUX::CAB
