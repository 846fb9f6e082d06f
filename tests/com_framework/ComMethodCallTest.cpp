// The run-time call of a COM method: argument slots of every width, a VARIANT by value and a
// pointer, through a vtable built by hand.
#include <gtest/gtest.h>

#include <oaidl.h>

#include "com_framework/ComMethodCall.h"

namespace {

struct Received {
  void* self;
  BYTE b;
  SHORT s;
  LONG l;
  LONGLONG h;
  double d;
  float f;
  VARTYPE vt;
  LONG variantValue;
  LONG* out;
};
Received g_received;

HRESULT STDMETHODCALLTYPE Member(void* self, BYTE b, SHORT s, LONG l, LONGLONG h, double d, float f, VARIANT v,
                                 LONG* out) {
  g_received = Received{self, b, s, l, h, d, f, v.vt, v.lVal, out};
  *out = 77;
  return static_cast<HRESULT>(0x00040123);
}

HRESULT STDMETHODCALLTYPE NoArguments(void*) { return E_NOTIMPL; }

struct FakeObject {
  void* const* vtable;
};
void* const kVtable[] = {nullptr, reinterpret_cast<void*>(&NoArguments), reinterpret_cast<void*>(&Member)};

TEST(ComMethodCallTest, EveryArgumentArrivesWhereTheMemberExpectsIt) {
  FakeObject object{kVtable};
  const BYTE b = 0xAB;
  const SHORT s = -1234;
  const LONG l = 0x12345678;
  const LONGLONG h = 0x0123456789ABCDEFLL;
  const double d = 6.02214076e23;
  const float f = -2.5f;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 99;
  LONG out = 0;
  LONG* outPointer = &out;

  ComMethodArguments arguments;
  arguments.AppendPointer(&object);
  EXPECT_TRUE(arguments.Append(&b, sizeof(b)));
  EXPECT_TRUE(arguments.Append(&s, sizeof(s)));
  EXPECT_TRUE(arguments.Append(&l, sizeof(l)));
  EXPECT_TRUE(arguments.Append(&h, sizeof(h)));
  EXPECT_TRUE(arguments.Append(&d, sizeof(d)));
  EXPECT_TRUE(arguments.Append(&f, sizeof(f)));
  EXPECT_TRUE(arguments.Append(&v, sizeof(v)));
  arguments.AppendPointer(outPointer);
#if defined(__i386__)
  EXPECT_EQ(4u + 4 + 4 + 4 + 8 + 8 + 4 + 16 + 4, arguments.ByteCount());
#else
  EXPECT_EQ(9u * 8, arguments.ByteCount()) << "one slot each; the VARIANT by address";
#endif
  v.lVal = -1;  // the call sees the value as it was appended

  EXPECT_EQ(static_cast<HRESULT>(0x00040123), arguments.Call(&object, 2));
  EXPECT_EQ(&object, g_received.self);
  EXPECT_EQ(b, g_received.b);
  EXPECT_EQ(s, g_received.s);
  EXPECT_EQ(l, g_received.l);
  EXPECT_EQ(h, g_received.h);
  EXPECT_EQ(d, g_received.d);
  EXPECT_EQ(f, g_received.f);
  EXPECT_EQ(VT_I4, g_received.vt);
  EXPECT_EQ(99, g_received.variantValue);
  EXPECT_EQ(&out, g_received.out);
  EXPECT_EQ(77, out);
}

TEST(ComMethodCallTest, ObjectAloneAndUnsupportedSizes) {
  FakeObject object{kVtable};
  ComMethodArguments arguments;
  arguments.AppendPointer(&object);
  EXPECT_EQ(E_NOTIMPL, arguments.Call(&object, 1));
  char big[sizeof(VARIANT) + 1] = {};
  EXPECT_FALSE(arguments.Append(big, sizeof(big)));
  EXPECT_FALSE(arguments.Append(big, 0));
  EXPECT_EQ(sizeof(void*) == 4 ? 4u : 8u, arguments.ByteCount());
}

}  // namespace
