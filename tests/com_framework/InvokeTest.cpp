// The Invoke engine against the type library embedded in this executable: the direct call of a
// member is compared with the platform's own ITypeInfo::Invoke wherever the platform can make
// the call, and checked against the engine's own rules where the two differ by design.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "tests/com_framework/InvokeSupport.h"
#include "testbeds/com_probes/ProbeObjects.h"
#include "com_framework/HolderInvoke.h"
#include "platform/appmodule/AppModule.h"

namespace {

// One probe object seen through the dual interface (holder of IProbeDual, TKIND_DISPATCH
// description) or through the plain one (holder of IProbe, TKIND_INTERFACE description).
struct Subject {
  const char* name;
  std::function<HRESULT(IUnknown**)> create;
  TypeInfoHolder& (*holder)();
};

void PrintTo(const Subject& subject, std::ostream* out) { *out << subject.name; }

const Subject kSubjects[] = {
    {"dual", [](IUnknown** out) { return DualProbe::CreateInstance(reinterpret_cast<IProbeDual**>(out)); },
     ProbeDualHolder},
    {"plain", [](IUnknown** out) { return PlainProbe::CreateInstance(reinterpret_cast<IProbe**>(out)); },
     ProbeHolder},
};

class InvokeTest : public testing::TestWithParam<Subject> {
 protected:
  void SetUp() override {
    liveAtStart_ = g_liveProbes;
    ASSERT_EQ(S_OK, GetParam().create(&object_));
    ASSERT_EQ(S_OK, Holder().GetTypeInfo(0, LOCALE_USER_DEFAULT, &info_));
  }
  void TearDown() override {
    info_->Release();
    EXPECT_EQ(0u, object_->Release());
    EXPECT_EQ(liveAtStart_, g_liveProbes);
  }

  TypeInfoHolder& Holder() { return GetParam().holder(); }

  // The wide-string pointer the object's TextLength received last.
  const wchar_t* LastText() {
    if (Holder().InterfaceId() == IID_IProbeDual) return static_cast<DualProbe*>(static_cast<IProbeDual*>(object_))->lastText;
    return static_cast<PlainProbe*>(static_cast<IProbe*>(object_))->lastText;
  }

  // The platform's own Invoke of the member.
  InvokeOutcome Platform(DISPID dispid, WORD flags, InvokeArgs& args) {
    return Run([&](VARIANT* result, UINT* argErr) {
      EXCEPINFO exception = {};
      const HRESULT hr = info_->Invoke(object_, dispid, flags, args.Params(), result, &exception, argErr);
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
      return hr;
    });
  }
  // The engine's direct call of the member.
  InvokeOutcome Direct(DISPID dispid, WORD flags, InvokeArgs& args) {
    return Run([&](VARIANT* result, UINT* argErr) {
      return HolderInvokeTearOff(Holder(), object_, dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, args.Params(), result,
                                 nullptr, argErr);
    });
  }

  InvokeOutcome Run(const std::function<HRESULT(VARIANT*, UINT*)>& call) {
    InvokeOutcome outcome;
    VARIANT result;
    VariantInit(&result);
    outcome.hr = call(&result, &outcome.argErr);
    outcome.value = DescribeVariant(result);
    VariantClear(&result);
    return outcome;
  }

