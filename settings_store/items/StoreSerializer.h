#pragma once
// The store stream serialiser: the two sides as items see them (a ValueSource that an item is
// built from, a StoreWriter that an item saves itself into) and the serializer object the store
// calls. The system has no reader or writer of its own; these are the operations used.
#include <windows.h>

#include <cstdint>

class KMString;
class KMStream;

namespace AUX::CAB {

class ValueSource {
 public:
  // The type of the value (an ItemType; 0 for none).
  virtual int32_t GetType() noexcept = 0;
  // Whether a dictionary value has a member of that name.
  virtual bool HasMember(const wchar_t* name, uint32_t length) noexcept = 0;
  // Reads a scalar or text into an item's value field: bool for Bool, int32_t for Int, int64_t
  // for Int64, double for Double, KMString for String.
  virtual bool ReadValue(int32_t type, void* value) noexcept = 0;
  // Stream values: the expected size, and the data written into the item's stream.
  virtual int64_t GetSizeHint() noexcept = 0;
  virtual bool ReadStream(KMStream* stream) noexcept = 0;
  // Containers: the number of elements or members, a member's name, and member sources by
  // index and by name (null when absent). Sources belong to their reader.
  virtual uint32_t GetCount() noexcept = 0;
  virtual bool GetMemberName(uint32_t index, KMString& name) noexcept = 0;
  virtual ValueSource* GetMember(uint32_t index) noexcept = 0;
  virtual ValueSource* FindMember(const wchar_t* name, uint32_t length) noexcept = 0;

 protected:
  ~ValueSource() = default;
};

class StoreWriter {
 public:
  // Writes a value: for scalars the item's value field (as ReadValue), for a String the
  // KMString, for a Stream the KMStream (rewound).
  virtual bool WriteValue(int32_t type, const void* value) noexcept = 0;
  // Containers: the number of elements or members about to be written.
  virtual bool SetCount(uint32_t count) noexcept = 0;
  // A child writer for a value of that (save) type, or null.
  virtual StoreWriter* CreateChild(int32_t type) noexcept = 0;
  // Stores a child at an array index, or adds it under a dictionary key.
  virtual bool StoreAt(uint32_t index, StoreWriter* child) noexcept = 0;
  virtual bool AddMember(const wchar_t* key, uint32_t length, StoreWriter* child) noexcept = 0;
  // The number of elements or members stored or added so far.
  virtual uint32_t GetStoredCount() noexcept = 0;
  // Gives the writer back (children are released by their parent's caller).
  virtual void Release() noexcept = 0;

 protected:
  ~StoreWriter() = default;
};

}  // namespace AUX::CAB

namespace AUX::CAB {

// The object that reads or writes a whole store as a stream. The system has no stream format of
// its own: OpenStoreSerializer makes none unless a test put a factory in place. The slots are
// fixed; the store never calls slots 0 and 3.
class StoreSerializer {
 public:
  virtual HRESULT Reserved0() noexcept { return E_NOTIMPL; }                        // 0
  // Writes what Items() collected to the target stream (the store passes 0 and 0).
  virtual HRESULT WriteTo(KMStream* target, int32_t first, int32_t second) noexcept = 0;  // 1
  // Reading: the ValueSource of the root item. Writing: the StoreWriter it saves into.
  virtual void* Items() noexcept = 0;                                                // 2
  virtual HRESULT Reserved3() noexcept { return E_NOTIMPL; }                        // 3
  // Reading: prepares the source; a failure ends the load.
  virtual HRESULT Open() noexcept = 0;                                               // 4
  // Destroys the serializer (bit 0 of flags: frees its memory too).
  virtual void Destroy(uint32_t flags) noexcept = 0;                                 // 5

 protected:
  ~StoreSerializer() = default;
};

// Makes a serializer: reading from `source`, or writing when `source` is null. With
// `takeSource` the serializer owns the source stream and destroys it with itself (a lazy load
// keeps it beyond the call). E_NOTIMPL: the system has no stream format.
HRESULT OpenStoreSerializer(StoreSerializer** out, KMStream* source, bool takeSource) noexcept;

// Tests only: the factory OpenStoreSerializer uses instead (null: none again); returns the
// previous one. Set while no store loads or saves.
using StoreSerializerFactory = HRESULT (*)(StoreSerializer** out, KMStream* source, bool takeSource);
StoreSerializerFactory SetStoreSerializerFactoryForTest(StoreSerializerFactory factory) noexcept;

}  // namespace AUX::CAB
