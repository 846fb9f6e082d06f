// The final scalar items: exact conversions and plain-text forms. Every converting getter and
// setter sets the thread status to CAB_S_CONVERTED before it can fail; a cell without a
// conversion keeps the default (null or false, status untouched).
#include "settings_store/items/ScalarItems.h"

#include <climits>

#include "settings_store/items/ScalarConversion.h"
#include "settings_store/items/ScalarText.h"
#include "settings_store/items/ThreadStatus.h"

namespace AUX::CAB {

namespace {

void NoteConverted() noexcept { SetThreadStatus(CAB_S_CONVERTED); }

// A converting getter: status first, then the exact conversion into *out.
template <class To, class Convert>
To* ConvertInto(To* out, Convert convert) noexcept {
  // The status is set before the null test, so even a call with a null `out` leaves
  // CAB_S_CONVERTED behind.
  NoteConverted();
  if (!out) return nullptr;
  // The result is built in a local, so a failed conversion leaves the caller's *out as it was.
  To value;
  if (!convert(value)) return nullptr;
  *out = value;
  return out;
}

}  // namespace

// Bool ----------------------------------------------------------------------------------------

int32_t* DataBool::GetInt(int32_t* out) noexcept {
  // The stored bool is read through its byte, because a source writes into value_ directly. A byte
  // other than 0 or 1 gives null rather than a made-up number.
  return ConvertInto(out, [&](int32_t& v) {
    bool b;
    if (!BoolByte(&value_, b)) return false;
    v = b ? 1 : 0;
    return true;
  });
}

bool DataBool::SetInt(const int32_t* value, int32_t) noexcept {
  NoteConverted();
  bool b;
  // The null test must come first, as the conversion dereferences the pointer. A 2 or a -1 is
  // refused, not taken as true.
  if (!value || !Int64ToBool(*value, b)) return false;
  StoreConverted(b);
  return true;
}

// Named values take precedence over "true" and "false". Once a name matches, its result is final,
// so a refused name does not fall through to the parser. A name is stored through the checked
// SetOwn, parsed text through StoreConverted.
bool DataBool::SetText(const wchar_t* text, int32_t length) noexcept {
  NoteConverted();
  bool handled;
  const bool named = SetNamed(text, length, handled);
  if (handled) return named;
  bool b;
  if (!ParseBoolText(text, CountedLength(text, length), b)) return false;
  StoreConverted(b);
  return true;
}

// Int -----------------------------------------------------------------------------------------

bool* DataInt::GetBool(bool* out) noexcept {
  return ConvertInto(out, [&](bool& v) { return Int64ToBool(value_, v); });
}
// Widening from int32 cannot lose anything, so only a null `out` makes this fail.
int64_t* DataInt::GetInt64(int64_t* out) noexcept {
  return ConvertInto(out, [&](int64_t& v) {
    v = value_;
    return true;
  });
}
// A double holds every int32 exactly, since its 53-bit significand is wider than 32 bits, so no
// exactness test is needed.
double* DataInt::GetDouble(double* out) noexcept {
  return ConvertInto(out, [&](double& v) {
    v = value_;
    return true;
  });
}

bool DataInt::SetBool(const bool* value, int32_t) noexcept {
  NoteConverted();
  bool b;
  if (!value || !BoolByte(value, b)) return false;
  StoreConverted(b ? 1 : 0);
  return true;
}
// Values outside the int32 range are refused, not truncated: 2147483647 is stored, 2147483648
// fails and leaves the item unchanged.
bool DataInt::SetInt64(const int64_t* value, int32_t) noexcept {
  NoteConverted();
  int32_t v;
  if (!value || !Int64ToInt32(*value, v)) return false;
  StoreConverted(v);
  return true;
}
// 3.0 stores 3, while 3.5, NaN and 2147483648.0 fail with the item unchanged.
bool DataInt::SetDouble(const double* value, int32_t) noexcept {
  NoteConverted();
  int32_t v;
  if (!value || !DoubleToInt32Exact(*value, v)) return false;
  StoreConverted(v);
  return true;
}

// Tries a name first, then decimal digits limited to the int32 range; that limit is what makes the
// narrowing cast below lossless.
bool DataInt::SetText(const wchar_t* text, int32_t length) noexcept {
  NoteConverted();
  bool handled;
  const bool named = SetNamed(text, length, handled);
  if (handled) return named;
  int64_t v;
  if (!ParseIntegerText(text, CountedLength(text, length), INT32_MIN, INT32_MAX, v)) return false;
  StoreConverted((int32_t)v);
  return true;
}

// Int64 ---------------------------------------------------------------------------------------

bool* DataInt64::GetBool(bool* out) noexcept {
  return ConvertInto(out, [&](bool& v) { return Int64ToBool(value_, v); });
}
int32_t* DataInt64::GetInt(int32_t* out) noexcept {
  return ConvertInto(out, [&](int32_t& v) { return Int64ToInt32(value_, v); });
}
// Large values can fail: 9007199254740992 (2^53) converts, but 9007199254740993 would need one
// more significant bit and gives null.
double* DataInt64::GetDouble(double* out) noexcept {
  return ConvertInto(out, [&](double& v) { return Int64ToDoubleExact(value_, v); });
}

bool DataInt64::SetBool(const bool* value, int32_t) noexcept {
  NoteConverted();
  bool b;
  if (!value || !BoolByte(value, b)) return false;
  StoreConverted(b ? 1 : 0);
  return true;
}
bool DataInt64::SetInt(const int32_t* value, int32_t) noexcept {
  NoteConverted();
  if (!value) return false;
  StoreConverted(*value);
  return true;
}
// The conversion tests the range before casting, so 9223372036854775808.0 (2^63) is refused while
// -2^63 is accepted.
bool DataInt64::SetDouble(const double* value, int32_t) noexcept {
  NoteConverted();
  int64_t v;
  if (!value || !DoubleToInt64Exact(*value, v)) return false;
  StoreConverted(v);
  return true;
}

// Like the Int form, but the parser's limits are the whole int64 range, so its result is stored
// without narrowing.
bool DataInt64::SetText(const wchar_t* text, int32_t length) noexcept {
  NoteConverted();
  bool handled;
  const bool named = SetNamed(text, length, handled);
  if (handled) return named;
  int64_t v;
  if (!ParseIntegerText(text, CountedLength(text, length), INT64_MIN, INT64_MAX, v)) return false;
  StoreConverted(v);
  return true;
}

// Double --------------------------------------------------------------------------------------

int32_t* DataDouble::GetInt(int32_t* out) noexcept {
  // A fraction, NaN or an out-of-range value gives null. -0.0 compares equal to zero and so
  // converts to 0, losing its sign.
  return ConvertInto(out, [&](int32_t& v) { return DoubleToInt32Exact(value_, v); });
}
int64_t* DataDouble::GetInt64(int64_t* out) noexcept {
  return ConvertInto(out, [&](int64_t& v) { return DoubleToInt64Exact(value_, v); });
}

bool DataDouble::SetInt(const int32_t* value, int32_t) noexcept {
  NoteConverted();
  if (!value) return false;
  StoreConverted(*value);
  return true;
}
// Unlike the other numeric conversions this one may round: 9007199254740993 is stored as
// 9007199254740992, and GetInt64 then returns the rounded number.
bool DataDouble::SetInt64(const int64_t* value, int32_t) noexcept {
  NoteConverted();
  if (!value) return false;
  StoreConverted((double)*value);  // the nearest double
  return true;
}

// After the names, a number too large for a double is still accepted and stored as an infinity,
// because the parser reports it as a success.
bool DataDouble::SetText(const wchar_t* text, int32_t length) noexcept {
  NoteConverted();
  bool handled;
  const bool named = SetNamed(text, length, handled);
  if (handled) return named;
  double v;
  if (!ParseDoubleText(text, CountedLength(text, length), v)) return false;
  StoreConverted(v);
  return true;
}

}  // namespace AUX::CAB
