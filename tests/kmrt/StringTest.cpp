// KMString: growth figures, assignment and append rules, own-text arguments, limits.
#include <gtest/gtest.h>

#include <string>

#include "kmrt/KMString.h"

namespace {

// Capacity leaves out the terminator. Append rounds the buffer up to a multiple of 32 units,
// terminator included: 3 + 1 becomes 32, so capacity 31, and 32 + 1 becomes 64, so capacity 63.
// Assign takes exactly what the text needs.
TEST(KMString, GrowthFigures) {
  KMString s;
  ASSERT_TRUE(s.Append(L"abc", 3));
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(s.Capacity(), 31u);
  ASSERT_TRUE(s.Append(std::wstring(29, L'x').c_str(), 29));
  EXPECT_EQ(s.Length(), 32u);
  EXPECT_EQ(s.Capacity(), 63u);

  KMString t;
  ASSERT_TRUE(t.Assign(L"abc", 3));
  EXPECT_EQ(t.Capacity(), 3u);
  EXPECT_STREQ(t.Text(), L"abc");
}

struct RoundCase {
  uint32_t needed, capacity;
};
class RoundedGrowth : public ::testing::TestWithParam<RoundCase> {};
// The expected capacity is needed + 1 rounded up to a multiple of 32, less 1. For 1000 that is
// 1001, then 1024, then 1023.
TEST_P(RoundedGrowth, ReserveRoundsToMultiplesOf32) {
  KMString s;
  ASSERT_TRUE(s.Reserve(GetParam().needed));
  EXPECT_EQ(s.Capacity(), GetParam().capacity);
  EXPECT_EQ(s.Length(), 0u);
}
// The pairs 31/32 and 63/64 sit on either side of a step, where forgetting the terminator would
// show.
INSTANTIATE_TEST_SUITE_P(Figures, RoundedGrowth,
                         ::testing::Values(RoundCase{1, 31}, RoundCase{30, 31}, RoundCase{31, 31}, RoundCase{32, 63},
                                           RoundCase{63, 63}, RoundCase{64, 95}, RoundCase{1000, 1023}));

// A first buffer holds the empty text, whichever operation made it.
TEST(KMString, NewBufferIsTerminated) {
  struct Case {
    const char* name;
    bool (*grow)(KMString&);
  } cases[] = {
      {"Reserve(40)", [](KMString& s) { return s.Reserve(40); }},
      {"Grow(40, rounded)", [](KMString& s) { return s.Grow(40, true); }},
      {"Grow(40, exact)", [](KMString& s) { return s.Grow(40, false); }},
      {"Grow(0, exact)", [](KMString& s) { return s.Grow(0, false); }},
  };
  for (const Case& c : cases) {
    KMString s;
    ASSERT_TRUE(c.grow(s)) << c.name;
    ASSERT_NE(s.Buffer(), nullptr) << c.name;
    // The buffer is read directly because Text() also gives an empty text for a null buffer and
    // would hide a missing terminator.
    EXPECT_EQ(s.Buffer()[0], 0) << c.name;
    EXPECT_EQ(s.Length(), 0u) << c.name;
    EXPECT_STREQ(s.Text(), L"") << c.name;
  }
}

// Differs from Grow(0, exact) above, which does allocate a buffer for the terminator alone.
TEST(KMString, ReserveZeroOfAnEmptyStringAllocatesNothing) {
  KMString s;
  EXPECT_TRUE(s.Reserve(0));
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_EQ(s.Capacity(), 0u);
}

// Text() never hands out null, even with no buffer. Appending an empty text, a null text or zero
// characters succeeds without allocating, whatever length comes with the null.
TEST(KMString, NullBufferReadsEmpty) {
  KMString s;
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_STREQ(s.Text(), L"");
  EXPECT_TRUE(s.Append(L"", 0));
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_TRUE(s.Append(nullptr, 5));
  EXPECT_EQ(s.Buffer(), nullptr);
  EXPECT_TRUE(s.AppendChar(L'x', 0));
  EXPECT_EQ(s.Buffer(), nullptr);
}

TEST(KMString, AssignZeroFreesSetLengthZeroKeeps) {
  KMString s(L"hello");
  // The length decides, not the text: a count of 0 frees the buffer even though the pointer leads
  // to a character.
  EXPECT_TRUE(s.Assign(L"x", 0));
  EXPECT_EQ(s.Buffer(), nullptr);
  s.Assign(L"hello");
  wchar_t* before = s.Buffer();
  EXPECT_TRUE(s.SetLength(0));
  // The same pointer shows that the buffer is kept for reuse, with just the text cut to nothing.
  EXPECT_EQ(s.Buffer(), before);
  EXPECT_STREQ(s.Text(), L"");
}

TEST(KMString, AssignMinusOneMeansUpToTheTerminator) {
  KMString s(L"keep");
  EXPECT_TRUE(s.Assign(L"replaced", -1));
  EXPECT_STREQ(s.Text(), L"replaced");
  EXPECT_EQ(s.Length(), 8u);
}

TEST(KMString, AssignOwnBufferTruncatesOrKeeps) {
  KMString s(L"abcdef");
  wchar_t* before = s.Buffer();
  // Passing the string its own buffer cuts the text in place, without a new allocation.
  EXPECT_TRUE(s.Assign(s.Buffer(), 3));
  EXPECT_EQ(s.Buffer(), before);
  EXPECT_STREQ(s.Text(), L"abc");
  // The count of 10 is more than the 3 characters now held, so the text stays as it is rather than
  // taking in what lies behind it.
  EXPECT_TRUE(s.Assign(s.Buffer(), 10));
  EXPECT_STREQ(s.Text(), L"abc");
  EXPECT_EQ(s.Length(), 3u);
}

TEST(KMString, AssignPartOfOwnText) {
  KMString s(L"abcdef");
  // The source lies inside the buffer being replaced, so its characters must be copied before that
  // buffer is freed or overwritten.
  EXPECT_TRUE(s.Assign(s.Buffer() + 2, 3));
  EXPECT_STREQ(s.Text(), L"cde");
}

TEST(KMString, AppendOwnTextSurvivesReallocation) {
  KMString s(L"0123456789");  // exact capacity: the append must move the buffer
  // Needs 20 characters where 10 fit. The source pointer leads into the old buffer, which must
  // stay readable until the copy is done.
  ASSERT_TRUE(s.Append(s.Text(), (int32_t)s.Length()));
  EXPECT_STREQ(s.Text(), L"01234567890123456789");
  // After rounding the capacity is 31, so these 23 characters fit: this covers own text appended
  // without a move.
  ASSERT_TRUE(s.Append(s.Buffer() + 5, 3));
  EXPECT_STREQ(s.Text(), L"01234567890123456789567");
}

TEST(KMString, OverLimitFailsAndLeavesTheString) {
  // The text arguments are never read: the length check comes first.
  constexpr uint32_t kOver = KMString::kMaxLength + 1;
  // The two append cases start from the 3 characters of "abc", so adding kMaxLength - 2 gives
  // kMaxLength + 1, one too many. Each count alone is within the limit; the sum has to be checked.
  struct Case {
    const char* name;
    bool (*change)(KMString&);
  } cases[] = {
      {"Reserve", [](KMString& s) { return s.Reserve(kOver); }},
      {"SetLength", [](KMString& s) { return s.SetLength(kOver); }},
      {"Grow", [](KMString& s) { return s.Grow(kOver, true); }},
      {"Assign", [](KMString& s) { return s.Assign(L"x", int32_t(kOver)); }},
      {"Append past the limit", [](KMString& s) { return s.Append(L"x", int32_t(KMString::kMaxLength - 2)); }},
      {"AppendChar past the limit", [](KMString& s) { return s.AppendChar(L'x', KMString::kMaxLength - 2); }},
  };
  for (const Case& c : cases) {
    KMString s(L"abc");
    EXPECT_FALSE(c.change(s)) << c.name;
    EXPECT_STREQ(s.Text(), L"abc") << c.name;
    EXPECT_EQ(s.Length(), 3u) << c.name;
    // An unchanged capacity shows that the refusal came before any growth.
    EXPECT_EQ(s.Capacity(), 3u) << c.name;
  }
}

TEST(KMString, SetLengthGrowsRoundedAndTerminates) {
  KMString s(L"ab");
  ASSERT_TRUE(s.SetLength(40));
  // 40 + 1 rounds up to 64, which leaves 63.
  EXPECT_EQ(s.Capacity(), 63u);
  EXPECT_EQ(s.Text()[40], 0);
  ASSERT_TRUE(s.SetLength(1));
  EXPECT_STREQ(s.Text(), L"a");
}

TEST(KMString, AnsiConversion) {
  KMString s;
  EXPECT_TRUE(s.AssignAnsi("plain text", -1));
  EXPECT_STREQ(s.Text(), L"plain text");
  // Assigning converted text allocates exactly, as Assign does.
  EXPECT_EQ(s.Capacity(), 10u);
  EXPECT_TRUE(s.AppendAnsi("!", 1));
  EXPECT_STREQ(s.Text(), L"plain text!");
  EXPECT_TRUE(s.AssignAnsi("", 0));
  EXPECT_EQ(s.Buffer(), nullptr);
}

// A text that converts to nothing empties the string and is no failure. (With flags 0 the
// system's conversion replaces what a single-byte code page lacks rather than failing, so
// nothing to convert is the case every code page shares.)
TEST(KMString, AnsiTextThatConvertsToNothingEmptiesTheString) {
  struct Case {
    const char* text;
    // Nothing to convert comes in three forms: an empty text measured by its terminator, a zero
    // length, and a null pointer whose length is ignored.
    int32_t length;
  } cases[] = {{"", -1}, {"ignored", 0}, {nullptr, 5}};
  for (const Case& c : cases) {
    KMString s(L"previous");
    EXPECT_TRUE(s.AssignAnsi(c.text, c.length));
    EXPECT_EQ(s.Buffer(), nullptr);
    // Assigning nothing empties the string, while appending nothing must leave it alone.
    KMString t(L"kept");
    EXPECT_TRUE(t.AppendAnsi(c.text, c.length)) << "appending nothing";
    EXPECT_STREQ(t.Text(), L"kept");
  }
}

TEST(KMString, EqualsComparesCodeUnits) {
  KMString a(L"Abc"), b(L"Abc"), c(L"abc"), empty1, empty2(L"");
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Equals(c));
  // A string without a buffer equals one made from an empty text.
  EXPECT_TRUE(empty1.Equals(empty2));
}

