// Argument and result conversions of the Invoke engine, and type resolution against the
// embedded type library.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/com_framework/InvokeSupport.h"
#include "testbeds/com_probes/ProbeObjects.h"
#include "com_framework/InvokeArguments.h"

namespace {

constexpr size_t kPointer = sizeof(void*);

TEST(GetVariantPayloadTest, SizeByType) {
  struct Case {
    VARTYPE vt;
    size_t size;
  };
  const Case cases[] = {
      {VT_I1, 1},      {VT_UI1, 1},      {VT_I2, 2},       {VT_BOOL, 2},       {VT_UI2, 2},
      {VT_I4, 4},      {VT_R4, 4},       {VT_ERROR, 4},    {VT_UI4, 4},        {VT_INT, 4},
      {VT_UINT, 4},    {VT_R8, 8},       {VT_CY, 8},       {VT_DATE, 8},       {VT_I8, 8},
      {VT_UI8, 8},     {VT_BSTR, kPointer}, {VT_DISPATCH, kPointer}, {VT_UNKNOWN, kPointer},
      {VT_LPWSTR, kPointer}, {VT_ARRAY, kPointer}, {VT_BYREF, kPointer}, {VT_BYREF | VT_ARRAY, kPointer},
      {VT_BYREF | VT_I4, kPointer}, {VT_BYREF | VT_VARIANT, kPointer}, {VT_BYREF | VT_UINT, kPointer},
      {VT_EMPTY, 0},   {VT_NULL, 0},     {VT_DECIMAL, 0},  {VT_VARIANT, 0},    {VT_RECORD, 0},
      {VT_BYREF | VT_LPWSTR, 0}, {VT_BYREF | VT_RECORD, 0},
  };
  for (const Case& c : cases) {
    VARIANT value;
    VariantInit(&value);
    value.vt = c.vt;
    const VariantPayload payload = GetVariantPayload(&value);
    EXPECT_EQ(c.size, payload.size) << "vt " << c.vt;
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&value) + 8, payload.data);
  }
}

// A parameter description built by hand: a chain of pointers ending in a base type.
class Parameter {
 public:
  Parameter(VARTYPE base, int pointers, USHORT flags = PARAMFLAG_FIN) {
    types_[0].vt = base;
    for (int i = 1; i <= pointers; ++i) {
      types_[i].vt = VT_PTR;
      types_[i].lptdesc = &types_[i - 1];
    }
    element_.tdesc = types_[pointers];
    element_.paramdesc.wParamFlags = flags;
  }
  const ELEMDESC* get() const { return &element_; }

 private:
  TYPEDESC types_[4] = {};
  ELEMDESC element_ = {};
};

class CoerceTest : public testing::Test {
 protected:
  CoerceTest() : conversion_(ProbeHolder()) {}
  ArgumentBytes Coerce(VARIANT& argument, const Parameter& parameter) {
    return CoerceInvokeArgument(conversion_, &argument, parameter.get());
  }
  InvokeConversion conversion_;
};

TEST_F(CoerceTest, ArgumentOfTheParameterTypeIsPassedInPlace) {
  InvokeArgs args;
  args.Long(17);
  const ArgumentBytes bytes = Coerce(args.Last(), Parameter(VT_I4, 0));
  EXPECT_EQ(&args.Last().lVal, bytes.data);
  EXPECT_EQ(4u, bytes.size);
}

TEST_F(CoerceTest, OtherTypesAreConvertedIntoTemporaries) {
  InvokeArgs args;
  args.Text(L"12");
  ArgumentBytes bytes = Coerce(args.Last(), Parameter(VT_I4, 0));
  ASSERT_EQ(4u, bytes.size);
  EXPECT_EQ(12, *static_cast<const LONG*>(bytes.data));

  InvokeArgs number;
  number.Long(3);
  bytes = Coerce(number.Last(), Parameter(VT_R8, 0));
  ASSERT_EQ(8u, bytes.size);
  EXPECT_EQ(3.0, *static_cast<const double*>(bytes.data));

  InvokeArgs text;
  text.Text(L"not a number");
  EXPECT_EQ(nullptr, Coerce(text.Last(), Parameter(VT_I4, 0)).data);
}

