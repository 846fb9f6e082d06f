// Number tokens, reading and writing. Reading and writing go through std::from_chars and
// std::to_chars: the C run-time's atof reads no hexadecimal under some run-times and follows
// the locale's decimal point.
#include "settings_store/json/JsonNumber.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace AUX::CAB {
namespace {

bool IsDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }
bool IsOctalDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'7'; }
bool IsHexDigit(wchar_t c) noexcept {
  return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// The decimal rule from position `i` on (a point may already have been seen).
bool FollowsDecimalRule(std::wstring_view t, size_t i, bool pointSeen, bool exponentSeen) {
  while (i < t.size()) {
    const wchar_t c = t[i];
    if (IsDigit(c)) {
      ++i;
    } else if (c == L'.') {
      if (pointSeen || exponentSeen) return false;
      pointSeen = true;
      ++i;
    } else if (c == L'e' || c == L'E') {
      if (exponentSeen) return false;
      exponentSeen = true;
      ++i;
      if (i < t.size() && (t[i] == L'+' || t[i] == L'-')) ++i;
      if (i >= t.size() || !IsDigit(t[i])) return false;
    } else {
      return false;
    }
  }
  return true;
}

template <class Predicate>
bool AllFrom(std::wstring_view t, size_t i, Predicate predicate) {
  for (; i < t.size(); ++i) {
    if (!predicate(t[i])) return false;
  }
  return true;
}

bool IsBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// From a digit run with an optional point: the power of the radix the first nonzero digit
// stands at (positive for integers of many digits, negative for tiny fractions), plus the
// exponent. Only its sign matters: it tells an overflow from an underflow.
long long RoughMagnitude(const char* p, const char* end, bool hex) {
  long long magnitude = 0;
  bool nonzeroSeen = false;
  bool pointSeen = false;
  auto isDigit = [hex](char c) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  for (; p < end; ++p) {
    if (*p == '.' && !pointSeen) {
      pointSeen = true;
    } else if (isDigit(*p)) {
      if (*p != '0') nonzeroSeen = true;
      if (!pointSeen && nonzeroSeen) ++magnitude;
      if (pointSeen && !nonzeroSeen) --magnitude;
    } else {
      break;
    }
  }
  if (hex) magnitude *= 4;
  if (p < end && (hex ? (*p == 'p' || *p == 'P') : (*p == 'e' || *p == 'E'))) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    long long exponent = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

double ReadUnsigned(const char* p, const char* end) {
  bool hex = false;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    hex = true;
    p += 2;
  }
  double value = 0;
  const auto [stop, error] = std::from_chars(p, end, value, hex ? std::chars_format::hex : std::chars_format::general);
  (void)stop;
  if (error == std::errc::result_out_of_range) {
    return RoughMagnitude(p, end, hex) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc()) return 0;  // "0x" alone reads its "0"; no digits read nothing
  return value;
}

// The shortest text that reads back as `value`, as std::to_chars writes it.
template <class T>
void AssignShortest(T value, JsonString& out) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.assign(buffer, result.ptr);
}

// The texts of doubles that are no finite number: written and read back as numbers.
constexpr std::wstring_view kNaNText = L"NaN";
constexpr std::wstring_view kInfinityText = L"Infinity";
constexpr std::wstring_view kNegativeInfinityText = L"-Infinity";

bool WriteNonFinite(double value, JsonString& out) {
  if (std::isfinite(value)) return false;
  out.assign(std::isnan(value) ? kNaNText : value < 0 ? kNegativeInfinityText : kInfinityText);
  return true;
}

}  // namespace

