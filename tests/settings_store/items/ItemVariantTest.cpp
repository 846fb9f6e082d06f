// Items from and to automation VARIANTs (real oleaut32 values).
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/settings_store/support/ItemTestSupport.h"
#include "settings_store/objects/ItemObject.h"
#include "kmrt/KMString.h"

namespace {

using namespace orvn::test;

// One row of the conversion table. The same VARIANT is passed to ItemFromVariant twice, without an
// item and with a new item of type target, and the two answers can differ: an I4 meant for a
// String item gives 0 with the item but ItemTypeInt without it.
struct VariantCase {
  const char* name;
  VARIANT value;
  int32_t target;     // the item it is given to
  int32_t result;     // ItemFromVariant's answer
  int32_t reported;   // its answer without an item
  double stored;      // the item's value afterwards (numbers)
};

// Only the type tag is set here. The caller must fill the matching value member before the VARIANT
// is read, because VariantInit does not promise a cleared value.
VARIANT Make(VARTYPE type) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = type;
  return v;
}

TEST(ItemFromVariant, NumbersExtendBySignOrZeroAndRefuseWhatDoesNotFit) {
  std::vector<VariantCase> cases;
  // A negative reported means "the same as result", so a row names it only when the answer without
  // an item differs.
  auto add = [&](const char* name, VARIANT v, int32_t target, int32_t result, double stored, int32_t reported = -1) {
    cases.push_back({name, v, target, result, reported < 0 ? result : reported, stored});
  };
  VARIANT v = Make(VT_UI1);
  V_UI1(&v) = 255;
  add("VT_UI1 255", v, ItemTypeInt, ItemTypeInt, 255);
  v = Make(VT_I1);
  V_I1(&v) = -1;
  add("VT_I1 -1", v, ItemTypeInt, ItemTypeInt, -1);
  v = Make(VT_I2);
  V_I2(&v) = -1;
  add("VT_I2 -1", v, ItemTypeInt, ItemTypeInt, -1);
  v = Make(VT_UI2);
  V_UI2(&v) = 65535;
  add("VT_UI2 65535", v, ItemTypeInt, ItemTypeInt, 65535);
  v = Make(VT_UI4);
  // 3000000000 lies above 2147483647, the largest int32_t, so the answer is 0 and the item keeps
  // its initial 0 instead of a wrapped negative number. The next two rows pin the edge: 2147483647
  // is taken, 2147483648 is refused.
  V_UI4(&v) = 3000000000u;
  add("VT_UI4 3000000000", v, ItemTypeInt, 0, 0);
  v = Make(VT_UI4);
  V_UI4(&v) = 2147483647u;
  add("VT_UI4 2^31-1", v, ItemTypeInt, ItemTypeInt, 2147483647.0);
  v = Make(VT_UINT);
  V_UINT(&v) = 0x80000000u;
  add("VT_UINT 2^31", v, ItemTypeInt, 0, 0);
  v = Make(VT_UI8);
  V_UI8(&v) = 0x8000000000000001ull;
  add("VT_UI8 above 2^63", v, ItemTypeInt64, 0, 0);
  v = Make(VT_I8);
  V_I8(&v) = -5;
  add("VT_I8 -5", v, ItemTypeInt64, ItemTypeInt64, -5);
  v = Make(VT_R4);
  V_R4(&v) = 1.5f;
  add("VT_R4 1.5", v, ItemTypeDouble, ItemTypeDouble, 1.5);
  v = Make(VT_DECIMAL);
  VarDecFromR8(2.25, &V_DECIMAL(&v));
  // A DECIMAL overlays the whole VARIANT, its type field included, so the tag has to be set again
  // after VarDecFromR8 has written there.
  V_VT(&v) = VT_DECIMAL;
  add("VT_DECIMAL 2.25", v, ItemTypeDouble, ItemTypeDouble, 2.25);
  v = Make(VT_BOOL);
  V_BOOL(&v) = VARIANT_TRUE;
  add("VT_BOOL true", v, ItemTypeBool, ItemTypeBool, 1);
  v = Make(VT_DATE);
  // A date is carried as a double, yet it is refused even for a Double item and also when no item
  // is given.
  V_DATE(&v) = 45000.0;
  add("VT_DATE", v, ItemTypeDouble, 0, 0);
  v = Make(VT_I4);
  V_I4(&v) = 7;
  add("VT_I4 on a String item", v, ItemTypeString, 0, 0, ItemTypeInt);
  // The VARIANT stores just the address of this variable, so it must live until the loop below has
  // read through it.
  static LONG byRef = -9;
  v = Make(VT_I4 | VT_BYREF);
  V_I4REF(&v) = &byRef;
  add("VT_I4 by reference", v, ItemTypeInt, ItemTypeInt, -9);
  // The answer names the kind found in the VARIANT, not the type of the item: ItemTypeDouble comes
  // back although the Int item then reads 2.
  v = Make(VT_R8);
  V_R8(&v) = 2.0;
  add("VT_R8 2.0 on an Int item", v, ItemTypeInt, ItemTypeDouble, 2);  // converting setter

  for (VariantCase& c : cases) {
    // Every row gets a new item, so a refused value shows up as the untouched initial 0 and
    // nothing carries over from the row before.
    ItemHolder item(nullptr, nullptr, c.target);
    EXPECT_EQ(ItemFromVariant(nullptr, &c.value), c.reported) << c.name;
    EXPECT_EQ(ItemFromVariant(item.Get(), &c.value), c.result) << c.name;
    double stored = 0;
    // A String item has no number to read; it takes the default branch, and stored stays 0 as its
    // row expects.
    switch (c.target) {
      case ItemTypeInt: stored = *item->GetInt(nullptr); break;
      case ItemTypeInt64: stored = (double)*item->GetInt64(nullptr); break;
      case ItemTypeDouble: stored = *item->GetDouble(nullptr); break;
      case ItemTypeBool: stored = *item->GetBool(nullptr) ? 1 : 0; break;
      default: break;
    }
    EXPECT_EQ(stored, c.stored) << c.name;
    // The by-reference row owns nothing, since its pointer leads to the static variable above.
    if (V_VT(&c.value) != (VT_I4 | VT_BYREF)) VariantClear(&c.value);
  }
}