TEST_F(CoerceTest, VariantParameterTakesTheWholeArgument) {
  InvokeArgs args;
  args.Text(L"whole");
  const ArgumentBytes bytes = Coerce(args.Last(), Parameter(VT_VARIANT, 0));
  EXPECT_EQ(&args.Last(), bytes.data);
  EXPECT_EQ(sizeof(VARIANT), bytes.size);
}

TEST_F(CoerceTest, EmptyOrNullForAnInterfaceIsANullPointer) {
  for (VARTYPE target : {VT_UNKNOWN, VT_DISPATCH}) {
    InvokeArgs args;
    args.Empty();
    args.Empty().Last().vt = VT_NULL;
    for (VARIANT* argument : {&args.Last() - 1, &args.Last()}) {
      const ArgumentBytes bytes = CoerceInvokeArgument(conversion_, argument, Parameter(target, 0).get());
      ASSERT_EQ(kPointer, bytes.size);
      EXPECT_EQ(nullptr, *static_cast<void* const*>(bytes.data));
    }
  }
}

TEST_F(CoerceTest, WideStringOnlyFromABstr) {
  InvokeArgs args;
  args.Text(L"text");
  ArgumentBytes bytes = Coerce(args.Last(), Parameter(VT_LPWSTR, 0));
  EXPECT_EQ(&args.Last().bstrVal, bytes.data) << "the BSTR itself, no copy";

  BSTR held = SysAllocString(L"held");
  InvokeArgs byReference;
  byReference.TextRef(&held);
  bytes = Coerce(byReference.Last(), Parameter(VT_LPWSTR, 0));
  EXPECT_EQ(&held, bytes.data);

  InvokeArgs refused;
  refused.Long(0x10000).Unknown(nullptr).Empty();
  for (VARIANT* argument : {&refused.Last() - 2, &refused.Last() - 1, &refused.Last()}) {
    EXPECT_EQ(nullptr, CoerceInvokeArgument(conversion_, argument, Parameter(VT_LPWSTR, 0).get()).data)
        << "vt " << argument->vt;
  }
  SysFreeString(held);
}

TEST_F(CoerceTest, WideStringPointerOnlyForInputFromABstrReference) {
  BSTR held = SysAllocString(L"held");
  InvokeArgs args;
  args.TextRef(&held);
  ArgumentBytes bytes = Coerce(args.Last(), Parameter(VT_LPWSTR, 1, PARAMFLAG_FIN));
  ASSERT_EQ(kPointer, bytes.size);
  EXPECT_EQ(&held, *static_cast<BSTR* const*>(bytes.data));
  EXPECT_EQ(nullptr, Coerce(args.Last(), Parameter(VT_LPWSTR, 1, PARAMFLAG_FIN | PARAMFLAG_FOUT)).data);
  SysFreeString(held);
}

TEST_F(CoerceTest, PointerDepths) {
  LONG value = 5;
  InvokeArgs args;
  args.LongRef(&value);
  const ArgumentBytes bytes = Coerce(args.Last(), Parameter(VT_I4, 1));
  ASSERT_EQ(kPointer, bytes.size);
  EXPECT_EQ(&value, *static_cast<LONG* const*>(bytes.data));
  EXPECT_EQ(nullptr, Coerce(args.Last(), Parameter(VT_I4, 2)).data) << "two levels cannot be passed";
}

TEST_F(CoerceTest, TypeWithoutAPassableValueHasNoBytes) {
  InvokeArgs args;
  args.Long(1);
  EXPECT_EQ(0u, Coerce(args.Last(), Parameter(VT_DECIMAL, 0)).size);
}

