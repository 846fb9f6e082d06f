#pragma once
// The sorted entry list of a dictionary: {owned key, key length, member}. Keys are unique and
// kept in key order (shorter first, then by code units). Members made in bulk (loading, copy)
// are collected in a batch and merged in one pass instead of being inserted one by one.
#include <cstdint>

#include "kmrt/KMArray.h"

namespace AUX::CAB {

class DataItemT;

struct DictionaryEntry {
  wchar_t* key;     // owned, NUL-terminated
  uint32_t length;  // characters
  DataItemT* item;  // owned; may be null
};

// Members collected for one merge.
class EntryBatch {
 public:
  EntryBatch() noexcept = default;
  ~EntryBatch();
  EntryBatch(const EntryBatch&) = delete;
  EntryBatch& operator=(const EntryBatch&) = delete;
  bool Reserve(uint32_t n) noexcept { return entries_.Reserve(n); }
  // Takes the item under a copy of the key; when memory runs out the item is destroyed.
  bool Add(DataItemT* item, const wchar_t* key, uint32_t length) noexcept;

 private:
  friend class DictionaryEntries;
  KMArray<DictionaryEntry> entries_;
};

class DictionaryEntries {
 public:
  DictionaryEntries() noexcept = default;
  // Destroys every member (last first) and frees the keys.
  ~DictionaryEntries() { Clear(); }
  DictionaryEntries(const DictionaryEntries&) = delete;
  DictionaryEntries& operator=(const DictionaryEntries&) = delete;

  uint32_t Count() const noexcept { return entries_.Count(); }
  DictionaryEntry& operator[](uint32_t index) noexcept { return entries_[index]; }
  void Swap(DictionaryEntries& other) noexcept;

  // The index of the key, or the one's complement of its insertion position (-1 when empty).
  int32_t FindIndex(const wchar_t* key, uint32_t length) const noexcept;
  // Stores the item under the key: an existing member is destroyed and replaced (its key text
  // kept); a new key is inserted in order. When memory runs out the item is destroyed and the
  // result is false.
  bool Put(DataItemT* item, const wchar_t* key, uint32_t length) noexcept;
  // Sorts the batch once, keeps the later of equal keys, and merges it in: a batch member
  // replaces an existing member of the same key, as Put does. False when memory ran out for a
  // member, which is then destroyed.
  bool Merge(EntryBatch& batch) noexcept;
  // Removes the entry, frees its key and destroys its member.
  void RemoveAt(uint32_t index) noexcept;
  void Clear() noexcept;

 private:
  KMArray<DictionaryEntry> entries_;
};

// A copy of a key (a null key counts as empty), or null when memory runs out.
wchar_t* CopyKey(const wchar_t* key, uint32_t length) noexcept;

}  // namespace AUX::CAB
