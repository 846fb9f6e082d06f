#pragma once
// The Dictionary item: owned members under text keys, kept in key order. A spec
// either fixes the members (their ids, in listed order, nothing added or removed), makes the
// dictionary a loose map (any key, every member of the first member spec), or leaves
// it open (no members listed: any key, any type).
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataContainer.h"
#include "settings_store/items/DictionaryEntries.h"

namespace AUX::CAB {

class DataDictionary final : public DataContainer, public DictionaryAccess {
 public:
  // A new dictionary (loaded later, by SetContext), or null when memory runs out.
  static DataDictionary* Create(const ItemSpec* spec, ValueSource* source) noexcept;
  DataDictionary(const ItemSpec* spec, ValueSource* source) noexcept;
  ~DataDictionary() = default;

  // Item operations.
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  int32_t GetType() noexcept override { return ItemTypeDictionary; }
  bool Compare(DataItemT* other, uint32_t compareFlags) noexcept override;
  void SetContext(StoreRoot* context, bool recurse) noexcept override;
  ContainerAccess* AsContainer(int32_t) noexcept override { return AsDictionary(0); }
  DictionaryAccess* AsDictionary(int32_t) noexcept override;
  DictionaryAccess* SetDictionary(DictionaryAccess* source, bool take) noexcept override;
  bool Save(StoreWriter* writer, bool skipDefaults) noexcept override;
  bool EnsureLoaded() noexcept override { return Load(true); }
  // Only a spec that defines members.
  const ItemSpec* GetSpec() noexcept override;
  bool IsDefault() noexcept override;
  void SetChildrenTemp(bool temp) noexcept override;
  bool SetFrom(const void* value, bool take, bool copyFlags) noexcept override;
  bool ResetToDefault() noexcept override;

  // Access operations.
  DataItemT* GetAt(uint32_t index) noexcept override;
  uint32_t GetCount() noexcept override;
  void Clear() noexcept override;
  bool RemoveAt(uint32_t index) noexcept override;
  DataItemT* FindOrAdd(const wchar_t* key, uint32_t length, int32_t type) noexcept override;
  bool ResetMember(const wchar_t* key, uint32_t length) noexcept override;
  const wchar_t* GetKeyAt(uint32_t index, uint32_t& length) noexcept override;
  DataItemT* Find(const wchar_t* key, uint32_t length) noexcept override { return FindItem(key, length); }
  DataItemT* Owner() noexcept override { return this; }

  // The entry's index, or the one's complement of the insertion position (-1 when empty).
  int32_t FindIndex(const wchar_t* key, uint32_t length) noexcept;
  DataItemT* FindItem(const wchar_t* key, uint32_t length) noexcept;
  // Stores a member under a key (see DictionaryEntries::Put).
  bool Put(DataItemT* item, const wchar_t* key, uint32_t length) noexcept;
  bool Remove(const wchar_t* key, uint32_t length) noexcept;

  // Copies the members of `source` into this dictionary (nested dictionaries are merged),
  // counted as a change of the dictionary's structure with every new member marked changed; a
  // copy onto itself changes nothing. The result is the dictionary's access, or null when a
  // member could not be copied for want of memory (the members copied until then stay).
  DictionaryAccess* CopyFrom(DictionaryAccess* source, bool take, bool copyFlags) noexcept;

 private:
  bool Load(bool recursive) noexcept;
  // One member of a copy: merged into a dictionary already held under the name, or made anew.
  // False when memory ran out for it; a member the template gives another type is left out.
  bool CopyMember(const wchar_t* name, uint32_t length, const ItemSpec* memberSpec, DataItemT* from, bool take,
                  bool copyFlags, bool reshape, EntryBatch& batch) noexcept;

  DictionaryEntries entries_;
};

}  // namespace AUX::CAB