TEST(ResolveVarTypeTest, BuiltInAndPointerTypes) {
  struct Case {
    VARTYPE base;
    int pointers;
    VARTYPE vt;
    int32_t depth;
  };
  const Case cases[] = {
      {VT_I4, 0, VT_I4, 0},           {VT_I4, 1, VT_I4, 1},           {VT_BSTR, 2, VT_BSTR, 2},
      {VT_VARIANT, 1, VT_VARIANT, 1}, {VT_DISPATCH, 0, VT_DISPATCH, 0}, {VT_UNKNOWN, 0, VT_UNKNOWN, 0},
      // IDispatch**, IUnknown**, IUnknown***: an interface pointer passed by reference keeps its level.
      {VT_DISPATCH, 1, VT_DISPATCH, 1}, {VT_UNKNOWN, 1, VT_UNKNOWN, 1}, {VT_UNKNOWN, 2, VT_UNKNOWN, 2},
  };
  for (const Case& c : cases) {
    const Parameter parameter(c.base, c.pointers);
    const VarTypeResolution resolved = ResolveVarType(ProbeHolder(), &parameter.get()->tdesc);
    EXPECT_EQ(c.vt, resolved.vt) << c.base << " with " << c.pointers << " pointers";
    EXPECT_EQ(c.depth, resolved.depth) << c.base << " with " << c.pointers << " pointers";
  }
}

TEST(ResolveVarTypeTest, UserDefinedTypesFromTheTypeLibrary) {
  const FUNCDESC* colour = ProbeHolder().FindFuncDesc(11, LOCALE_USER_DEFAULT, INVOKE_FUNC);
  ASSERT_NE(nullptr, colour);
  ASSERT_EQ(3, colour->cParams);
  EXPECT_EQ(VT_USERDEFINED, colour->lprgelemdescParam[0].tdesc.vt);
  const VarTypeResolution enumType = ResolveVarType(ProbeHolder(), &colour->lprgelemdescParam[0].tdesc);
  EXPECT_EQ(VT_I4, enumType.vt) << "an enum is a long";
  EXPECT_EQ(0, enumType.depth);
  const VarTypeResolution alias = ResolveVarType(ProbeHolder(), &colour->lprgelemdescParam[1].tdesc);
  EXPECT_EQ(VT_I4, alias.vt) << "an alias resolves to its type";

  // IProbe** and IUnknown*: a pointer to the user-defined interface is the interface pointer;
  // one more pointer makes a reference to it.
  const FUNCDESC* self = ProbeHolder().FindFuncDesc(17, LOCALE_USER_DEFAULT, INVOKE_FUNC);
  ASSERT_NE(nullptr, self);
  const VarTypeResolution reference = ResolveVarType(ProbeHolder(), &self->lprgelemdescParam[0].tdesc);
  EXPECT_EQ(VT_UNKNOWN, reference.vt);
  EXPECT_EQ(1, reference.depth) << "IProbe** is a reference to an interface pointer";
  const FUNCDESC* isNull = ProbeHolder().FindFuncDesc(8, LOCALE_USER_DEFAULT, INVOKE_FUNC);
  ASSERT_NE(nullptr, isNull);
  EXPECT_EQ(0, ResolveVarType(ProbeHolder(), &isNull->lprgelemdescParam[0].tdesc).depth) << "IUnknown* is a value";
  const VarTypeResolution dualSelf =
      ResolveVarType(ProbeDualHolder(), &ProbeDualHolder().FindFuncDesc(17, LOCALE_USER_DEFAULT, INVOKE_FUNC)
                                             ->lprgelemdescParam[0].tdesc);
  EXPECT_EQ(VT_DISPATCH, dualSelf.vt) << "a dual interface is a dispatch interface";
  EXPECT_EQ(1, dualSelf.depth);
  // Resolved again from the cache.
  EXPECT_EQ(VT_I4, ResolveVarType(ProbeHolder(), &colour->lprgelemdescParam[0].tdesc).vt);
}

