/*
 * Turns counted wide text into a bool, a bounded integer or a double, writing the result only on
 * success. The two number parsers share a first stage that skips leading blanks and takes one
 * sign, then part ways: integers are accumulated digit by digit against a limit, while doubles are
 * narrowed to ASCII and handed to std::from_chars. When from_chars reports a number out of range,
 * the text is scanned again to choose between infinity and zero.
 */
#include "settings_store/items/ScalarText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "kmrt/KMString.h"

namespace AUX::CAB {

namespace {

bool IsBlank(wchar_t ch) noexcept { return ch == L' ' || (ch >= L'\t' && ch <= L'\r'); }

uint32_t SkipBlanks(const wchar_t* text, uint32_t length) noexcept {
  uint32_t i = 0;
  while (i < length && IsBlank(text[i])) ++i;
  return i;
}

// The lengths are compared first, so a prefix such as "tru" fails before any characters are
// compared.
bool EqualsNoCase(const wchar_t* text, uint32_t length, const wchar_t* word, uint32_t wordLength) noexcept {
  return length == wordLength && KMCompareNoCase(text, word, length) == 0;
}

// A number outside the double's range: an infinity when its magnitude is large, else zero.
bool Overflows(const char* digits, const char* end) noexcept {
  // The decimal exponent of the first significant digit, estimated from the text.
  long long scale = 0;
  bool seenPoint = false, significant = false;
  const char* p = digits;
  for (; p < end && (std::isdigit((unsigned char)*p) || *p == '.'); ++p) {
    if (*p == '.') {
      seenPoint = true;
      continue;
    }
    if (!significant) {
      // Leading zeros are not significant, but those after the point lower the scale: 0.001e-400
      // gives -2, then -402, hence zero. 1e400 gives 1 + 400 = 401, hence infinity.
      if (*p == '0') {
        if (seenPoint) --scale;
        continue;
      }
      significant = true;
    }
    if (!seenPoint) ++scale;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long long exponent = 0;
    for (; p < end && std::isdigit((unsigned char)*p); ++p)
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    scale += negative ? -exponent : exponent;
  }
  return scale > 0;
}

}  // namespace

// Blanks are not skipped here, so " true" fails.
bool ParseBoolText(const wchar_t* text, uint32_t length, bool& out) noexcept {
  if (!text || length == 0) return false;
  if (EqualsNoCase(text, length, L"true", 4)) {
    out = true;
    return true;
  }
  if (EqualsNoCase(text, length, L"false", 5)) {
    out = false;
    return true;
  }
  return false;
}

bool ParseIntegerText(const wchar_t* text, uint32_t length, int64_t minimum, int64_t maximum, int64_t& out) noexcept {
  if (!text) return false;
  uint32_t i = SkipBlanks(text, length);
  bool negative = false;
  if (i < length && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i == length) return false;
  // The magnitude, up to 2^63, in an unsigned accumulator.
  const uint64_t limit = negative ? (uint64_t)0 - (uint64_t)minimum : (uint64_t)maximum;
  uint64_t magnitude = 0;
  bool tooLarge = false;
  for (; i < length; ++i) {
    const wchar_t ch = text[i];
    if (ch < L'0' || ch > L'9') return false;
    const uint64_t digit = (uint64_t)(ch - L'0');
    // Tests before multiplying, so the accumulator cannot wrap. With limit 2147483647 and
    // magnitude 214748364, a 7 passes (214748364) and an 8 fails (214748363).
    if (magnitude > (limit - digit) / 10) tooLarge = true;
    else magnitude = magnitude * 10 + digit;
  }
  if (tooLarge) return false;
  // Negating as unsigned lets a magnitude of 2^63 become INT64_MIN without signed overflow.
  out = negative ? (int64_t)((uint64_t)0 - magnitude) : (int64_t)magnitude;
  return true;
}

bool ParseDoubleText(const wchar_t* text, uint32_t length, double& out) noexcept {
  if (!text) return false;
  uint32_t i = SkipBlanks(text, length);
  bool negative = false;
  // The sign is taken here because from_chars does not accept a leading plus.
  if (i < length && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  if (i == length) return false;
  // The rest is plain ASCII or it is no number.
  std::vector<char> narrow;
  // Reserving up front confines allocation failure to this block; an exception escaping a noexcept
  // function would end the process.
  try {
    narrow.reserve(length - i);
  } catch (...) {
    return false;
  }
  for (; i < length; ++i) {
    const wchar_t ch = text[i];
    if (ch == 0 || ch > 0x7F || ch == L'+' || ch == L'-') {
      // A sign may only follow the exponent letter.
      const bool exponentSign = (ch == L'+' || ch == L'-') && !narrow.empty() && (narrow.back() == 'e' || narrow.back() == 'E');
      if (!exponentSign) return false;
    }
    narrow.push_back((char)ch);
  }
  const char* first = narrow.data();
  const char* last = first + narrow.size();
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
  // Trailing characters, as in "1.5x", make the whole text fail.
  if (result.ptr != last) return false;
  if (result.ec == std::errc::result_out_of_range) {
    value = Overflows(first, last) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    return false;
  }
  // Applied last, so an underflowing negative number gives -0.0.
  out = negative ? -value : value;
  return true;
}

}  // namespace AUX::CAB
