// The colour value, option tables, memory block, sub-progress and geometry objects: their
// creation, results at the interface, the own-object rule, and calls as a script makes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "helper_objects/ColorValue.h"
#include "helper_objects/GeometryMath.h"
#include "helper_objects/MemBlock.h"
#include "helper_objects/OptionTableObjects.h"
#include "helper_objects/SubProgress.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/MethodSweep.h"
#include "tests/helper_objects/RecordingObjects.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/helper_objects/TypeLibrary.h"
#include "tests/support/MemoryFaults.h"

namespace {

using orvn::test::RecordingProgress;
using orvn::test::ScriptOuts;
using orvn::test::ScriptRow;
using orvn::test::ScriptTable;

KMComRef<IColorValue> NewColor(LONG space = 0) {
  KMComRef<IColorValue> made;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
  // stand in a function that returns one. If creation fails, the test is marked failed and the
  // caller gets whatever the reference then holds.
  EXPECT_EQ(S_OK, ColorValue::Create(space, made.Receive()));
  return made;
}

// Gives the state as "space:c0,c1,c2,c3", so one string comparison covers both the space and the
// numbers. A new value in space 0 reads "0:0,0,0,1". All four components are printed in every
// space; one that the space does not use shows too, as the last 0 in "5:10,20,30,0".
std::string DescribeColor(IColorValue* value) {
  float c[4] = {};
  // 99 is outside the spaces used in these tests, so a GetSpace that left its out untouched would
  // show in the text.
  LONG space = 99;
  value->GetSpace(&space);
  value->GetComponents(&c[0], &c[1], &c[2], &c[3]);
  char text[128];
  std::snprintf(text, sizeof(text), "%ld:%g,%g,%g,%g", space, c[0], c[1], c[2], c[3]);
  return text;
}

TEST(ColorValueObject, CreationTakesSpacesMinusThreeToTwo) {
  for (LONG space = -3; space <= 2; ++space) {
    KMComRef<IColorValue> value;
    ASSERT_EQ(S_OK, ColorValue::Create(space, value.Receive())) << space;
    EXPECT_EQ(DescribeColor(value.Get()), std::to_string(space) + ":0,0,0,1");
  }
  // -4 and 3 lie just outside the two ends. 5 is the space a value is in after SetHSV, so a value
  // can reach it by a setter although Create refuses it.
  for (LONG space : {-4, 3, 5}) {
    KMComRef<IColorValue> value;
    EXPECT_EQ(E_INVALIDARG, ColorValue::Create(space, value.Receive())) << space;
    EXPECT_FALSE(value);
  }
}

TEST(ColorValueObject, GettersConvertAndCheckTheirOuts) {
  KMComRef<IColorValue> value = NewColor();
  // Gray 0.8 is lightness 80 on a scale of 100, and in CMYK it is black alone: 1 - 0.8 = 0.2 with
  // no cyan, magenta or yellow. Hue and saturation come out as 0 because a gray has neither. The
  // outs start at -1 so that one left unwritten cannot pass for a 0.
  ASSERT_EQ(S_OK, value->SetGray(0.8f));
  float c = -1, m = -1, y = -1, k = -1;
  ASSERT_EQ(S_OK, value->GetCMYK(&c, &m, &y, &k));
  EXPECT_FLOAT_EQ(k, 0.2f);
  EXPECT_EQ(c + m + y, 0.0f);
  float h = -1, s = -1, l = -1;
  ASSERT_EQ(S_OK, value->GetHSL(&h, &s, &l));
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_NEAR(l, 80.0f, 1e-4);
  ASSERT_EQ(S_OK, value->GetHSV(nullptr, nullptr, &l));  // each out optional
  // Single outs may be null, but a call in which all of them are null asks for nothing and is
  // refused. Two codes are in use: the colour getters and IsSpecial answer E_INVALIDARG, while
  // GetSpace, ComponentCount and ToText answer E_POINTER. Callers may depend on which one they
  // get, so the tests pin both.
  EXPECT_EQ(E_INVALIDARG, value->GetRGB(nullptr, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, value->GetLAB(nullptr, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, value->GetGray(nullptr));
  EXPECT_EQ(E_INVALIDARG, value->IsSpecial(nullptr));
  EXPECT_EQ(E_POINTER, value->GetSpace(nullptr));
  EXPECT_EQ(E_POINTER, value->ComponentCount(nullptr));
  EXPECT_EQ(E_POINTER, value->ToText(nullptr));

  ASSERT_EQ(S_OK, value->SetRGB(1, 0, 0));
  ULONG ref = 0;
  ASSERT_EQ(S_OK, value->GetColorRef(&ref));
  // Red sits in the lowest byte and the top byte is 0xFF, so pure red reads 0xFF0000FF rather than
  // 0x000000FF.
  EXPECT_EQ(ref, 0xFF0000FFu);
  // S_FALSE is a success code, so the exact value is compared; SUCCEEDED would not tell it from
  // S_OK. In space -1 the value has no colour reference: the getter also answers S_FALSE, and it
  // overwrites the earlier red with 0. IsSpecial is how a caller can tell this state apart.
  ASSERT_EQ(S_FALSE, value->ConvertTo(-1));
  EXPECT_EQ(S_FALSE, value->GetColorRef(&ref));
  EXPECT_EQ(ref, 0u);
  VARIANT_BOOL special = VARIANT_FALSE;
  ASSERT_EQ(S_OK, value->IsSpecial(&special));
  EXPECT_EQ(special, VARIANT_TRUE);
}

// A colour value of another implementation: its methods must never run.
class ForeignColor : public IColorValue {
 public:
  // Refuses every interface, so code that asks the object what it is learns that it is not one of
  // the library's own. The out is nulled because COM requires that of a failed QueryInterface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the test keeps the object on the stack: nothing is counted
  // and nothing is ever deleted. AddRef, Release and QueryInterface stay callable without failing
  // the test, since probing an object through IUnknown is allowed.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
// Serves as the body of each method below. ADD_FAILURE marks the test failed without returning, so
// it can be used where a value must be returned, and the E_FAIL after it gives the caller an
// ordinary error.
#define FOREIGN_FAIL(...) { ADD_FAILURE() << "a foreign colour value was called"; return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetSpace(LONG*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE ConvertTo(LONG) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE ToText(BSTR*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE FromText(BSTR) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetColorRef(ULONG*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE SetColorRef(ULONG) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE IsSpecial(VARIANT_BOOL*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetRGB(float*, float*, float*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE SetRGB(float, float, float) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetCMYK(float*, float*, float*, float*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE SetCMYK(float, float, float, float) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetGray(float*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE SetGray(float) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetComponents(float*, float*, float*, float*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE CopyFrom(IColorValue*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE Clone(IColorValue**) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE IsEqual(IColorValue*, VARIANT_BOOL*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE ComponentCount(LONG*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetComponentRange(LONG, float*, float*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetLAB(float*, float*, float*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE SetLAB(float, float, float) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetHSL(float*, float*, float*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE SetHSL(float, float, float) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE GetHSV(float*, float*, float*) override FOREIGN_FAIL()
  HRESULT STDMETHODCALLTYPE SetHSV(float, float, float) override FOREIGN_FAIL()
#undef FOREIGN_FAIL
};

TEST(ColorValueObject, CopiesAndComparesOnlyItsOwnKind) {
  KMComRef<IColorValue> value = NewColor();
  // SetHSV moves the value from space 0 into space 5 and keeps the three numbers as given, which
  // is why the expected texts below start with 5.
  ASSERT_EQ(S_OK, value->SetHSV(10, 20, 30));
  KMComRef<IColorValue> copy;
  ASSERT_EQ(S_OK, value->Clone(copy.Receive()));
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(S_OK, value->IsEqual(copy.Get(), &equal));
  EXPECT_EQ(equal, VARIANT_TRUE);
  EXPECT_EQ(DescribeColor(copy.Get()), DescribeColor(value.Get()));

  // The target starts in space 1, so the expected text shows that CopyFrom takes over the space
  // along with the components and does not convert into the target's old space.
  KMComRef<IColorValue> other = NewColor(1);
  ASSERT_EQ(S_OK, other->CopyFrom(value.Get()));
  EXPECT_EQ(DescribeColor(other.Get()), "5:10,20,30,0");

  ForeignColor foreign;
  EXPECT_EQ(E_INVALIDARG, value->CopyFrom(&foreign));
  EXPECT_EQ(E_INVALIDARG, value->CopyFrom(nullptr));
  // Preset to true so that the check after the call proves the out is cleared even when the
  // comparison is refused.
  equal = VARIANT_TRUE;
  EXPECT_EQ(E_INVALIDARG, value->IsEqual(&foreign, &equal));
  EXPECT_EQ(equal, VARIANT_FALSE);
  equal = VARIANT_TRUE;
  // Null is treated differently by the two methods: comparing with nothing is a valid question
  // whose answer is false, while copying from nothing is an error.
  EXPECT_EQ(S_OK, value->IsEqual(nullptr, &equal));
  EXPECT_EQ(equal, VARIANT_FALSE);
  EXPECT_EQ(E_POINTER, value->IsEqual(copy.Get(), nullptr));
  EXPECT_EQ(E_POINTER, value->Clone(nullptr));
  // The refused copies must not have changed the value halfway.
  EXPECT_EQ(DescribeColor(value.Get()), "5:10,20,30,0");
}

// A colour reference is an unsigned 32-bit value (0xFFBBGGRR once read): a script gets it as
// such and can hand the same number back, whichever numeric type carries it; the type
// information says so too.
TEST(ColorValueObject, AScriptSeesTheColorReferenceUnsigned) {
  KMComRef<IColorValue> value;
  ASSERT_EQ(S_OK, ColorValue::Create(0, value.Receive()));
  // As a number this is 4278223103, above the largest signed 32-bit value, so a conversion through
  // LONG would overflow or turn it negative. A double holds it exactly, having 53 bits of
  // precision.
  constexpr ULONG kOrange = 0xFF0080FFu;  // red 0xFF, green 0x80, blue 0
  struct Carrier {
    const char* name;
    // The lambdas capture nothing, which is what lets them convert to a plain function pointer;
    // kOrange can still be used inside because it is a compile-time constant.
    void (*put)(InvokeArgs& args);
  } const carriers[] = {
      {"a script's number (double)", [](InvokeArgs& a) { a.Double(static_cast<double>(kOrange)); }},
      {"a 64-bit integer", [](InvokeArgs& a) { a.Hyper(static_cast<LONGLONG>(kOrange)); }},
  };
  for (const Carrier& carrier : carriers) {
    SCOPED_TRACE(carrier.name);
    // Back to blue for each carrier, so the second pass cannot succeed on the colour that the
    // first one left behind.
    ASSERT_EQ(S_OK, value->SetRGB(0, 0, 1));
    {
      InvokeArgs args;
      ScriptOuts outs;
      carrier.put(args);
      EXPECT_EQ(S_OK, orvn::test::ScriptInvoke(value.Get(), L"SetColorRef", DISPATCH_METHOD, args, outs));
    }
    float r = -1, g = -1, b = -1;
    ASSERT_EQ(S_OK, value->GetRGB(&r, &g, &b));
    EXPECT_EQ(r, 1.0f);
    // 0x80 is 128 of 255, about 0.502 and not exactly a half.
    EXPECT_FLOAT_EQ(g, 128 / 255.0f);
    EXPECT_EQ(b, 0.0f);
    ULONG ref = 0;
    ASSERT_EQ(S_OK, value->GetColorRef(&ref));
    EXPECT_EQ(ref, kOrange);

    // The read as a script makes it: its result is the unsigned value itself.
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(L"GetColorRef");
    ASSERT_EQ(S_OK, value->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    DISPPARAMS none = {};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(S_OK, value->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    // The type matters as much as the bits: read as VT_I4, the same bits would reach the script as
    // -16744193.
    EXPECT_EQ(result.vt, VT_UI4);
    EXPECT_EQ(result.ulVal, ref);
    VariantClear(&result);
  }

  // The second half looks at the type information itself, since that is where a caller learns the
  // types before making a call.
  KMComRef<ITypeInfo> info;
  ASSERT_EQ(S_OK, value->GetTypeInfo(0, 0, info.Receive()));
  for (const wchar_t* name : {L"GetColorRef", L"SetColorRef"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    MEMBERID id = MEMBERID_NIL;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    ASSERT_EQ(S_OK, info->GetIDsOfNames(names, 1, &id));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
    // The count is copied out because the attributes may not be touched once ReleaseTypeAttr has
    // given them back.
    const WORD functions = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    bool seen = false;
    for (UINT i = 0; i < functions; ++i) {
      FUNCDESC* function = nullptr;
      ASSERT_EQ(S_OK, info->GetFuncDesc(i, &function));
      // Descriptions are looked up by index and matched by member id, because the position of a
      // function in the list is not known beforehand.
      if (function->memid == id) {
        seen = true;
        // The dispatch view gives the read's value as the member's own type, the write's as
        // its one parameter.
        ASSERT_LE(function->cParams, 1);
        // GetColorRef has no parameter in this view, so its type is taken from the function's own
        // element; SetColorRef has one, so its type is taken from there.
        const TYPEDESC& type = function->cParams == 1 ? function->lprgelemdescParam[0].tdesc : function->elemdescFunc.tdesc;
        // A by-reference type is described as VT_PTR with the real type behind it; one level is
        // unwrapped so that either form compares as VT_UI4.
        const VARTYPE vt = type.vt == VT_PTR ? type.lptdesc->vt : type.vt;
        EXPECT_EQ(vt, VT_UI4);
      }
      info->ReleaseFuncDesc(function);
    }
    // Without this the loop would pass without checking a type if no description carried the id.
    EXPECT_TRUE(seen);
  }
}

TEST(ColorValueObject, CallsAsAScriptMakesThem) {
  // Each row states one call twice: the arguments as a script would pass them, and the same call
  // made directly on the interface, with the HRESULT expected. The first two entries make the
  // object and describe its state, so a setter that returns nothing else can still be judged by
  // what it changed. A new setter row needs no outs for that reason.
  const ScriptTable<IColorValue> table{
      [] {
        IColorValue* value = nullptr;
        ColorValue::Create(0, &value);
        // The three channels differ, so a mix-up of their order would show, and 0.25, 0.5 and 1
        // are exact in binary, so no rounding enters the starting state.
        value->SetRGB(0.25f, 0.5f, 1);
        return value;
      },
      [](IColorValue* v) { return DescribeColor(v); },
      {
          {"GetSpace", L"GetSpace", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IColorValue* v, ScriptOuts& o) { return v->GetSpace(&o.Long()); }},
          {"ConvertTo its own space", L"ConvertTo", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0); },
           [](IColorValue* v, ScriptOuts&) { return v->ConvertTo(0); }},
          {"ToText", L"ToText", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IColorValue* v, ScriptOuts& o) { return v->ToText(&o.Text()); }},
          {"FromText", L"FromText", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"HSL(10,20,30)"); },
           [](IColorValue* v, ScriptOuts&) { return v->FromText(const_cast<BSTR>(L"HSL(10,20,30)")); }},
          {"GetColorRef", L"GetColorRef", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IColorValue* v, ScriptOuts& o) { return v->GetColorRef(&o.ULong()); }},
          {"SetColorRef", L"SetColorRef", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0x00336699); },
           [](IColorValue* v, ScriptOuts&) { return v->SetColorRef(0x00336699); }},
          {"GetRGB", L"GetRGB", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) { a.FloatRef(&o.Float()).FloatRef(&o.Float()).FloatRef(&o.Float()); },
           [](IColorValue* v, ScriptOuts& o) {
             // The slots are taken in statements of their own because C++ leaves the order in
             // which a call's arguments are evaluated open. Taken inside the call, red might land
             // in the slot the script side uses for blue. One slot may stay in the call, as it is
             // then the last to be taken.
             float* r = &o.Float();
             float* g = &o.Float();
             return v->GetRGB(r, g, &o.Float());
           }},
          {"SetCMYK", L"SetCMYK", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) { a.Float(0.1f).Float(0.2f).Float(0.3f).Float(0.4f); },
           [](IColorValue* v, ScriptOuts&) { return v->SetCMYK(0.1f, 0.2f, 0.3f, 0.4f); }},
          {"GetGray", L"GetGray", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IColorValue* v, ScriptOuts& o) { return v->GetGray(&o.Float()); }},
          {"GetLAB", L"GetLAB", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) { a.FloatRef(&o.Float()).FloatRef(&o.Float()).FloatRef(&o.Float()); },
           [](IColorValue* v, ScriptOuts& o) {
             float* L = &o.Float();
             float* a = &o.Float();
             return v->GetLAB(L, a, &o.Float());
           }},
          {"SetHSV", L"SetHSV", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Float(400).Float(50).Float(50); },
           [](IColorValue* v, ScriptOuts&) { return v->SetHSV(400, 50, 50); }},
          {"ComponentCount", L"ComponentCount", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IColorValue* v, ScriptOuts& o) { return v->ComponentCount(&o.Long()); }},
          {"GetComponentRange", L"GetComponentRange", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) { a.Long(0).FloatRef(&o.Float()).FloatRef(&o.Float()); },
           [](IColorValue* v, ScriptOuts& o) {
             float* lo = &o.Float();
             return v->GetComponentRange(0, lo, &o.Float());
           }},
          {"IsSpecial", L"IsSpecial", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IColorValue* v, ScriptOuts& o) { return v->IsSpecial(&o.Bool()); }},
          {"Clone", L"Clone", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IColorValue* v, ScriptOuts& o) { return v->Clone(reinterpret_cast<IColorValue**>(&o.Dispatch())); }},
          {"CopyFrom nothing", L"CopyFrom", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr); },
           [](IColorValue* v, ScriptOuts&) { return v->CopyFrom(nullptr); }},
      }};
  orvn::test::RunScriptTable(table);
}

