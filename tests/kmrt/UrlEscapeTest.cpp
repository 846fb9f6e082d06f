// URL escaping and unescaping, and the quoting that hands a text to a program as one argument.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "kmrt/KMUnique.h"
#include "kmrt/KMUrlEscape.h"

namespace {

std::wstring Str(const KMString& s) { return std::wstring(s.Text(), s.Length()); }

// How a started program sees the command line "program <arguments>".
std::vector<std::wstring> ArgumentsOf(const std::wstring& arguments) {
  const std::wstring line = L"program.exe " + arguments;
  int count = 0;
  KMUniqueLocalMem<LPWSTR> argv(CommandLineToArgvW(line.c_str(), &count));
  std::vector<std::wstring> result;
  for (int i = 1; argv && i < count; ++i) result.push_back(argv.Get()[i]);
  return result;
}

// ---- escaping ----

struct EscapeCase {
  const wchar_t* text;
  uint32_t flags;
  const wchar_t* escaped;
};
class Escaping : public ::testing::TestWithParam<EscapeCase> {};
TEST_P(Escaping, GivesTheEscapedText) {
  KMString out(L"stale");
  EXPECT_TRUE(KMUrlEscape(GetParam().text, out, GetParam().flags));
  EXPECT_EQ(Str(out), GetParam().escaped);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Escaping,
    ::testing::Values(
        EscapeCase{L"http://x/plain-text_1.2~3", 0, L"http://x/plain-text_1.2~3"},
        EscapeCase{L"http://x/a b", 0, L"http://x/a%20b"},
        EscapeCase{L"\"<>\\^`{|}", 0, L"%22%3C%3E%5C%5E%60%7B%7C%7D"},
        EscapeCase{L"a\tb\x7F\x01", 0, L"a%09b%7F%01"},
        // Spaces only.
        EscapeCase{L"a b\"<\\", 2, L"a%20b\"<\\"}, EscapeCase{L"a b%\u00E9", 2, L"a%20b%\u00E9"},
        // Percent signs: kept unless flag 4 asks.
        EscapeCase{L"100%25 off", 0, L"100%25%20off"}, EscapeCase{L"100%", 4, L"100%25"},
        EscapeCase{L"a %", 6, L"a%20%25"},
        // Beyond ASCII: the bytes of the UTF-8 form.
        EscapeCase{L"caf\u00E9", 0, L"caf%C3%A9"}, EscapeCase{L"\u65E5\u672C", 0, L"%E6%97%A5%E6%9C%AC"},
        EscapeCase{L"\U0001F600", 0, L"%F0%9F%98%80"}, EscapeCase{L"\u07FF\u0800", 0, L"%DF%BF%E0%A0%80"},
        // '#' and '?': escaped after them too, unless browser mode leaves the rest alone.
        EscapeCase{L"http://x/p a?q r#s t", 0, L"http://x/p%20a?q%20r#s%20t"},
        EscapeCase{L"http://x/p a?q r#s t", 1, L"http://x/p%20a?q r#s t"},
        EscapeCase{L"http://x/p a#s \u00E9", 1, L"http://x/p%20a#s \u00E9"},
        EscapeCase{L"http://x/p a?q r", 5, L"http://x/p%20a?q r"},
        // Trailing blanks: dropped, apart from those after '?' or '#' in browser mode.
        EscapeCase{L"http://x/a \t\r\n ", 0, L"http://x/a"}, EscapeCase{L"http://x/a  ", 1, L"http://x/a"},
        EscapeCase{L"http://x/?a  ", 1, L"http://x/?a  "}, EscapeCase{L"http://x/?a  ", 0, L"http://x/?a"},
        // Backslashes at the end.
        EscapeCase{L"C:\\dir\\", 0, L"C:%5Cdir%5C"},
        // Texts that try to end the argument and add another.
        EscapeCase{L"http://x/?a\" --evil", 0, L"http://x/?a%22%20--evil"},
        EscapeCase{L"http://x/#\" \"y", 0, L"http://x/#%22%20%22y"}));

TEST(Escaping, RefusesEmptyTextsAndBrokenUtf16) {
  for (const wchar_t* bad : {(const wchar_t*)nullptr, L"", L"a\xD800", L"a\xD800z", L"\xDC00"}) {
    KMString out(L"stale");
    EXPECT_FALSE(KMUrlEscape(bad, out, 0));
    EXPECT_TRUE(out.IsEmpty());
  }
  KMString out;
  EXPECT_TRUE(KMUrlEscape(L"  ", out, 0));  // only blanks: nothing is left, which is no failure
  EXPECT_EQ(Str(out), L"");
}

// ---- unescaping ----

struct UnescapeCase {
  const wchar_t* text;
  const wchar_t* plain;
};
class Unescaping : public ::testing::TestWithParam<UnescapeCase> {};
TEST_P(Unescaping, DecodesEverySequence) {
  KMString out(L"stale");
  EXPECT_TRUE(KMUrlUnescape(GetParam().text, out));
  EXPECT_EQ(Str(out), GetParam().plain);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Unescaping,
    ::testing::Values(UnescapeCase{L"a%20b", L"a b"}, UnescapeCase{L"%2541", L"%41"},
                      UnescapeCase{L"%41%4a%4A", L"AJJ"}, UnescapeCase{L"caf%C3%A9", L"caf\u00E9"},
                      UnescapeCase{L"%E6%97%A5%e6%9c%ac", L"\u65E5\u672C"},
                      UnescapeCase{L"%F0%9F%98%80", L"\U0001F600"},
                      // Bytes that are no UTF-8 stand for themselves.
                      UnescapeCase{L"%C3", L"\u00C3"}, UnescapeCase{L"%C3%28", L"\u00C3("},
                      UnescapeCase{L"%C0%80", L"\u00C0\u0080"}, UnescapeCase{L"%ED%A0%80", L"\u00ED\u00A0\u0080"},
                      // '%' without two hex digits stays.
                      UnescapeCase{L"100%", L"100%"}, UnescapeCase{L"%4", L"%4"}, UnescapeCase{L"%zz%", L"%zz%"},
                      UnescapeCase{L"plain", L"plain"}));

TEST(Unescaping, RefusesEmptyTextsAndUndoesEscaping) {
  KMString out(L"stale");
  EXPECT_FALSE(KMUrlUnescape(L"", out));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_FALSE(KMUrlUnescape(nullptr, out));
  for (const wchar_t* text : {L"http://x/a b?c=\"d\"#\u00E9", L"\u65E5\\\U0001F600 100%", L"{|}^`<>"}) {
    KMString escaped, back;
    ASSERT_TRUE(KMUrlEscape(text, escaped, KMUrlEscapePercent));
    ASSERT_TRUE(KMUrlUnescape(escaped.Text(), back));
    EXPECT_EQ(Str(back), text);
  }
}

// ---- quoting ----

struct QuoteCase {
  const wchar_t* text;
  const wchar_t* quoted;
};
class Quoting : public ::testing::TestWithParam<QuoteCase> {};
TEST_P(Quoting, GivesOneArgumentThatReadsBackUnchanged) {
  KMString out(L"prefix ");
  ASSERT_TRUE(KMAppendQuotedArgument(out, GetParam().text));
  EXPECT_EQ(Str(out), std::wstring(L"prefix ") + GetParam().quoted);
  EXPECT_EQ(ArgumentsOf(GetParam().quoted), std::vector<std::wstring>{GetParam().text});
}
INSTANTIATE_TEST_SUITE_P(
    Cases, Quoting,
    ::testing::Values(QuoteCase{L"", L"\"\""}, QuoteCase{L"plain", L"\"plain\""}, QuoteCase{L"a b", L"\"a b\""},
                      QuoteCase{L"a\"b", L"\"a\\\"b\""}, QuoteCase{L"dir\\", L"\"dir\\\\\""},
                      QuoteCase{L"C:\\dir\\x", L"\"C:\\dir\\x\""}, QuoteCase{L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
                      QuoteCase{L"http://x/?a\" --evil", L"\"http://x/?a\\\" --evil\""},
                      QuoteCase{L"http://x/#\" \"y", L"\"http://x/#\\\" \\\"y\""}));

TEST(Quoting, AnEscapedUrlIsOneArgumentWhateverItHeld) {
  for (const wchar_t* url : {L"http://x/?a\" --evil", L"http://x/#\" \"y", L"file:///C:/a b/c.html#x\\\" y\\",
                             L"http://x/\t\"\"\"", L"http://x/\u00E9 \U0001F600"}) {
    KMString escaped, argument;
    ASSERT_TRUE(KMUrlEscape(url, escaped, 0));
    ASSERT_TRUE(KMAppendQuotedArgument(argument, escaped.Text()));
    EXPECT_EQ(ArgumentsOf(Str(argument)), std::vector<std::wstring>{Str(escaped)}) << url;
  }
}

}  // namespace
