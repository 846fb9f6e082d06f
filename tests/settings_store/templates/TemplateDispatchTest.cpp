// The template object through IDispatch in a program that carries the store's type library.
#include <gtest/gtest.h>

#include "settings_store/objects/TemplateObject.h"
#include "tests/settings_store/support/TemplateTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

TEST(TemplateDispatchTest, LoadIsCalledByName) {
  ComApartment apartment;
  TemplateObject* object = CreateTemplate();
  ASSERT_TRUE(object);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  ITypeInfo* info = nullptr;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, 0, &info));
  info->Release();

  LPOLESTR name = const_cast<LPOLESTR>(L"Load");
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id));
  KMUniqueBstr text(SysAllocString(FixtureText(L"types.xml").c_str()));
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_BSTR;
  V_BSTR(&argument) = text.Get();
  DISPPARAMS params{&argument, nullptr, 1, 0};
  EXPECT_EQ(S_OK, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
  EXPECT_TRUE(object->RootSpecById(L"types"));

  VARIANT number;
  VariantInit(&number);
  V_VT(&number) = VT_I4;
  V_I4(&number) = 3;
  params.rgvarg = &number;
  // A failing method comes back as an exception carrying its code.
  EXCEPINFO exception{};
  EXPECT_EQ(DISP_E_EXCEPTION, dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, nullptr));
  EXPECT_EQ(E_INVALIDARG, exception.scode);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  dispatch->Release();
  object->Release();
}

}  // namespace
}  // namespace orvn::test