// Every method of the colour value, as a script makes it and through its vtable slot; an object
// a method takes is another colour value in the same state.
TEST(ColorValueObject, EveryMethodAnswersAScriptAsItsVtable) {
  // The methods are taken from the type library rather than from a list in the test, so one that
  // is added to the interface takes part without a new row.
  const KMComRef<ITypeLib> library = orvn::test::LoadOwnTypeLibrary();
  const KMComRef<ITypeInfo> info = orvn::test::InterfaceTypeInfo(library.Get(), IID_IColorValue);
  // The declared return type is needed: the lambda would otherwise return IColorValue*. The
  // describer casts back the same way, so the object made here must really be a colour value.
  const orvn::test::MethodSweep sweep{[]() -> IUnknown* {
                                        IColorValue* value = nullptr;
                                        ColorValue::Create(0, &value);
                                        value->SetRGB(0.25f, 0.5f, 1);
                                        return value;
                                      },
                                      [](IUnknown* object) { return DescribeColor(static_cast<IColorValue*>(object)); }};
  // 25 is the number of methods IColorValue adds to IDispatch, the same ones ForeignColor
  // overrides after Invoke. The count keeps the sweep from passing with methods left out, and it
  // has to be raised when the interface grows.
  EXPECT_EQ(orvn::test::CallEveryMethodBothWays(info.Get(), sweep), 25);
}

