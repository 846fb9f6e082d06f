#pragma once
// Static interface tables of the framework's COM objects.
#include <windows.h>
#include <unknwn.h>

#include <cstdint>

// One row of a class's interface table; a row with a null iid ends the table.
struct InterfaceMapEntry {
  const IID* iid;
  uint32_t offset;  // offset of the interface's vtable pointer from the object's start
  int32_t kind;     // always kInterfaceEntryPlain
};

static_assert(sizeof(InterfaceMapEntry) == sizeof(void*) + 8, "{pointer, uint32, int32}");

// A plain entry: the interface is the object's start plus the offset.
constexpr int32_t kInterfaceEntryPlain = 1;

// Offset of the Face sub-object inside a Class object (multiple inheritance adds faces).
template <class Class, class Face>
uint32_t InterfaceOffset() {
  constexpr uintptr_t kProbe = 0x10000;  // any aligned non-null address serves as a probe
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(static_cast<Face*>(reinterpret_cast<Class*>(kProbe))) -
                               kProbe);
}

// QueryInterface over a table: null object or table E_INVALIDARG; null out E_POINTER.
// IID_IUnknown answers the first row, any other iid the first row that names it; the answer
// is AddRef'd through the interface found. No row: *out = null and E_NOINTERFACE.
HRESULT InterfaceMapQuery(void* objectStart, const InterfaceMapEntry* map, REFIID iid, void** out);

// The first interface of an object (start plus the first row's offset), not AddRef'd.
IUnknown* InterfaceMapFirst(void* objectStart, const InterfaceMapEntry* map);
