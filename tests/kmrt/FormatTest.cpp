// Formatting keeps the C runtime's legacy wide specifiers: %s wide, %hs narrow.
#include <gtest/gtest.h>

#include "kmrt/KMString.h"

namespace {

TEST(KMFormat, Specifiers) {
  KMString s;
  ASSERT_TRUE(KMFormat(s, L"%s|%ls|%hs|%d|%08X|%c", L"wide", L"also", "narrow", -42, 0xBEEFu, L'z'));
  EXPECT_STREQ(s.Text(), L"wide|also|narrow|-42|0000BEEF|z");
  EXPECT_EQ(s.Capacity(), 31u);  // rounded growth
}

TEST(KMFormat, EmptyResultKeepsBuffer) {
  KMString s(L"old text");
  ASSERT_TRUE(KMFormat(s, L"%s", L""));
  EXPECT_EQ(s.Length(), 0u);
  EXPECT_NE(s.Buffer(), nullptr);
}

TEST(KMFormat, OwnTextAsArgument) {
  KMString s(L"abc");
  ASSERT_TRUE(KMFormat(s, L"[%s][%s]", s.Text(), s.Text()));
  EXPECT_STREQ(s.Text(), L"[abc][abc]");
}

TEST(KMFormat, KeepsLargerCapacity) {
  KMString s;
  ASSERT_TRUE(s.Reserve(100));
  ASSERT_TRUE(KMFormat(s, L"%d", 7));
  EXPECT_STREQ(s.Text(), L"7");
  EXPECT_EQ(s.Capacity(), 127u);
}

// A width of INT_MAX makes the counting call fail: the string stays as it was.
TEST(KMFormat, FailingCountLeavesTheString) {
  KMString s(L"before");
  EXPECT_FALSE(KMFormat(s, L"%*d", 0x7FFFFFFF, 1));
  EXPECT_STREQ(s.Text(), L"before");
  EXPECT_EQ(s.Capacity(), 6u);
  EXPECT_EQ(KMFormatString(L"%*d", 0x7FFFFFFF, 1).Buffer(), nullptr);
}

TEST(KMFormatString, ByValue) {
  KMString s = KMFormatString(L"%s-%u", L"id", 17u);
  EXPECT_STREQ(s.Text(), L"id-17");
  KMString empty = KMFormatString(L"%s", L"");
  EXPECT_EQ(empty.Buffer(), nullptr);
}

TEST(KMFormat, LongOutput) {
  std::wstring big(5000, L'q');
  KMString s;
  ASSERT_TRUE(KMFormat(s, L"<%s>", big.c_str()));
  EXPECT_EQ(s.Length(), 5002u);
  EXPECT_EQ(s.Text()[0], L'<');
  EXPECT_EQ(s.Text()[5001], L'>');
}

}  // namespace
