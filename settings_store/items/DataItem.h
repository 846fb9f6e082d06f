#pragma once
// The generic settings item. Every node of a store's tree is a DataItemT: a scalar, a String,
// a Stream, an IUnknown holder or a container. Items are made only by CreateDataItem, belong to
// their container or store, and are destroyed by their owner through Destroy.
//
// The virtual operations come in a fixed slot order: the three of WrapperHost, then the 48 of
// DataItemT (51 in all), then the three that concrete items add (SetFrom, ResetToDefault,
// OnSpecChanged). Destruction is the explicit operation Destroy, so it takes one slot.
//
// Operations report failure by false or null and never throw. A failed setter leaves the
// value, the flags and the change counter as they were (converting setters and SetText of the
// scalar items set the thread status before they can fail).
#include <unknwn.h>

#include <cstdint>

#include "settings_store/items/CabTypes.h"
#include "settings_store/items/ItemSpec.h"

class KMString;
class KMStream;

namespace AUX::CAB {

class DataItemT;
class StoreRoot;
class ContainerAccess;
class ArrayAccess;
class DictionaryAccess;
class ValueSource;
class StoreWriter;
class ItemKeyRef;

// The COM wrapper of an item as the item sees it. The item never owns the wrapper's object;
// it holds one reference that it gives back when it goes.
class ItemWrapper {
 public:
  // The item is being destroyed: forget it and drop the reference it held.
  virtual void ItemGone() noexcept = 0;

 protected:
  ~ItemWrapper() = default;
};

// Base of every item and item reference: the cached wrapper and the first three operations.
class WrapperHost {
 public:
  // -1 for items (the wrapper never deletes them); 0 for free-standing references.
  virtual int32_t OwnershipMark() noexcept { return -1; }
  // Whether the object keeps one wrapper and hands it out again.
  virtual bool CachesWrapper() noexcept { return true; }
  // The item the host stands for (an item: itself).
  virtual DataItemT* Target() noexcept = 0;

  ItemWrapper* Wrapper() const noexcept;
  // Publishes a wrapper once (compare-and-swap): the wrapper now cached, `candidate` when it
  // won. A loser keeps its own candidate and disposes of it.
  ItemWrapper* PublishWrapper(ItemWrapper* candidate) noexcept;

 protected:
  WrapperHost() noexcept = default;
  ~WrapperHost() = default;
  // Tells the cached wrapper that the item is going.
  void DetachWrapper() noexcept;

