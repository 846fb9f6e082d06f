#include "com_framework/InterfaceMap.h"

namespace {
IUnknown* At(void* objectStart, const InterfaceMapEntry& entry) {
  return reinterpret_cast<IUnknown*>(static_cast<char*>(objectStart) + entry.offset);
}
}  // namespace

HRESULT InterfaceMapQuery(void* objectStart, const InterfaceMapEntry* map, REFIID iid, void** out) {
  if (objectStart == nullptr || map == nullptr) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  const InterfaceMapEntry* found = nullptr;
  if (IsEqualIID(iid, IID_IUnknown)) {
    if (map->iid != nullptr) found = map;
  } else {
    for (const InterfaceMapEntry* entry = map; entry->iid != nullptr; ++entry) {
      if (IsEqualIID(iid, *entry->iid)) {
        found = entry;
        break;
      }
    }
  }
  if (found == nullptr) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  IUnknown* face = At(objectStart, *found);
  face->AddRef();
  *out = face;
  return S_OK;
}

IUnknown* InterfaceMapFirst(void* objectStart, const InterfaceMapEntry* map) { return At(objectStart, *map); }
