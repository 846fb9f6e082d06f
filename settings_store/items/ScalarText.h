#pragma once
// The plain-text forms of the scalar items. Each parser reads exactly the counted characters:
// a NUL inside belongs to the text (and so fails a parse).
#include <cstdint>

namespace AUX::CAB {

// "true" or "false" in any case.
bool ParseBoolText(const wchar_t* text, uint32_t length, bool& out) noexcept;
// Optional leading white space, an optional sign and decimal digits, up to the end; fails for
// a number outside [minimum, maximum].
bool ParseIntegerText(const wchar_t* text, uint32_t length, int64_t minimum, int64_t maximum, int64_t& out) noexcept;
// Optional leading white space, an optional sign, digits with an optional point and
// exponent, or the written forms of infinity and NaN, up to the end. A number too large for a
// double gives an infinity, one too small a zero.
bool ParseDoubleText(const wchar_t* text, uint32_t length, double& out) noexcept;

}  // namespace AUX::CAB