TEST(ItemFromVariant, TextsUnknownsAndEmpties) {
  ItemHolder text(nullptr, nullptr, ItemTypeString);
  VARIANT v = Make(VT_BSTR);
  V_BSTR(&v) = nullptr;  // a null BSTR is the empty text
  // An earlier text is set so that length 0 afterwards proves the null BSTR replaced it.
  text->SetText(L"old", -1);
  EXPECT_EQ(ItemFromVariant(text.Get(), &v), ItemTypeString);
  EXPECT_EQ(text->AsString(0)->Length(), 0u);
  const wchar_t withNul[] = L"a\0b";
  // The count 3 goes into the BSTR's length prefix, so the "b" after the embedded NUL belongs to
  // the text. Code that stopped at the first NUL would report length 1.
  V_BSTR(&v) = SysAllocStringLen(withNul, 3);
  EXPECT_EQ(ItemFromVariant(text.Get(), &v), ItemTypeString);
  EXPECT_EQ(text->AsString(0)->Length(), 3u);
  VariantClear(&v);

  ItemHolder number(nullptr, nullptr, ItemTypeInt);
  // VariantClear has reset the tag to VT_EMPTY, so it must be set again before v can carry another
  // BSTR.
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(L"42");
  EXPECT_EQ(ItemFromVariant(number.Get(), &v), ItemTypeString);
  EXPECT_EQ(*number->GetInt(nullptr), 42);
  VariantClear(&v);

  ItemHolder object(nullptr, nullptr, ItemTypeUnknown);
  v = Make(VT_EMPTY);
  EXPECT_EQ(ItemFromVariant(object.Get(), &v), ItemTypeUnknown);
  EXPECT_EQ(ItemFromVariant(number.Get(), &v), 0);  // an Int refuses SetUnknown
  v = Make(VT_NULL);
  EXPECT_EQ(ItemFromVariant(nullptr, &v), ItemTypeUnknown);
}

