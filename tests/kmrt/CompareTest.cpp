// KMCompareNoCase: ASCII folding without the system, non-ASCII chunks through the system,
// and the rule that a character below 128 sorts first.
#include <gtest/gtest.h>

#include "kmrt/KMString.h"

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

struct CompareCase {
  const wchar_t* a;
  const wchar_t* b;
  uint32_t count;
  int sign;
};
class CompareNoCase : public ::testing::TestWithParam<CompareCase> {};
TEST_P(CompareNoCase, Sign) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(Sign(KMCompareNoCase(c.a, c.b, c.count)), c.sign) << "a=" << (const void*)c.a;
}
INSTANTIATE_TEST_SUITE_P(
    Table, CompareNoCase,
    ::testing::Values(CompareCase{L"hello world", L"HELLO WORLD", 11, 0}, CompareCase{L"abc", L"abd", 3, -1},
                      CompareCase{L"abD", L"abc", 3, 1}, CompareCase{L"abc", L"xyz", 0, 0},
                      CompareCase{L"abX", L"abY", 2, 0},
                      // '_' (0x5F) sorts after 'A'..'Z' once letters are folded to upper case
                      CompareCase{L"a_", L"aa", 2, 1},
                      // a character below 128 sorts before one of 128 or above
                      CompareCase{L"z", L"\u00e9", 1, -1}, CompareCase{L"\u00e9", L"z", 1, 1},
                      // non-ASCII letters that differ only in case
                      CompareCase{L"\u00e9\u00e8x", L"\u00c9\u00c8X", 3, 0},
                      CompareCase{L"\u0434\u0430", L"\u0414\u0410", 2, 0},
                      // NUL compares like any other character
                      CompareCase{L"a\0b", L"a\0c", 3, -1}));

}  // namespace
