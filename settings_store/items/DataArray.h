#pragma once
// The Array item: an ordered list of owned members addressed by index, each made from the
// element spec (the first member spec of the array's spec).
#include "kmrt/KMArray.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataContainer.h"

namespace AUX::CAB {

class DataArray final : public DataContainer, public ArrayAccess {
 public:
  // A new array (loaded later, by SetContext), or null when memory runs out.
  static DataArray* Create(const ItemSpec* spec, ValueSource* source) noexcept;
  DataArray(const ItemSpec* spec, ValueSource* source) noexcept;
  // Destroys the members, the last first.
  ~DataArray();

  // Item operations.
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  int32_t GetType() noexcept override { return ItemTypeArray; }
  bool Compare(DataItemT* other, uint32_t compareFlags) noexcept override;
  void SetContext(StoreRoot* context, bool recurse) noexcept override;
  ContainerAccess* AsContainer(int32_t) noexcept override { return AsArray(0); }
  ArrayAccess* AsArray(int32_t) noexcept override;
  ArrayAccess* SetArray(ArrayAccess* source, bool take) noexcept override;
  bool Save(StoreWriter* writer, bool skipDefaults) noexcept override;
  bool EnsureLoaded() noexcept override { return Load(true); }
  bool IsDefault() noexcept override;
  void SetChildrenTemp(bool temp) noexcept override;
  // The container copy (see CopyFrom).
  bool SetFrom(const void* value, bool take, bool copyFlags) noexcept override;
  // Every member goes; an empty array reports true as well.
  bool ResetToDefault() noexcept override;
  void OnSpecChanged() noexcept override;

  // Access operations.
  DataItemT* GetAt(uint32_t index) noexcept override;
  uint32_t GetCount() noexcept override;
  void Clear() noexcept override;
  bool RemoveAt(uint32_t index) noexcept override { return RemoveRange(index, 1); }
  DataItemT* InsertNew(uint32_t index, int32_t type) noexcept override;
  DataItemT* Owner() noexcept override { return this; }

  // n elements from index (index 0xFFFFFFFF: the last element); false unless the range lies
  // within the elements (a range of none may start right after the last one).
  bool RemoveRange(uint32_t index, uint32_t n) noexcept;
  // Moves `count` elements from `from` to before the element that had index `to`, unchanged:
  // nothing is made or destroyed. The elements' indexes change, so a move is counted as a
  // change of the array's structure (flags 0x11 and 0x20). False unless from + count and to
  // lie within the elements; a move onto itself (to within [from, from + count]) does nothing.
  bool MoveRange(uint32_t from, uint32_t to, uint32_t count) noexcept;
  // The element at index with that type, replacing a missing element or one of another type
  // by a new one; type 0 without a spec takes the element as it is.
  DataItemT* GetAtTyped(uint32_t index, int32_t type) noexcept;
  // Grows the list to n entries with null entries (never shrinks).
  bool ResizeWithNulls(uint32_t n) noexcept;
  const ItemSpec* ElementSpec() const noexcept { return elementSpec_; }

  // Copies the elements of `source` into this array (its elements replace the current ones),
  // counted as a change of the array's structure with every new element marked changed; a copy
  // onto itself changes nothing. The result is the array's access, or null when an element
  // could not be copied for want of memory (the elements copied until then stay).
  ArrayAccess* CopyFrom(ArrayAccess* source, bool take, bool copyFlags) noexcept;

 private:
  bool Load(bool recursive) noexcept;
  void DestroyMembers() noexcept;

  KMArray<DataItemT*> members_;
  const ItemSpec* elementSpec_ = nullptr;
};

}  // namespace AUX::CAB
