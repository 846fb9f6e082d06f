#include "kmrt/KMObjectRegistry.h"

#include <new>

#include "kmrt/KMStaticGroup.h"

namespace {

void ReleaseShared(KMSharedObject* object) noexcept {
  if (object && InterlockedDecrement(&object->refs) == 0) KMDeleteObject(object);
}

constinit KMObjectRegistry* g_registry = nullptr;

void BuildRegistry() { g_registry = KMObjectRegistry::Create(); }
void ReleaseRegistry() {
  if (KMObjectRegistry* registry = g_registry) {
    g_registry = nullptr;
    registry->Destroy();
  }
}

KM_STATIC_GROUP_WITH_EXIT(0410, BuildRegistry, ReleaseRegistry)

}  // namespace

KMObjectRegistry* KMGetObjectRegistry() noexcept { return g_registry; }

KMObjectRegistry* KMObjectRegistry::Create(void* (*allocate)(size_t size)) noexcept {
  void* memory = allocate(sizeof(KMObjectRegistry));
  if (!memory) return nullptr;
  auto* registry = new (memory) KMObjectRegistry();
  void* shared = allocate(sizeof(KMSharedObject));
  if (!shared) {
    // The lock was initialised with the registry: it goes before the memory.
    KMDeleteObject(registry);
    return nullptr;
  }
  registry->shared_ = new (shared) KMSharedObject();
  return registry;
}

void KMObjectRegistry::Destroy() noexcept {
  for (NameEntry& entry : names_) ReleaseShared(entry.object);
  names_.Free();
  ReleaseShared(shared_);
  shared_ = nullptr;
  for (KMSharedObject* object : objects_) ReleaseShared(object);
  objects_.Free();
  lock_.Delete();
  live_ = false;
  KMDeleteObject(this);
}
