// JSON values: setters and getters, number texts, sharing and copy-on-write, children storage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "tests/settings_store/support/JsonTestSupport.h"
#include "settings_store/json/JsonValueData.h"

namespace {

using namespace AUX::CAB;
using orvn::test::Describe;
using orvn::test::Written;

// Checks JSON values against exact texts, in tables and round trips. A test builds a JsonValue
// with setters or parses one, then compares its getters, its text from Written (-1 for the compact
// form, 0 or more for a starting indentation) or its tree from Describe. Round trips put the
// written value inside an array, parse that and look at the first child. The sharing and storage
// tests also look at Data(), which shows whether two handles hold the same node and how much room
// its children have. The tests share nothing but constant tables.
struct DoubleCase {
  double value;
  const wchar_t* text;
};

// SetDouble keeps at most six decimals and drops trailing zeros: 1234.5678901 becomes 1234.567890,
// then 1234.56789. A value very near a whole number is written as that number: 2.0000049 would
// round to 2.000005, yet the text must be 2. Negative zero loses its sign.
const DoubleCase kSetDoubleTexts[] = {
    {2.0000049, L"2"},
    {-3.5, L"-3.5"},
    {0.1, L"0.1"},
    {2.5, L"2.5"},
    {1234.5678901, L"1234.56789"},
    {-2.0000049, L"-2"},
    {1e-7, L"0"},
    {-0.0, L"0"},
    {1e20, L"100000000000000000000"},  // beyond the 64-bit integers: never truncated
    {-1e20, L"-100000000000000000000"},
    {18446744073709549568.0, L"18446744073709549568"},
    {-9223372036854775808.0, L"-9223372036854775808"},
    {1e300, L"1e+300"},  // longer than 62 characters in fixed form
    {-1.5e60, L"-1.5e+60"},
    // No finite number: tokens that read back as the same value.
    {std::numeric_limits<double>::quiet_NaN(), L"NaN"},
    {std::numeric_limits<double>::infinity(), L"Infinity"},
    {-std::numeric_limits<double>::infinity(), L"-Infinity"},
};

TEST(JsonValueNumbers, SetDoubleWritesItsText) {
  for (const DoubleCase& c : kSetDoubleTexts) {
    JsonValue value;
    value.SetDouble(c.value);
    EXPECT_EQ(value.Type(), JsonType::Number);
    EXPECT_EQ(value.AsString(), c.text) << c.value;
    EXPECT_EQ(Written(value, -1), c.text);
  }
}

// The exact setter must keep what SetDouble gives up, such as 1e-7, which SetDouble writes as 0.
// The list includes the smallest subnormal (5e-324) and the largest finite double, where one digit
// too few would change the value read back.
TEST(JsonValueNumbers, SetDoubleExactReadsBackExactly) {
  for (const double x : {1e-7, 0.1, 1.0 / 3, 5e-324, 1.7976931348623157e308, -2.5e-300, 123456789.123456789, -0.0}) {
    JsonValue value;
    value.SetDoubleExact(x);
    const JsonValue back = JsonParse(L"[" + Written(value, -1) + L"]");
    // ChildAt returns null for an index out of range, so the count must be settled before the
    // child is used.
    ASSERT_EQ(back.ChildCount(), 1) << x;
    EXPECT_EQ(back.ChildAt(0)->Type(), JsonType::Number) << x;
    const double read = back.ChildAt(0)->AsDouble();
    // -0.0 == 0.0 is true, so the comparison of values alone would not notice a lost sign.
    EXPECT_EQ(std::signbit(read), std::signbit(x));
    EXPECT_EQ(read, x);
  }
  for (const double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
    JsonValue value;
    value.SetDoubleExact(x);
    const JsonValue back = JsonParse(L"[" + Written(value, -1) + L"]");
    ASSERT_EQ(back.ChildCount(), 1) << x;
    EXPECT_EQ(back.ChildAt(0)->Type(), JsonType::Number) << x;
    const double read = back.ChildAt(0)->AsDouble();
    // NaN is unequal to itself, so it needs its own check.
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(read));
    } else {
      EXPECT_EQ(read, x);
    }
  }
}

TEST(JsonValueNumbers, IntegersKeepEveryDigit) {
  JsonValue value;
  value.SetInt(-5);
  EXPECT_EQ(value.AsString(), L"-5");
  EXPECT_EQ(value.AsDouble(), -5);
  value.SetInt64(INT64_MIN);
  EXPECT_EQ(value.AsString(), L"-9223372036854775808");
  value.SetInt64(INT64_MAX);
  EXPECT_EQ(value.AsString(), L"9223372036854775807");
  // The text keeps all 19 digits, but a double cannot: INT64_MAX and this literal both round to
  // 2^63, 9223372036854775808.
  EXPECT_EQ(value.AsDouble(), 9223372036854775807.0);
}