  IUnknown* object_ = nullptr;
  ITypeInfo* info_ = nullptr;
  LONG liveAtStart_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Faces, InvokeTest, testing::ValuesIn(kSubjects),
                         [](const testing::TestParamInfo<Subject>& info) { return std::string(info.param.name); });

struct Case {
  const char* what;
  DISPID dispid;
  WORD flags;
  std::function<void(InvokeArgs&)> args;
  HRESULT expected;
  const char* value;
};

// Members the platform can call: the engine must give the same result.
const Case kComparedCases[] = {
    {"method with two longs", 1, DISPATCH_METHOD, [](InvokeArgs& a) { a.Long(2).Long(3); }, S_OK, "3:5"},
    {"converted arguments", 1, DISPATCH_METHOD, [](InvokeArgs& a) { a.Text(L"40").Short(2); }, S_OK, "3:42"},
    {"property put", 2, DISPATCH_PROPERTYPUT, [](InvokeArgs& a) { a.Text(L"Ada").AsPut(); }, S_OK, "empty"},
    {"optional parameter with default", 3, DISPATCH_METHOD, [](InvokeArgs& a) { a.Double(2.0); }, S_OK, "5:6"},
    {"optional parameter given", 3, DISPATCH_METHOD, [](InvokeArgs& a) { a.Double(2.0).Long(4); }, S_OK, "5:8"},
    {"VARIANT in and out, string", 5, DISPATCH_METHOD, [](InvokeArgs& a) { a.Text(L"hi"); }, S_OK, "8:hi"},
    {"VARIANT in and out, long", 5, DISPATCH_METHOD, [](InvokeArgs& a) { a.Long(7); }, S_OK, "3:7"},
    {"six kinds of numbers", 6, DISPATCH_METHOD,
     [](InvokeArgs& a) { a.Short(1).Byte(2).Float(0.5f).Double(0.25).Hyper(1LL << 40).Long(7); }, S_OK,
     "5:1099511627786.75"},
    {"enum and alias parameters", 11, DISPATCH_METHOD, [](InvokeArgs& a) { a.Long(2).Long(3); }, S_OK, "3:6"},
    {"bool property put", 14, DISPATCH_PROPERTYPUT, [](InvokeArgs& a) { a.Bool(true).AsPut(); }, S_OK, "empty"},
    {"bool property get", 14, DISPATCH_PROPERTYGET, [](InvokeArgs&) {}, S_OK, "11:True"},
    {"unknown member", 99, DISPATCH_METHOD, [](InvokeArgs& a) { a.Long(1); }, DISP_E_MEMBERNOTFOUND, "empty"},
    {"argument that does not convert", 1, DISPATCH_METHOD, [](InvokeArgs& a) { a.Text(L"abc").Long(1); },
     DISP_E_TYPEMISMATCH, "empty"},
};

TEST_P(InvokeTest, DirectCallMatchesThePlatform) {
  for (const Case& c : kComparedCases) {
    InvokeArgs platformArgs;
    c.args(platformArgs);
    const InvokeOutcome platform = Platform(c.dispid, c.flags, platformArgs);
    InvokeArgs directArgs;
    c.args(directArgs);
    const InvokeOutcome direct = Direct(c.dispid, c.flags, directArgs);
    EXPECT_EQ(c.expected, platform.hr) << c.what << " (platform)";
    EXPECT_EQ(platform.hr, direct.hr) << c.what;
    EXPECT_EQ(platform.value, direct.value) << c.what;
    EXPECT_EQ(c.value, direct.value) << c.what;
  }
}

TEST_P(InvokeTest, PropertyGetAfterPutMatchesThePlatform) {
  InvokeArgs put;
  put.Text(L"Grace").AsPut();
  ASSERT_EQ(S_OK, Direct(2, DISPATCH_PROPERTYPUT, put).hr);
  InvokeArgs none;
  const InvokeOutcome platform = Platform(2, DISPATCH_PROPERTYGET, none);
  const InvokeOutcome direct = Direct(2, DISPATCH_PROPERTYGET, none);
  EXPECT_EQ(S_OK, direct.hr);
  EXPECT_EQ("8:Grace", direct.value);
  EXPECT_EQ(platform.value, direct.value);
  // Method first, then property get: Name has no method, so the get answers.
  EXPECT_EQ("8:Grace", Direct(2, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none).value);
}

TEST_P(InvokeTest, ByReferenceArgumentIsWrittenBack) {
  LONG platformValue = 41;
  LONG directValue = 41;
  InvokeArgs platformArgs;
  platformArgs.LongRef(&platformValue);
  InvokeArgs directArgs;
  directArgs.LongRef(&directValue);
  EXPECT_EQ(S_OK, Platform(10, DISPATCH_METHOD, platformArgs).hr);
  EXPECT_EQ(S_OK, Direct(10, DISPATCH_METHOD, directArgs).hr);
  EXPECT_EQ(42, platformValue);
  EXPECT_EQ(42, directValue);
}

// The identity (IUnknown) of an object, without a reference kept.
IUnknown* IdentityOf(IUnknown* object) {
  IUnknown* identity = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return nullptr;
  identity->Release();
  return identity;
}

// Interface out-parameters that are not the return value (IUnknown**, IDispatch**, IProbe**,
// and an [in, out] IUnknown** that holds another object on the way in): the platform and the
// engine both pass the address of the caller's pointer, and the member fills it with itself.
TEST_P(InvokeTest, InterfaceOutParametersMatchThePlatform) {
  const struct {
    const char* what;
    DISPID dispid;
    bool dispatch;  // VT_BYREF | VT_DISPATCH, else VT_BYREF | VT_UNKNOWN (IProbeDual**: the first)
    bool inOut;     // an object goes in and is released by the member
  } cases[] = {
      {"[out] IUnknown**", 15, false, false},
      {"[out] IDispatch**", 16, true, false},
      {"[out] IProbe** or IProbeDual**", 17, Holder().InterfaceId() == IID_IProbeDual, false},
      {"[in, out] IUnknown**", 18, false, true},
  };
  using Side = std::function<InvokeOutcome(DISPID, InvokeArgs&)>;
  const std::pair<const char*, Side> sides[] = {
      {"platform", [this](DISPID dispid, InvokeArgs& args) { return Platform(dispid, DISPATCH_METHOD, args); }},
      {"engine", [this](DISPID dispid, InvokeArgs& args) { return Direct(dispid, DISPATCH_METHOD, args); }},
  };
  for (const auto& c : cases) {
    for (const auto& [sideName, side] : sides) {
      SCOPED_TRACE(testing::Message() << c.what << " (" << sideName << ")");
      IUnknown* unknown = nullptr;
      IDispatch* dispatch = nullptr;
      if (c.inOut) {
        ASSERT_EQ(S_OK, DualProbe::CreateInstance(reinterpret_cast<IProbeDual**>(&unknown)));
      }
      InvokeArgs args;
      if (c.dispatch) {
        args.DispatchRef(&dispatch);
      } else {
        args.UnknownRef(&unknown);
      }
      const InvokeOutcome outcome = side(c.dispid, args);
      EXPECT_EQ(S_OK, outcome.hr);
      IUnknown* received = c.dispatch ? static_cast<IUnknown*>(dispatch) : unknown;
      EXPECT_EQ(IdentityOf(object_), IdentityOf(received)) << "the member wrote itself through the address";
      if (received != nullptr) received->Release();
    }
  }
}

// Rules of the engine where it differs from the platform by design.
const Case kEngineCases[] = {
    {"missing optional VARIANT arrives as VT_NULL", 4, DISPATCH_METHOD, [](InvokeArgs&) {}, S_OK, "3:1"},
    {"given optional VARIANT", 4, DISPATCH_METHOD, [](InvokeArgs& a) { a.Text(L"x"); }, S_OK, "3:8"},
    {"failure HRESULT of the member is returned", 9, DISPATCH_METHOD,
     [](InvokeArgs& a) { a.Long(static_cast<LONG>(E_ACCESSDENIED)); }, E_ACCESSDENIED, "empty"},
    {"missing required argument", 1, DISPATCH_METHOD, [](InvokeArgs& a) { a.Long(2); }, DISP_E_BADPARAMCOUNT,
     "empty"},
    {"wide string from a BSTR", 12, DISPATCH_METHOD, [](InvokeArgs& a) { a.Text(L"hello"); }, S_OK, "3:5"},
    {"wide string never from a number", 12, DISPATCH_METHOD, [](InvokeArgs& a) { a.Long(0x1000); },
     DISP_E_TYPEMISMATCH, "empty"},
    {"wide string never from an interface", 12, DISPATCH_METHOD, [](InvokeArgs& a) { a.Unknown(nullptr); },
     DISP_E_TYPEMISMATCH, "empty"},
    {"wide-string result becomes a BSTR", 13, DISPATCH_METHOD, [](InvokeArgs&) {}, S_OK, "8:probe text"},
    {"empty argument for an interface parameter", 8, DISPATCH_METHOD, [](InvokeArgs& a) { a.Empty(); }, S_OK,
     "11:True"},
    {"method before property get", 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
     [](InvokeArgs& a) { a.Long(20).Long(22); }, S_OK, "3:42"},
    {"flags without an invoke kind", 1, 0, [](InvokeArgs& a) { a.Long(1).Long(2); }, DISP_E_MEMBERNOTFOUND,
     "empty"},
    {"property get of a method-only member", 1, DISPATCH_PROPERTYGET, [](InvokeArgs& a) { a.Long(1).Long(2); },
     DISP_E_MEMBERNOTFOUND, "empty"},
};

TEST_P(InvokeTest, EngineRules) {
  for (const Case& c : kEngineCases) {
    InvokeArgs args;
    c.args(args);
    const InvokeOutcome direct = Direct(c.dispid, c.flags, args);
    EXPECT_EQ(c.expected, direct.hr) << c.what;
    EXPECT_EQ(c.value, direct.value) << c.what;
  }
}

TEST_P(InvokeTest, ArgumentErrorNamesTheParameter) {
  InvokeArgs args;
  args.Long(1).Text(L"not a number");
  const InvokeOutcome direct = Direct(1, DISPATCH_METHOD, args);
  EXPECT_EQ(DISP_E_TYPEMISMATCH, direct.hr);
  EXPECT_EQ(1u, direct.argErr) << "the index of the parameter in declaration order";
}

TEST_P(InvokeTest, BstrReachesAWideStringParameterWithoutACopy) {
  InvokeArgs args;
  args.Text(L"shared");
  EXPECT_EQ("3:6", Direct(12, DISPATCH_METHOD, args).value);
  EXPECT_EQ(args.Last().bstrVal, LastText());

  BSTR byReference = SysAllocString(L"by reference");
  InvokeArgs refArgs;
  refArgs.TextRef(&byReference);
  EXPECT_EQ("3:12", Direct(12, DISPATCH_METHOD, refArgs).value);
  EXPECT_EQ(byReference, LastText());
  SysFreeString(byReference);
}

TEST_P(InvokeTest, InterfaceResultComesBackAsIDispatch) {
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  InvokeArgs none;
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(S_OK, HolderInvokeTearOff(Holder(), object_, 7, IID_NULL, 0, DISPATCH_METHOD, none.Params(), &result,
                                      nullptr, nullptr));
  EXPECT_EQ(VT_DISPATCH, result.vt);
  EXPECT_EQ(dispatch, result.pdispVal) << "the object's own IDispatch";
  VariantClear(&result);

  InvokeArgs object;
  object.Unknown(object_);
  EXPECT_EQ("11:False", Direct(8, DISPATCH_METHOD, object).value);
  dispatch->Release();
}

TEST_P(InvokeTest, ResultVariantIsValidAfterEveryCall) {
  VARIANT result;
  std::memset(&result, 0xCC, sizeof(result));
  result.vt = VT_EMPTY;
  InvokeArgs args;
  args.Long(2).Long(3);
  EXPECT_EQ(S_OK, HolderInvokeTearOff(Holder(), object_, 1, IID_NULL, 0, DISPATCH_METHOD, args.Params(), &result,
                                      nullptr, nullptr));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(5, result.lVal);

  std::memset(&result, 0xCC, sizeof(result));
  result.vt = VT_EMPTY;
  InvokeArgs fail;
  fail.Long(static_cast<LONG>(E_FAIL));
  EXPECT_EQ(E_FAIL, HolderInvokeTearOff(Holder(), object_, 9, IID_NULL, 0, DISPATCH_METHOD, fail.Params(), &result,
                                        nullptr, nullptr));
  EXPECT_EQ(VT_EMPTY, result.vt);

  // A member that fails with a return value leaves an empty VARIANT, not its type with junk.
  std::memset(&result, 0xCC, sizeof(result));
  result.vt = VT_EMPTY;
  InvokeArgs missing;
  missing.Long(1);
  EXPECT_EQ(DISP_E_BADPARAMCOUNT, HolderInvokeTearOff(Holder(), object_, 1, IID_NULL, 0, DISPATCH_METHOD,
                                                      missing.Params(), &result, nullptr, nullptr));
  EXPECT_EQ(VT_EMPTY, result.vt);
}

TEST_P(InvokeTest, NoResultVariantStillGivesTheMemberAPlace) {
  InvokeArgs args;
  args.Long(2).Long(3);
  EXPECT_EQ(S_OK, HolderInvokeTearOff(Holder(), object_, 1, IID_NULL, 0, DISPATCH_METHOD, args.Params(), nullptr,
                                      nullptr, nullptr));
  InvokeArgs echo;
  echo.Text(L"freed after the call");
  EXPECT_EQ(S_OK, HolderInvokeTearOff(Holder(), object_, 5, IID_NULL, 0, DISPATCH_METHOD, echo.Params(), nullptr,
                                      nullptr, nullptr));
  InvokeArgs text;
  EXPECT_EQ(S_OK, HolderInvokeTearOff(Holder(), object_, 13, IID_NULL, 0, DISPATCH_METHOD, text.Params(), nullptr,
                                      nullptr, nullptr));
}

TEST_P(InvokeTest, NamesAndTypeInformation) {
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  struct NameCase {
    const wchar_t* name;
    HRESULT expected;
    DISPID id;
  };
  const NameCase names[] = {{L"Add", S_OK, 1}, {L"aDD", S_OK, 1}, {L"Flag", S_OK, 14}, {L"Missing", DISP_E_UNKNOWNNAME, -1}};
  for (const NameCase& c : names) {
    std::wstring name = c.name;
    LPOLESTR list[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(c.expected, dispatch->GetIDsOfNames(IID_NULL, list, 1, LOCALE_USER_DEFAULT, &id)) << c.name;
    if (c.expected == S_OK) {
      EXPECT_EQ(c.id, id);
    }
  }
  wchar_t method[] = L"Scale";
  wchar_t parameter[] = L"factor";
  LPOLESTR withParameter[] = {method, parameter};
  DISPID ids[2] = {};
  EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, withParameter, 2, LOCALE_USER_DEFAULT, ids));
  EXPECT_EQ(3, ids[0]);
  EXPECT_EQ(1, ids[1]) << "parameter names go to the type information";

