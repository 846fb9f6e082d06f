#pragma once
// Persisters of COM objects by class id: an IUnknown item whose object tells its class id
// (IObjectClassId) is stored as a dictionary {"$Object": the object's state, "$ClassID": the
// class id text}, and rebuilt through the persister registered for that class id. The program
// registers no persister; the registry exists so that a host can, and it releases what it
// holds at exit.
#include <windows.h>

#include <cstdint>

#include "CabInterfaces.h"
#include "kmrt/KMArray.h"

namespace AUX::CAB {

// One persister per class id: COM-style, the two operations after IUnknown.
class ObjectPersister : public IUnknown {
 public:
  // An object of the class made from the state dictionary.
  virtual HRESULT STDMETHODCALLTYPE Load(const CLSID* classId, ICabItem* state, IUnknown** out) = 0;
  // The object's state written into the (empty) state dictionary.
  virtual HRESULT STDMETHODCALLTYPE Save(const CLSID* classId, IUnknown* object, ICabItem* state) = 0;
};

class ObjectPersistRegistry {
 public:
  ObjectPersistRegistry() noexcept = default;
  // Releases every persister, then frees the keys and the list.
  ~ObjectPersistRegistry();
  ObjectPersistRegistry(const ObjectPersistRegistry&) = delete;
  ObjectPersistRegistry& operator=(const ObjectPersistRegistry&) = delete;

  // The program's one registry.
  static ObjectPersistRegistry& Get() noexcept;

  // True when a persister is registered for the class and its Load (Save) succeeded.
  bool LoadObject(const CLSID& classId, ICabItem* state, IUnknown** out) noexcept;
  bool SaveObject(const CLSID& classId, IUnknown* object, ICabItem* state) noexcept;
  // Frees every key and the list (persisters are released by the destructor only).
  void Clear() noexcept;

  // For tests only (the program registers nothing): holds one reference on the persister at the
  // class id's sorted place, replacing an earlier one; null unregisters. False when memory runs
  // out.
  bool RegisterForTest(const CLSID& classId, ObjectPersister* persister) noexcept;

 private:
  struct Entry {
    uint8_t* key;  // owned copy of the class id's bytes
    uint32_t size;
    ObjectPersister* persister;
  };
  // The entry's index, or the one's complement of its insertion position.
  int32_t Find(const void* key, uint32_t size) const noexcept;
  ObjectPersister* PersisterFor(const CLSID& classId) const noexcept;

  KMArray<Entry> entries_;
};

// The persisted form of an object: {"$Object": its state, "$ClassID": the class id as
// registry text (braces, upper-case hexadecimal digits and hyphens)}.
constexpr wchar_t kClassIdKey[] = L"$ClassID";
constexpr wchar_t kObjectKey[] = L"$Object";

class StoreWriter;
class ValueSource;

// Writes the object's persisted form into the writer: false (nothing written) when it tells no
// class id, no persister saves it, or the write fails.
bool SaveObjectByClassId(IUnknown* object, StoreWriter* writer, bool skipDefaults) noexcept;
// The object rebuilt from a persisted form, with one reference; null when the form lacks a
// member, the class id text does not parse or no persister loads it.
IUnknown* RebuildObjectByClassId(ValueSource* source) noexcept;

}  // namespace AUX::CAB
