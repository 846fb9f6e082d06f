// JSON reading does not depend on where in the text a string, an escape, a run of blanks, a
// bracket or a comment falls: long texts are read in blocks, and a piece that straddles the edge
// of one must read like a piece that does not.
#include <gtest/gtest.h>

#include <string>

#include "tests/settings_store/support/JsonTestSupport.h"

namespace {

using namespace AUX::CAB;
using orvn::test::Describe;
using orvn::test::DescribeText;

// Shifts up to well over two blocks of any size the reader takes.
constexpr size_t kShifts = 150;

// `count` blanks of all four kinds.
std::wstring Blanks(size_t count) {
  static const wchar_t kKinds[] = L" \t\r\n";
  std::wstring out;
  for (size_t i = 0; i < count; ++i) out += kKinds[i % 4];
  return out;
}

// The tree and the comments of the top level, which a run of blanks before them must not change.
std::string Read(const std::wstring& text) {
  const JsonValue root = JsonParse(text);
  std::string read = Describe(root) + " comments:";
  for (int i = 0; i < root.ChildCount(); ++i) read += DescribeText(root.ChildAt(i)->Comment()) + ";";
  return read;
}

// "@" marks where a run of blanks goes; its length moves everything after it.
const wchar_t* const kShiftedDocuments[] = {
    L"[@\"a\\\"b\", \"c\\\\\", \"\\\\\\\"\", \"\\\\\\\\\", \"\\\\\"]",  // escaped quotes, runs of backslashes
    L"{\"k\":@[1, {\"z\": [2, {}]}, []], \"w\": \"}]\", \"v\": \"[{\"}",     // brackets, some of them in strings
    L"[1,@/* a \"note\" ] */ 2, // line ]\n 3, # hash [\n 4, /* * / **/ 5]",  // comments of every form
    L"[\"\x00E9\x65E5\xFFFF\x0100\x8000\x007F\x0001\",@1, 2]",             // any unit inside a string
    L"[\"x\",@\x0001 \"y\"]",                                               // a control character ends the text
    L"[1,@\x00E9 2]",                                                       // and so does a non-ASCII one
    L"[1,@\\ 2]",                                                           // a backslash between values
    L"[1,@/ 2]",                                                            // a stray slash ends the text
    L"[\"open@",                                                            // an unterminated string
};

TEST(JsonPlacement, BlanksBeforeAPieceNeverChangeHowItReads) {
  for (const wchar_t* document : kShiftedDocuments) {
    const std::wstring pattern = document;
    const size_t mark = pattern.find(L'@');
    ASSERT_NE(mark, std::wstring::npos);
    const auto shifted = [&](size_t blanks) {
      std::wstring text = pattern;
      return text.replace(mark, 1, Blanks(blanks));
    };
    const std::string expected = Read(shifted(0));
    for (size_t blanks = 1; blanks <= kShifts; ++blanks) {
      ASSERT_EQ(Read(shifted(blanks)), expected) << DescribeText(document) << " after " << blanks << " blanks";
    }
  }
}

struct StringPiece {
  const wchar_t* written;
  const wchar_t* read;
};

const StringPiece kStringPieces[] = {
    {L"\\\"", L"\""},
    {L"\\\\", L"\\"},
    {L"\\\\\\\"", L"\\\""},
    {L"\\\\\\\\\\\\", L"\\\\\\"},
    {L"\\\"\\\"\\\"", L"\"\"\""},
    {L"\\n\\t", L"\n\t"},
    {L"\\u00e9\\/", L"\x00E9/"},
    {L" ], [{ : \t# // /*", L" ], [{ : \t# // /*"},  // what outside a string would be dropped or split
};

TEST(JsonPlacement, APieceOfAStringReadsTheSameAtEveryOffset) {
  for (const StringPiece& piece : kStringPieces) {
    for (size_t before = 0; before <= kShifts; ++before) {
      const std::wstring lead(before, L'a');
      const JsonValue root = JsonParse(L"[\"" + lead + piece.written + L"\"," + Blanks(before) + L"1]");
      ASSERT_EQ(root.ChildCount(), 2) << DescribeText(piece.written) << " after " << before;
      EXPECT_EQ(root.ChildAt(0)->AsString(), lead + piece.read) << DescribeText(piece.written) << " after " << before;
      EXPECT_EQ(root.ChildAt(1)->AsDouble(), 1) << DescribeText(piece.written) << " after " << before;
    }
  }
}

}  // namespace