TEST(KMString, CopyAndMove) {
  KMString a(L"text");
  KMString b(a);
  EXPECT_TRUE(a.Equals(b));
  // A copy has a buffer of its own, so changing one string cannot affect the other.
  EXPECT_NE(a.Buffer(), b.Buffer());
  KMString c(std::move(a));
  EXPECT_STREQ(c.Text(), L"text");
  // The move takes the buffer away and leaves the source as a valid empty string.
  EXPECT_EQ(a.Buffer(), nullptr);
}

struct SeparatorCase {
  const wchar_t* in;
  wchar_t separator;
  const wchar_t* out;
};
class AppendSeparator : public ::testing::TestWithParam<SeparatorCase> {};
// A trailing slash of either kind is replaced by the requested separator, and a missing one is
// added. Separators earlier in the text stay as they are, and an empty text stays empty, so it
// does not turn into a root path.
TEST_P(AppendSeparator, Rules) {
  KMString s(GetParam().in);
  // The returned pointer and the string itself must both show the result.
  EXPECT_STREQ(KMAppendSeparator(s, GetParam().separator), GetParam().out);
  EXPECT_STREQ(s.Text(), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Table, AppendSeparator,
                         ::testing::Values(SeparatorCase{L"C:/dir/", L'\\', L"C:/dir\\"},
                                           SeparatorCase{L"C:\\dir\\", L'\\', L"C:\\dir\\"},
                                           SeparatorCase{L"C:\\dir", L'\\', L"C:\\dir\\"},
                                           SeparatorCase{L"a\\", L'/', L"a/"}, SeparatorCase{L"", L'\\', L""}));

TEST(KMStringA, AssignAndAssignWide) {
  KMStringA a;
  EXPECT_TRUE(a.Assign("bytes", -1));
  EXPECT_STREQ(a.Text(), "bytes");
  // The narrow string also allocates exactly on Assign.
  EXPECT_EQ(a.Capacity(), 5u);
  EXPECT_TRUE(a.AssignWide({L"wide", -1}));
  EXPECT_STREQ(a.Text(), "wide");
  // A null text empties the string, whatever the length says.
  EXPECT_TRUE(a.Assign(nullptr, 3));
  EXPECT_STREQ(a.Text(), "");
}

}  // namespace
