// ICabItem through IDispatch in a program that carries the store's type library: every method
// is found by name at its dispatch id, and calls by name reach the same methods as the vtable.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kmrt/KMUnique.h"
#include "settings_store/ItemObject.h"
#include "settings_store/StoreRoot.h"
#include "tests/settings_store/DispatchCalls.h"
#include "tests/support/ComApartment.h"

namespace {

using namespace AUX::CAB;

// Holds an empty store and its root item, reached only through IDispatch. apartment_ is declared
// first, so COM is ready before the store is created and stays so until the destructor body has
// released both pointers.
class ItemDispatch : public ::testing::Test {
 protected:
  ItemDispatch() : store_(StoreRoot::CreateEmptyStore()) {
    // An EXPECT, because the ASSERT macros return from the function and can't be used in a
    // constructor.
    EXPECT_EQ(QueryItemObject(store_->RootItem(), IID_IDispatch, reinterpret_cast<void**>(&dispatch_)), S_OK);
  }
  ~ItemDispatch() override {
    if (dispatch_) dispatch_->Release();
    store_->Release();
  }
  DISPID Id(const wchar_t* name) { return orvn::test::DispatchId(dispatch_, name); }
  // A VARIANT is copied bit by bit, so strings and interface pointers in args still belong to the
  // caller and must outlive the call.
  HRESULT Call(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr,
               WORD flags = DISPATCH_METHOD) {
    return orvn::test::DispatchCall(dispatch_, name, std::move(args), result, flags);
  }
  static VARIANT I4(LONG value) { return orvn::test::VariantOf(value); }

  orvn::test::ComApartment apartment_;
  StoreRoot* store_;
  IDispatch* dispatch_ = nullptr;
};

TEST_F(ItemDispatch, EveryMethodHasItsId) {
  // The position in this list is the expected id: GetType is 1, Item 33 and SetValue 60. A name
  // added or moved in the middle shifts all those after it.
  const wchar_t* names[] = {
      L"GetType",     L"IsType",      L"HasValue",     L"GetBool",      L"SetBool",      L"GetInt",
      L"SetInt",      L"GetInt64",    L"SetInt64",     L"GetDouble",    L"SetDouble",    L"GetString",
      L"SetString",   L"GetStream",   L"SetStream",    L"GetUnknown",   L"SetUnknown",   L"GetBoolAt",
      L"GetIntAt",    L"GetInt64At",  L"GetDoubleAt",  L"GetStringAt",  L"GetStreamAt",  L"GetUnknownAt",
      L"SetBoolAt",   L"SetIntAt",    L"SetInt64At",   L"SetDoubleAt",  L"SetStringAt",  L"SetStreamAt",
      L"SetUnknownAt", L"Unused",     L"Item",         L"GetCount",     L"Remove",       L"Reset",
      L"ItemOfType",  L"Append",      L"Assign",       L"MoveRange",    L"RemoveRange",  L"GetLastStatus",
      L"GetFlags",    L"SetTemp",     L"SetSpecFrom",  L"ApplyTemplateText", L"KeyAt", L"SetItem",
      L"ItemTyped",   L"GetStringPtr", L"HasItem",     L"Compare",      L"ApplyTemplate", L"LoadFromRegistry",
      L"SaveToRegistry", L"SaveToRegistryEx", L"IsDefault", L"HasSpec", L"GetValue",     L"SetValue"};
  DISPID expected = 1;
  for (const wchar_t* name : names) {
    // The methods are numbered in slot order; Value (DISPID_VALUE) sits between them.
    EXPECT_EQ(Id(name), expected++) << (int)(&name - names);
  }
  // DISPID_VALUE is 0, outside the run of 1 to 60.
  EXPECT_EQ(Id(L"Value"), DISPID_VALUE);
}

TEST_F(ItemDispatch, CallsByNameReachTheMethods) {
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(L"GetType", {}, &result), S_OK);
  EXPECT_EQ(result.lVal, ItemTypeDictionary);