// ---- option tables

OptionTableSpec Spec(const wchar_t* text, bool caseSensitive = false, const wchar_t* prefix = nullptr) {
  // The tests vary the text, the case rule and the prefix; the three numbers between are the same
  // for each table made here. The fields are set by position, so a change in their order must be
  // followed here.
  return OptionTableSpec{text, 0, 9, 0, prefix, caseSensitive};
}

TEST(OptionTableObjects, ItemsInNameOrderAndTheirEdges) {
  KMComRef<IOptionTable> table;
  // Two items come out of three entries. With the prefix they are "opta" with 1, the value an
  // entry without a number gets here, and "optb" with 2; "c:0" is not counted. The text lists b
  // first, so finding opta at index 0 shows the ordering.
  ASSERT_EQ(S_OK, OptionTableObject::Create(Spec(L"b:2|a|c:0", false, L"opt"), table.Receive()));
  LONG count = 0, value = -1;
  ASSERT_EQ(S_OK, table->Count(&count));
  EXPECT_EQ(count, 2);
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, table->Item(0, &name, &value));
  EXPECT_STREQ(name, L"opta");
  EXPECT_EQ(value, 1);
  SysFreeString(name);
  // An address that cannot be a string: had Item read or freed the old content instead of just
  // overwriting it, the test would crash. The out must be null afterwards, so a caller may free it
  // without looking at the result.
  name = reinterpret_cast<BSTR>(1);
  value = 77;
  EXPECT_EQ(E_INVALIDARG, table->Item(2, &name, &value));  // index = Count
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, 0);  // the default
  EXPECT_EQ(E_POINTER, table->Item(0, nullptr, &value));
  // The name is asked for with its prefix and in capitals; the table was made without case
  // sensitivity, so it still finds optb.
  ASSERT_EQ(S_OK, table->ValueOf(const_cast<BSTR>(L"OPTB"), &value));
  EXPECT_EQ(value, 2);
  EXPECT_EQ(E_POINTER, table->ValueOf(const_cast<BSTR>(L"a"), nullptr));
  EXPECT_EQ(E_POINTER, table->Default(nullptr));
}

TEST(OptionTableObjects, ATableWhoseParseRanOutOfMemoryIsNotHandedOut) {
  // Counts the runs that ended out of memory, for the check after the loop.
  uint32_t failures = 0;
  orvn::test::ForEachMemoryFault(
      [&] {
        KMComRef<IOptionTable> table;
        const HRESULT hr = OptionTableObject::Create(Spec(L"alpha|beta:2|gamma:3|delta:4"), table.Receive());
        // Two outcomes are allowed: a clean failure with nothing handed out, or a whole table of
        // four. A success with fewer entries, which would mean that a failed allocation was
        // swallowed during the parse, fails the count below.
        if (hr == E_OUTOFMEMORY) {
          ++failures;
          EXPECT_FALSE(table);
        } else {
          EXPECT_EQ(hr, S_OK);
          LONG count = 0;
          table->Count(&count);
          EXPECT_EQ(count, 4);
        }
      },
      [](bool) {});
  // Shows that the failing branch was really taken, at least five times. If no fault had reached
  // the parse, each run would have been a plain success and the test would have proved nothing.
  EXPECT_GT(failures, 4u);
}

int32_t LengthKey(const wchar_t* name, int32_t length) { return length * 100 + (length > 0 ? name[0] : 0); }