// Leading blanks are skipped and reading stops at the first character that does not fit: "1,5"
// gives 1 and "0x" gives only its 0. A leading zero does not mean octal, so "017" is 17. Too large
// a number gives infinity with its sign, and 0x1p-1080, below the smallest subnormal 2^-1074,
// gives 0.
TEST(JsonValueNumbers, StringsReadAsNumbersAsTheCStandardReadsThem) {
  const struct {
    const wchar_t* text;
    double value;
  } cases[] = {
      {L"0x1F", 31}, {L"0x", 0}, {L"017", 17}, {L" \t12abc", 12}, {L"-0x10", -16}, {L"+2.5e1", 25},
      {L"1e400", HUGE_VAL}, {L"-1e400", -HUGE_VAL}, {L"1e-400", 0}, {L"5e-324", 5e-324}, {L"0x1p-1080", 0},
      {L"inf", HUGE_VAL}, {L"abc", 0}, {L"", 0}, {L"1,5", 1}, {L"12\u0100", 0},  // no 8-bit form: 0
  };
  for (const auto& c : cases) {
    JsonValue value;
    value.SetString(c.text);
    EXPECT_EQ(value.AsDouble(), c.value) << orvn::test::DescribeText(c.text);
  }
  JsonValue nan;
  nan.SetString(L"nan");
  EXPECT_TRUE(std::isnan(nan.AsDouble()));
}

TEST(JsonValueGetters, ByType) {
  const JsonValue root = JsonParse(L"[null, 0.000001, 0.00001, -3, true, false, \"x\", [], {}]");
  // One row for each element of the array above, in the same order. A number must exceed a small
  // threshold to be true: 0.000001 is false, 0.00001 is true. A number's text stays as it was
  // spelled in the input, and a string that is not a number reads as 0 and false.
  const struct {
    JsonType type;
    bool asBool;
    double asDouble;
    const wchar_t* asString;
  } expected[] = {
      {JsonType::Null, false, 0, L"null"},   {JsonType::Number, false, 0.000001, L"0.000001"},
      {JsonType::Number, true, 0.00001, L"0.00001"}, {JsonType::Number, true, -3, L"-3"},
      {JsonType::Bool, true, 1, L"true"},    {JsonType::Bool, false, 0, L"false"},
      {JsonType::String, false, 0, L"x"},    {JsonType::Array, false, 0, L""},
      {JsonType::Object, false, 0, L""},
  };
  ASSERT_EQ(root.ChildCount(), 9);
  for (int i = 0; i < 9; ++i) {
    const JsonValue& child = *root.ChildAt(i);
    EXPECT_EQ(child.Type(), expected[i].type) << i;
    EXPECT_EQ(child.AsBool(), expected[i].asBool) << i;
    EXPECT_EQ(child.AsDouble(), expected[i].asDouble) << i;
    EXPECT_EQ(child.AsString(), expected[i].asString) << i;
    // This holds for "x" too, since a single character is no complete Base64 group.
    EXPECT_TRUE(child.AsBinary().empty()) << i;
  }
  EXPECT_EQ(root.ChildAt(9), nullptr);
  EXPECT_EQ(root.ChildAt(-1), nullptr);
  EXPECT_EQ(root.ChildAt(0)->ChildCount(), 0);
  EXPECT_EQ(root.ChildAt(0)->ChildAt(0), nullptr);
}

TEST(JsonValueSetters, ReplaceTheTypeAndKeepTheName) {
  JsonValue object(JsonType::Object);
  JsonValue member(JsonType::Array);
  member.SetName(L"m");
  member.Append(JsonValue(JsonType::Null));
  object.Append(member);
  JsonValue* child = object.ChildAtForChange(0);
  child->SetString(L"now text");
  EXPECT_EQ(child->Type(), JsonType::String);
  // Changing the type drops the array's children, while the name, which belongs to the member's
  // place in the object, stays.
  EXPECT_EQ(child->ChildCount(), 0);
  EXPECT_EQ(child->Name(), L"m");
  child->SetBool(true);
  EXPECT_TRUE(child->AsBool());
  EXPECT_EQ(child->AsDouble(), 1);
  EXPECT_EQ(Written(object, -1), L"{\"m\":true}");
  EXPECT_EQ(Describe(member), "[null]");  // the appended handle kept its own node
}

// A node created from its type alone has no value set yet, but must still be written as valid
// JSON, with the neutral value of its type.
TEST(JsonValueSetters, CreatedNodesWriteValidText) {
  const struct {
    JsonType type;
    const wchar_t* text;
  } cases[] = {{JsonType::Null, L"null"}, {JsonType::Bool, L"false"}, {JsonType::Number, L"0"},
               {JsonType::String, L"\"\""}, {JsonType::Array, L"[]"}, {JsonType::Object, L"{}"}};
  for (const auto& c : cases) EXPECT_EQ(Written(JsonValue(c.type), -1), c.text);
}