  KMUniqueBstr path(SysAllocString(L"a.b"));
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  // The variant only borrows the string from path, so it can serve several calls and is never
  // cleared here.
  text.bstrVal = path.Get();
  EXPECT_EQ(Call(L"SetIntAt", {text, I4(5)}), S_OK);
  // The default of -1 differs from the stored 5, so a lookup that missed would show.
  EXPECT_EQ(Call(L"GetIntAt", {text, I4(-1)}, &result), S_OK);
  EXPECT_EQ(result.lVal, 5);
  // The item at a.b already holds an integer: it keeps its type and takes 6 converted, which the
  // check for VT_I4 at the end confirms.
  EXPECT_EQ(Call(L"SetDoubleAt", {text, I4(6)}), CAB_S_CONVERTED);  // the success code travels too
  // Asked directly after SetDoubleAt, so that the status is the one that call left.
  EXPECT_EQ(Call(L"GetLastStatus", {}, &result), S_OK);
  EXPECT_EQ(result.lVal, CAB_S_CONVERTED);
  EXPECT_EQ(Call(L"GetCount", {}, &result), S_OK);
  // The root counts its direct members only: "a" is one, and "b" lies inside it.
  EXPECT_EQ(result.lVal, 1);
  EXPECT_EQ(Call(L"SetTemp", {I4(1)}), S_OK);
  EXPECT_EQ(Call(L"GetFlags", {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 1);
  // The root is a dictionary, as GetType showed above.
  EXPECT_EQ(Call(L"MoveRange", {I4(0), I4(0), I4(0)}), E_INVALIDARG);  // not an array
  EXPECT_EQ(Call(L"Unused", {I4(0)}), E_NOTIMPL);

  VariantClear(&result);
  EXPECT_EQ(Call(L"Item", {text}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  // Borrowed from result, which keeps the reference, so member is valid only until result is
  // cleared at the end.
  IDispatch* member = result.pdispVal;
  VARIANT value;
  VariantInit(&value);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  LPOLESTR valueName = const_cast<LPOLESTR>(L"Value");
  DISPID valueId = 0;
  // The id is looked up on the member itself, as Id and Call work on the root item.
  ASSERT_EQ(member->GetIDsOfNames(IID_NULL, &valueName, 1, 0, &valueId), S_OK);
  EXPECT_EQ(member->Invoke(valueId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 6);
  VariantClear(&result);
}

TEST_F(ItemDispatch, StreamsCrossAsComStreams) {
  KMComRef<IStream> payload;
  // TRUE makes the stream free its memory when the last reference goes.
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, payload.Receive()));
  ULONG written = 0;
  // The write leaves the position of payload at 7, its end, yet the stream read back must give the
  // content from its start.
  ASSERT_EQ(S_OK, payload->Write("payload", 7, &written));
  KMUniqueBstr path(SysAllocString(L"blob"));
  VARIANT name, stream, none, result;
  VariantInit(&name);
  name.vt = VT_BSTR;
  name.bstrVal = path.Get();
  VariantInit(&stream);
  stream.vt = VT_UNKNOWN;
  stream.punkVal = payload.Get();
  VariantInit(&none);
  none.vt = VT_UNKNOWN;
  VariantInit(&result);
  EXPECT_EQ(Call(L"SetStreamAt", {name, stream}), S_OK);
  ASSERT_EQ(Call(L"GetStreamAt", {name, none}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_UNKNOWN);
  ASSERT_NE(result.punkVal, nullptr);
  KMComRef<IStream> back;
  // The result arrives as a plain IUnknown, so the stream interface has to be asked for. back then
  // holds its own reference beside the one in result.
  ASSERT_EQ(S_OK, result.punkVal->QueryInterface(IID_IStream, back.ReceiveVoid()));
  char bytes[16] = {};
  ULONG got = 0;
  // The buffer of 16 bytes is larger than the 7 stored, and a stream may answer such a short read
  // with S_FALSE, so any success code is accepted and got gives the length to compare.
  EXPECT_TRUE(SUCCEEDED(back->Read(bytes, sizeof bytes, &got)));
  EXPECT_EQ(std::string(bytes, got), "payload");
  VariantClear(&result);
}

}  // namespace
