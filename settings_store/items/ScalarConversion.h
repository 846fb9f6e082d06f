#pragma once
// Exact conversions between the scalar types. Every range is checked before a cast, so NaN,
// infinities and values at or beyond 2^31 or 2^63 never reach one.
#include <cstdint>

namespace AUX::CAB {

// Whole numbers in [-2^31, 2^31).
bool DoubleToInt32Exact(double value, int32_t& out) noexcept;
// Whole numbers in [-2^63, 2^63).
bool DoubleToInt64Exact(double value, int64_t& out) noexcept;
// Only when the double converts back to the same int64.
bool Int64ToDoubleExact(int64_t value, double& out) noexcept;
// Only values whose high half is the sign of the low half.
bool Int64ToInt32(int64_t value, int32_t& out) noexcept;
// Only 0 and 1.
bool Int64ToBool(int64_t value, bool& out) noexcept;
// Only 0.0 and 1.0.
bool DoubleToBool(double value, bool& out) noexcept;
// The byte of a bool as stored (a byte other than 0 or 1 fails).
bool BoolByte(const bool* value, bool& out) noexcept;

}  // namespace AUX::CAB