  ITypeInfo* info = nullptr;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
  EXPECT_TRUE(IsEqualGUID(Holder().InterfaceId(), attr->guid));
  info->ReleaseTypeAttr(attr);
  info->Release();
  dispatch->Release();
}

TEST(HolderInvokeTest, DualObjectUsesThePlatformUntilAMemberIsCached) {
  IProbeDual* dual = nullptr;
  ASSERT_EQ(S_OK, DualProbe::CreateInstance(&dual));
  ProbeDualHolder().Cleanup();

  InvokeArgs args;
  args.Long(2).Long(3);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(S_OK, dual->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, args.Params(), &result, nullptr, nullptr));
  EXPECT_EQ(5, result.lVal);
  EXPECT_FALSE(ProbeDualHolder().IsCached(1, INVOKE_FUNC)) << "the platform made the call";

  // The platform refuses the wide-string member; the engine calls it and caches it.
  InvokeArgs text;
  text.Text(L"four");
  VariantInit(&result);
  EXPECT_EQ(S_OK, dual->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, text.Params(), &result, nullptr, nullptr));
  EXPECT_EQ(VT_I4, result.vt);
  EXPECT_EQ(4, result.lVal);
  EXPECT_TRUE(ProbeDualHolder().IsCached(12, INVOKE_FUNC));

  VariantInit(&result);
  EXPECT_EQ(S_OK, dual->Invoke(13, IID_NULL, 0, DISPATCH_METHOD, text.Params(), &result, nullptr, nullptr));
  EXPECT_EQ("8:probe text", DescribeVariant(result));
  VariantClear(&result);

  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, dual->Invoke(1, IID_NULL, 0, 0, args.Params(), &result, nullptr, nullptr));
  dual->Release();
}

