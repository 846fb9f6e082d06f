// Construction, locking and destruction of a store.
#include "settings_store/items/StoreRoot.h"

#include <utility>

#include "kmrt/KMMemory.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/items/RootSpecProvider.h"
#include "settings_store/items/StoreLife.h"
#include "settings_store/items/StoreSerializer.h"

namespace AUX::CAB {

// Being noexcept, this may return null, and the new expression then skips the constructor; that is
// why both create functions test the pointer first.
void* StoreRoot::operator new(size_t size) noexcept { return KMAlloc(size); }
void StoreRoot::operator delete(void* block) noexcept { KMFree(block); }

StoreRoot::~StoreRoot() {
  // No item object takes a hold on the store from here on.
  if (StoreLife* life = std::exchange(life_, nullptr)) {
    // life_ is already cleared here, so Life() gives null while the items are destroyed below.
    life->RootGone();
    life->Release();
  }
  SetCipher(nullptr);
  ReleaseRootItem();
  if (provider_) {
    if (template_) provider_->Detach(template_);
    provider_->DeleteThis();
    provider_ = nullptr;
  }
  template_ = nullptr;
  ReleaseStoreObject();
}

StoreRoot* StoreRoot::CreateStore(void* templateObject, RootSpecProvider* provider) noexcept {
  StoreRoot* root = new StoreRoot();
  if (!root) {
    // With no root there is no destructor to hand these back, so it happens here, in the same
    // order: Detach still needs the provider.
    if (provider) {
      if (templateObject) provider->Detach(templateObject);
      provider->DeleteThis();
    }
    return nullptr;
  }
  root->template_ = templateObject;
  root->provider_ = provider;
  root->life_ = StoreLife::Create(root);
  if (!root->life_ || FAILED(root->Build(true))) {
    delete root;  // gives the template back through the provider
    return nullptr;
  }
  // The count stays 0 during Build, so AddRefIfAlive refuses the store until it is complete.
  root->refCount_ = 1;
  return root;
}

StoreRoot* StoreRoot::CreateEmptyStore() noexcept {
  StoreRoot* root = new StoreRoot();
  if (!root) return nullptr;
  root->life_ = StoreLife::Create(root);
  if (!root->life_ || FAILED(root->Build(false))) {
    delete root;
    return nullptr;
  }
  root->refCount_ = 1;
  return root;
}

HRESULT StoreRoot::Build(bool fromTemplate) noexcept {
  if (fromTemplate) {
    if (!template_ || !provider_) return E_INVALIDARG;
    rootSpec_ = provider_->GetRootSpec(template_);
    if (!rootSpec_) return E_INVALIDARG;
  }
  return CreateRootItem();
}

bool StoreRoot::AddRefIfAlive() noexcept {
  for (LONG count = refCount_; count > 0;) {
    // A lost race retries with the count just seen: if 2 dropped to 1 meanwhile, the next try is 1
    // to 2; once it reads 0 the loop ends.
    const LONG seen = InterlockedCompareExchange(&refCount_, count + 1, count);
    if (seen == count) return true;
    count = seen;
  }
  return false;
}

LONG StoreRoot::Release() noexcept {
  const LONG count = InterlockedDecrement(&refCount_);
  if (count == 0) delete this;
  return count;
}

DataItemT* StoreRoot::Lock() noexcept {
  InterlockedIncrement(&lockWaiters_);
  lock_.Enter();
  InterlockedDecrement(&lockWaiters_);
  ++lockDepth_;  // changed only while the lock is held
  // Taken only after Enter, so the caller must keep the store alive by other means until then.
  AddRef();
  return rootItem_;
}

void StoreRoot::Unlock() noexcept {
  --lockDepth_;
  // Leave comes before Release, because Release may destroy the store and lock_ with it.
  lock_.Leave();
  Release();
}

HRESULT StoreRoot::CreateRootItem() noexcept {
  // Enters lock_ directly: during Build the count is 0, and a Lock and Unlock pair would take it
  // to 1 and back, deleting the store.
  KMCriticalSectionLock hold(lock_);
  ReleaseRootItem();
  rootItem_ = CreateDataItem(this, nullptr, rootSpec_, nullptr, ItemTypeDictionary);
  return rootItem_ ? S_OK : E_FAIL;
}

void StoreRoot::ReleaseRootItem() noexcept {
  KMCriticalSectionLock hold(lock_);
  DataItemT* item = rootItem_;
  // Cleared before the item is destroyed, so RootItem() does not return an item that is being torn
  // down.
  rootItem_ = nullptr;
  DeleteItem(item);
  // Items may point into the source until they are gone.
  if (StoreSerializer* source = std::exchange(lazySource_, nullptr)) source->Destroy(1);
}

bool StoreRoot::RecreateRoot() noexcept {
  // One holding of the lock: nobody who takes it sees the store without its root item.
  KMCriticalSectionLock hold(lock_);
  return SUCCEEDED(CreateRootItem());
}

}  // namespace AUX::CAB