TEST(OptionTableObjects, IdTablesNeedTheHostsResolver) {
  // The resolver is one setting shared by the whole process, so it is cleared first; otherwise the
  // result would depend on which test ran before.
  helper_objects::SetNameKeyResolver(nullptr);
  KMComRef<IOptionIdTable> table;
  EXPECT_EQ(E_NOTIMPL, OptionIdTableObject::Create(Spec(L"a"), table.Receive()));
  EXPECT_FALSE(table);

  helper_objects::SetNameKeyResolver(&LengthKey);
  ASSERT_EQ(S_OK, OptionIdTableObject::Create(Spec(L"Bb:3|a"), table.Receive()));
  // Taken away again right after creation. The lookups below still work, which shows that the keys
  // were resolved while the table was built and are kept in it.
  helper_objects::SetNameKeyResolver(nullptr);
  LONG key = -1, value = -1;
  ASSERT_EQ(S_OK, table->Item(0, &key, &value));
  EXPECT_EQ(key, LengthKey(L"a", 1));
  EXPECT_EQ(value, 1);
  ASSERT_EQ(S_OK, table->Item(1, &key, &value));
  // The case change is visible in the key: "Bb" resolved as written would give 200 + 66 = 266
  // instead of 298.
  EXPECT_EQ(key, LengthKey(L"bb", 2));  // lower-cased before it was resolved
  EXPECT_EQ(value, 3);
  ASSERT_EQ(S_OK, table->ValueOf(const_cast<BSTR>(L"BB"), &value));
  EXPECT_EQ(value, 3);
  // Asks by key instead of by name; 197 leads to the same entry as "a".
  ASSERT_EQ(S_OK, table->ValueOfKey(LengthKey(L"a", 1), &value));
  EXPECT_EQ(value, 1);
  // Index 2 equals the number of entries. Both outs are overwritten with 0, so neither keeps the
  // values of the lookup before.
  EXPECT_EQ(E_INVALIDARG, table->Item(2, &key, &value));
  EXPECT_EQ(key, 0);
  EXPECT_EQ(value, 0);
}

TEST(OptionTableObjects, CallsAsAScriptMakesThem) {
  // The describer is a constant here because the rows only read: what is compared are the results
  // and the outs. The last row asks for index 2 of a table with two entries, one past the end, to
  // cover a failing call that also has outs.
  const ScriptTable<IOptionTable> table{
      [] {
        IOptionTable* t = nullptr;
        OptionTableObject::Create(Spec(L"a|b:2"), &t);
        return t;
      },
      [](IOptionTable*) { return std::string("unchanged"); },
      {
          {"ValueOf", L"ValueOf", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"b"); },
           [](IOptionTable* t, ScriptOuts& o) { return t->ValueOf(const_cast<BSTR>(L"b"), &o.Long()); }},
          {"Default", L"Default", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IOptionTable* t, ScriptOuts& o) { return t->Default(&o.Long()); }},
          {"Count", L"Count", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IOptionTable* t, ScriptOuts& o) { return t->Count(&o.Long()); }},
          {"Item", L"Item", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) { a.Long(1).TextRef(&o.Text()).LongRef(&o.Long()); },
           [](IOptionTable* t, ScriptOuts& o) {
             // The name slot is taken before the value slot, in the order in which the script side
             // takes them.
             BSTR* name = &o.Text();
             return t->Item(1, name, &o.Long());
           }},
          {"Item past the end", L"Item", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts& o) { a.Long(2).TextRef(&o.Text()).LongRef(&o.Long()); },
           [](IOptionTable* t, ScriptOuts& o) {
             BSTR* name = &o.Text();
             return t->Item(2, name, &o.Long());
           }},
      }};
  orvn::test::RunScriptTable(table);
}

TEST(OptionTableObjects, IdTablesCalledAsAScriptMakesThem) {
  // Must be in place before the table runs, since the first lambda creates an id table and
  // creation fails without a resolver. It is removed after RunScriptTable, not before.
  helper_objects::SetNameKeyResolver(&LengthKey);
  const ScriptTable<IOptionIdTable> table{
      [] {
        IOptionIdTable* t = nullptr;
        // Written out instead of using Spec because the fourth field is 3 here, where Spec has 0.
        // The key -7 in the rows below belongs to no entry, as LengthKey gives no negative key for
        // a name; such a lookup is still expected to answer S_OK.
        OptionIdTableObject::Create(OptionTableSpec{L"a:1|bb:2", 0, 9, 3, nullptr, false}, &t);
        return t;
      },
      [](IOptionIdTable*) { return std::string("unchanged"); },
      {
          {"ValueOfKey", L"ValueOfKey", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(LengthKey(L"bb", 2)); },
           [](IOptionIdTable* t, ScriptOuts& o) { return t->ValueOfKey(LengthKey(L"bb", 2), &o.Long()); }},
          {"ValueOfKey unknown", L"ValueOfKey", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(-7); },
           [](IOptionIdTable* t, ScriptOuts& o) { return t->ValueOfKey(-7, &o.Long()); }},
          {"ValueOf", L"ValueOf", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"BB"); },
           [](IOptionIdTable* t, ScriptOuts& o) { return t->ValueOf(const_cast<BSTR>(L"BB"), &o.Long()); }},
          {"Default", L"Default", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IOptionIdTable* t, ScriptOuts& o) { return t->Default(&o.Long()); }},
          {"Count", L"Count", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IOptionIdTable* t, ScriptOuts& o) { return t->Count(&o.Long()); }},
          {"Item", L"Item", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) { a.Long(1).LongRef(&o.Long()).LongRef(&o.Long()); },
           [](IOptionIdTable* t, ScriptOuts& o) {
             // Key and value are both LONG in this interface, so swapped slots would not be caught
             // by the compiler.
             LONG* key = &o.Long();
             return t->Item(1, key, &o.Long());
           }},
          {"Item past the end", L"Item", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts& o) { a.Long(2).LongRef(&o.Long()).LongRef(&o.Long()); },
           [](IOptionIdTable* t, ScriptOuts& o) {
             LONG* key = &o.Long();
             return t->Item(2, key, &o.Long());
           }},
      }};
  orvn::test::RunScriptTable(table);
  helper_objects::SetNameKeyResolver(nullptr);
}

// ---- memory block

TEST(MemBlockObject, CreationSizesTheBlock) {
  KMComRef<IMemBlock> block;
  // Size and capacity are separate: the block reports the 10 bytes asked for, but has room for
  // 1024, so small growth needs no new allocation.
  ASSERT_EQ(S_OK, MemBlock::Create(10, block.Receive()));
  LONG size = 0, capacity = 0;
  ASSERT_EQ(S_OK, block->Size(&size));
  ASSERT_EQ(S_OK, block->Capacity(&capacity));
  EXPECT_EQ(size, 10);
  EXPECT_EQ(capacity, 1024);
  void* data = nullptr;
  ASSERT_EQ(S_OK, block->Data(&data));
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(E_POINTER, block->Data(nullptr));
  KMComRef<IMemBlock> tooLarge;
  // The largest 32-bit size is refused with an error instead of wrapping round to a small block,
  // and no object is handed out.
  EXPECT_EQ(E_OUTOFMEMORY, MemBlock::Create(0xFFFFFFFFu, tooLarge.Receive()));
  EXPECT_FALSE(tooLarge);
}

