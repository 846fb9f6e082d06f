#include "settings_store/items/StoreLife.h"

#include <new>

#include "kmrt/KMMemory.h"
#include "settings_store/items/StoreRoot.h"

namespace AUX::CAB {

StoreLife* StoreLife::Create(StoreRoot* root) noexcept {
  void* memory = KMAlloc(sizeof(StoreLife));
  return memory ? new (memory) StoreLife(root) : nullptr;
}

void StoreLife::Release() noexcept {
  if (InterlockedDecrement(&refs_) != 0) return;
  this->~StoreLife();
  KMFree(this);
}

StoreRoot* StoreLife::HoldRoot() noexcept {
  AcquireSRWLockShared(&lock_);
  // The root's memory stays while a shared holder is here: its destructor waits in RootGone.
  StoreRoot* root = root_ && root_->AddRefIfAlive() ? root_ : nullptr;
  ReleaseSRWLockShared(&lock_);
  return root;
}

void StoreLife::RootGone() noexcept {
  AcquireSRWLockExclusive(&lock_);
  root_ = nullptr;
  ReleaseSRWLockExclusive(&lock_);
}

StoreHold::~StoreHold() {
  if (root_) root_->Release();
}

}  // namespace AUX::CAB
