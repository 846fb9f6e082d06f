// The store serializer factory: none in this system, a test's when one is in place.
#include "settings_store/items/StoreSerializer.h"

#include <atomic>

namespace AUX::CAB {

namespace {
std::atomic<StoreSerializerFactory> g_testFactory{nullptr};
}  // namespace

HRESULT OpenStoreSerializer(StoreSerializer** out, KMStream* source, bool takeSource) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (StoreSerializerFactory factory = g_testFactory.load(std::memory_order_acquire))
    return factory(out, source, takeSource);
  return E_NOTIMPL;
}

StoreSerializerFactory SetStoreSerializerFactoryForTest(StoreSerializerFactory factory) noexcept {
  return g_testFactory.exchange(factory);
}

}  // namespace AUX::CAB
