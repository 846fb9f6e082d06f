#pragma once
// The IUnknown item: holds one reference on a COM object, or nothing.
#include "CabInterfaces.h"  // IObjectClassId: an object that tells its class id, persisted as a dictionary
#include "settings_store/items/DataItemBase.h"

namespace AUX::CAB {


class DataUnknown final : public DataItemBase {
 public:
  // With a source: the object rebuilt from its persisted form (flags 0x11), else none.
  DataUnknown(const ItemSpec* spec, ValueSource* source) noexcept;
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  int32_t GetType() noexcept override { return ItemTypeUnknown; }
  bool Compare(DataItemT* other, uint32_t compareFlags) noexcept override;
  IUnknown* AsUnknown(int32_t) noexcept override { return object_; }
  // Counts as a change every time; a new object is referenced, the old one released.
  bool SetUnknown(IUnknown* object, int32_t flag) noexcept override;
  bool Assign(DataItemT* source, bool take, bool copyFlags) noexcept override {
    return AssignOwnType(source, take, copyFlags);
  }
  // 0x1002 when the object answers IID_IObjectClassId, else 7.
  int32_t GetSaveType() noexcept override;
  // The object's persisted form by class id (ObjectPersistRegistry.h); nothing without one.
  bool Save(StoreWriter* writer, bool skipDefaults) noexcept override;
  bool SetFrom(const void* value, bool, bool) noexcept override {
    return SetUnknown(const_cast<IUnknown*>(static_cast<const IUnknown*>(value)), 0);
  }
  bool ResetToDefault() noexcept override;
  ~DataUnknown();

 private:
  IUnknown* object_ = nullptr;
};

}  // namespace AUX::CAB
