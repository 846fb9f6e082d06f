#pragma once
// Numbers of the JSON library: which tokens are numbers, how text reads as a double (as the C
// standard's strtod reads it, whatever the C run-time or locale), and the texts written for
// numbers.
#include <cstdint>
#include <string_view>

#include "settings_store/json/JsonValue.h"

namespace AUX::CAB {

// The number rule for parsed tokens: decimal with one optional point and exponent, a leading
// "+" or "-" before a digit, "0x" hexadecimal and leading-zero octal integers, and the tokens
// the writer gives doubles that are no finite number ("NaN", "Infinity", "-Infinity").
bool JsonIsNumberToken(std::wstring_view token);

// Reads the longest number at the start of `text` (after blanks) as strtod does: decimal and
// "0x" hexadecimal, "inf" and "nan"; overflow gives an infinity, underflow 0 or a subnormal;
// no number gives 0. Octal-looking tokens read as decimal. Text that cannot be narrowed to
// 8-bit characters reads as 0.
double JsonReadNumber(std::wstring_view text);

// SetDouble's text: an integer when within 0.00001 of one in the 64-bit ranges, else the
// fixed six-decimal form without trailing zeros (beyond 62 characters the shortest exact
// form); NaN and the infinities as the tokens "NaN", "Infinity" and "-Infinity", which the
// number rule takes and JsonReadNumber reads back.
void JsonDoubleText(double value, JsonString& out);
// The shortest text that reads back as exactly `value`; NaN and infinities as above.
void JsonDoubleExactText(double value, JsonString& out);
// An integer token (decimal with an optional sign, or "0x" hexadecimal) read exactly; false
// for any other token and for integers outside the 64-bit range.
bool JsonReadInteger(std::wstring_view text, int64_t& value);
void JsonIntegerText(int64_t value, JsonString& out);

}  // namespace AUX::CAB
