// Parsing documents: a table of valid and invalid texts with the tree each must give, each
// also written compact and indented and read back to the same tree.
#include <gtest/gtest.h>

#include <string>

#include "tests/settings_store/support/JsonTestSupport.h"
#include "settings_store/json/JsonValueData.h"

namespace {

using namespace AUX::CAB;
using orvn::test::Describe;
using orvn::test::Written;

struct DocumentCase {
  const wchar_t* text;
  const char* tree;
};

const DocumentCase kDocuments[] = {
    // Roots.
    {L"[1, 2, 3]", "[n1,n2,n3]"},
    {L"   {}   ", "{}"},
    {L"\uFEFF{}", "null"},
    {L"", "null"},
    {L"42", "null"},
    {L"\"text\"", "null"},
    {L"[1]/", "[n1]"},                 // a stray "/" ends the text that is read
    {L"[1,/2]", "null"},
    {L"[1]\u00E9", "[n1]"},           // so does anything above U+007E outside strings
    {L"[1,\x01 2]", "null"},          // and a control character
    {L"{\"a\":{\"b\":[true,false,null]},\"c\":\"x\"}", "{a={b=[true,false,null]},c=s'x'}"},
    // Numbers: the rule and the values strtod gives.
    {L"[017, 0x1F, .5, 5., +3, -017, 0, 0x, 0e+]", "[n17,n31,n0.5,n5,n3,n-17,n0,n0,n0]"},
    {L"[08, -.5, 1e, -0x1, 0X1, 1e+, 1.2.3, 1e5.5, +, 00]", "[null,null,null,null,null,null,null,null,null,null]"},
    {L"[1e308, 1e400, -1e400, 5e-324, 1e-400, 2.2250738585072011e-308]",
     "[n1e+308,ninf,n-inf,n5e-324,n0,n2.225073858507201e-308]"},
    {L"[12345678901234567890, -9223372036854775808, 0xFFFFFFFFFFFFFFFFFFFF]",
     "[n12345678901234567168,n-9223372036854775808,n1.2089258196146292e+24]"},
    // Literals must be exact.
    {L"[true, false, null, True, tru, nul, nulls, x]", "[true,false,null,null,null,null,null,null]"},
    // Strings and escapes.
    {L"[\"\\ud83d\\ude00\", \"\\ud800x\", \"\\uDC00\"]", "[s'\\uD83D\\uDE00',s'\\uD800x',s'\\uDC00']"},
    {L"[\"\\x41\\101\\/\\\\\\\"\\b\\f\\n\\r\\t\\v\\q\"]", "[s'AA/\\u005C\"\\u0008\\u000C\\u000A\\u000D\\u0009\\u000Bq']"},
    {L"[\"\\1\", \"\\x4\", \"\\u12\"]", "[s'\\u0000',s'\\u0000',s'12']"},
    {L"[\"a\tb\u00E9\"]", "[s'a\\u0009b\\u00E9']"},  // raw control and non-ASCII characters inside strings
    {L"[\"abc]", "[null]"},                          // a string left open
    {L"[\"a\" \"b\"]", "[null]"},                    // two strings run together
    {L"{\"a\\u0041\":1, \"\\\"q\":2}", "{aA=n1,\"q=n2}"},
    // Duplicate keys stay; trailing commas.
    {L"{\"a\":1,\"a\":2}", "{a=n1,a=n2}"},
    {L"[1,]", "[n1,null]"},
    {L"{\"a\":1,}", "null"},
    {L"[1:2]", "null"},
    {L"[{\"a\":1}, [2, 3]]", "[{a=n1},[n2,n3]]"},
    {L"{\"a\" 1}", "null"},
    {L"{x\"a\":1}", "{\"a=n1}"},  // the name's quotes are not verified: it keeps a quote
    // A group is closed by its own kind of bracket; brackets in strings and comments do not count.
    {L"{\"a\": [1, {\"b\": \"]}\"}, 2], \"c\": {\"d\": [3]}}", "{a=[n1,{b=s']}'},n2],c={d=[n3]}}"},
    {L"[[1, {\"x\": [2]}], [3, /* ] } */ 4], {\"y\": \"[{\"}]", "[[n1,{x=[n2]}],[n3,n4],{y=s'[{'}]"},
    {L"[{\"a\": [1}, 2]", "[{a=null},n2]"},
    {L"[[\"a\", {\"b\": [\"c\"}], 5]", "[null]"},
    {L"[[1, 2], [3, 4]", "[[n1,n2],null]"},  // a group left open
    {L"[1, {\"a\": 2}}, 3]", "[n1,null]"},   // a stray close
    {L"[[1]], 2]", "[null]"},
    // Sibling groups one after another at several depths.
    {L"[[[1],[2]],[[3],{\"a\":[4,[5]],\"b\":{}}],[],[6]]", "[[[n1],[n2]],[[n3],{a=[n4,[n5]],b={}}],[],[n6]]"},
    // Comments: inside strings they are text; before a value they are its comment.
    {L"[\"// not /* a */ # comment\"]", "[s'// not /* a */ # comment']"},
    {L"[1, /* c */ 2, // x\n 3, # y\n 4]", "[n1,n2,n3,n4]"},
    {L"{\"a\":1 /* c */}", "{a=null}"},
    {L"{/* c */ \"a\":1}", "{a=n1}"},
    {L"# head\n[1]", "[n1]"},
    {L"[1 /* inside */]", "[null]"},
    // A comment's text never splits or ends anything.
    {L"{\"a\":1, // note: x\n\"b\":2}", "{a=n1,b=n2}"},
    {L"{\"a\":1, /* \"b\": {[ , */ \"c\":3}", "{a=n1,c=n3}"},
    {L"[[1, # ] , \" x\n 2]]", "[[n1,n2]]"},
    {L"[1, /* unterminated", "null"},
};

void PrintTo(const DocumentCase& c, std::ostream* out) { *out << orvn::test::DescribeText(c.text); }

class JsonDocument : public testing::TestWithParam<DocumentCase> {};

TEST_P(JsonDocument, GivesItsTreeAndReadsBackFromItsText) {
  const DocumentCase& c = GetParam();
  const JsonValue root = JsonParse(c.text);
  EXPECT_EQ(Describe(root), c.tree);
  if (root.Type() == JsonType::Null) return;
  for (const int indent : {-1, 0}) {
    const std::wstring text = Written(root, indent);
    EXPECT_EQ(Describe(JsonParse(text)), c.tree) << "indent " << indent;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, JsonDocument, testing::ValuesIn(kDocuments));

TEST(JsonDocumentLazy, ParsingKeepsTheTextUntilLookedAt) {
  const JsonValue root = JsonParse(L"[1, 2, 3]");
  EXPECT_EQ(root.Type(), JsonType::Array);
  EXPECT_FALSE(root.Data()->fetched);
  ASSERT_EQ(root.ChildCount(), 3);
  EXPECT_TRUE(root.Data()->fetched);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(root.ChildAt(i)->Type(), JsonType::Number);
    EXPECT_FALSE(root.ChildAt(i)->Data()->fetched);
  }
  EXPECT_EQ(root.ChildAt(1)->AsDouble(), 2);
  EXPECT_TRUE(root.ChildAt(1)->Data()->fetched);
}

TEST(JsonDocumentLazy, AMalformedContainerTurnsNullWhenFetched) {
  const JsonValue root = JsonParse(L"{\"a\":[1:2]}");
  const JsonValue& a = *root.ChildAt(0);
  EXPECT_EQ(a.Type(), JsonType::Array);
  a.Fetch();
  EXPECT_EQ(a.Type(), JsonType::Null);
  EXPECT_EQ(a.AsString(), L"null");
}

TEST(JsonDocumentComments, AttachToTheValueThatFollows) {
  const JsonValue root = JsonParse(L"// one\n/* two\nlines */ { # three\n\"a\": 1, /* four */ \"b\": [/*five*/ 2]}");
  EXPECT_EQ(root.Comment(), L" one\n two\nlines ");
  EXPECT_EQ(root.ChildAt(0)->Comment(), L" three");
  EXPECT_EQ(root.ChildAt(1)->Comment(), L" four ");
  EXPECT_EQ(root.ChildAt(1)->ChildAt(0)->Comment(), L"five");
  EXPECT_EQ(root.ChildAt(1)->ChildAt(0)->AsDouble(), 2);
}

TEST(JsonDocumentNames, FindChildGivesTheFirstOfDuplicates) {
  const JsonValue root = JsonParse(L"{\"a\":1,\"b\":2,\"a\":3}");
  EXPECT_EQ(root.FindChild(L"a"), 0);
  EXPECT_EQ(root.FindChild(L"b"), 1);
  EXPECT_EQ(root.FindChild(L"A"), 3);  // case-sensitive: not found is the end
  EXPECT_EQ(root.FindChild(L"c"), root.ChildCount());
}

std::wstring Nested(int levels) {
  return std::wstring(static_cast<size_t>(levels), L'[') + std::wstring(static_cast<size_t>(levels), L']');
}

// The innermost of `levels` nested arrays.
const JsonValue* Innermost(const JsonValue& root, int levels) {
  const JsonValue* node = &root;
  for (int level = 1; level < levels && node; ++level) node = node->ChildAt(0);
  return node;
}

TEST(JsonDocumentDepth, ContainersBeyondTheLimitReadAsNull) {
  const JsonValue atLimit = JsonParse(Nested(kJsonMaxDepth));
  const JsonValue* inner = Innermost(atLimit, kJsonMaxDepth);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Describe(*inner), "[]");