TEST(FindFuncDescTest, DescriptionMatchesTheKindAskedFor) {
  for (TypeInfoHolder* holder : {&ProbeHolder(), &ProbeDualHolder()}) {
    const FUNCDESC* get = holder->FindFuncDesc(2, LOCALE_USER_DEFAULT, INVOKE_PROPERTYGET);
    const FUNCDESC* put = holder->FindFuncDesc(2, LOCALE_USER_DEFAULT, INVOKE_PROPERTYPUT);
    ASSERT_NE(nullptr, get);
    ASSERT_NE(nullptr, put);
    EXPECT_EQ(2, get->memid);
    EXPECT_EQ(INVOKE_PROPERTYGET, get->invkind);
    EXPECT_EQ(INVOKE_PROPERTYPUT, put->invkind);
    EXPECT_EQ(nullptr, holder->FindFuncDesc(2, LOCALE_USER_DEFAULT, INVOKE_FUNC));
    EXPECT_EQ(nullptr, holder->FindFuncDesc(2, LOCALE_USER_DEFAULT, static_cast<INVOKEKIND>(3)))
        << "no map for a value that is not one kind";
    EXPECT_EQ(get, holder->FindFuncDesc(2, LOCALE_USER_DEFAULT, INVOKE_PROPERTYGET)) << "cached";
    const FUNCDESC* last = holder->FindFuncDesc(14, LOCALE_USER_DEFAULT, INVOKE_PROPERTYPUT);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(14, last->memid);
  }
}

TEST(NormalizeInvokeResultTest, InterfaceWithIDispatchBecomesIDispatch) {
  PlainProbe* probe = PlainProbe::New();
  ASSERT_NE(nullptr, probe);
  probe->AddRef();
  IDispatch* expected = nullptr;
  ASSERT_EQ(S_OK, probe->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&expected)));
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_UNKNOWN;
  result.punkVal = static_cast<IProbe*>(probe);
  probe->AddRef();
  NormalizeInvokeResult(&result);
  EXPECT_EQ(VT_DISPATCH, result.vt);
  EXPECT_EQ(expected, result.pdispVal);
  EXPECT_EQ(3, probe->RefCount()) << "one reference kept, on the IDispatch";
  VariantClear(&result);
  expected->Release();
  EXPECT_EQ(0u, probe->Release());
}

TEST(NormalizeInvokeResultTest, InterfaceWithoutIDispatchStays) {
  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_UNKNOWN;
  result.punkVal = stream;
  NormalizeInvokeResult(&result);
  EXPECT_EQ(VT_UNKNOWN, result.vt);
  EXPECT_EQ(stream, result.punkVal);
  VariantClear(&result);

  result.vt = VT_UNKNOWN;
  result.punkVal = nullptr;
  NormalizeInvokeResult(&result);
  EXPECT_EQ(VT_UNKNOWN, result.vt);
}

TEST(NormalizeInvokeResultTest, WideStringBecomesABstr) {
  static const wchar_t kText[] = L"wide";
  auto* text = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof(kText)));
  ASSERT_NE(nullptr, text);
  std::memcpy(text, kText, sizeof(kText));
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_LPWSTR;
  result.byref = text;
  NormalizeInvokeResult(&result);
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_STREQ(L"wide", result.bstrVal);
  EXPECT_NE(static_cast<void*>(text), static_cast<void*>(result.bstrVal));
  VariantClear(&result);

  result.vt = VT_LPWSTR;
  result.byref = nullptr;
  NormalizeInvokeResult(&result);
  EXPECT_EQ(VT_BSTR, result.vt) << "a valid VARIANT even for a null string";
  EXPECT_EQ(nullptr, result.bstrVal);

  result.vt = VT_I4;
  result.lVal = 9;
  NormalizeInvokeResult(&result);
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(9, result.lVal);
}

}  // namespace
