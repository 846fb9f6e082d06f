#pragma once
// Number parsers over counted wide texts. A negative length means up to 0x7FFFFFFF characters
// (the text must then end in a character that stops the parse); nothing past the length is
// read. `used` (which may be null) receives the characters consumed, negated when no number
// was found. A null text is no number.

#include <cstdint>

// Blanks (9-13 and ' '), an optional sign, then decimal digits: leading zeros, then at most ten
// digits (an eleventh stays unconsumed). A value outside the int32 range is no number: 0, with
// used = -(characters consumed).
int32_t KMParseInt(const wchar_t* text, int32_t length, int32_t* used) noexcept;

// At most eight hexadecimal digits from the first character; no blanks, sign or prefix. used is
// the count of digits read (0 when there is none; never negative).
uint32_t KMParseHex(const wchar_t* text, int32_t length, uint32_t* used) noexcept;

// Blanks, an optional sign, integer digits, an optional '.' with fraction digits, and with
// `exponent` an optional exponent ('e', 'E', 'd' or 'D', a sign, leading zeros, then at most
// three digits). The arithmetic is the runtime's own (digit by digit, then one multiplication
// or division by ten per unit of the exponent): close to, but not always, the nearest double.
double KMParseDouble(const wchar_t* text, int32_t length, int32_t* used, bool exponent) noexcept;
