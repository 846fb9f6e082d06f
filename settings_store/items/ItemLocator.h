#pragma once
// How a loader (registry or JSON) reaches the item it fills without making it before it knows
// the type: an existing item, a dictionary member under a key, an array element at an index.
#include <cstdint>

namespace AUX::CAB {

class DataItemT;
class DataArray;
class DataDictionary;

// How a loader reaches the item it fills without making it before it knows the type.
class ItemLocator {
 public:
  // The item, or null.
  virtual DataItemT* Existing() noexcept = 0;
  // Finds or makes the item with that type (false when it cannot).
  virtual bool Create(int32_t type) noexcept = 0;
  // The existing item's type; for an array element without one the array's element type; 0.
  virtual int32_t Type() noexcept = 0;

 protected:
  ~ItemLocator() = default;
};

// An item that is already there and cannot be made anew.
class FixedItemLocator final : public ItemLocator {
 public:
  explicit FixedItemLocator(DataItemT* item) noexcept : item_(item) {}
  DataItemT* Existing() noexcept override { return item_; }
  bool Create(int32_t) noexcept override { return false; }
  int32_t Type() noexcept override;

 private:
  DataItemT* item_;
};

// The member of a dictionary under a key (the key text must outlive the locator).
class MemberLocator final : public ItemLocator {
 public:
  MemberLocator(DataDictionary& dictionary, const wchar_t* key, uint32_t length) noexcept
      : dictionary_(dictionary), key_(key), length_(length) {}
  DataItemT* Existing() noexcept override;
  bool Create(int32_t type) noexcept override;
  int32_t Type() noexcept override;

 private:
  DataDictionary& dictionary_;
  const wchar_t* key_;
  uint32_t length_;
};

// The element of an array at an index.
class ElementLocator final : public ItemLocator {
 public:
  ElementLocator(DataArray& array, uint32_t index) noexcept : array_(array), index_(index) {}
  DataItemT* Existing() noexcept override;
  bool Create(int32_t type) noexcept override;
  int32_t Type() noexcept override;

 private:
  DataArray& array_;
  uint32_t index_;
};

}  // namespace AUX::CAB