TEST(MemBlockObject, RawMemoryCannotComeFromAScript) {
  KMComRef<IMemBlock> block;
  ASSERT_EQ(S_OK, MemBlock::Create(4, block.Receive()));
  KMComRef<IDispatch> dispatch;
  ASSERT_EQ(S_OK, block->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
  // Append(bytes, count): whatever a script passes for the bytes is refused, naming argument 0.
  for (int form = 0; form < 3; ++form) {
    InvokeArgs args;
    LONG number = 5;
    // Three forms a script might try for an address: a plain number, a variable by reference and a
    // string. None of them may be taken for a pointer, since the block would then read from memory
    // that the script chose.
    if (form == 0) args.Long(5);
    if (form == 1) args.LongRef(&number);
    if (form == 2) args.Text(L"abcd");
    // The count is valid in each form, so the bytes argument alone can be the cause of the
    // refusal.
    args.Long(4);
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"Append");
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    // 99 is no valid index for two arguments; finding 0 afterwards shows that it was written.
    UINT argErr = 99;
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, args.Params(), nullptr, nullptr, &argErr))
        << form;
    EXPECT_EQ(argErr, 0u) << form;
  }
  LONG size = 0;
  block->Size(&size);
  // Still the size from creation: none of the refused calls appended its four bytes.
  EXPECT_EQ(size, 4);

  // What needs no raw memory works from a script.
  ScriptOuts outs;
  InvokeArgs none;
  ASSERT_EQ(S_OK, orvn::test::ScriptInvoke(dispatch.Get(), L"Capacity", DISPATCH_METHOD, none, outs));
  // 3 is the number of VT_I4, so the text pins the type of the result as well as its value.
  EXPECT_EQ(outs.Describe(), "3:1024");
  InvokeArgs setSize;
  // With the second argument true the capacity becomes exactly the size asked for, 2000.
  setSize.Long(2000).Bool(true);
  ScriptOuts ignored;
  ASSERT_EQ(S_OK, orvn::test::ScriptInvoke(dispatch.Get(), L"SetSize", DISPATCH_METHOD, setSize, ignored));
  LONG capacity = 0;
  block->Capacity(&capacity);
  EXPECT_EQ(capacity, 2000);
}

// Gives "size/capacity", as in "10/1024" for a new block of 10 bytes. The -1 starts make a getter
// that wrote nothing visible.
std::string DescribeBlock(IMemBlock* block) {
  LONG size = -1, capacity = -1;
  block->Size(&size);
  block->Capacity(&capacity);
  return std::to_string(size) + "/" + std::to_string(capacity);
}

TEST(MemBlockObject, CallsAsAScriptMakesThem) {
  // Sizes are unsigned in the interface, but the script side passes them as LONG, so large ones
  // travel as negative numbers with the same 32 bits: 0x80000000 as -2147483648 and 0xFFFFFFFF as
  // -1. The last row makes the sum overflow: 10 bytes in use plus 4294967295 more no longer fits
  // 32 bits, and has to fail rather than wrap round to 9.
  const ScriptTable<IMemBlock> table{
      [] {
        IMemBlock* block = nullptr;
        MemBlock::Create(10, &block);
        return block;
      },
      DescribeBlock,
      {
          {"Size", L"Size", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IMemBlock* b, ScriptOuts& o) { return b->Size(&o.Long()); }},
          {"Capacity", L"Capacity", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IMemBlock* b, ScriptOuts& o) { return b->Capacity(&o.Long()); }},
          {"SetSize not exact", L"SetSize", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1500).Bool(false); },
           [](IMemBlock* b, ScriptOuts&) { return b->SetSize(1500, VARIANT_FALSE); }},
          {"SetSize beyond 31 bits", L"SetSize", DISPATCH_METHOD, E_OUTOFMEMORY,
           [](InvokeArgs& a, ScriptOuts&) { a.Long(static_cast<LONG>(0x80000000u)).Bool(false); },
           [](IMemBlock* b, ScriptOuts&) { return b->SetSize(0x80000000u, VARIANT_FALSE); }},
          {"Compact", L"Compact", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IMemBlock* b, ScriptOuts&) { return b->Compact(); }},
          {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IMemBlock* b, ScriptOuts&) { return b->Clear(); }},
          {"Reserve", L"Reserve", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(3000); },
           [](IMemBlock* b, ScriptOuts&) { return b->Reserve(3000); }},
          {"EnsureExtra", L"EnsureExtra", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(5000); },
           [](IMemBlock* b, ScriptOuts&) { return b->EnsureExtra(5000); }},
          {"EnsureExtra past 32 bits", L"EnsureExtra", DISPATCH_METHOD, E_OUTOFMEMORY,
           [](InvokeArgs& a, ScriptOuts&) { a.Long(-1); },
           [](IMemBlock* b, ScriptOuts&) { return b->EnsureExtra(0xFFFFFFFFu); }},
      }};
  orvn::test::RunScriptTable(table);
}

// Every member that reads or writes the caller's memory refuses a script, naming that argument.
TEST(MemBlockObject, EveryRawMemoryMemberRefusesAScript) {
  struct {
    const wchar_t* member;
    // Fills in a complete and otherwise plausible argument list; the LONG* is a variable of the
    // test for the members that would write through an address.
    std::function<void(InvokeArgs&, LONG*)> arguments;
    // Position of the address among the arguments, counted from 0 at the left: Assign takes it
    // first, Read and Write take it after another argument.
    UINT rawArgument;
  } const rows[] = {
      {L"Data", [](InvokeArgs& a, LONG* out) { a.LongRef(out); }, 0},
      {L"Assign", [](InvokeArgs& a, LONG*) { a.Text(L"abcd").Long(4); }, 0},
      {L"Read", [](InvokeArgs& a, LONG* out) { a.Long(0).Long(0).Long(4).LongRef(out); }, 1},
      {L"Write", [](InvokeArgs& a, LONG*) { a.Long(0).Text(L"abcd").Long(4); }, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.member)));
    // A new block for each row, so the state compared at the end does not depend on the rows
    // before.
    KMComRef<IMemBlock> block;
    ASSERT_EQ(S_OK, MemBlock::Create(4, block.Receive()));
    KMComRef<IDispatch> dispatch;
    ASSERT_EQ(S_OK, block->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(row.member);
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    InvokeArgs args;
    LONG out = 77;
    row.arguments(args, &out);
    UINT argErr = 99;
    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, args.Params(), nullptr, nullptr, &argErr));
    EXPECT_EQ(argErr, row.rawArgument);
    // The refusal has to come before the member runs, so size and capacity are those of creation,
    // even for Assign and Write.
    EXPECT_EQ(DescribeBlock(block.Get()), "4/1024");
  }
}

// ---- sub-progress

KMComRef<IProgress> NewSub(RecordingProgress& parent, double portion, LONG flagMask = -1, LONG blockMask = 0) {
  KMComRef<IProgress> sub;
  // By default all flag bits may be changed (-1 has every bit set) and no relay is blocked. The
  // parent is passed by address and counted, so it has to outlive the sub-progress; the tests
  // declare it first for that reason.
  EXPECT_EQ(S_OK, SubProgress::Create(&parent, portion, flagMask, blockMask, sub.Receive()));
  return sub;
}

