#pragma once
// The access interfaces through which the rest of the system reads and changes the members of
// a container. They live inside the container object (they are not COM interfaces). The first
// four operations are common; each kind adds its own after them, and both end with the
// operations a container copy reads its source through.
#include <cstdint>

namespace AUX::CAB {

class DataItemT;

class ContainerAccess {
 public:
  // The member at an index (a dictionary's in key order), or null past the end.
  virtual DataItemT* GetAt(uint32_t index) noexcept = 0;
  virtual uint32_t GetCount() noexcept = 0;
  // Destroys every member (last first) without touching flags or the change counter.
  virtual void Clear() noexcept = 0;
  virtual bool RemoveAt(uint32_t index) noexcept = 0;

 protected:
  ~ContainerAccess() = default;
};

class ArrayAccess : public ContainerAccess {
 public:
  // A new element of that type (0: the element spec's) at min(index, count), marked changed;
  // an insert before the end also marks the array's structure changed.
  virtual DataItemT* InsertNew(uint32_t index, int32_t type) noexcept = 0;
  // The array the access belongs to (null for the static empty access).
  virtual DataItemT* Owner() noexcept = 0;

 protected:
  ~ArrayAccess() = default;
};

class DictionaryAccess : public ContainerAccess {
 public:
  // The member under the key, made with that type (and marked changed) when missing (type 0
  // makes nothing).
  virtual DataItemT* FindOrAdd(const wchar_t* key, uint32_t length, int32_t type) noexcept = 0;
  // Reset of the member under the key; false when there is none.
  virtual bool ResetMember(const wchar_t* key, uint32_t length) noexcept = 0;
  // The key of the index-th entry (length through the reference), or null past the end.
  virtual const wchar_t* GetKeyAt(uint32_t index, uint32_t& length) noexcept = 0;
  // The member under the key, or null; nothing is created.
  virtual DataItemT* Find(const wchar_t* key, uint32_t length) noexcept = 0;
  // The dictionary the access belongs to (null for the static empty access).
  virtual DataItemT* Owner() noexcept = 0;

 protected:
  ~DictionaryAccess() = default;
};

// The static empty accesses, made once on first use: no members, nothing can be added.
ArrayAccess* EmptyArrayAccess() noexcept;
DictionaryAccess* EmptyDictionaryAccess() noexcept;

}  // namespace AUX::CAB
