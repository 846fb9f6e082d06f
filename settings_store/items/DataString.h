#pragma once
// The String item: a KMString value, the default text of its spec, and the store's
// text cipher on GetText and SetTextFrom.
#include "kmrt/KMString.h"
#include "settings_store/items/DataItemBase.h"

namespace AUX::CAB {

class DataString final : public DataItemBase {
 public:
  DataString(const ItemSpec* spec, ValueSource* source) noexcept;
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  int32_t GetType() noexcept override { return ItemTypeString; }
  bool Compare(DataItemT* other, uint32_t compareFlags) noexcept override;
  // Its own text (empty when it has none).
  const wchar_t* GetValueName() noexcept override { return value_.Text(); }
  KMString* AsString(int32_t) noexcept override { return &value_; }
  bool SetText(const wchar_t* text, int32_t length) noexcept override;
  KMString* SetString(KMString* source, bool take) noexcept override;
  bool Assign(DataItemT* source, bool take, bool copyFlags) noexcept override {
    return AssignOwnType(source, take, copyFlags);
  }
  bool Save(StoreWriter* writer, bool skipDefaults) noexcept override;
  bool IsDefault() noexcept override;
  // Decrypts the stored text with the store's cipher (a copy without one).
  bool GetText(KMString& out) noexcept override;
  // Stores the text encrypted with the store's cipher (a copy without one).
  bool SetTextFrom(KMString* text) noexcept override;
  bool SetFrom(const void* value, bool take, bool) noexcept override {
    return SetString(const_cast<KMString*>(static_cast<const KMString*>(value)), take) != nullptr;
  }
  bool ResetToDefault() noexcept override;

 private:
  bool EqualsDefault(const ItemSpec& spec) const noexcept;
  KMString value_;
};

}  // namespace AUX::CAB