TEST(SubProgressObject, MapsItsRangeOntoTheParentsSlice) {
  RecordingProgress parent;
  {
    KMComRef<IProgress> sub = NewSub(parent, 30);
    // Start and Width are read from the class, as fractions of the parent's range.
    auto* object = static_cast<SubProgress*>(sub.Get());
    // The parent stands at 50 of 100, so the slice starts at 0.5, and a portion of 30 makes it 0.3
    // wide. A position p of the sub-progress then lands at (0.5 + 0.3 * p) * 100: 0.5 gives 65 and
    // 1 gives 80.
    EXPECT_DOUBLE_EQ(object->Start(), 0.5);
    EXPECT_DOUBLE_EQ(object->Width(), 0.3);
    EXPECT_EQ(parent.refs, 2);
    ASSERT_EQ(S_OK, sub->SetPosition(0.5));
    EXPECT_DOUBLE_EQ(parent.position, 65);
    ASSERT_EQ(S_OK, sub->SetPosition(0.5));  // the same position again: nothing passed on
    ASSERT_EQ(S_OK, sub->SetPosition(7));    // clamped to the maximum
    EXPECT_DOUBLE_EQ(parent.position, 80);
    // A new maximum changes the scale of later positions, not the slice: the clamped 0 still lands
    // on the start of the slice, 50.
    ASSERT_EQ(S_OK, sub->SetMax(4));
    ASSERT_EQ(S_OK, sub->SetPosition(-3));  // clamped to 0
    EXPECT_DOUBLE_EQ(parent.position, 50);
    // Four positions were set but three arrived, since the repeated one was held back.
    EXPECT_EQ((std::vector<std::string>{"SetPosition 65", "SetPosition 80", "SetPosition 50"}), parent.calls);
    // From here on the parent fails when asked for its maximum. The position cannot be placed
    // then, and the caller learns this by S_FALSE, not by an error that might stop its work.
    parent.maxResult = E_FAIL;
    EXPECT_EQ(S_FALSE, sub->SetPosition(1));
  }
  EXPECT_EQ(parent.refs, 1);  // released with the sub-progress

  parent.maxResult = S_OK;
  parent.position = 50;
  // 80 more from position 50 would run past 100, so the slice is cut to what is left: half of the
  // range.
  KMComRef<IProgress> cut = NewSub(parent, 80);
  EXPECT_DOUBLE_EQ(static_cast<SubProgress*>(cut.Get())->Width(), 0.5);
}

TEST(SubProgressObject, RefusesWhatItCannotMap) {
  RecordingProgress parent;
  // NaN compares false with everything, so a check such as "less than 0" alone would let it
  // through; it needs a test of its own at each entrance.
  const double nan = std::nan("");
  KMComRef<IProgress> sub;
  EXPECT_EQ(E_INVALIDARG, SubProgress::Create(nullptr, 10, -1, 0, sub.Receive()));
  EXPECT_EQ(E_INVALIDARG, SubProgress::Create(&parent, -1, -1, 0, sub.Receive()));
  EXPECT_EQ(E_INVALIDARG, SubProgress::Create(&parent, nan, -1, 0, sub.Receive()));
  EXPECT_EQ(E_POINTER, SubProgress::Create(&parent, 10, -1, 0, nullptr));
  // A maximum of 0 leaves nothing to divide by when the parent's position is turned into a
  // fraction.
  parent.max = 0;
  EXPECT_EQ(E_INVALIDARG, SubProgress::Create(&parent, 10, -1, 0, sub.Receive()));
  parent.max = 10;
  // A parent already past its maximum has no room left for a slice.
  parent.position = 11;
  EXPECT_EQ(E_INVALIDARG, SubProgress::Create(&parent, 10, -1, 0, sub.Receive()));
  EXPECT_FALSE(sub);
  EXPECT_EQ(parent.refs, 1);  // a failed attach lets the parent go

  parent.position = 0;
  sub = NewSub(parent, 5);
  EXPECT_EQ(E_INVALIDARG, sub->SetMax(nan));
  EXPECT_EQ(E_INVALIDARG, sub->SetMax(0));
  EXPECT_EQ(E_INVALIDARG, sub->SetPosition(nan));
  // The refused values stopped at the sub-progress, and creating it did not touch the parent
  // either.
  EXPECT_TRUE(parent.calls.empty());
}

TEST(SubProgressObject, PortionZeroAcceptsPositionsSilently) {
  RecordingProgress parent;
  KMComRef<IProgress> sub = NewSub(parent, 0);
  EXPECT_EQ(S_OK, sub->SetPosition(0.7));
  double position = -1;
  ASSERT_EQ(S_OK, sub->Position(&position));
  // The position reads back as 0 and not 0.7: with a slice of no width the call succeeds but
  // nothing is kept. A caller can thus report progress as usual without asking whether it has a
  // share.
  EXPECT_EQ(position, 0);
  EXPECT_TRUE(parent.calls.empty());
}

TEST(SubProgressObject, RelaysPassUnlessBlocked) {
  RecordingProgress parent;
  KMComRef<IProgress> sub = NewSub(parent, 10, -1, 0x2 | 0x8);  // blocks A and D
  // Pointers to members let one loop call all six relays with the same argument.
  for (auto relay : {&IProgress::RelayA, &IProgress::RelayB, &IProgress::RelayC, &IProgress::RelayD,
                     &IProgress::RelayE, &IProgress::RelayF}) {
    // A blocked relay answers S_OK as well, so the caller cannot tell that its call went no
    // further; the parent's log alone shows the difference.
    EXPECT_EQ(S_OK, (sub.Get()->*relay)(7));
  }
  EXPECT_EQ((std::vector<std::string>{"B 7", "C 7", "E 7", "F 7"}), parent.calls);
}

TEST(SubProgressObject, FlagsChangeWithinTheMaskAndRestoreOnlyThoseBits) {
  RecordingProgress parent;
  parent.flags = 0x30;
  KMComRef<IProgress> sub = NewSub(parent, 10, 0x4);
  // Asks for all eight low bits, but the sub-progress was given 0x4 as its mask, so 0x30 becomes
  // 0x34.
  ASSERT_EQ(S_OK, sub->SetMaskedFlags(0xFF, 0xFF));
  EXPECT_EQ(parent.flags, 0x34);  // only bit 2
  LONG flags = 0;
  ASSERT_EQ(S_OK, sub->GetFlags(&flags));
  EXPECT_EQ(flags, 0x34);
  EXPECT_EQ(S_OK, sub->Restore());  // not armed: nothing
  EXPECT_EQ(parent.flags, 0x34);
  // Arming comes after the change, yet Restore clears bit 2 again. The value it goes back to is
  // therefore the one from before the change, not the one found when arming.
  ASSERT_EQ(S_OK, sub->ArmRestore());
  parent.flags |= 0x100;  // changed by someone else meanwhile
  // Works on the flags as they are now: 0x134 with bit 2 set back to its old 0 gives 0x130.
  // Writing back the old 0x30 as a whole would have wiped out the 0x100 set in between.
  ASSERT_EQ(S_OK, sub->Restore());
  EXPECT_EQ(parent.flags, 0x130);  // bit 2 back, the other bits as they are
  // The log is emptied so that silence after the second Restore can be checked; the flags alone
  // would look the same if it had written the same value again.
  parent.calls.clear();
  ASSERT_EQ(S_OK, sub->Restore());  // done once
  EXPECT_TRUE(parent.calls.empty());
}

TEST(SubProgressObject, AParentThatGivesNoMaximumCountsAsOne) {
  RecordingProgress parent;
  parent.maxResult = E_FAIL;  // leaves the maximum unset
  // With a maximum of 1 the parent's position and the portion are fractions already, so 0.25 and
  // 0.5 come through unchanged.
  parent.position = 0.25;
  KMComRef<IProgress> sub = NewSub(parent, 0.5);
  auto* object = static_cast<SubProgress*>(sub.Get());
  EXPECT_DOUBLE_EQ(object->Start(), 0.25);
  EXPECT_DOUBLE_EQ(object->Width(), 0.5);
}

TEST(SubProgressObject, SetFlagsIsAMaskedChangeOfEveryBit) {
  RecordingProgress parent;
  parent.flags = 0x30;
  KMComRef<IProgress> sub = NewSub(parent, 10, 0x0F);
  // The low four bits come from the new value and the rest from the parent: 0x30 with 0x05 gives
  // 0x35.
  ASSERT_EQ(S_OK, sub->SetFlags(0x05));
  EXPECT_EQ(parent.flags, 0x35);  // the bits outside the mask stay
  parent.calls.clear();
  // 0xF5 differs from the current flags in the high bits, which the mask shuts out; its low bits
  // are the 5 already set.
  ASSERT_EQ(S_OK, sub->SetFlags(0xF5));  // nothing within the mask changes: the parent is not told
  EXPECT_TRUE(parent.calls.empty());
  EXPECT_EQ(E_POINTER, sub->Max(nullptr));
  EXPECT_EQ(E_POINTER, sub->Position(nullptr));
}

