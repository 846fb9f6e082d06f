#include "settings_store/items/ScalarConversion.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace AUX::CAB {

namespace {
constexpr double kTwo31 = 2147483648.0;
constexpr double kTwo63 = 9223372036854775808.0;
}  // namespace

bool DoubleToInt32Exact(double value, int32_t& out) noexcept {
  if (!(value >= -kTwo31 && value < kTwo31)) return false;  // NaN fails here too
  const int32_t whole = (int32_t)value;                      // truncates toward zero
  if ((double)whole != value) return false;
  out = whole;
  return true;
}

bool DoubleToInt64Exact(double value, int64_t& out) noexcept {
  if (!(value >= -kTwo63 && value < kTwo63)) return false;
  const int64_t whole = (int64_t)value;
  if ((double)whole != value) return false;
  out = whole;
  return true;
}

bool Int64ToDoubleExact(int64_t value, double& out) noexcept {
  // Decided on the integer, not by a round trip through double: on i686 the conversion goes
  // through the x87 unit, whose 64-bit mantissa would hold 2^53 + 1 exactly and pass the trip.
  const uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
  if (magnitude != 0 && (magnitude >> std::countr_zero(magnitude)) >= (uint64_t{1} << 53)) return false;
  out = (double)value;
  return true;
}

bool Int64ToInt32(int64_t value, int32_t& out) noexcept {
  if (value < INT32_MIN || value > INT32_MAX) return false;
  out = (int32_t)value;
  return true;
}

bool Int64ToBool(int64_t value, bool& out) noexcept {
  if (value != 0 && value != 1) return false;
  out = value == 1;
  return true;
}

bool DoubleToBool(double value, bool& out) noexcept {
  if (value != 0.0 && value != 1.0) return false;
  out = value == 1.0;
  return true;
}

bool BoolByte(const bool* value, bool& out) noexcept {
  uint8_t byte;
  std::memcpy(&byte, value, 1);
  if (byte > 1) return false;
  out = byte == 1;
  return true;
}

}  // namespace AUX::CAB
