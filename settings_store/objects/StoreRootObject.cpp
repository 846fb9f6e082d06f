// The store object a store root hands out: made on request, or the one the root caches.
#include <atomic>
#include <utility>

#include "settings_store/objects/StoreObject.h"
#include "settings_store/items/StoreRoot.h"

namespace AUX::CAB {

HRESULT StoreRoot::QueryStoreObject(REFIID iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!CachesStoreObject()) {
    StoreObject* object = StoreObject::Create(this);
    if (!object) return E_FAIL;
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  StoreObject* cached = std::atomic_ref<StoreObject*>(storeObject_).load(std::memory_order_acquire);
  if (!cached) {
    StoreObject* made = StoreObject::Create(this);
    if (!made) return E_FAIL;
    made->AddRef();  // the cache's reference
    StoreObject* expected = nullptr;
    if (std::atomic_ref<StoreObject*>(storeObject_).compare_exchange_strong(expected, made)) {
      cached = made;
    } else {
      made->Detach();  // the loser of a race releases its own
      made->Release();
      cached = expected;
    }
  }
  return cached->QueryInterface(iid, out);
}

void StoreRoot::ReleaseStoreObject() noexcept {
  if (StoreObject* cached = std::exchange(storeObject_, nullptr)) {
    cached->Detach();
    cached->Release();
  }
}

}  // namespace AUX::CAB
