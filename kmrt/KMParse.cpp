#include "kmrt/KMParse.h"

#include <cfloat>

namespace {

// A cursor over a counted text that never reads at or past its end.
class TextCursor {
 public:
  TextCursor(const wchar_t* text, int32_t length) noexcept
      : text_(text), end_(text ? (length < 0 ? 0x7FFFFFFF : length) : 0) {}

  bool AtEnd() const noexcept { return position_ >= end_; }
  // The current character, or 0 at the end.
  wchar_t Peek() const noexcept { return AtEnd() ? L'\0' : text_[position_]; }
  void Advance() noexcept { ++position_; }
  int32_t Position() const noexcept { return position_; }

  bool TakeDigit(uint32_t& digit) noexcept {
    const wchar_t ch = Peek();
    if (ch < L'0' || ch > L'9') return false;
    digit = uint32_t(ch - L'0');
    Advance();
    return true;
  }
  void SkipBlanks() noexcept {
    while (!AtEnd() && (Peek() == L' ' || (Peek() >= 9 && Peek() <= 13))) Advance();
  }
  // Consumes an optional sign; true for '-'.
  bool TakeSign() noexcept {
    const wchar_t ch = Peek();
    if (ch != L'-' && ch != L'+') return false;
    Advance();
    return ch == L'-';
  }

 private:
  const wchar_t* text_;
  int32_t end_;
  int32_t position_ = 0;
};

void Report(int32_t* used, int32_t value) noexcept {
  if (used) *used = value;
}

}  // namespace

int32_t KMParseInt(const wchar_t* text, int32_t length, int32_t* used) noexcept {
  TextCursor cursor(text, length);
  cursor.SkipBlanks();
  const bool negative = cursor.TakeSign();
  bool found = false;
  while (cursor.Peek() == L'0') {
    cursor.Advance();
    found = true;
  }
  // Ten digits fit in 64 bits; the range check follows the sign.
  uint64_t magnitude = 0;
  uint32_t digit;
  for (int count = 0; count < 10 && cursor.TakeDigit(digit); ++count) {
    magnitude = magnitude * 10 + digit;
    found = true;
  }
  const int32_t consumed = cursor.Position();
  const uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
  if (!found || magnitude > limit) {
    Report(used, -consumed);
    return 0;
  }
  Report(used, consumed);
  // Unsigned negation, so that 2^31 comes out as INT32_MIN.
  const uint32_t bits = negative ? 0u - uint32_t(magnitude) : uint32_t(magnitude);
  return int32_t(bits);
}

uint32_t KMParseHex(const wchar_t* text, int32_t length, uint32_t* used) noexcept {
  TextCursor cursor(text, length < 0 || length > 8 ? 8 : length);
  uint32_t value = 0;
  for (;;) {
    const wchar_t ch = cursor.Peek();
    uint32_t digit;
    if (ch >= L'0' && ch <= L'9') digit = uint32_t(ch - L'0');
    else if (ch >= L'a' && ch <= L'f') digit = uint32_t(ch - L'a' + 10);
    else if (ch >= L'A' && ch <= L'F') digit = uint32_t(ch - L'A' + 10);
    else break;
    value = (value << 4) | digit;
    cursor.Advance();
  }
  if (used) *used = uint32_t(cursor.Position());
  return value;
}

double KMParseDouble(const wchar_t* text, int32_t length, int32_t* used, bool exponent) noexcept {
  TextCursor cursor(text, length);
  cursor.SkipBlanks();
  const bool negative = cursor.TakeSign();
  const double sign = negative ? -1.0 : 1.0;

  bool found = false;
  double value = 0.0;
  uint32_t digit;
  while (cursor.TakeDigit(digit)) {
    value = value * 10.0 + double(digit);
    found = true;
  }
  if (cursor.Peek() == L'.') {
    cursor.Advance();
    found = true;
    // The fraction as an integer F over P = 10^digits. Once P would overflow, further digits
    // are read but change nothing (they are far below the value's precision).
    double fraction = 0.0, divisor = 1.0;
    while (cursor.TakeDigit(digit)) {
      if (divisor <= DBL_MAX / 10.0) {
        fraction = fraction * 10.0 + double(digit);
        divisor *= 10.0;
      }
    }
    value += fraction / divisor;
  }
  if (!found) {
    Report(used, -cursor.Position());
    return 0.0 * sign;
  }

  if (exponent) {
    const wchar_t mark = cursor.Peek();
    if (mark == L'e' || mark == L'E' || mark == L'd' || mark == L'D') {
      cursor.Advance();
      const bool down = cursor.TakeSign();
      while (cursor.Peek() == L'0') cursor.Advance();
      uint32_t power = 0;
      for (int count = 0; count < 3 && cursor.TakeDigit(digit); ++count) power = power * 10 + digit;
      // One step per unit of the exponent, as the stored numbers were always read.
      for (uint32_t step = 0; step < power; ++step) value = down ? value / 10.0 : value * 10.0;
    }
  }
  Report(used, cursor.Position());
  return value * sign;
}
