// The number parsers over counted wide texts.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "kmrt/KMParse.h"

namespace {

constexpr int32_t kToTerminator = -1;
constexpr int32_t kNoUsed = 0x7EEEEEEE;  // the parser did not write `used`

struct IntCase {
  const wchar_t* text;
  int32_t length;  // kToTerminator: negative length
  int32_t value;
  int32_t used;
};

TEST(KMParseInt, Table) {
  const std::wstring leadingZeros = std::wstring(300, L'0') + L"42";
  const IntCase cases[] = {
      {L"", 0, 0, 0},
      {L"+", kToTerminator, 0, -1},
      {L"-", 1, 0, -1},
      {L"  ", kToTerminator, 0, -2},
      {L"\t\n\v\f\r 5", kToTerminator, 5, 7},
      {L"\u00A05", kToTerminator, 0, 0},  // a no-break space is no blank
      {L"  -0012x", kToTerminator, -12, 7},
      {L"2147483647", kToTerminator, 2147483647, 10},
      {L"2147483648", kToTerminator, 0, -10},
      {L"-2147483648", kToTerminator, std::numeric_limits<int32_t>::min(), 11},
      {L"-2147483649", kToTerminator, 0, -11},
      {L"4294967297", kToTerminator, 0, -10},
      {L"12345678901", kToTerminator, 1234567890, 10},  // the eleventh digit stays
      {L"99999999999", kToTerminator, 0, -10},
      {leadingZeros.c_str(), kToTerminator, 42, 302},
      {L"000", kToTerminator, 0, 3},
      {L"-0", kToTerminator, 0, 2},
      {L"+-5", kToTerminator, 0, -1},
      {L"abc", kToTerminator, 0, 0},
      {L"12345", 3, 123, 3},  // nothing past the length is read
      {L" 7", 1, 0, -1},
      {L"77 ", kToTerminator, 77, 2},
  };
  for (const IntCase& c : cases) {
    int32_t used = kNoUsed;
    EXPECT_EQ(KMParseInt(c.text, c.length, &used), c.value) << "text \"" << c.text << "\"";
    EXPECT_EQ(used, c.used) << "text \"" << c.text << "\"";
    EXPECT_EQ(KMParseInt(c.text, c.length, nullptr), c.value);
  }
  int32_t used = kNoUsed;
  EXPECT_EQ(KMParseInt(nullptr, 5, &used), 0);
  EXPECT_EQ(used, 0);
}

struct HexCase {
  const wchar_t* text;
  int32_t length;
  uint32_t value;
  uint32_t used;
};

TEST(KMParseHex, Table) {
  const HexCase cases[] = {
      {L"1fG", kToTerminator, 0x1F, 2},
      {L"123456789", kToTerminator, 0x12345678, 8},
      {L"123456789", 9, 0x12345678, 8},
      {L"DEADBEEF1", 8, 0xDEADBEEF, 8},
      {L"ffffffff", kToTerminator, 0xFFFFFFFF, 8},
      {L"1f", 1, 1, 1},
      {L"1f", 0, 0, 0},
      {L"0x1f", kToTerminator, 0, 1},
      {L" 1", kToTerminator, 0, 0},
      {L"-1", kToTerminator, 0, 0},
      {L"aBcD", kToTerminator, 0xABCD, 4},
      {L"", kToTerminator, 0, 0},
  };
  for (const HexCase& c : cases) {
    uint32_t used = 0xEEEEEEEE;
    EXPECT_EQ(KMParseHex(c.text, c.length, &used), c.value) << "text \"" << c.text << "\" length " << c.length;
    EXPECT_EQ(used, c.used) << "text \"" << c.text << "\" length " << c.length;
    EXPECT_EQ(KMParseHex(c.text, c.length, nullptr), c.value);
  }
  uint32_t used = 0xEEEEEEEE;
  EXPECT_EQ(KMParseHex(nullptr, -1, &used), 0u);
  EXPECT_EQ(used, 0u);
}

// A double and its sign (so that -0 differs from 0); NaN never matches.
bool SameDouble(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

struct DoubleCase {
  const wchar_t* text;
  int32_t length;
  bool exponent;
  double value;
  int32_t used;
  double tolerance = 0;  // relative; 0: exactly this value and sign
};

TEST(KMParseDouble, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::wstring bigInteger = L"1" + std::wstring(399, L'0');
  const std::wstring zerosThenOne = std::wstring(399, L'0') + L"1";
  const std::wstring longFraction = L"0." + std::wstring(399, L'0') + L"1";
  const DoubleCase cases[] = {
      {L"", 0, true, 0.0, 0},
      {L"-", kToTerminator, true, -0.0, -1},
      {L"  ", kToTerminator, true, 0.0, -2},
      {L"\t\n\v\f\r 5", kToTerminator, true, 5.0, 7},
      {L"\u00A05", kToTerminator, true, 0.0, 0},
      {L"1.5e3", kToTerminator, true, 1500.0, 5},
      {L"1.5e3", kToTerminator, false, 1.5, 3},
      {L"2E0004", kToTerminator, true, 20000.0, 6},
      {L"1e", kToTerminator, true, 1.0, 2},
      {L"1e+", kToTerminator, true, 1.0, 3},
      {L"1d2", kToTerminator, true, 100.0, 3},
      {L"1D-1", kToTerminator, true, 0.1, 4},
      {L".", kToTerminator, true, 0.0, 1},
      {L"-.", kToTerminator, true, -0.0, 2},
      {L"e5", kToTerminator, true, 0.0, 0},
      {L"1e1234", kToTerminator, true, 1e123, 5, 1e-14},  // the fourth exponent digit stays; 123 steps
      {L"1e999", kToTerminator, true, inf, 5},
      {L"1e-999", kToTerminator, true, 0.0, 6},
      {L"-1e-999", kToTerminator, true, -0.0, 7},
      {L"nan", kToTerminator, true, 0.0, 0},
      {L"inf", kToTerminator, true, 0.0, 0},
      {L"-inf", kToTerminator, true, -0.0, -1},
      {L"12.25", kToTerminator, true, 12.25, 5},
      {L"+12.", kToTerminator, true, 12.0, 4},
      {L"1.5", 2, true, 1.0, 2},  // nothing past the length is read
      {L"-0.5e-1", kToTerminator, true, -0.05, 7},
      {bigInteger.c_str(), kToTerminator, true, inf, 400},
      {zerosThenOne.c_str(), kToTerminator, true, 1.0, 400},
      {longFraction.c_str(), kToTerminator, true, 0.0, 402},  // the 1 is past what P can hold
  };
  for (const DoubleCase& c : cases) {
    int32_t used = kNoUsed;
    const double value = KMParseDouble(c.text, c.length, &used, c.exponent);
    if (c.tolerance == 0)
      EXPECT_TRUE(SameDouble(value, c.value)) << "text \"" << c.text << "\": " << value << ", expected " << c.value;
    else
      EXPECT_NEAR(value, c.value, c.value * c.tolerance) << "text \"" << c.text << "\"";
    EXPECT_EQ(used, c.used) << "text \"" << c.text << "\"";
  }
  int32_t used = kNoUsed;
  EXPECT_EQ(KMParseDouble(nullptr, 3, &used, true), 0.0);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(KMParseDouble(L"2.5", kToTerminator, nullptr, true), 2.5);
}

double FromChars(const std::string& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ec, std::errc()) << text;
  return value;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(KMParseDouble, LongFractionsStayNearTheirValue) {
  // 400 fraction digits: the digits past what P can hold change nothing, and the value is
  // still a third (no NaN).
  const std::string third = "0." + std::string(400, '3');
  int32_t used = 0;
  const double value = KMParseDouble(Widen(third).c_str(), kToTerminator, &used, true);
  EXPECT_EQ(used, 402);
  EXPECT_NEAR(value, 1.0 / 3.0, 1e-15);
  const std::string mixed = "123." + std::string(300, '9') + std::string(100, '5') + "e2";
  const double scaled = KMParseDouble(Widen(mixed).c_str(), kToTerminator, &used, true);
  EXPECT_EQ(used, (int32_t)mixed.size());
  EXPECT_NEAR(scaled, 12400.0, 1e-9);
}

// The digit-by-digit arithmetic is not correctly rounded: shortest-form texts of random
// doubles come back within a small relative error, and usually exactly.
TEST(KMParseDouble, ShortestFormsComeBackCloseToTheirValue) {
  std::mt19937_64 random(1234);
  struct Sample {
    const char* what;
    int count;
    int differing = 0;
    double worst = 0;
  } samples[] = {{"random finite doubles from 1e-300 to 1e300", 20000}, {"doubles from 1e-6 to 1e6", 20000}};
  for (Sample& sample : samples) {
    for (int i = 0; i < sample.count; ++i) {
      double original;
      if (&sample == &samples[0]) {
        do {
          const uint64_t bits = random();
          std::memcpy(&original, &bits, sizeof original);
        } while (!std::isfinite(original) || std::fabs(original) < 1e-300 || std::fabs(original) > 1e300);
      } else {
        std::uniform_real_distribution<double> exponent(-6, 6);
        original = std::pow(10.0, exponent(random)) * ((random() & 1) ? -1 : 1);
      }
      char buffer[64];
      const auto written = std::to_chars(buffer, buffer + sizeof buffer, original);
      const std::string text(buffer, written.ptr);
      ASSERT_EQ(FromChars(text), original) << text;
      int32_t used = 0;
      const double ours = KMParseDouble(Widen(text).c_str(), kToTerminator, &used, true);
      ASSERT_EQ(used, (int32_t)text.size()) << text;
      if (ours != original) {
        ++sample.differing;
        const double error = std::fabs(ours - original) / std::fabs(original);
        if (error > sample.worst) sample.worst = error;
        ASSERT_LT(error, 1e-14) << text << " read as " << ours;
      }
    }
    std::printf("%s: %d of %d differ from std::from_chars, worst relative error %.3g\n", sample.what,
                sample.differing, sample.count, sample.worst);
    ::testing::Test::RecordProperty(sample.what, std::to_string(sample.differing) + " of " +
                                                     std::to_string(sample.count) + " differ");
  }
}

}  // namespace
