#pragma once
// The scalar items. Each kind has a strict class, which reads and writes only its own type and
// applies the value check, and a final class derived from it, which adds the exact conversions
// to and from the other scalar types and the plain-text form. Every live scalar item is of the
// final class.
//
// Named values and scalar items: a named value (a double) applies to a Bool, Int or Int64
// item only when it converts exactly to the item's type (Bool: 0.0 or 1.0), and the name of an
// item's value is looked up with the value converted to double, the same value the check
// compares.
#include <cstdint>

#include "settings_store/items/DataItemBase.h"

namespace AUX::CAB {

class ValueSource;

template <class Value, int32_t kType>
class ScalarItemStrict : public DataItemBase {
 public:
  int32_t GetType() noexcept override { return kType; }
  bool Compare(DataItemT* other, uint32_t compareFlags) noexcept override;
  bool IsDefault() noexcept override;
  bool ResetToDefault() noexcept override;
  bool SetFrom(const void* value, bool, bool) noexcept override { return SetOwn(static_cast<const Value*>(value)); }
  bool Assign(DataItemT* source, bool take, bool copyFlags) noexcept override {
    return AssignOwnType(source, take, copyFlags);
  }
  bool Save(StoreWriter* writer, bool skipDefaults) noexcept override;
  const wchar_t* GetValueName() noexcept override;
  // A name among the spec's named values, through the own-type setter.
  bool SetText(const wchar_t* text, int32_t length) noexcept override;

  double* GetDouble(double* out) noexcept override;
  int64_t* GetInt64(int64_t* out) noexcept override;
  int32_t* GetInt(int32_t* out) noexcept override;
  bool* GetBool(bool* out) noexcept override;
  bool SetDouble(const double* value, int32_t ignored) noexcept override;
  bool SetInt64(const int64_t* value, int32_t ignored) noexcept override;
  bool SetInt(const int32_t* value, int32_t ignored) noexcept override;
  bool SetBool(const bool* value, int32_t ignored) noexcept override;

 protected:
  // The value from the source when it reads and passes the check, else the default.
  ScalarItemStrict(const ItemSpec* spec, ValueSource* source) noexcept;
  ~ScalarItemStrict() = default;

  // The own-type setter: the value check, then a change only when the value differs.
  bool SetOwn(const Value* value) noexcept;
  // A converting setter's store: no check, always counted as a change.
  void StoreConverted(Value value) noexcept {
    value_ = value;
    MarkChanged();
  }
  // Named values first: true with `handled` set when the text names a value.
  bool SetNamed(const wchar_t* text, int32_t length, bool& handled) noexcept;
  bool Passes(Value value) noexcept;

  Value value_{};
};

class DataBoolStrict : public ScalarItemStrict<bool, ItemTypeBool> {
 protected:
  using ScalarItemStrict::ScalarItemStrict;
};
class DataIntStrict : public ScalarItemStrict<int32_t, ItemTypeInt> {
 protected:
  using ScalarItemStrict::ScalarItemStrict;
};
class DataInt64Strict : public ScalarItemStrict<int64_t, ItemTypeInt64> {
 protected:
  using ScalarItemStrict::ScalarItemStrict;
};
class DataDoubleStrict : public ScalarItemStrict<double, ItemTypeDouble> {
 protected:
  using ScalarItemStrict::ScalarItemStrict;
};

class DataBool final : public DataBoolStrict {
 public:
  DataBool(const ItemSpec* spec, ValueSource* source) noexcept : DataBoolStrict(spec, source) {}
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  int32_t* GetInt(int32_t* out) noexcept override;
  bool SetInt(const int32_t* value, int32_t ignored) noexcept override;
  bool SetText(const wchar_t* text, int32_t length) noexcept override;
};

class DataInt final : public DataIntStrict {
 public:
  DataInt(const ItemSpec* spec, ValueSource* source) noexcept : DataIntStrict(spec, source) {}
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  bool* GetBool(bool* out) noexcept override;
  int64_t* GetInt64(int64_t* out) noexcept override;
  double* GetDouble(double* out) noexcept override;
  bool SetBool(const bool* value, int32_t ignored) noexcept override;
  bool SetInt64(const int64_t* value, int32_t ignored) noexcept override;
  bool SetDouble(const double* value, int32_t ignored) noexcept override;
  bool SetText(const wchar_t* text, int32_t length) noexcept override;
};

class DataInt64 final : public DataInt64Strict {
 public:
  DataInt64(const ItemSpec* spec, ValueSource* source) noexcept : DataInt64Strict(spec, source) {}
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  bool* GetBool(bool* out) noexcept override;
  int32_t* GetInt(int32_t* out) noexcept override;
  double* GetDouble(double* out) noexcept override;
  bool SetBool(const bool* value, int32_t ignored) noexcept override;
  bool SetInt(const int32_t* value, int32_t ignored) noexcept override;
  bool SetDouble(const double* value, int32_t ignored) noexcept override;
  bool SetText(const wchar_t* text, int32_t length) noexcept override;
};

class DataDouble final : public DataDoubleStrict {
 public:
  DataDouble(const ItemSpec* spec, ValueSource* source) noexcept : DataDoubleStrict(spec, source) {}
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  int32_t* GetInt(int32_t* out) noexcept override;
  int64_t* GetInt64(int64_t* out) noexcept override;
  bool SetInt(const int32_t* value, int32_t ignored) noexcept override;
  bool SetInt64(const int64_t* value, int32_t ignored) noexcept override;
  bool SetText(const wchar_t* text, int32_t length) noexcept override;
};

// The number of characters of a (text, length) pair: null is empty, negative reads up to the
// terminator.
uint32_t CountedLength(const wchar_t* text, int32_t length) noexcept;

}  // namespace AUX::CAB