 private:
  ItemWrapper* wrapper_ = nullptr;
};

class DataItemT : public WrapperHost {
 public:
  DataItemT* Target() noexcept override { return this; }
  // Items: ResolveAs(type).
  virtual DataItemT* ResolveForRead(int32_t type) noexcept { return ResolveAs(type); }
  // Items: the item when type is 0 or its own type, else null.
  virtual DataItemT* ResolveAs(int32_t type) noexcept;
  virtual StoreRoot* GetContext() noexcept { return nullptr; }
  // Destroys the item (bit 0 of flags: frees its memory too).
  virtual void Destroy(uint32_t flags) noexcept = 0;
  virtual bool Compare(DataItemT* other, uint32_t compareFlags) noexcept = 0;
  virtual uint64_t GetStamp() noexcept = 0;
  virtual void SetStamp(uint64_t stamp) noexcept = 0;
  virtual void SetContext(StoreRoot* context, bool recurse) noexcept;
  virtual const wchar_t* GetValueName() noexcept { return nullptr; }
  virtual ContainerAccess* AsContainer(int32_t ignored) noexcept;
  virtual IUnknown* AsUnknown(int32_t ignored) noexcept;
  virtual DictionaryAccess* AsDictionary(int32_t ignored) noexcept;
  virtual ArrayAccess* AsArray(int32_t ignored) noexcept;
  virtual KMStream* AsStream(int32_t ignored) noexcept;
  virtual KMString* AsString(int32_t ignored) noexcept;
  // Getters: the own type gives a pointer to the value; other types convert exactly into
  // *out and give out, or null.
  virtual double* GetDouble(double* out) noexcept;
  virtual int64_t* GetInt64(int64_t* out) noexcept;
  virtual int32_t* GetInt(int32_t* out) noexcept;
  virtual bool* GetBool(bool* out) noexcept;
  // Parses exactly `length` characters (negative: up to the terminator; null: empty).
  virtual bool SetText(const wchar_t* text, int32_t length) noexcept;
  virtual bool SetContainer(void* value, int32_t flag) noexcept;
  virtual bool SetUnknown(IUnknown* object, int32_t flag) noexcept;
  virtual DictionaryAccess* SetDictionary(DictionaryAccess* source, bool take) noexcept;
  virtual ArrayAccess* SetArray(ArrayAccess* source, bool take) noexcept;
  virtual KMStream* SetStream(KMStream* source, bool share) noexcept;
  virtual KMString* SetString(KMString* source, bool take) noexcept;
  virtual bool SetDouble(const double* value, int32_t ignored) noexcept;
  virtual bool SetInt64(const int64_t* value, int32_t ignored) noexcept;
  virtual bool SetInt(const int32_t* value, int32_t ignored) noexcept;
  virtual bool SetBool(const bool* value, int32_t ignored) noexcept;
  virtual bool Assign(DataItemT* source, bool take, bool copyFlags) noexcept = 0;
  virtual int32_t GetType() noexcept = 0;
  virtual bool IsType(int32_t type) noexcept;
  virtual bool Save(StoreWriter* writer, bool skipDefaults) noexcept;
  virtual bool EnsureLoaded() noexcept { return true; }
  virtual const ItemSpec* GetSpec() noexcept { return nullptr; }
  // Takes over the pair (null: no spec); false refuses it and leaves it to the caller.
  virtual bool SetSpecHolder(SpecHolder* pair) noexcept;
  virtual bool SetSpec(const ItemSpec* spec) noexcept;
  virtual bool IsDefault() noexcept { return false; }
  virtual bool Reset() noexcept { return false; }
  virtual int32_t GetSaveType() noexcept { return GetType(); }
  virtual bool GetText(KMString& out) noexcept;
  virtual bool SetTextFrom(KMString* text) noexcept;
  virtual void SetChildrenTemp(bool temp) noexcept;
  virtual uint32_t GetFlags() noexcept = 0;
  // flags = set OR (flags AND NOT mask); returns the new flags.
  virtual uint32_t SetFlags(uint32_t set, uint32_t mask) noexcept = 0;
  virtual bool IsReference() noexcept { return false; }
  virtual DataItemT* Clone() noexcept { return this; }

  // Paths (ItemPath.h). The lookup walk: never creates anything; null for a missing member,
  // an invalid path or a length of 0.
  static DataItemT* FindItem(DataItemT* item, const wchar_t* path, uint32_t length) noexcept;
  // The creating walk (see WalkItemPath); null for an invalid path.
  static DataItemT* FindItemByPath(DataItemT* item, const wchar_t* path, uint32_t length, int32_t type,
                                   bool exact) noexcept;
  // A key reference to the member of `item` (an item or a reference) under `key`, built in the
  // caller's storage (sizeof(ItemKeyRef) bytes); the key text must outlive it. End it with
  // ItemKeyRef::Release.
  static ItemKeyRef* MakeKeyRef(DataItemT* item, void* storage, const wchar_t* key) noexcept;

 protected:
  DataItemT() noexcept = default;
  ~DataItemT() = default;

  // Frees an item's memory after its destructor; every item is one KMAlloc block.
  template <class T>
  static void DestroyAs(T* self, uint32_t flags) noexcept;

  uint32_t flags_ = 0;
  SpecRef spec_ = 0;
  StoreRoot* context_ = nullptr;

 public:
  // Items are KMAlloc blocks; a failed allocation gives a null item.
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* block) noexcept;
};

// The static item of type 0 that every lookup returns when it finds nothing; never null.
DataItemT* GetNullItem() noexcept;

// Destroys an item (null is fine). A tree of any depth is destroyed without recursing deeper
// than a store may nest: deeper members wait until the outer destruction is done.
void DeleteItem(DataItemT* item) noexcept;

// The value pointer that the item's own-type getter for `type` gives (null for a source of
// another type; a converting getter sets the thread status on the way).
const void* OwnTypeValue(DataItemT* item, int32_t type) noexcept;

template <class T>
void DataItemT::DestroyAs(T* self, uint32_t flags) noexcept {
  self->~T();
  if (flags & 1) operator delete(self);
}

}  // namespace AUX::CAB