// ---- geometry

TEST(GeometryMathObject, ChecksItsPointers) {
  KMComRef<IGeometryMath> math;
  ASSERT_EQ(S_OK, GeometryMath::Create(math.Receive()));
  GeoMatrix m{1, 0, 0, 1, 0, 0};
  // Preset to true so that the clearing on a refused call shows.
  VARIANT_BOOL result = VARIANT_TRUE;
  // A null result pointer gives E_POINTER and a null input E_INVALIDARG. Decompose and TransformXY
  // further down answer E_INVALIDARG for a missing out as well, so the code cannot be guessed from
  // the kind of argument alone.
  EXPECT_EQ(E_POINTER, math->IsZero(&m, nullptr));
  EXPECT_EQ(E_INVALIDARG, math->IsZero(nullptr, &result));
  EXPECT_EQ(result, VARIANT_FALSE);
  EXPECT_EQ(E_POINTER, math->Invert(&m, nullptr));
  EXPECT_EQ(E_INVALIDARG, math->Invert(nullptr, &m));
  EXPECT_EQ(E_POINTER, math->SetIdentity(nullptr));
  EXPECT_EQ(E_POINTER, math->NormalizeRect(nullptr));
  double d = 0;
  EXPECT_EQ(E_INVALIDARG, math->Decompose(&m, &d, &d, &d, &d, &d, nullptr));
  EXPECT_EQ(E_INVALIDARG, math->TransformXY(&m, &d, nullptr));
  HelperRect r{1, 2, 3, 4};
  result = VARIANT_TRUE;
  EXPECT_EQ(E_INVALIDARG, math->RectsOverlap(&r, nullptr, &result));
  EXPECT_EQ(result, VARIANT_FALSE);
  // Filled with nines to show that a failing call still zeroes its output; the rectangle's top is
  // checked the same way after QuadBounds.
  GeoQuad q{{9, 9}, {9, 9}, {9, 9}, {9, 9}};
  EXPECT_EQ(E_INVALIDARG, math->RectToQuad(nullptr, &q));
  EXPECT_EQ(q.p2.x, 0);
  EXPECT_EQ(E_INVALIDARG, math->QuadBounds(nullptr, &r));
  EXPECT_EQ(r.top, 0);
}

TEST(GeometryMathObject, OutputsMayBeTheirInputs) {
  KMComRef<IGeometryMath> math;
  ASSERT_EQ(S_OK, GeometryMath::Create(math.Receive()));
  GeoMatrix a{1, 2, 3, 4, 5, 6}, b{2, 0, 0, 2, 1, 1}, expected{};
  // The product is first worked out into a matrix of its own, as the measure for the second call,
  // which writes over its first operand.
  ASSERT_EQ(S_OK, math->Multiply(&a, &b, &expected));
  ASSERT_EQ(S_OK, math->Multiply(&a, &b, &a));
  EXPECT_EQ(std::memcmp(&a, &expected, sizeof a), 0);
  GeoMatrix z{0, 0, 0, 0, 0, 0};
  // A matrix of zeros has no inverse, yet the call succeeds and leaves zeros. InverseDeterminant
  // gives 1 for it rather than dividing by zero, so a caller has to ask IsZero if the difference
  // matters.
  ASSERT_EQ(S_OK, math->Invert(&z, &z));
  VARIANT_BOOL zero = VARIANT_FALSE;
  ASSERT_EQ(S_OK, math->IsZero(&z, &zero));
  EXPECT_EQ(zero, VARIANT_TRUE);
  double k = 0;
  ASSERT_EQ(S_OK, math->InverseDeterminant(&z, &k));
  EXPECT_EQ(k, 1.0);
}

// A script may pass one variable for several arguments of a product: the result is the
// product of the values the operands held before the call, wherever the output lies.
template <class M>
struct ProductCase {
  // Shown by SCOPED_TRACE, so a failure names the placement that broke.
  const char* name;
  // Runs the product with the operands and the output placed as the row says; returns the
  // output.
  M (*run)(IGeometryMath* math, const M& a, const M& b, HRESULT* hr);
};

// The interface has separate names for the double and the float product. These two overloads give
// them one name, so the template code below serves both matrix types.
HRESULT MultiplyOf(IGeometryMath* math, GeoMatrix* a, GeoMatrix* b, GeoMatrix* out) { return math->Multiply(a, b, out); }
HRESULT MultiplyOf(IGeometryMath* math, GeoMatrixF* a, GeoMatrixF* b, GeoMatrixF* out) {
  return math->MultiplyF(a, b, out);
}

// A variable template: each matrix type gets its own table with the same three placements.
template <class M>
const ProductCase<M> kProductCases[] = {
    {"output apart", [](IGeometryMath* math, const M& a, const M& b, HRESULT* hr) {
       // Each row works on copies, so the operands are intact for the next row whatever the
       // product overwrites.
       M x = a, y = b, out{};
       *hr = MultiplyOf(math, &x, &y, &out);
       return out;
     }},
    {"output is the first operand", [](IGeometryMath* math, const M& a, const M& b, HRESULT* hr) {
       // Writing results straight into x would spoil the next element: with the matrices of
       // CheckProducts, a becomes 2 first, and b would then be 2*1 + 2*3 = 8 instead of 1*1 + 2*3
       // = 7.
       M x = a, y = b;
       *hr = MultiplyOf(math, &x, &y, &x);
       return x;
     }},
    {"output is the second operand", [](IGeometryMath* math, const M& a, const M& b, HRESULT* hr) {
       // This placement fails later than the one above: once b has become 7, d would be 3*7 + 4*3
       // = 33 instead of 3*1 + 4*3 = 15. An implementation that guards one operand can therefore
       // still fail here.
       M x = a, y = b;
       *hr = MultiplyOf(math, &x, &y, &y);
       return y;
     }},
};

