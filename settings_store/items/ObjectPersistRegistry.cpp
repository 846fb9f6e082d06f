/*
 * Keeps persisters in a list sorted by key size and then key bytes, and finds them by binary
 * search. Loading and saving share that lookup and fail when it finds nothing or the persister
 * reports an error. Each entry owns a copied key and one reference on its persister.
 */
#include "settings_store/items/ObjectPersistRegistry.h"

#include <cstring>

#include "kmrt/KMMemory.h"

namespace AUX::CAB {

ObjectPersistRegistry::~ObjectPersistRegistry() {
  // This must come before Clear, which drops the entries and with them the persister pointers.
  for (Entry& entry : entries_)
    if (entry.persister) entry.persister->Release();
  Clear();
}

void ObjectPersistRegistry::Clear() noexcept {
  for (Entry& entry : entries_) KMFree(entry.key);
  entries_.Free();
}

int32_t ObjectPersistRegistry::Find(const void* key, uint32_t size) const noexcept {
  int32_t low = 0;
  int32_t high = (int32_t)entries_.Count() - 1;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    const Entry& entry = entries_[(uint32_t)middle];
    // memcmp runs only on keys of equal size, so it stays within both.
    int order = entry.size < size ? -1 : entry.size > size ? 1 : std::memcmp(entry.key, key, size);
    if (order == 0) return middle;
    if (order < 0) low = middle + 1;
    else high = middle - 1;
  }
  // After a miss low is the insertion position: 0 gives -1 and 2 gives -3, so a miss is negative
  // even at the front.
  return ~low;
}

ObjectPersister* ObjectPersistRegistry::PersisterFor(const CLSID& classId) const noexcept {
  const int32_t index = Find(&classId, sizeof classId);
  return index >= 0 ? entries_[(uint32_t)index].persister : nullptr;
}

bool ObjectPersistRegistry::LoadObject(const CLSID& classId, ICabItem* state, IUnknown** out) noexcept {
  ObjectPersister* persister = PersisterFor(classId);
  return persister && SUCCEEDED(persister->Load(&classId, state, out));
}

bool ObjectPersistRegistry::SaveObject(const CLSID& classId, IUnknown* object, ICabItem* state) noexcept {
  ObjectPersister* persister = PersisterFor(classId);
  return persister && SUCCEEDED(persister->Save(&classId, object, state));
}

bool ObjectPersistRegistry::RegisterForTest(const CLSID& classId, ObjectPersister* persister) noexcept {
  const int32_t index = Find(&classId, sizeof classId);
  if (index >= 0) {
    Entry& entry = entries_[(uint32_t)index];
    // The new reference is taken first, so registering the same persister again cannot destroy it
    // in between.
    if (persister) persister->AddRef();
    if (entry.persister) entry.persister->Release();
    entry.persister = persister;
    if (!persister) {
      KMFree(entry.key);
      entries_.EraseRange((uint32_t)index, 1);
    }
    return true;
  }
  if (!persister) return true;
  uint8_t* key = static_cast<uint8_t*>(KMAlloc(sizeof classId));
  if (!key) return false;
  std::memcpy(key, &classId, sizeof classId);
  if (!entries_.InsertAt((uint32_t)~index, Entry{key, (uint32_t)sizeof classId, persister})) {
    KMFree(key);
    return false;
  }
  // The reference is taken only once the entry is in the list, so the failure paths have none to
  // give back.
  persister->AddRef();
  return true;
}

}  // namespace AUX::CAB