TEST(JsonValueSharing, AChangeNeverReachesAnEarlierCopy) {
  JsonValue original = JsonParse(L"{\"a\":1, \"list\":[1, 2]}");
  const JsonValue copy = original;
  // Equal Data() pointers mean that both handles hold one node, so the copy has duplicated nothing
  // so far.
  EXPECT_EQ(copy.Data(), original.Data());

  // Reading through either handle copies nothing.
  EXPECT_EQ(original.ChildAt(1)->ChildCount(), 2);
  EXPECT_EQ(copy.Data(), original.Data());

  // Asking for a child to change is what separates the two trees. The nested list must be
  // separated as well, or the Append on the next line would show up in the copy.
  original.ChildAtForChange(0)->SetInt(5);
  original.ChildAtForChange(1)->Append(JsonValue(JsonType::Bool));
  original.ChildAtForChange(1)->SetName(L"renamed");
  EXPECT_EQ(Describe(original), "{a=n5,renamed=[n1,n2,false]}");
  EXPECT_EQ(Describe(copy), "{a=n1,list=[n1,n2]}");

  JsonValue second = copy;
  second.SetName(L"n");
  second.Reserve(4);
  EXPECT_EQ(copy.Name(), L"");
  JsonValue third = copy;
  third.Append(JsonValue(JsonType::Null));
  EXPECT_EQ(copy.ChildCount(), 2);
  EXPECT_EQ(third.ChildCount(), 3);
}

// The appended element is the list as it was before the call, [null]. If the list held itself,
// walking the tree in Describe would never end.
TEST(JsonValueSharing, AppendingANodeToItselfMakesNoCycle) {
  JsonValue list(JsonType::Array);
  list.Append(JsonValue(JsonType::Null));
  list.Append(list);
  EXPECT_EQ(Describe(list), "[null,[null]]");
}

TEST(JsonValueChildren, StorageStartsAtEightAndDoubles) {
  JsonValue list(JsonType::Array);
  // Reads through Data() on each call, because growing may replace the children block and a kept
  // pointer would go stale.
  const auto capacity = [&list] { return list.Data()->children->capacity; };
  list.Append(JsonValue());
  EXPECT_EQ(capacity(), 8);
  // Eight more children make nine, one beyond the first room, so the capacity goes from 8 to 16.
  for (int i = 1; i < 9; ++i) list.Append(JsonValue());
  EXPECT_EQ(capacity(), 16);
  list.Reserve(10);
  EXPECT_EQ(capacity(), 16);
  // Reserve takes the exact number asked for, with no doubling to 64, and a request below the
  // present capacity changes nothing.
  list.Reserve(40);
  EXPECT_EQ(capacity(), 40);

  JsonValue reserved(JsonType::Object);
  reserved.Reserve(3);
  EXPECT_EQ(reserved.Data()->children->capacity, 3);

  JsonValue scalar;
  scalar.Append(JsonValue());  // only arrays and objects take children
  scalar.Reserve(5);
  EXPECT_EQ(scalar.ChildCount(), 0);
}

TEST(JsonValueWriting, CompactAndIndented) {
  JsonValue root(JsonType::Object);
  JsonValue a;
  a.SetName(L"a");
  a.SetInt(1);
  JsonValue b(JsonType::Array);
  b.SetName(L"b");
  JsonValue flag;
  flag.SetBool(true);
  b.Append(flag);
  root.Append(a);
  root.Append(b);
  EXPECT_EQ(Written(root, -1), L"{\"a\":1,\"b\":[true]}");
  EXPECT_EQ(Written(root, 0), L"{\n\t\"a\" : 1,\n\t\"b\" : [\n\t\ttrue\n\t]\n}");
  JsonString named;
  // With false as the third argument the member's name is written too, which gives a fragment and
  // not a whole document.
  JsonWrite(*root.ChildAt(0), -1, false, named);
  EXPECT_EQ(named, L"\"a\":1");
}

TEST(JsonValueWriting, EscapesWhatTheProgramSet) {
  JsonValue value;
  value.SetString(L"q\"\u00E9\\/\b\t\n\f\r\x01");
  EXPECT_EQ(Written(value, -1), L"\"q\\\"\\u00E9\\\\\\/\\b\\t\\n\\f\\r\\u0001\"");
  EXPECT_EQ(JsonParse(L"[" + Written(value, -1) + L"]").ChildAt(0)->AsString(), value.AsString());
  JsonValue object(JsonType::Object);
  value.SetName(L"n\"");
  object.Append(value);
  EXPECT_EQ(JsonParse(Written(object, -1)).ChildAt(0)->Name(), L"n\"");
}

