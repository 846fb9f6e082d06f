// The shipped program carries no type library: type information cannot be loaded, so
// GetTypeInfo, GetIDsOfNames and HolderInvoke report the load failure and a tear-off's Invoke
// reports DISP_E_MEMBERNOTFOUND. This executable has no type library either.
#include <gtest/gtest.h>

#include <string>

#include "testbeds/com_probes/ProbeObjects.h"
#include "tests/support/TestSupport.h"

namespace {

// What loading a type library from this executable gives.
HRESULT LoadFailure() {
  ITypeLib* library = nullptr;
  const HRESULT hr = LoadTypeLibEx(orvn::test::ExecutablePath().c_str(), REGKIND_NONE, &library);
  if (library != nullptr) library->Release();
  return hr;
}

class NoTypeLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    failure_ = LoadFailure();
    ASSERT_TRUE(FAILED(failure_));
    ASSERT_EQ(S_OK, DualProbe::CreateInstance(&dual_));
    ASSERT_EQ(S_OK, PlainProbe::CreateInstance(&plain_));
    ASSERT_EQ(S_OK, plain_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&tearOff_)));
  }
  void TearDown() override {
    tearOff_->Release();
    plain_->Release();
    dual_->Release();
  }

  HRESULT failure_ = S_OK;
  IProbeDual* dual_ = nullptr;
  IProbe* plain_ = nullptr;
  IDispatch* tearOff_ = nullptr;
};

TEST_F(NoTypeLibraryTest, TypeInfoReportsTheLoadFailure) {
  for (IDispatch* dispatch : {static_cast<IDispatch*>(dual_), tearOff_}) {
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(failure_, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
    EXPECT_EQ(nullptr, info);
    EXPECT_EQ(DISP_E_BADINDEX, dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info));
    EXPECT_EQ(E_POINTER, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, nullptr));
    wchar_t name[] = L"Add";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_EQ(failure_, dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  }
}

TEST_F(NoTypeLibraryTest, InvokeWithoutALibraryFailsWithTheLoadErrorOrNoMember) {
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = args[1].vt = VT_I4;
  args[0].lVal = 2;
  args[1].lVal = 3;
  DISPPARAMS params = {args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(failure_, dual_->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
            tearOff_->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
  EXPECT_EQ(VT_EMPTY, result.vt);
  EXPECT_TRUE(ProbeHolder().IsCached(1, INVOKE_FUNC)) << "the failed lookup is recorded";
  EXPECT_EQ(nullptr, ProbeHolder().FindFuncDesc(1, LOCALE_USER_DEFAULT, INVOKE_FUNC)) << "and looked up again";
  EXPECT_EQ(nullptr, ProbeHolder().LoadedTypeInfo());
}

}  // namespace
