#pragma once
// The static item of type 0: what every lookup that finds nothing returns, so callers can
// always call an operation on the result.
#include "settings_store/items/DataItem.h"

namespace AUX::CAB {

class DataNull final : public DataItemT {
 public:
  DataNull() noexcept = default;
  // Detaches the wrapper, if one was ever made.
  ~DataNull() { DetachWrapper(); }
  // The static item is never destroyed by its users.
  void Destroy(uint32_t) noexcept override {}
  bool Compare(DataItemT* other, uint32_t) noexcept override { return other->GetType() == 0; }
  uint64_t GetStamp() noexcept override { return 0; }
  void SetStamp(uint64_t) noexcept override {}
  void SetContext(StoreRoot*, bool) noexcept override {}
  bool Assign(DataItemT*, bool, bool) noexcept override { return false; }
  int32_t GetType() noexcept override { return ItemTypeNone; }
  int32_t GetSaveType() noexcept override { return ItemTypeNone; }
  uint32_t GetFlags() noexcept override { return 0; }
  uint32_t SetFlags(uint32_t, uint32_t) noexcept override { return 0; }
};

}  // namespace AUX::CAB