bool JsonIsNumberToken(std::wstring_view t) {
  if (t.empty()) return false;
  const wchar_t first = t[0];
  if (first == L'N' || first == L'I' || (first == L'-' && t.size() > 1 && t[1] == L'I'))
    return t == kNaNText || t == kInfinityText || t == kNegativeInfinityText;
  if (first == L'0') {
    if (t.size() == 1) return true;
    const wchar_t second = t[1];
    if (second == L'x') return AllFrom(t, 2, IsHexDigit);
    if (second >= L'1' && second <= L'7') return AllFrom(t, 1, IsOctalDigit);
    if (second == L'.') return FollowsDecimalRule(t, 1, false, false);
    if (second == L'e' || second == L'E') {
      if (t.size() == 2) return false;
      size_t i = 2;
      if (t[i] == L'+' || t[i] == L'-') {
        ++i;
        if (i == t.size()) return true;
      }
      if (!IsDigit(t[i])) return false;
      return FollowsDecimalRule(t, i, false, true);
    }
    return false;
  }
  if (IsDigit(first)) return FollowsDecimalRule(t, 1, false, false);
  if (first == L'.') return FollowsDecimalRule(t, 1, true, false);
  if (first == L'+' || first == L'-') {
    if (t.size() < 2 || !IsDigit(t[1])) return false;
    return FollowsDecimalRule(t, 2, false, false);
  }
  return false;
}

double JsonReadNumber(std::wstring_view text) {
  char small[128];
  JsonBytes large;
  char* narrow = small;
  if (text.size() >= sizeof(small)) {
    large.resize(text.size());
    narrow = reinterpret_cast<char*>(large.data());
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0xFF) return 0;  // the C locale has no 8-bit form for it
    narrow[i] = static_cast<char>(text[i]);
  }
  const char* p = narrow;
  const char* end = narrow + text.size();
  while (p < end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const double magnitude = ReadUnsigned(p, end);
  return negative ? -magnitude : magnitude;
}

bool JsonReadInteger(std::wstring_view text, int64_t& value) {
  if (text.empty() || text.size() > 24) return false;
  char narrow[24];
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0x7F) return false;
    narrow[i] = static_cast<char>(text[i]);
  }
  const char* p = narrow;
  const char* const end = narrow + text.size();
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  int base = 10;
  if (end - p > 2 && p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  }
  if (p == end || *p == '+' || *p == '-') return false;
  // The magnitude as unsigned: the most negative integer has no positive counterpart.
  uint64_t magnitude = 0;
  const auto [stop, error] = std::from_chars(p, end, magnitude, base);
  if (error != std::errc() || stop != end) return false;
  constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (magnitude > kLargest + (negative ? 1 : 0)) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

void JsonIntegerText(int64_t value, JsonString& out) { AssignShortest(value, out); }

void JsonDoubleExactText(double value, JsonString& out) {
  if (WriteNonFinite(value, out)) return;
  AssignShortest(value, out);
}

void JsonDoubleText(double value, JsonString& out) {
  if (WriteNonFinite(value, out)) return;
  constexpr double kTwoTo64 = 18446744073709551616.0;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= 0 && value < kTwoTo64) {
    const uint64_t whole = static_cast<uint64_t>(value);
    if (std::fabs(value - static_cast<double>(whole)) < 0.00001) {
      char buffer[24];
      const auto result = std::to_chars(buffer, buffer + sizeof(buffer), whole);
      out.assign(buffer, result.ptr);
      return;
    }
  }
  if (value >= -kTwoTo63 && value < kTwoTo63) {
    const int64_t whole = static_cast<int64_t>(value);
    if (std::fabs(value - static_cast<double>(whole)) < 0.00001) {
      JsonIntegerText(whole, out);
      return;
    }
  }
  constexpr int kFixedLimit = 62;
  char buffer[kFixedLimit + 1];
  const auto result = std::to_chars(buffer, buffer + kFixedLimit, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) {
    JsonDoubleExactText(value, out);
    return;
  }
  const char* end = result.ptr;
  while (end[-1] == '0') --end;  // the fixed form always has its point and six decimals
  if (end[-1] == '.') --end;
  out.assign(static_cast<const char*>(buffer), end);
}

}  // namespace AUX::CAB
