#pragma once
// What the concrete items share: the flags word, the spec reference and the context,
// the spec binding, Reset, change counting, and the three operations that concrete
// items add after the generic ones.
#include "settings_store/items/DataItem.h"

namespace AUX::CAB {

class DataItemBase : public DataItemT {
 public:
  StoreRoot* GetContext() noexcept override { return context_; }
  uint64_t GetStamp() noexcept override { return 0; }
  void SetStamp(uint64_t) noexcept override {}
  void SetContext(StoreRoot* context, bool recurse) noexcept override;
  const ItemSpec* GetSpec() noexcept override { return Spec(); }
  bool SetSpecHolder(SpecHolder* pair) noexcept override;
  bool SetSpec(const ItemSpec* spec) noexcept override;
  bool Reset() noexcept override;
  uint32_t GetFlags() noexcept override { return flags_; }
  uint32_t SetFlags(uint32_t set, uint32_t mask) noexcept override;

  // The class's own typed setter with (value, take): SetBool, SetInt, ... SetUnknown; for
  // containers the container copy.
  virtual bool SetFrom(const void* value, bool take, bool copyFlags) noexcept = 0;
  // The value back to the spec's default; true when something changed.
  virtual bool ResetToDefault() noexcept = 0;
  // Arrays cache their element spec; others do nothing.
  virtual void OnSpecChanged() noexcept {}

 protected:
  // Stores the spec (a plain record); a temporary one gives the temp flag.
  explicit DataItemBase(const ItemSpec* spec) noexcept;
  // Releases the spec pair and tells the wrapper that the item is going.
  ~DataItemBase();

  const ItemSpec* Spec() const noexcept { return ResolveSpec(spec_); }
  bool IsTemp() const noexcept { return (flags_ & ItemFlagTemp) != 0; }
  void BumpChangeCount() noexcept;
  // One successful change: the counter bumped once, flags 0x11 set.
  void MarkChanged() noexcept {
    BumpChangeCount();
    flags_ |= ItemFlagsChanged;
  }
  // Assign for an item of type T = GetType(): the source's own-type value through SetFrom.
  bool AssignOwnType(DataItemT* source, bool take, bool copyFlags) noexcept;
  // Compare against a missing counterpart (type 0).
  bool EqualsMissing(uint32_t compareFlags) noexcept;
};

}  // namespace AUX::CAB