TEST(HolderInvokeTest, TearOffOfAnUndescribedInterface) {
  IProbe* tagged = nullptr;
  ASSERT_EQ(S_OK, TaggedProbe::CreateInstance(&tagged));
  IDispatch* face = nullptr;
  ASSERT_EQ(S_OK, tagged->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&face)));
  InvokeArgs args;
  args.Long(2).Long(3);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, face->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, args.Params(), &result, nullptr, nullptr));
  EXPECT_TRUE(ProbeTagHolder().IsCached(1, INVOKE_FUNC)) << "recorded with a null description";
  EXPECT_EQ(VT_EMPTY, result.vt);
  ITypeInfo* info = nullptr;
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, face->GetTypeInfo(0, 0, &info));
  face->Release();
  tagged->Release();
}

TEST(HolderInvokeTest, CleanupReleasesEverythingAndAllowsReload) {
  IProbe* plain = nullptr;
  ASSERT_EQ(S_OK, PlainProbe::CreateInstance(&plain));
  InvokeArgs args;
  args.Long(2).Long(3);
  ASSERT_EQ(S_OK, HolderInvokeTearOff(ProbeHolder(), plain, 1, IID_NULL, 0, DISPATCH_METHOD, args.Params(), nullptr,
                                      nullptr, nullptr));
  EXPECT_TRUE(ProbeHolder().IsCached(1, INVOKE_FUNC));
  EXPECT_NE(nullptr, ProbeHolder().LoadedTypeInfo());
  ProbeHolder().Cleanup();
  EXPECT_FALSE(ProbeHolder().IsCached(1, INVOKE_FUNC));
  EXPECT_EQ(nullptr, ProbeHolder().LoadedTypeInfo());
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(S_OK, HolderInvokeTearOff(ProbeHolder(), plain, 1, IID_NULL, 0, DISPATCH_METHOD, args.Params(), &result,
                                      nullptr, nullptr));
  EXPECT_EQ(5, result.lVal);
  plain->Release();
}

TEST(HolderInvokeTest, ConcurrentCallsShareTheCaches) {
  IProbe* plain = nullptr;
  ASSERT_EQ(S_OK, PlainProbe::CreateInstance(&plain));
  ProbeHolder().Cleanup();  // every thread starts with empty caches
  volatile LONG failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < 200; ++n) {
        InvokeArgs args;
        args.Long(t).Long(n);
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = HolderInvokeTearOff(ProbeHolder(), plain, 1, IID_NULL, 0, DISPATCH_METHOD, args.Params(),
                                               &result, nullptr, nullptr);
        if (hr != S_OK || result.vt != VT_I4 || result.lVal != t + n) InterlockedIncrement(&failures);
        InvokeArgs scale;
        scale.Double(n);
        VariantInit(&result);
        if (HolderInvokeTearOff(ProbeHolder(), plain, 3, IID_NULL, 0, DISPATCH_METHOD, scale.Params(), &result,
                                nullptr, nullptr) != S_OK ||
            result.dblVal != 3.0 * n) {
          InterlockedIncrement(&failures);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures);
  plain->Release();
}

}  // namespace
