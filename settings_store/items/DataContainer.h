#pragma once
// What the two container items share beyond the item fields: the lazy source their members are
// loaded from, the registry stamp with the key it belongs to (StampKey.h), the marking of a
// change of their structure and the ending of a container copy. It adds no operation to the
// items' slots: it only implements some of them once for both.
#include "settings_store/items/DataItemBase.h"

namespace AUX::CAB {

class DataContainer : public DataItemBase {
 public:
  uint64_t GetStamp() noexcept override { return stamp_; }
  // Sets the stamp; the key it was taken from is no longer known (see StampKey.h).
  void SetStamp(uint64_t stamp) noexcept override;
  uint64_t StampKey() const noexcept { return stampKey_; }
  void SetStampKey(uint64_t key) noexcept { stampKey_ = key; }
  bool Assign(DataItemT* source, bool take, bool copyFlags) noexcept override {
    return AssignOwnType(source, take, copyFlags);
  }

 protected:
  // The lazy source is `source`, or the marker none when there is none or the container is
  // temporary; the stamp is 0.
  DataContainer(const ItemSpec* spec, ValueSource* source) noexcept;
  ~DataContainer() = default;

  // Once: true with the source the members are to be loaded from (null for none), and the
  // container counts as loaded from then on. False when it was loaded before.
  bool TakeLazySource(ValueSource*& source) noexcept;
  // The container counts as loaded: its lazy source is never read.
  void MarkLoaded() noexcept { lazy_ = nullptr; }
  // A change of the container's structure (members removed, moved or replaced): counted as any
  // change, with flag 0x20 besides.
  void MarkStructureChanged() noexcept {
    MarkChanged();
    SetFlags(ItemFlagStructure, ItemFlagStructure);
  }
  // The ending of a container copy that has filled the members: the container counts as loaded;
  // a copy with the source's flags takes the source's stamp (`sourceStamp`) and stands for the
  // source, any other copy but a re-shaping is a change of the structure.
  void EndCopy(uint64_t sourceStamp, bool reshape, bool copyFlags) noexcept;

 private:
  ValueSource* lazy_;
  uint64_t stamp_ = 0;
  uint64_t stampKey_ = 0;  // the key the stamp belongs to (StampKey.h); 0 not known
};

}  // namespace AUX::CAB