// Names and strings far longer than the writer's pieces, with escapes on every boundary a
// piece may end on, come out whole and read back.
TEST(JsonValueWriting, LongTextsComeOutWhole) {
  // Each character is paired with its written form, which is 1, 2 or 6 characters long. A run of
  // all ten units takes 23 characters, so the escapes fall at shifting offsets as the text grows.
  const struct {
    wchar_t unit;
    const wchar_t* written;
  } kUnits[] = {{L'a', L"a"}, {L'\u00E9', L"\\u00E9"}, {L'"', L"\\\""}, {L'b', L"b"}, {L'\n', L"\\n"}, {L'/', L"\\/"},
                {L'c', L"c"}, {L'd', L"d"}, {L'e', L"e"}, {L'\x7F', L"\\u007F"}};
  for (const bool mixed : {false, true}) {
    for (const size_t length : {7, 8, 9, 681, 682, 683, 1000, 4095, 4096, 4097, 30000}) {
      std::wstring text, escaped;
      for (size_t i = 0; i < length; ++i) {
        const auto& unit = mixed ? kUnits[i % std::size(kUnits)] : kUnits[0];
        text += unit.unit;
        escaped += unit.written;
      }
      JsonValue member;
      member.SetName(text);
      member.SetString(text);
      JsonValue object(JsonType::Object);
      object.Append(member);
      const std::wstring written = Written(object, -1);
      EXPECT_EQ(written, L"{\"" + escaped + L"\":\"" + escaped + L"\"}") << length;
      const JsonValue back = JsonParse(written);
      ASSERT_EQ(back.ChildCount(), 1);
      EXPECT_EQ(back.ChildAt(0)->Name(), text);
      EXPECT_EQ(back.ChildAt(0)->AsString(), text);
    }
  }
  // Indentation deeper than any piece.
  JsonValue array(JsonType::Array);
  array.Append(JsonValue(JsonType::Array));
  // The inner array stands one level deeper, at 5001 tabs, and being empty stays on one line as
  // [].
  EXPECT_EQ(Written(array, 5000), L"[\n" + std::wstring(5001, L'\t') + L"[]\n" + std::wstring(5000, L'\t') + L"]");
}

TEST(JsonValueWriting, CommentsOnlyInTheIndentedFormAndAlwaysReadBack) {
  const JsonValue root = JsonParse(L"// a */ b\n// second\n[/* one */ 1, # two\n 2]");
  EXPECT_EQ(Written(root, -1), L"[1,2]");
  const std::wstring indented = Written(root, 0);
  EXPECT_EQ(indented, L"\n// a */ b\n// second\n[\n\t\n\t// one \n\t1,\n\t\n\t// two\n\t2\n]");
  const JsonValue back = JsonParse(indented);
  EXPECT_EQ(Describe(back), "[n1,n2]");
  // Neighbouring comments are joined by a line break and lose their markers. A comment after a
  // comma belongs to the value that follows it.
  EXPECT_EQ(back.Comment(), L" a */ b\n second");
  EXPECT_EQ(back.ChildAt(1)->Comment(), L" two");

  const JsonValue block = JsonParse(L"/* x\r\ny */ [1]");
  EXPECT_EQ(Written(block, 1), L"\n\t/*\n\t\t x\n\t\ty \n\t*/\n\t[\n\t\t1\n\t]");
}

TEST(JsonBase64, EncodesAndRefuses) {
  const struct {
    const char* bytes;
    const wchar_t* text;
  } pairs[] = {{"", L""}, {"A", L"QQ=="}, {"AB", L"QUI="}, {"ABC", L"QUJD"}, {"ABCD", L"QUJDRA=="}};
  for (const auto& p : pairs) {
    EXPECT_EQ(Base64Encode(p.bytes, strlen(p.bytes)), p.text);
    const JsonBytes decoded = Base64Decode(p.text);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), p.bytes);
  }
  // Refused are a length that is no multiple of four, padding in the wrong place or too much of
  // it, and characters outside the standard alphabet. The result is then empty, just as for empty
  // text, so a caller cannot tell the two apart.
  for (const wchar_t* refused : {L"QQ=", L"Q=Q=", L"QQ=A", L"Q===", L"====", L"QU I", L"QUJ-", L"=QUJ"}) {
    EXPECT_TRUE(Base64Decode(refused).empty()) << orvn::test::DescribeText(refused);
  }
  uint8_t all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  JsonValue value;
  value.SetBinary(all, sizeof(all));
  EXPECT_EQ(value.Type(), JsonType::String);
  const JsonBytes back = JsonParse(L"[" + Written(value, -1) + L"]").ChildAt(0)->AsBinary();
  // std::equal runs over the length of back, so a longer result would read past the end of the
  // 256-byte array.
  ASSERT_EQ(back.size(), 256u);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), all));
}

}  // namespace
