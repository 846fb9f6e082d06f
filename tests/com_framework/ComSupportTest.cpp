// The string conversions behind _bstr_t and _variant_t.
#include <gtest/gtest.h>

#include <comutil.h>

#include <cstring>

namespace {

TEST(ComSupportTest, NullStaysNull) {
  EXPECT_EQ(nullptr, _com_util::ConvertStringToBSTR(nullptr));
  EXPECT_EQ(nullptr, _com_util::ConvertBSTRToString(nullptr));
}

TEST(ComSupportTest, RoundTripThroughTheAnsiCodePage) {
  for (const char* text : {"", "plain text", "Settings.dat"}) {
    BSTR wide = _com_util::ConvertStringToBSTR(text);
    ASSERT_NE(nullptr, wide);
    EXPECT_EQ(std::strlen(text), SysStringLen(wide));
    char* narrow = _com_util::ConvertBSTRToString(wide);
    ASSERT_NE(nullptr, narrow);
    EXPECT_STREQ(text, narrow);
    delete[] narrow;
    SysFreeString(wide);
  }
}

TEST(ComSupportTest, EmbeddedNulsAreConverted) {
  BSTR wide = SysAllocStringLen(L"a\0b", 3);
  char* narrow = _com_util::ConvertBSTRToString(wide);
  ASSERT_NE(nullptr, narrow);
  EXPECT_EQ(0, std::memcmp("a\0b", narrow, 4));
  delete[] narrow;
  SysFreeString(wide);
}

TEST(ComSupportTest, WrappersUseTheConversions) {
  _bstr_t text("wrapped");
  EXPECT_STREQ(L"wrapped", static_cast<const wchar_t*>(text));
  EXPECT_STREQ("wrapped", static_cast<const char*>(text));
  _variant_t value("variant");
  EXPECT_EQ(VT_BSTR, value.vt);
  EXPECT_STREQ(L"variant", value.bstrVal);
}

}  // namespace