  const JsonValue beyond = JsonParse(Nested(kJsonMaxDepth + 1));
  inner = Innermost(beyond, kJsonMaxDepth + 1);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Describe(*inner), "null");
  EXPECT_EQ(Describe(*Innermost(beyond, kJsonMaxDepth)), "[null]");

  // Far deeper text costs no deeper recursion anywhere.
  const JsonValue deep = JsonParse(Nested(200000));
  const std::wstring written = Written(deep, -1);
  EXPECT_EQ(written, Nested(kJsonMaxDepth - 1).insert(kJsonMaxDepth - 1, L"[null]"));
}

TEST(JsonDocumentDepth, DeepTreesBuiltByTheProgramAreWrittenToTheLimitAndFreed) {
  JsonValue chain(JsonType::Array);
  for (int i = 0; i < 100000; ++i) {
    JsonValue parent(JsonType::Array);
    parent.Append(chain);
    chain = std::move(parent);
  }
  const std::wstring written = Written(chain, -1);
  EXPECT_EQ(written, Nested(kJsonMaxDepth - 1).insert(kJsonMaxDepth - 1, L"[null]"));
  JsonValue copy(chain);
  copy.Append(JsonValue(JsonType::Null));  // a copy of the top node only
  EXPECT_EQ(chain.ChildCount(), 1);
  EXPECT_EQ(copy.ChildCount(), 2);
}  // both chains are freed here without recursion

TEST(JsonDocumentCut, ASampleCutAtEveryCharacterNeverFails) {
  const std::wstring sample =
      L"// settings\n{\"name\": \"Ex\\u00E9mple \\\"q\\\"\", \"size\": [1.5, -2, 0x10, 017],\n"
      L" /* block */ \"flags\": {\"on\": true, \"off\": false, \"none\": null}, # end\n \"deep\": [[[{\"x\": \"\\ud83d\\ude00\"}]]]}";
  const std::string full = Describe(JsonParse(sample));
  EXPECT_EQ(full,
            "{name=s'Ex\\u00E9mple \"q\"',size=[n1.5,n-2,n16,n17],flags={on=true,off=false,none=null},"
            "deep=[[[{x=s'\\uD83D\\uDE00'}]]]}");
  for (size_t length = 0; length < sample.size(); ++length) {
    const JsonValue root = JsonParse(std::wstring_view(sample).substr(0, length));
    const std::string tree = Describe(root);
    EXPECT_NE(tree, full) << length;
    EXPECT_EQ(Describe(JsonParse(Written(root, -1))), tree) << length;
    EXPECT_EQ(Describe(JsonParse(Written(root, 0))), tree) << length;
  }
}

}  // namespace
