// The Invoke engine against a type library embedded in this executable.
#include <gtest/gtest.h>

#include "ProbeObjects.h"

namespace {

TEST(InvokeTest, MethodThroughTearOffAndDual) {
  IProbe* plain = nullptr;
  ASSERT_EQ(S_OK, PlainProbe::CreateInstance(&plain));
  IProbeDual* dual = nullptr;
  ASSERT_EQ(S_OK, DualProbe::CreateInstance(&dual));
  IDispatch* face = nullptr;
  ASSERT_EQ(S_OK, plain->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&face)));

  // DISPPARAMS lists arguments last first, so 3 is the first parameter and 2 the second; their sum
  // is the expected 5.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = args[1].vt = VT_I4;
  args[0].lVal = 2;
  args[1].lVal = 3;
  DISPPARAMS params = {args, nullptr, 2, 0};
  // The dual interface is already an IDispatch, so a cast is enough and takes no reference, while
  // face came from QueryInterface with a reference of its own to release.
  for (IDispatch* dispatch : {face, static_cast<IDispatch*>(dual)}) {
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(S_OK, dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(5, result.lVal);
  }
  face->Release();
  plain->Release();
  dual->Release();
}

}  // namespace