TEST(ItemToVariant, EveryScalarKind) {
  ItemHolder flag(nullptr, nullptr, ItemTypeBool), number(nullptr, nullptr, ItemTypeInt),
      wide(nullptr, nullptr, ItemTypeInt64), real(nullptr, nullptr, ItemTypeDouble), text(nullptr, nullptr, ItemTypeString),
      object(nullptr, nullptr, ItemTypeUnknown), dict(nullptr, nullptr, ItemTypeDictionary);
  const bool yes = true;
  flag->SetBool(&yes, 0);
  const int32_t n = -4;
  number->SetInt(&n, 0);
  const int64_t w = 1LL << 40;
  wide->SetInt64(&w, 0);
  const double r = 0.25;
  real->SetDouble(&r, 0);
  // One VARIANT is reused for all kinds. Numbers and flags own nothing and may simply be
  // overwritten, but the BSTR and the VT_DISPATCH result need VariantClear, or the string and the
  // reference would leak.
  VARIANT v;
  ASSERT_TRUE(ItemToVariant(&v, flag.Get()));
  EXPECT_EQ(V_VT(&v), VT_BOOL);
  EXPECT_EQ(V_BOOL(&v), VARIANT_TRUE);
  ASSERT_TRUE(ItemToVariant(&v, number.Get()));
  EXPECT_EQ(V_I4(&v), -4);
  ASSERT_TRUE(ItemToVariant(&v, wide.Get()));
  EXPECT_EQ(V_VT(&v), VT_I8);
  EXPECT_EQ(V_I8(&v), w);
  ASSERT_TRUE(ItemToVariant(&v, real.Get()));
  EXPECT_EQ(V_R8(&v), 0.25);
  ASSERT_TRUE(ItemToVariant(&v, text.Get()));
  EXPECT_EQ(V_VT(&v), VT_BSTR);
  // An empty text becomes an allocated BSTR of length 0, not a null one.
  EXPECT_NE(V_BSTR(&v), nullptr);
  EXPECT_EQ(SysStringLen(V_BSTR(&v)), 0u);
  VariantClear(&v);
  ASSERT_TRUE(ItemToVariant(&v, object.Get()));
  EXPECT_EQ(V_VT(&v), VT_EMPTY);
  EXPECT_FALSE(ItemToVariant(&v, GetNullItem()));
  // A container: its item object as VT_DISPATCH.
  ASSERT_TRUE(ItemToVariant(&v, dict.Get()));
  EXPECT_EQ(V_VT(&v), VT_DISPATCH);
  ICabItem* face = nullptr;
  // The query hands out a reference of its own, returned by face->Release(), while the one inside
  // v goes with VariantClear. The comparison shows that both lead to the same object.
  ASSERT_EQ(S_OK, QueryItemObject(dict.Get(), IID_ICabItem, reinterpret_cast<void**>(&face)));
  EXPECT_EQ(static_cast<IDispatch*>(face), V_DISPATCH(&v));
  face->Release();
  VariantClear(&v);
}

TEST(StringValueOrEmpty, NeverNull) {
  ItemHolder number(nullptr, nullptr, ItemTypeInt), text(nullptr, nullptr, ItemTypeString);
  text->SetText(L"x", 1);
  EXPECT_EQ(StringValueOrEmpty(text.Get()), text->AsString(0));
  EXPECT_EQ(StringValueOrEmpty(number.Get())->Length(), 0u);
  // Pointers are compared here, not texts: a null item and an item without text yield the very
  // same empty string object.
  EXPECT_EQ(StringValueOrEmpty(nullptr), StringValueOrEmpty(number.Get()));
}

}  // namespace
