// The strict scalar items: own type only, value checks, named values.
#include <cstring>
#include <cwchar>
#include <type_traits>

#include "settings_store/items/ScalarConversion.h"
#include "settings_store/items/ScalarItems.h"
#include "settings_store/items/StoreSerializer.h"
#include "settings_store/items/ValueCheck.h"

namespace AUX::CAB {

namespace {

// A null spec gives zero, false or 0.0; otherwise the field of spec->value that matches Value is
// read, so the spec must hold a default of the item's own type.
template <class Value>
Value DefaultOf(const ItemSpec* spec) noexcept {
  if (!spec) return Value{};
  if constexpr (std::is_same_v<Value, bool>) return spec->value.boolean != 0;
  else if constexpr (std::is_same_v<Value, int32_t>) return spec->value.int32;
  else if constexpr (std::is_same_v<Value, int64_t>) return spec->value.int64;
  else return spec->value.real;
}

// Gives the form in which a value's name is looked up. An int64 beyond 2^53 may round here, so
// neighbouring large values can share one lookup key.
template <class Value>
double AsDouble(Value value) noexcept {
  if constexpr (std::is_same_v<Value, bool>) return value ? 1.0 : 0.0;
  else return (double)value;
}

// Identity of stored values: doubles by their bits, so -0.0 and NaN are values of their own.
template <class Value>
bool SameValue(Value a, Value b) noexcept {
  if constexpr (std::is_same_v<Value, double>) return std::memcmp(&a, &b, sizeof a) == 0;
  else return a == b;
}

// Fails where the named double has no exact counterpart: 2.0 for a bool or 2.5 for an int32. A
// double item takes it unchanged.
template <class Value>
bool FromNamed(double named, Value& out) noexcept {
  if constexpr (std::is_same_v<Value, bool>) return DoubleToBool(named, out);
  else if constexpr (std::is_same_v<Value, int32_t>) return DoubleToInt32Exact(named, out);
  else if constexpr (std::is_same_v<Value, int64_t>) return DoubleToInt64Exact(named, out);
  else {
    out = named;
    return true;
  }
}

}  // namespace

uint32_t CountedLength(const wchar_t* text, int32_t length) noexcept {
  if (!text) return 0;
  return length < 0 ? (uint32_t)std::wcslen(text) : (uint32_t)length;
}

// Settles the first value in order: a temporary item takes the default, then a source value that
// reads and passes the check wins, and otherwise the default stands. The default itself is not
// checked.
template <class Value, int32_t kType>
ScalarItemStrict<Value, kType>::ScalarItemStrict(const ItemSpec* spec, ValueSource* source) noexcept
    : DataItemBase(spec) {
  if (IsTemp()) {  // a temporary item is never read from a source
    value_ = DefaultOf<Value>(spec);
    return;
  }
  // ReadValue writes straight into value_, so a value that fails the check is still there until
  // the default below overwrites it.
  if (source && source->ReadValue(kType, &value_) && Passes(value_)) {
    flags_ |= ItemFlagsChanged;
    return;
  }
  value_ = DefaultOf<Value>(spec);
  if (!spec) flags_ |= ItemFlagsChanged;  // no default stands behind the value
}

// The check is chosen by the item type and given the address of the local copy, so a candidate can
// be tested before it reaches value_.
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::Passes(Value value) noexcept {
  if constexpr (kType == ItemTypeBool) return CheckBoolValue(spec_, &value);
  else if constexpr (kType == ItemTypeInt) return CheckIntValue(spec_, &value);
  else if constexpr (kType == ItemTypeInt64) return CheckInt64Value(spec_, &value);
  else return CheckDoubleValue(spec_, &value);
}

// The check runs before the comparison with the current value, so a value the spec refuses gives
// false even when the item already holds it.
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::SetOwn(const Value* value) noexcept {
  if (!value) return false;
  Value next;
  // The bool is read as a raw byte because loading one whose byte is neither 0 nor 1 is undefined.
  // A byte of 2 becomes true here, whereas BoolByte would refuse it.
  if constexpr (kType == ItemTypeBool) {
    uint8_t byte;
    std::memcpy(&byte, value, 1);
    next = byte != 0;
  } else {
    next = *value;
  }
  if (!Passes(next)) return false;
  // Setting the same value succeeds without MarkChanged, so a true result does not mean that
  // anything changed.
  if (SameValue(next, value_)) return true;
  value_ = next;
  MarkChanged();
  return true;
}

// Only items of the same type can match by value: an Int of 1 and an Int64 of 1 are unequal. Type
// 0 is left to EqualsMissing and the compare flags.
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::Compare(DataItemT* other, uint32_t compareFlags) noexcept {
  const int32_t type = other->GetType();
  if (type == kType) {
    const auto* theirs = static_cast<const Value*>(OwnTypeValue(other, kType));
    // This is looser than SameValue for zeros: 0.0 equals -0.0 here, though SetOwn treats them as
    // different values.
    return theirs && *theirs == value_;  // doubles by value: NaN never equals
  }
  if (type != 0) return false;
  return EqualsMissing(compareFlags);
}

// Without a spec there is no default to match, so the result is false even for a zero value.
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::IsDefault() noexcept {
  const ItemSpec* spec = Spec();
  return spec && SameValue(value_, DefaultOf<Value>(spec));
}

// Returns whether the value changed, not whether the reset worked. It neither runs the check nor
// calls MarkChanged, so the caller learns of a change only from the result. Without a spec the
// value goes to zero.
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::ResetToDefault() noexcept {
  const Value next = DefaultOf<Value>(Spec());
  if (SameValue(next, value_)) return false;
  value_ = next;
  return true;
}

// False covers a temporary item, a null writer and a skipped default as well as a false result
// from WriteValue, so it does not by itself mean an error. An item without a spec is not skipped
// as a default.
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::Save(StoreWriter* writer, bool skipDefaults) noexcept {
  if (IsTemp() || !writer) return false;
  if (skipDefaults && IsDefault()) return false;
  return writer->WriteValue(kType, &value_);
}

template <class Value, int32_t kType>
const wchar_t* ScalarItemStrict<Value, kType>::GetValueName() noexcept {
  const ItemSpec* spec = Spec();
  return spec ? SpecValueName(spec, DoubleBits(AsDouble(value_))) : nullptr;
}

// `handled` separates a text that is no name (false) from a name whose value was refused (true
// with a false result). Callers rely on this to decide whether to go on and parse the text.
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::SetNamed(const wchar_t* text, int32_t length, bool& handled) noexcept {
  handled = false;
  const ItemSpec* spec = Spec();
  if (!spec) return false;
  const uint64_t* named = SpecNamedValue(spec, text, (int32_t)CountedLength(text, length));
  if (!named) return false;
  handled = true;
  double value;
  // The spec keeps named values as 64-bit patterns, so the bits are copied into a double rather
  // than converted as a number.
  std::memcpy(&value, named, sizeof value);
  Value converted;
  if (!FromNamed(value, converted)) return false;
  return SetOwn(&converted);
}

// Drops `handled`, so a text that names no value simply fails here; the final classes override
// this to add parsing.
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::SetText(const wchar_t* text, int32_t length) noexcept {
  bool handled;
  return SetNamed(text, length, handled);
}

// The own-type getter gives the value field; the strict class has no other getter or setter.
template <class Value, int32_t kType>
double* ScalarItemStrict<Value, kType>::GetDouble(double* out) noexcept {
  // `out` is neither read nor filled for the own type, so callers must use the returned pointer.
  // It points into the item and must not outlive it.
  if constexpr (kType == ItemTypeDouble) return &value_;
  else return DataItemT::GetDouble(out);
}
template <class Value, int32_t kType>
int64_t* ScalarItemStrict<Value, kType>::GetInt64(int64_t* out) noexcept {
  if constexpr (kType == ItemTypeInt64) return &value_;
  else return DataItemT::GetInt64(out);
}
template <class Value, int32_t kType>
int32_t* ScalarItemStrict<Value, kType>::GetInt(int32_t* out) noexcept {
  if constexpr (kType == ItemTypeInt) return &value_;
  else return DataItemT::GetInt(out);
}
template <class Value, int32_t kType>
bool* ScalarItemStrict<Value, kType>::GetBool(bool* out) noexcept {
  if constexpr (kType == ItemTypeBool) return &value_;
  else return DataItemT::GetBool(out);
}
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::SetDouble(const double* value, int32_t ignored) noexcept {
  // The qualified call goes straight to the base version without virtual dispatch, so a type this
  // item does not handle gets the base behaviour.
  if constexpr (kType == ItemTypeDouble) return SetOwn(value);
  else return DataItemT::SetDouble(value, ignored);
}
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::SetInt64(const int64_t* value, int32_t ignored) noexcept {
  if constexpr (kType == ItemTypeInt64) return SetOwn(value);
  else return DataItemT::SetInt64(value, ignored);
}
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::SetInt(const int32_t* value, int32_t ignored) noexcept {
  if constexpr (kType == ItemTypeInt) return SetOwn(value);
  else return DataItemT::SetInt(value, ignored);
}
template <class Value, int32_t kType>
bool ScalarItemStrict<Value, kType>::SetBool(const bool* value, int32_t ignored) noexcept {
  if constexpr (kType == ItemTypeBool) return SetOwn(value);
  else return DataItemT::SetBool(value, ignored);
}

// The template bodies live in this source file, so other files can link only against the kinds
// instantiated here. A new scalar kind needs its own line.
template class ScalarItemStrict<bool, ItemTypeBool>;
template class ScalarItemStrict<int32_t, ItemTypeInt>;
template class ScalarItemStrict<int64_t, ItemTypeInt64>;
template class ScalarItemStrict<double, ItemTypeDouble>;

}  // namespace AUX::CAB