template <class M>
void CheckProducts(IGeometryMath* math) {
  // a·b worked by hand: a applied first, then b.
  const M a{1, 2, 3, 4, 5, 6}, b{2, 1, 0, 3, -1, 4};
  // The first element is 1*2 + 2*0 = 2. The offset goes through b and has b's own offset added:
  // 5*2 + 6*0 - 1 = 9 and 5*1 + 6*3 + 4 = 27. All values are small whole numbers, exact in float
  // too, which is what makes the comparison by memcmp valid for both types.
  const M ab{2, 7, 6, 15, 9, 27};
  for (const ProductCase<M>& row : kProductCases<M>) {
    SCOPED_TRACE(row.name);
    // Starts as a failure, so a row that never set it would not pass.
    HRESULT hr = E_FAIL;
    const M got = row.run(math, a, b, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(std::memcmp(&got, &ab, sizeof got), 0)
        << got.a << " " << got.b << " " << got.c << " " << got.d << " " << got.e << " " << got.f;
  }
  // One variable for both operands and the output: its square.
  M same = b;
  // b applied twice: 2*2 + 1*0 = 4, and for the offset -1*2 + 4*0 - 1 = -3 and -1*1 + 4*3 + 4 =
  // 15.
  const M square{4, 5, 0, 9, -3, 15};
  ASSERT_EQ(S_OK, MultiplyOf(math, &same, &same, &same));
  EXPECT_EQ(std::memcmp(&same, &square, sizeof same), 0);
}

TEST(GeometryMathObject, ProductsMayWriteOverEitherOperand) {
  KMComRef<IGeometryMath> math;
  ASSERT_EQ(S_OK, GeometryMath::Create(math.Receive()));
  {
    // The trace tells the two passes apart, as both report the same lines of the template.
    SCOPED_TRACE("double");
    CheckProducts<GeoMatrix>(math.Get());
  }
  {
    SCOPED_TRACE("float");
    CheckProducts<GeoMatrixF>(math.Get());
  }
}

// The object keeps no state between calls, so there is nothing to describe and a constant serves
// for comparison.
std::string DescribeNothing(IGeometryMath*) { return "stateless"; }

TEST(GeometryMathObject, CallsAsAScriptMakesThemWithRecordsByReference) {
  // The records are static so that the lambdas, which capture nothing, can use them, and so that
  // both forms of a call read the same ones. The two rectangles overlap between 5 and 10 in both
  // directions, which gives IntersectRects a real result.
  static GeoMatrix m{2, 0, 0, 3, 10, 20};
  static GeoPointF pf{1, 1};
  static HelperRect r1{0, 0, 10, 10}, r2{5, 5, 20, 20};
  // In the last row a number stands where a record is needed. The type system rules this out for a
  // direct call, so that side just returns the code the script has to get.
  const ScriptTable<IGeometryMath> table{
      [] {
        IGeometryMath* math = nullptr;
        GeometryMath::Create(&math);
        return math;
      },
      DescribeNothing,
      {
          {"IsIdentity", L"IsIdentity", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.RecordRef(&m); },
           [](IGeometryMath* g, ScriptOuts& o) { return g->IsIdentity(&m, &o.Bool()); }},
          {"ScaleFactor", L"ScaleFactor", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.RecordRef(&m); },
           [](IGeometryMath* g, ScriptOuts& o) { return g->ScaleFactor(&m, &o.Double()); }},
          {"Rotate", L"Rotate", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) { a.RecordRef(&m).Double(90).RecordRef(o.Doubles(6)); },
           [](IGeometryMath* g, ScriptOuts& o) {
             // The output slot is six doubles in a row, looked at as the matrix it has the layout
             // of; both sides can then be compared as plain numbers.
             return g->Rotate(&m, 90, reinterpret_cast<GeoMatrix*>(o.Doubles(6)));
           }},
          {"Decompose", L"Decompose", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) {
             a.RecordRef(&m);
             for (int i = 0; i < 6; ++i) a.DoubleRef(&o.Double());
           },
           [](IGeometryMath* g, ScriptOuts& o) {
             // Collects the six slots in order before the call, as they could not be taken in a
             // fixed order among its arguments.
             double* d[6];
             for (double*& p : d) p = &o.Double();
             return g->Decompose(&m, d[0], d[1], d[2], d[3], d[4], d[5]);
           }},
          {"TransformXY", L"TransformXY", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) {
             // Input and output share a slot here, so the assignment inside the parentheses puts
             // in the coordinate before the address is passed.
             a.RecordRef(&m).DoubleRef(&(o.Double() = 1)).DoubleRef(&(o.Double() = 2));
           },
           [](IGeometryMath* g, ScriptOuts& o) {
             double* x = &(o.Double() = 1);
             return g->TransformXY(&m, x, &(o.Double() = 2));
           }},
          {"IntersectRects", L"IntersectRects", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) { a.RecordRef(&r1).RecordRef(&r2).RecordRef(o.Doubles(4)); },
           [](IGeometryMath* g, ScriptOuts& o) {
             return g->IntersectRects(&r1, &r2, reinterpret_cast<HelperRect*>(o.Doubles(4)));
           }},
          {"RectsOverlap", L"RectsOverlap", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) { a.RecordRef(&r1).RecordRef(&r2); },
           [](IGeometryMath* g, ScriptOuts& o) { return g->RectsOverlap(&r1, &r2, &o.Bool()); }},
          {"TransformPointDF", L"TransformPointDF", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) { a.RecordRef(&m).RecordRef(&pf); },
           [](IGeometryMath* g, ScriptOuts&) {
             GeoPointF p = pf;
             return g->TransformPointDF(&m, &p);
           }},
          {"a number for a record", L"IsZero", DISPATCH_METHOD, DISP_E_TYPEMISMATCH,
           [](InvokeArgs& a, ScriptOuts&) { a.Long(5); },
           [](IGeometryMath*, ScriptOuts&) { return DISP_E_TYPEMISMATCH; }},
      }};
  orvn::test::RunScriptTable(table);
}

// Every method of the geometry interface, as a script makes it (records by reference with
// their address) and through its vtable slot: the same results in the same records.
TEST(GeometryMathObject, EveryMethodAnswersAScriptAsItsVtable) {
  const KMComRef<ITypeLib> library = orvn::test::LoadOwnTypeLibrary();
  const KMComRef<ITypeInfo> info = orvn::test::InterfaceTypeInfo(library.Get(), IID_IGeometryMath);
  const orvn::test::MethodSweep sweep{[]() -> IUnknown* {
                                        IGeometryMath* math = nullptr;
                                        GeometryMath::Create(&math);
                                        return math;
                                      },
                                      [](IUnknown*) { return std::string("stateless"); }};
  // The number of methods the sweep must have called; it changes when a method is added to the
  // interface or taken from it.
  EXPECT_EQ(orvn::test::CallEveryMethodBothWays(info.Get(), sweep), 71);
}

// Every method of a sub-progress the same way, over a parent that records what reaches it.
TEST(SubProgressObject, EveryMethodAnswersAScriptAsItsVtable) {
  // Static because the two lambdas below capture nothing. It is shared by all the objects the
  // sweep makes, so it carries state from one to the next unless it is reset.
  static RecordingProgress parent;
  const KMComRef<ITypeLib> library = orvn::test::LoadOwnTypeLibrary();
  const KMComRef<ITypeInfo> info = orvn::test::InterfaceTypeInfo(library.Get(), IID_IProgress);
  const orvn::test::MethodSweep sweep{[]() -> IUnknown* {
                                        // Each new object has to meet the parent in the same
                                        // state, or the script's call and the direct one would
                                        // start from different points. Only the fields that the
                                        // methods can change are set back.
                                        parent.calls.clear();
                                        parent.position = 50;
                                        parent.flags = 0x30;
                                        IProgress* sub = nullptr;
                                        // The arguments leave something to see on both sides of
                                        // each limit: the mask 0x0F lets low flags through while
                                        // 0x30 stays, and one relay is blocked.
                                        SubProgress::Create(&parent, 30, 0x0F, 0x2, &sub);
                                        // Without arming, Restore would do nothing and its row in
                                        // the sweep would compare two idle calls.
                                        sub->ArmRestore();
                                        return sub;
                                      },
                                      [](IUnknown* object) {
                                        auto* sub = static_cast<IProgress*>(object);
                                        double max = 0, position = 0;
                                        sub->Max(&max);
                                        sub->Position(&position);
                                        std::string text = "max " + std::to_string(max) + " position " +
                                                           std::to_string(position) + " parent flags " +
                                                           std::to_string(parent.flags) + ":";
                                        // The log keeps the order of arrival, so the text also
                                        // shows a call that reached the parent twice or in another
                                        // order.
                                        for (const std::string& call : parent.calls) text += " " + call;
                                        return text;
                                      }};
  // SetMax, Max, SetPosition and Position, the six relays, the three flag methods, ArmRestore and
  // Restore: 15 in all.
  EXPECT_EQ(orvn::test::CallEveryMethodBothWays(info.Get(), sweep), 15);
  // Back to the parent's own reference, so each object made by the sweep has let go of it.
  EXPECT_EQ(parent.refs, 1);
}

}  // namespace
