#pragma once
// Numbers of the JSON library: which tokens are numbers, how text reads as a double (as the C
// standard's strtod reads it, whatever the C run-time or locale), and the texts written for
// numbers.
#include <cstdint>
#include <string_view>

#include "settings_store/JsonValue.h"

namespace AUX::CAB {

// The number rule for parsed tokens: decimal with one optional point and exponent, a leading
// "+" or "-" before a digit, "0x" hexadecimal and leading-zero octal integers.
bool JsonIsNumberToken(std::wstring_view token);

// Reads the longest number at the start of `text` (after blanks) as strtod does: decimal and
// "0x" hexadecimal, "inf" and "nan"; overflow gives an infinity, underflow 0 or a subnormal;
// no number gives 0. Octal-looking tokens read as decimal. Text that cannot be narrowed to
// 8-bit characters reads as 0.
double JsonReadNumber(std::wstring_view text);

// SetDouble's text: an integer when within 0.00001 of one in the 64-bit ranges, else the
// fixed six-decimal form without trailing zeros (beyond 62 characters the shortest exact
// form); "null" for NaN and infinities.
void JsonDoubleText(double value, JsonString& out);
// The shortest text that reads back as exactly `value`; "null" for NaN and infinities.
void JsonDoubleExactText(double value, JsonString& out);
void JsonIntegerText(int64_t value, JsonString& out);

}  // namespace AUX::CAB
