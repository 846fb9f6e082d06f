// The conversions between the scalar items: every getter on every held value, every setter
// with every given value, with the result, the stored value, the change count and the status.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "tests/settings_store/support/ItemTestSupport.h"

namespace {

using namespace orvn::test;

// NaN and the infinities have no integer counterpart, so every Int and Int64 conversion of them in
// the tables is expected to end in Fail. A plain cast would not do, since casting such a double to
// an integer type is undefined.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Powers of two are exact in a double, which puts the limits right at the edge: 2^31 is one more
// than INT32_MAX and 2^63 one more than INT64_MAX, so both are just too large, while -2^31 and
// -2^63 equal INT32_MIN and INT64_MIN and still fit.
constexpr double k2p31 = 2147483648.0;
constexpr double k2p53 = 9007199254740992.0;
constexpr double k2p63 = 9223372036854775808.0;
// 2^53 + 1 is the smallest positive integer a double cannot hold. Cast to double it becomes 2^53,
// which is why rows built from (double)k2p53p1 expect 9007199254740992.
constexpr int64_t k2p53p1 = 9007199254740993LL;

// Own: the value field, status untouched. Ok: converted into *out, status set. Fail: null,
// status set. None: no such conversion, null, status untouched.
enum Kind { Own, Ok, Fail, None };
// What one getter should do. CheckGet reads value or exact for Ok alone; with useExact the
// comparison is made in int64_t, so the expected number is not rounded through a double first.
struct Get {
  Kind kind;
  double value;  // the expected result (integers are exact below 2^53 or listed separately)
  int64_t exact = 0;
  bool useExact = false;
};
// One-letter builders keep a table row readable as four outcomes. V and X both mean Ok and differ
// in how CheckGet compares the result, as double or as int64_t.
Get O() { return {Own, 0}; }
Get V(double v) { return {Ok, v}; }
Get X(int64_t v) { return {Ok, (double)v, v, true}; }
Get F() { return {Fail, 0}; }
Get N() { return {None, 0}; }

// One held value and the outcome of each getter on it. Int64 items are filled from heldExact
// alone, so in their rows held matters just for the failure message; the other types are filled
// from held.
struct GetterRow {
  int32_t type;
  double held;         // set through the own-type setter
  int64_t heldExact;   // for Int64 values a double cannot hold
  Get boolean, int32, int64, real;
};

// Fills the item through the setter of its own type, so no conversion takes part in the
// preparation. It has to return void, because ASSERT_TRUE leaves the function with a plain return.
void SetHeld(DataItemT* item, int32_t type, double held, int64_t heldExact) {
  switch (type) {
    case ItemTypeBool: {
      const bool b = held != 0;
      ASSERT_TRUE(item->SetBool(&b, 0));
      break;
    }
    case ItemTypeInt: {
      // The cast is defined as long as the truncated value fits int32_t, so an Int row has to keep
      // held between INT32_MIN and INT32_MAX.
      const int32_t v = (int32_t)held;
      ASSERT_TRUE(item->SetInt(&v, 0));
      break;
    }
    case ItemTypeInt64: ASSERT_TRUE(item->SetInt64(&heldExact, 0)); break;
    default: ASSERT_TRUE(item->SetDouble(&held, 0)); break;
  }
}

// Runs one getter and checks the returned pointer, the converted value and the thread status
// together. T has to be the getter's result type, because out is both the place for a converted
// value and the address that tells a conversion from a direct read.
template <class T, class Getter>
void CheckGet(const Get& expected, Getter getter, const std::string& where) {
  // The status outlives the call that set it, so it is cleared here; otherwise the value left by
  // the previous getter would hide whether this one touched it.
  SetThreadStatus(0);
  T out{};
  T* result = getter(&out);
  switch (expected.kind) {
    case Own:
      EXPECT_NE(result, nullptr) << where;
      // An own-type getter hands back the address of the item's field and leaves out unused, so
      // getting &out here would mean that the value was copied instead.
      EXPECT_NE(result, &out) << where;
      EXPECT_EQ(GetThreadStatus(), 0) << where;
      // Own and None leave early because the second call below does not apply to them: an own-type
      // getter works without an out pointer, and where no conversion exists the status stays 0.
      return;
    case Ok:
      // ASSERT stops the check here, because the contents of out mean nothing unless the getter
      // returned its address.
      ASSERT_EQ(result, &out) << where;
      if (expected.useExact) EXPECT_EQ((int64_t)out, expected.exact) << where;
      else EXPECT_EQ((double)out, expected.value) << where;
      EXPECT_EQ(GetThreadStatus(), CAB_S_CONVERTED) << where;
      break;
    case Fail:
      EXPECT_EQ(result, nullptr) << where;
      EXPECT_EQ(GetThreadStatus(), CAB_S_CONVERTED) << where;
      break;
    case None:
      EXPECT_EQ(result, nullptr) << where;
      EXPECT_EQ(GetThreadStatus(), 0) << where;
      return;
  }
  // A converting getter without an out pointer fails, after setting the status.
  SetThreadStatus(0);
  EXPECT_EQ(getter(nullptr), nullptr) << where << " (null out)";
  EXPECT_EQ(GetThreadStatus(), CAB_S_CONVERTED) << where << " (null out)";
}

TEST(ConversionMatrix, Getters) {
  // The columns are GetBool, GetInt, GetInt64 and GetDouble. A conversion has to be exact: an
  // Int64 of 2^53 + 1 fails in GetDouble because the nearest double is 2^53, while INT64_MIN
  // passes because -2^63 is exact. In the same way a Double of 2.5 fails in both integer getters
  // and -3.0 gives -3.
  const GetterRow rows[] = {
      {ItemTypeBool, 0, 0, O(), V(0), N(), N()},
      {ItemTypeBool, 1, 1, O(), V(1), N(), N()},
      {ItemTypeInt, 0, 0, V(0), O(), V(0), V(0)},
      {ItemTypeInt, 1, 1, V(1), O(), V(1), V(1)},
      {ItemTypeInt, -1, -1, F(), O(), V(-1), V(-1)},
      {ItemTypeInt, -3, -3, F(), O(), V(-3), V(-3)},
      {ItemTypeInt, 5, 5, F(), O(), V(5), V(5)},
      {ItemTypeInt, INT32_MIN, INT32_MIN, F(), O(), V(INT32_MIN), V(INT32_MIN)},
      {ItemTypeInt64, 0, 0, V(0), V(0), O(), V(0)},
      {ItemTypeInt64, 1, 1, V(1), V(1), O(), V(1)},
      {ItemTypeInt64, -1, -1, F(), V(-1), O(), V(-1)},
      {ItemTypeInt64, -3, -3, F(), V(-3), O(), V(-3)},
      {ItemTypeInt64, k2p31, 2147483648LL, F(), F(), O(), V(k2p31)},
      {ItemTypeInt64, -k2p31, -2147483648LL, F(), V(INT32_MIN), O(), V(-k2p31)},
      {ItemTypeInt64, 0, k2p53p1, F(), F(), O(), F()},
      {ItemTypeInt64, 0, INT64_MAX, F(), F(), O(), F()},
      {ItemTypeInt64, -k2p63, INT64_MIN, F(), F(), O(), V(-k2p63)},
      {ItemTypeDouble, 0, 0, N(), V(0), V(0), O()},
      {ItemTypeDouble, 1, 0, N(), V(1), V(1), O()},
      {ItemTypeDouble, -1, 0, N(), V(-1), V(-1), O()},
      {ItemTypeDouble, -3.0, 0, N(), V(-3), V(-3), O()},
      {ItemTypeDouble, 2.5, 0, N(), F(), F(), O()},
      {ItemTypeDouble, k2p31, 0, N(), F(), X(2147483648LL), O()},
      {ItemTypeDouble, -k2p31, 0, N(), V(INT32_MIN), X(-2147483648LL), O()},
      {ItemTypeDouble, (double)k2p53p1, 0, N(), F(), X(9007199254740992LL), O()},
      {ItemTypeDouble, kNaN, 0, N(), F(), F(), O()},
      {ItemTypeDouble, kInf, 0, N(), F(), F(), O()},
      {ItemTypeDouble, -kInf, 0, N(), F(), F(), O()},
      {ItemTypeDouble, k2p63, 0, N(), F(), F(), O()},
      {ItemTypeDouble, -k2p63, 0, N(), F(), X(INT64_MIN), O()},
  };
  for (const GetterRow& row : rows) {
    // No store and no spec, so neither change counting nor a value check can influence what the
    // getters return.
    ItemHolder item(nullptr, nullptr, row.type);
    ASSERT_TRUE(item);
    SetHeld(item.Get(), row.type, row.held, row.heldExact);
    const std::string where = "type " + std::to_string(row.type) + " holding " + std::to_string(row.held) + "/" +
                              std::to_string(row.heldExact);
    CheckGet<bool>(row.boolean, [&](bool* o) { return item->GetBool(o); }, where + " GetBool");
    CheckGet<int32_t>(row.int32, [&](int32_t* o) { return item->GetInt(o); }, where + " GetInt");
    CheckGet<int64_t>(row.int64, [&](int64_t* o) { return item->GetInt64(o); }, where + " GetInt64");
    CheckGet<double>(row.real, [&](double* o) { return item->GetDouble(o); }, where + " GetDouble");
  }
}

// Setters: own (value check, counted only when the value changes), converting (status first,
// exact or refused, always counted), none (refused, status untouched).
struct SetterRow {
  int32_t target;
  int32_t given;     // the setter's type
  double value;      // given value (Bool: 0, 1, or 2 for a byte other than 0 and 1)
  int64_t exact;     // given Int64 value
  Kind kind;         // Own, Ok (converted), Fail (refused after status), None
  // Not read for Int64 targets, whose rows may leave it at 0: Int64 given the Double -3.0 has
  // stored 0 and storedExact -3.
  double stored;     // value afterwards (Int64 targets: storedExact)
  int64_t storedExact;
  int delta;         // change count
};

// Picks the setter by the given type, not by the item's type, so the item itself has to convert or
// refuse. The setter's result is passed on unchanged.
bool CallSetter(DataItemT* item, const SetterRow& row) {
  switch (row.given) {
    case ItemTypeBool: {
      bool b;
      const uint8_t byte = (uint8_t)row.value;
      // Copying the byte keeps a 2 as a 2. An ordinary conversion to bool would turn it into true,
      // and the rows that expect Int and Int64 targets to refuse such a byte would test a plain
      // true instead.
      std::memcpy(&b, &byte, 1);
      return item->SetBool(&b, 0);
    }
    case ItemTypeInt: {
      const int32_t v = (int32_t)row.value;
      return item->SetInt(&v, 0);
    }
    case ItemTypeInt64: return item->SetInt64(&row.exact, 0);
    default: return item->SetDouble(&row.value, 0);
  }
}

TEST(ConversionMatrix, Setters) {
  const int B = ItemTypeBool, I = ItemTypeInt, L = ItemTypeInt64, D = ItemTypeDouble;
  // Setters are not the mirror image of the getters. A Double target rounds an Int64, so 2^53 + 1
  // is stored as 2^53 and INT64_MAX as 2^63, both Ok, where GetDouble on an Int64 item with these
  // values fails. A Bool target does not take an Int64 at all, though GetBool on an Int64 item
  // converts 0 and 1. Giving an Int that holds 0 another Int 0 counts nothing, but giving it the
  // Double 0 counts one change.
  const SetterRow rows[] = {
      // Bool target, holding false.
      {B, B, 0, 0, Own, 0, 0, 0}, {B, B, 1, 0, Own, 1, 1, 1},
      {B, I, 0, 0, Ok, 0, 0, 1}, {B, I, 1, 0, Ok, 1, 1, 1}, {B, I, -1, 0, Fail, 0, 0, 0},
      {B, I, 2, 0, Fail, 0, 0, 0}, {B, I, -3, 0, Fail, 0, 0, 0}, {B, I, INT32_MIN, 0, Fail, 0, 0, 0},
      {B, L, 0, 0, None, 0, 0, 0}, {B, L, 0, 1, None, 0, 0, 0},
      {B, D, 0, 0, None, 0, 0, 0}, {B, D, 1, 0, None, 0, 0, 0},
      // Int target, holding 0.
      {I, B, 0, 0, Ok, 0, 0, 1}, {I, B, 1, 0, Ok, 1, 1, 1}, {I, B, 2, 0, Fail, 0, 0, 0},
      {I, I, 0, 0, Own, 0, 0, 0}, {I, I, -3, 0, Own, -3, -3, 1}, {I, I, INT32_MIN, 0, Own, INT32_MIN, INT32_MIN, 1},
      {I, L, 0, 0, Ok, 0, 0, 1}, {I, L, 0, 1, Ok, 1, 1, 1}, {I, L, 0, -1, Ok, -1, -1, 1},
      {I, L, 0, -3, Ok, -3, -3, 1}, {I, L, 0, 2147483648LL, Fail, 0, 0, 0}, {I, L, 0, k2p53p1, Fail, 0, 0, 0},
      {I, L, 0, INT64_MAX, Fail, 0, 0, 0}, {I, L, 0, INT64_MIN, Fail, 0, 0, 0},
      {I, L, 0, -2147483648LL, Ok, INT32_MIN, INT32_MIN, 1},
      {I, D, 0, 0, Ok, 0, 0, 1}, {I, D, 1, 0, Ok, 1, 1, 1}, {I, D, -1, 0, Ok, -1, -1, 1},
      {I, D, -3.0, 0, Ok, -3, -3, 1}, {I, D, 2.5, 0, Fail, 0, 0, 0}, {I, D, k2p31, 0, Fail, 0, 0, 0},
      {I, D, -k2p31, 0, Ok, INT32_MIN, INT32_MIN, 1}, {I, D, (double)k2p53p1, 0, Fail, 0, 0, 0},
      {I, D, kNaN, 0, Fail, 0, 0, 0}, {I, D, kInf, 0, Fail, 0, 0, 0}, {I, D, k2p63, 0, Fail, 0, 0, 0},
      {I, D, -k2p63, 0, Fail, 0, 0, 0},
      // Int64 target, holding 0.
      {L, B, 0, 0, Ok, 0, 0, 1}, {L, B, 1, 0, Ok, 1, 1, 1}, {L, B, 2, 0, Fail, 0, 0, 0},
      {L, I, -1, 0, Ok, -1, -1, 1}, {L, I, INT32_MIN, 0, Ok, INT32_MIN, INT32_MIN, 1}, {L, I, 0, 0, Ok, 0, 0, 1},
      {L, L, 0, 0, Own, 0, 0, 0}, {L, L, 0, k2p53p1, Own, 0, k2p53p1, 1}, {L, L, 0, INT64_MIN, Own, 0, INT64_MIN, 1},
      {L, D, 0, 0, Ok, 0, 0, 1}, {L, D, -1, 0, Ok, 0, -1, 1}, {L, D, -3.0, 0, Ok, 0, -3, 1},
      {L, D, k2p31, 0, Ok, 0, 2147483648LL, 1}, {L, D, (double)k2p53p1, 0, Ok, 0, 9007199254740992LL, 1},
      {L, D, 2.5, 0, Fail, 0, 0, 0}, {L, D, kNaN, 0, Fail, 0, 0, 0}, {L, D, kInf, 0, Fail, 0, 0, 0},
      {L, D, -kInf, 0, Fail, 0, 0, 0}, {L, D, k2p63, 0, Fail, 0, 0, 0}, {L, D, -k2p63, 0, Ok, 0, INT64_MIN, 1},
      // Double target, holding 0.0.
      {D, B, 0, 0, None, 0, 0, 0}, {D, B, 1, 0, None, 0, 0, 0},
      {D, I, 0, 0, Ok, 0, 0, 1}, {D, I, -1, 0, Ok, -1, 0, 1}, {D, I, INT32_MIN, 0, Ok, INT32_MIN, 0, 1},
      {D, L, 0, k2p53p1, Ok, k2p53, 0, 1}, {D, L, 0, INT64_MAX, Ok, k2p63, 0, 1},
      {D, L, 0, INT64_MIN, Ok, -k2p63, 0, 1}, {D, L, 0, 0, Ok, 0, 0, 1},
      {D, D, 0, 0, Own, 0, 0, 0}, {D, D, 2.5, 0, Own, 2.5, 0, 1}, {D, D, kNaN, 0, Own, kNaN, 0, 1},
      {D, D, kInf, 0, Own, kInf, 0, 1}, {D, D, -k2p63, 0, Own, -k2p63, 0, 1},
  };
  for (const SetterRow& row : rows) {
    // A new store for each row starts the change count at zero, so delta is the effect of this one
    // setter. It is declared before the item and therefore destroyed after it.
    StoreRoot store;
    ItemHolder item(&store, nullptr, row.target);
    ASSERT_TRUE(item);
    const std::string where = "target " + std::to_string(row.target) + " given " + std::to_string(row.given) +
                              " value " + std::to_string(row.value) + "/" + std::to_string(row.exact);
    // Scalar items without a spec do not start with flags 0, so a row without a change has to be
    // compared with the flags found here.
    const uint32_t flagsBefore = item->GetFlags();
    SetThreadStatus(0);
    const bool done = CallSetter(item.Get(), row);
    EXPECT_EQ(done, row.kind == Own || row.kind == Ok) << where;
    EXPECT_EQ(GetThreadStatus(), row.kind == Ok || row.kind == Fail ? CAB_S_CONVERTED : 0) << where;
    EXPECT_EQ(store.ChangeCount(), row.delta) << where;
    if (row.delta) EXPECT_EQ(item->GetFlags() & ItemFlagsChanged, ItemFlagsChanged) << where;
    else EXPECT_EQ(item->GetFlags(), flagsBefore) << where;
    // The getter matches the item's own type in each branch, so it returns the field itself, needs
    // no out pointer and adds no conversion of its own to the result.
    switch (row.target) {
      case ItemTypeBool: EXPECT_EQ(*item->GetBool(nullptr), row.stored != 0) << where; break;
      case ItemTypeInt: EXPECT_EQ(*item->GetInt(nullptr), (int32_t)row.stored) << where; break;
      case ItemTypeInt64: EXPECT_EQ(*item->GetInt64(nullptr), row.storedExact) << where; break;
      // The bits are compared because a NaN is unequal to itself; with a plain comparison the row
      // that stores kNaN would fail although the value arrived.
      default: EXPECT_EQ(Bits(*item->GetDouble(nullptr)), Bits(row.stored)) << where; break;
    }
  }
}

}  // namespace
