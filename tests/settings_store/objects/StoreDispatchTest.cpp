// ICabStore through IDispatch in a program that carries the store's type library: every method
// is found by name at its dispatch id, and each call by name reaches the same slot as the
// vtable (IStream arguments from CreateStreamOnHGlobal).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/settings_store/support/DispatchCalls.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/settings_store/support/StoreTestSupport.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

// The VARIANT takes the pointer as it is, without a copy, so the KMUniqueBstr that owns the string
// has to stay alive until the call returns.
VARIANT Text(BSTR text) {
  return VariantWith(VT_BSTR, [&](VARIANT& v) { v.bstrVal = text; });
}
// No AddRef is made for the argument here; the test keeps its own reference and releases it after
// the calls.
VARIANT Unknown(IUnknown* object) {
  return VariantWith(VT_UNKNOWN, [&](VARIANT& v) { v.punkVal = object; });
}
// A registry root as the interface takes it: a pointer-sized unsigned integer.
VARIANT RootKey(HKEY key) {
  const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(key);
  // On a 64-bit build the root travels as VT_UI8, on a 32-bit one as VT_UI4. The second return is
  // compiled in both cases, which is why it narrows with an explicit cast.
  if constexpr (sizeof(ULONG_PTR) == 8) return VariantWith(VT_UI8, [&](VARIANT& v) { v.ullVal = value; });
  return VariantWith(VT_UI4, [&](VARIANT& v) { v.ulVal = static_cast<ULONG>(value); });
}

class StoreDispatch : public ::testing::Test {
 protected:
  // The 7 stored here is what the registry checks look for later. EXPECT is used because gtest's
  // ASSERT macros return from the function, which a constructor does not allow.
  StoreDispatch() {
    store_.SetIntAt(L"a", 7);
    EXPECT_EQ(S_OK, store_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_)));
  }
  // The body runs before the members are destroyed, so this reference goes while the store and the
  // apartment still exist.
  ~StoreDispatch() override {
    if (dispatch_) dispatch_->Release();
  }
  HRESULT Call(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr) {
    return DispatchCall(dispatch_, name, std::move(args), result);
  }

  // Declared first, so it is built before the store and destroyed after it.
  ComApartment apartment_;
  TestStore store_;
  IDispatch* dispatch_ = nullptr;
};

TEST_F(StoreDispatch, EveryMethodHasItsId) {
  // The order of the names is the order of the ids: GetRoot is 1, GetChangeCount 7,
  // SaveToRegistryEx 12. A method that moves in the type library breaks the count from there on.
  const wchar_t* names[] = {L"GetRoot",        L"Reset",        L"LoadFrom",     L"SaveTo",
                            L"LoadFromRegistry", L"SaveToRegistry", L"GetChangeCount", L"Unsupported1",
                            L"Unsupported2",   L"LoadFromJson", L"SaveToJson",   L"SaveToRegistryEx"};
  DISPID expected = 1;
  for (const wchar_t* name : names) EXPECT_EQ(expected++, DispatchId(dispatch_, name)) << (int)(&name - names);
}

TEST_F(StoreDispatch, CallsByNameReachTheSlots) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(S_OK, Call(L"GetChangeCount", {}, &result));
  ASSERT_EQ(VT_I4, result.vt);
  LONG count = -1;
  ASSERT_EQ(S_OK, store_->GetChangeCount(&count));
  EXPECT_EQ(count, result.lVal);

  ASSERT_EQ(S_OK, Call(L"GetRoot", {}, &result));
  ASSERT_EQ(VT_DISPATCH, result.vt);
  ICabItem* root = nullptr;
  ASSERT_EQ(S_OK, store_->GetRoot(&root));
  ICabItem* fromDispatch = nullptr;
  ASSERT_EQ(S_OK, result.pdispVal->QueryInterface(IID_ICabItem, reinterpret_cast<void**>(&fromDispatch)));
  // Both are ICabItem pointers, so equality means that the call by name handed out the very object
  // the vtable gives.
  EXPECT_EQ(root, fromDispatch);
  fromDispatch->Release();
  root->Release();
  // Drops the VARIANT's own reference to the root and leaves it empty for SaveToJson to fill.
  VariantClear(&result);

  TestRegistryKey registry;
  // Two ways to name a key: this path carries its root name and goes with a null root, the next
  // has none and goes with HKEY_CURRENT_USER.
  KMUniqueBstr path(SysAllocString((L"HKCU\\" + registry.Path()).c_str()));
  KMUniqueBstr below(SysAllocString((registry.Path() + L"\\ex").c_str()));
  EXPECT_EQ(S_OK, Call(L"SaveToRegistry", {Text(path.Get()), RootKey(nullptr)}));
  EXPECT_EQ(S_OK, Call(L"SaveToRegistryEx", {Text(below.Get()), RootKey(HKEY_CURRENT_USER), VariantOf(0)}));
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(registry.Handle(), L"ex", L"i.a", RRF_RT_REG_DWORD, nullptr, &value, &size));
  EXPECT_EQ(7u, value);
  // Overwrites the saved 7, so that reading 7 after the load can only come from the registry.
  store_.SetIntAt(L"a", 1);
  EXPECT_EQ(S_OK, Call(L"LoadFromRegistry", {Text(path.Get()), RootKey(nullptr)}));
  EXPECT_EQ(7, store_.IntAt(L"a"));
  KMUniqueBstr users(SysAllocString(L"HKU\\x"));
  EXPECT_EQ(E_INVALIDARG, Call(L"LoadFromRegistry", {Text(users.Get()), RootKey(nullptr)}));

  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  // These are the store's own codes; an argument that dispatch could not convert would normally
  // end in DISP_E_TYPEMISMATCH instead.
  EXPECT_EQ(E_NOTIMPL, Call(L"SaveTo", {Unknown(stream)}));
  EXPECT_EQ(E_FAIL, Call(L"LoadFrom", {Unknown(stream), VariantOf(1)}));
  stream->Release();

  KMUniqueBstr json(SysAllocString(L"{\"a\":12,\"b\":[true]}"));
  EXPECT_EQ(S_OK, Call(L"LoadFromJson", {Text(json.Get())}));
  EXPECT_EQ(12, store_.IntAt(L"a"));
  VARIANT flags;
  VariantInit(&flags);
  flags.vt = VT_UI4;
  flags.ulVal = 1;
  ASSERT_EQ(S_OK, Call(L"SaveToJson", {flags}, &result));
  ASSERT_EQ(VT_BSTR, result.vt);
  // "ex" came with the registry load (the key saved below the loaded one).
  EXPECT_EQ(std::wstring(L"{\"a\":12,\"b\":[true],\"ex\":{\"a\":7}}"),
            std::wstring(result.bstrVal, SysStringLen(result.bstrVal)));
  VariantClear(&result);
  // The text is valid JSON, but its top level is an array and not an object.
  KMUniqueBstr array(SysAllocString(L"[1]"));
  EXPECT_EQ(E_FAIL, Call(L"LoadFromJson", {Text(array.Get())}));

  EXPECT_EQ(E_NOTIMPL, Call(L"Unsupported1", {VariantOf(1), VariantOf(2), VariantOf(3)}));
  EXPECT_EQ(E_NOTIMPL, Call(L"Unsupported2", {VariantOf(1), VariantOf(2)}));
  EXPECT_EQ(S_OK, Call(L"Reset", {}));
  EXPECT_EQ(-999, store_.IntAt(L"a"));  // an empty store's reset leaves no member
}

}  // namespace
}  // namespace orvn::test
