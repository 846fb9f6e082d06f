// SetText on every item kind with the same texts: the result, the stored value, the change
// count and the thread status.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/settings_store/support/ItemTestSupport.h"
#include "kmrt/KMString.h"

namespace {

using namespace orvn::test;

// What one SetText call must do on one kind of item. ok is both the expected return value and the
// expected change count, 1 or 0. The value fields are compared only when ok is true, because a
// refused text must leave the item at 0.
struct Outcome {
  bool ok;
  double value;  // Bool 0/1, Int, Double; Int64 uses exact
  int64_t exact = 0;
};
Outcome Y(double v) { return {true, v, (int64_t)v}; }
// Takes the integer itself so that exact keeps digits a double cannot hold: 9007199254740993 is
// 2^53 + 1, and its value field rounds to 9007199254740992.
Outcome YL(int64_t v) { return {true, (double)v, v}; }
Outcome No() { return {false, 0}; }

struct TextRow {
  std::wstring text;
  Outcome onBool, onInt, onInt64, onDouble;
};

TEST(SetText, SameTextsOnEveryKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A 1 and 299 zeros, 300 characters in all: far beyond Int64, but within a double as 1e299.
  const std::wstring digits300 = L"1" + std::wstring(299, L'0');
  // The rows sit on the edges of each kind. 2147483648 is one above the largest Int, so only Int64
  // and Double take it. Leading space is accepted and trailing space refused. A Double overflows
  // to infinity and underflows to a signed zero, and both count as success.
  const TextRow rows[] = {
      {L"0", No(), Y(0), Y(0), Y(0)},
      {L"1", No(), Y(1), Y(1), Y(1)},
      {L"-1", No(), Y(-1), Y(-1), Y(-1)},
      {L"2147483648", No(), No(), YL(2147483648LL), Y(2147483648.0)},
      {L"-2147483648", No(), Y(-2147483648.0), YL(-2147483648LL), Y(-2147483648.0)},
      {L"9007199254740993", No(), No(), YL(9007199254740993LL), Y(9007199254740992.0)},
      {L"9223372036854775808", No(), No(), No(), Y(9223372036854775808.0)},
      {L"-9223372036854775808", No(), No(), YL(INT64_MIN), Y(-9223372036854775808.0)},
      {L"-3.0", No(), No(), No(), Y(-3)},
      {L"2.5", No(), No(), No(), Y(2.5)},
      {L"nan", No(), No(), No(), Y(nan)},
      {L"inf", No(), No(), No(), Y(inf)},
      {L"-Infinity", No(), No(), No(), Y(-inf)},
      {L" 12", No(), Y(12), Y(12), Y(12)},
      {L"+7", No(), Y(7), Y(7), Y(7)},
      {L"12a", No(), No(), No(), No()},
      {L"12 ", No(), No(), No(), No()},
      {L"TRUE", Y(1), No(), No(), No()},
      {L"fAlSe", Y(0), No(), No(), No()},
      {L"1e3", No(), No(), No(), Y(1000)},
      {L"1e999", No(), No(), No(), Y(inf)},
      {L"-1e-999", No(), No(), No(), Y(-0.0)},
      {L"", No(), No(), No(), No()},
      {L"-", No(), No(), No(), No()},
      {L"+-1", No(), No(), No(), No()},
      {std::wstring(L"12\0", 3), No(), No(), No(), No()},  // a NUL inside belongs to the text
      {digits300, No(), No(), No(), Y(1e299)},
  };
  const int32_t kinds[] = {ItemTypeBool, ItemTypeInt, ItemTypeInt64, ItemTypeDouble};
  for (const TextRow& row : rows) {
    for (int32_t kind : kinds) {
      // A new store for each pair, so that the change count starts at 0 and a refused text can be
      // told by the value still being 0.
      StoreRoot store;
      ItemHolder item(&store, nullptr, kind);
      const std::string where = "type " + std::to_string(kind) + " text #" + std::to_string(&row - rows);
      const Outcome& expected = kind == ItemTypeBool    ? row.onBool
                                : kind == ItemTypeInt   ? row.onInt
                                : kind == ItemTypeInt64 ? row.onInt64
                                                        : row.onDouble;
      // Cleared each time, or the status left by the previous kind would satisfy the check below.
      SetThreadStatus(0);
      EXPECT_EQ(item->SetText(row.text.data(), (int32_t)row.text.size()), expected.ok) << where;
      EXPECT_EQ(GetThreadStatus(), CAB_S_CONVERTED) << where;  // set before it can fail
      // Text "0" on a new Int counts one change although the item would already read as 0.
      EXPECT_EQ(store.ChangeCount(), expected.ok ? 1 : 0) << where;
      // The cast of an Int64 to double is good enough for the zero check after a refusal; an
      // accepted Int64 is compared through exact instead.
      const double stored = kind == ItemTypeDouble ? *item->GetDouble(nullptr)
                            : kind == ItemTypeInt  ? *item->GetInt(nullptr)
                            : kind == ItemTypeBool ? (*item->GetBool(nullptr) ? 1.0 : 0.0)
                                                   : (double)*item->GetInt64(nullptr);
      if (!expected.ok) {
        EXPECT_EQ(Bits(stored), Bits(0.0)) << where;
      } else if (kind == ItemTypeInt64) {
        EXPECT_EQ(*item->GetInt64(nullptr), expected.exact) << where;
      } else {
        // Compared by bits because nan never equals itself, and because == would let 0.0 pass for
        // the -0.0 that "-1e-999" must give.
        EXPECT_EQ(Bits(stored), Bits(expected.value)) << where;
      }
    }
    // A String takes every text as it is, without the status.
    StoreRoot store;
    ItemHolder text(&store, nullptr, ItemTypeString);
    SetThreadStatus(0);
    EXPECT_TRUE(text->SetText(row.text.data(), (int32_t)row.text.size()));
    EXPECT_EQ(GetThreadStatus(), 0);
    // Unlike "0" on an Int, the empty text on a new String is no change.
    EXPECT_EQ(store.ChangeCount(), row.text.empty() ? 0 : 1);
    const KMString* value = text->AsString(0);
    EXPECT_EQ(std::wstring(value->Text(), value->Length()), row.text);
  }
}

TEST(SetText, CountedLengthAndLongStrings) {
  ItemHolder number(nullptr, nullptr, ItemTypeInt);
  // The length wins over the terminator, so only "12" is read; -1 below reads up to the
  // terminator.
  EXPECT_TRUE(number->SetText(L"123", 2));
  EXPECT_EQ(*number->GetInt(nullptr), 12);
  EXPECT_TRUE(number->SetText(L"-45", -1));
  EXPECT_EQ(*number->GetInt(nullptr), -45);
  // Null is no number, so an Int refuses it, while a String takes it as the empty text.
  EXPECT_FALSE(number->SetText(nullptr, 0));

  StoreRoot store;
  ItemHolder text(&store, nullptr, ItemTypeString);
  const std::wstring big(100000, L'x');
  EXPECT_TRUE(text->SetText(big.c_str(), (int32_t)big.size()));
  EXPECT_EQ(text->AsString(0)->Length(), 100000u);
  EXPECT_TRUE(text->SetText(big.c_str(), -1));  // the same text: no change
  EXPECT_EQ(store.ChangeCount(), 1);
  EXPECT_TRUE(text->SetText(nullptr, 5));  // null is the empty text
  EXPECT_EQ(text->AsString(0)->Length(), 0u);
  EXPECT_EQ(store.ChangeCount(), 2);
}

}  // namespace
