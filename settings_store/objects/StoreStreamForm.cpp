// The stream form of a whole store: loading and saving through a store serializer.
#include <utility>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMStream.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/items/StoreSerializer.h"

namespace AUX::CAB {

HRESULT StoreRoot::LoadFromSource(KMStream* stream, bool eager) noexcept {
  StoreSerializer* serializer = nullptr;
  const HRESULT opened = OpenStoreSerializer(&serializer, stream, !eager);
  if (FAILED(opened) || !serializer) {
    if (!eager && stream) stream->Destroy();  // the lazy load's stream is ours until handed over
    return FAILED(opened) ? opened : E_FAIL;
  }
  if (FAILED(serializer->Open())) {
    serializer->Destroy(1);
    return E_FAIL;
  }
  Lock();
  ReleaseRootItem();
  auto* source = static_cast<ValueSource*>(serializer->Items());
  rootItem_ = CreateDataItem(this, nullptr, rootSpec_, source, ItemTypeDictionary);
  bool loaded = rootItem_ != nullptr;
  if (loaded && eager) loaded = rootItem_->EnsureLoaded();
  if (loaded && !eager) {
    lazySource_ = std::exchange(serializer, nullptr);  // the store's from now on
  } else if (!loaded) {
    CreateRootItem();  // what was built may still point into the source that goes now
  }
  Unlock();
  if (serializer) serializer->Destroy(1);
  return loaded ? S_OK : E_FAIL;
}

HRESULT StoreRoot::SaveToTarget(KMStream* target) noexcept {
  StoreSerializer* serializer = nullptr;
  KM_RETURN_IF_FAILED(OpenStoreSerializer(&serializer, nullptr, false));
  if (!serializer) return E_FAIL;
  Lock();
  auto* writer = static_cast<StoreWriter*>(serializer->Items());
  const bool saved = rootItem_ && writer && rootItem_->Save(writer, true);
  Unlock();
  const HRESULT result = saved ? serializer->WriteTo(target, 0, 0) : E_FAIL;
  serializer->Destroy(1);
  return result;
}

}  // namespace AUX::CAB
