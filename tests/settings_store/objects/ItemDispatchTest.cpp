// ICabItem through IDispatch in a program that carries the store's type library: every method
// is found by name at its dispatch id, and calls by name reach the same methods as the vtable.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kmrt/KMUnique.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/TemplateObject.h"
#include "tests/settings_store/support/DispatchCalls.h"
#include "tests/support/ComApartment.h"
#include "tests/support/RegistryFixtures.h"

namespace {

using namespace AUX::CAB;

// Drives one store item through IDispatch and checks that the names, dispatch ids, argument
// conversions and results agree with the ICabItem vtable. The fixture creates an empty store and
// takes the IDispatch of its root; Id looks a name up there and Call invokes it. The short tests
// work on that root alone. The last test runs a table of calls in order on items found by path, so
// a row may rely on what earlier rows stored, and then reads the outcome back through the vtable.
// Variants passed as arguments only borrow their strings and objects, so the owners must outlive
// the calls.
class ItemDispatch : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and GoogleTest
  // does not allow that in a constructor. If the query fails, dispatch_ can still be null, which
  // is why the destructor tests it.
  ItemDispatch() : store_(StoreRoot::CreateEmptyStore()) {
    EXPECT_EQ(QueryItemObject(store_->RootItem(), IID_IDispatch, reinterpret_cast<void**>(&dispatch_)), S_OK);
  }
  // The item object goes before the store it belongs to. The apartment_ member is destroyed only
  // after this body has run, so both releases still happen with COM initialized.
  ~ItemDispatch() override {
    if (dispatch_) dispatch_->Release();
    store_->Release();
  }
  DISPID Id(const wchar_t* name) { return orvn::test::DispatchId(dispatch_, name); }
  // Arguments are given in the method's own order, path before value. Without a result pointer the
  // caller sees the HRESULT alone; flags need naming only for a property get or put.
  HRESULT Call(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr,
               WORD flags = DISPATCH_METHOD) {
    return orvn::test::DispatchCall(dispatch_, name, std::move(args), result, flags);
  }
  static VARIANT I4(LONG value) { return orvn::test::VariantOf(value); }

  // Must stay the first member: members are constructed in declaration order and destroyed in
  // reverse, so COM is up before store_ is created and goes down last.
  orvn::test::ComApartment apartment_;
  StoreRoot* store_;
  IDispatch* dispatch_ = nullptr;
};

// The position in the array is the expectation: GetType must be 1, Unused 32, Item 33 and SetValue
// 60. A method added to the interface belongs here at its slot, since a name placed elsewhere
// shifts the expected id of those behind it.
TEST_F(ItemDispatch, EveryMethodHasItsId) {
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
  // The loop variable is a reference into the array, so its address minus the array's start is the
  // index printed on failure. The names are wide strings, which a narrow message would not show as
  // text.
  for (const wchar_t* name : names) {
    // The methods are numbered in slot order; Value (DISPID_VALUE) sits between them.
    EXPECT_EQ(Id(name), expected++) << (int)(&name - names);
  }
  EXPECT_EQ(Id(L"Value"), DISPID_VALUE);
}

TEST_F(ItemDispatch, CallsByNameReachTheMethods) {
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(Call(L"GetType", {}, &result), S_OK);
  EXPECT_EQ(result.lVal, ItemTypeDictionary);

  // The dot separates path steps: the first SetIntAt creates a dictionary "a" in the root and an
  // Int "b" inside it. The KMUniqueBstr keeps ownership, so the variant below is never cleared.
  KMUniqueBstr path(SysAllocString(L"a.b"));
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = path.Get();
  EXPECT_EQ(Call(L"SetIntAt", {text, I4(5)}), S_OK);
  EXPECT_EQ(Call(L"GetIntAt", {text, I4(-1)}, &result), S_OK);
  EXPECT_EQ(result.lVal, 5);
  // Two conversions happen here. Invoke turns the VT_I4 argument into the double the method takes,
  // and the store then puts 6.0 into the existing Int as 6, which it reports with CAB_S_CONVERTED.
  // The item stays an Int, as the VT_I4 read at the end of the test confirms.
  EXPECT_EQ(Call(L"SetDoubleAt", {text, I4(6)}), CAB_S_CONVERTED);  // the success code travels too
  // Asked directly after the converting call, because the status describes the last operation and
  // another setter in between could replace it.
  EXPECT_EQ(Call(L"GetLastStatus", {}, &result), S_OK);
  EXPECT_EQ(result.lVal, CAB_S_CONVERTED);
  EXPECT_EQ(Call(L"GetCount", {}, &result), S_OK);
  // Only "a" counts: "b" is a member of "a", not of the root.
  EXPECT_EQ(result.lVal, 1);
  EXPECT_EQ(Call(L"SetTemp", {I4(1)}), S_OK);
  EXPECT_EQ(Call(L"GetFlags", {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 1);
  EXPECT_EQ(Call(L"MoveRange", {I4(0), I4(0), I4(0)}), E_INVALIDARG);  // not an array
  EXPECT_EQ(Call(L"Unused", {I4(0)}), E_NOTIMPL);

  VariantClear(&result);
  EXPECT_EQ(Call(L"Item", {text}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_DISPATCH);
  // Borrowed from result without a reference of its own, so result may be cleared only after the
  // last use of member.
  IDispatch* member = result.pdispVal;
  VARIANT value;
  VariantInit(&value);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  LPOLESTR valueName = const_cast<LPOLESTR>(L"Value");
  DISPID valueId = 0;
  ASSERT_EQ(member->GetIDsOfNames(IID_NULL, &valueName, 1, 0, &valueId), S_OK);
  // Goes to Invoke directly because the call is made on the member's object, while the fixture's
  // Call always addresses the root. A property get takes neither positional nor named arguments,
  // hence the empty DISPPARAMS.
  EXPECT_EQ(member->Invoke(valueId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 6);
  VariantClear(&result);
}

// The write leaves the payload's seek pointer at 7, and the test does not rewind it. Reading back
// all of "payload" therefore also checks that the stored stream is delivered from its beginning.
TEST_F(ItemDispatch, StreamsCrossAsComStreams) {
  KMComRef<IStream> payload;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, payload.Receive()));
  ULONG written = 0;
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
  // The result arrives as a plain IUnknown, so the stream interface has to be asked for. The
  // reference gained here is separate from the one that VariantClear drops at the end.
  ASSERT_EQ(S_OK, result.punkVal->QueryInterface(IID_IStream, back.ReceiveVoid()));
  char bytes[16] = {};
  ULONG got = 0;
  // Sixteen bytes are requested where seven exist, and a stream may answer such a short read with
  // S_FALSE. SUCCEEDED accepts both codes, and the count in got decides how much is compared.
  EXPECT_TRUE(SUCCEEDED(back->Read(bytes, sizeof bytes, &got)));
  EXPECT_EQ(std::string(bytes, got), "payload");
  VariantClear(&result);
}

// Arguments of the table below; texts and objects live as long as the test.
class Args {
 public:
  VARIANT I4(LONG value) { return Make(VT_I4, [&](VARIANT& v) { v.lVal = value; }); }
  VARIANT I8(LONGLONG value) { return Make(VT_I8, [&](VARIANT& v) { v.llVal = value; }); }
  VARIANT R8(double value) { return Make(VT_R8, [&](VARIANT& v) { v.dblVal = value; }); }
  VARIANT Bool(bool value) { return Make(VT_BOOL, [&](VARIANT& v) { v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; }); }
  // A registry key handle travels as an unsigned 64-bit number. Going through ULONG_PTR first
  // widens a 32-bit handle with zeros.
  VARIANT Handle(HKEY key) { return Make(VT_UI8, [&](VARIANT& v) { v.ullVal = (ULONG_PTR)key; }); }
  // The string is owned by texts_ and the variant holds only its pointer. Growth of the vector
  // relocates the owners, not the BSTR itself, so variants made earlier stay valid. They must not
  // be cleared, or the string would be freed twice.
  VARIANT Text(const wchar_t* text) {
    texts_.emplace_back(SysAllocString(text));
    BSTR owned = texts_.back().Get();
    return Make(VT_BSTR, [&](VARIANT& v) { v.bstrVal = owned; });
  }
  // No reference is added, here or in Dispatch: the caller keeps the object alive for as long as
  // the variant is used.
  VARIANT Unknown(IUnknown* object) { return Make(VT_UNKNOWN, [&](VARIANT& v) { v.punkVal = object; }); }
  VARIANT Dispatch(IDispatch* object) { return Make(VT_DISPATCH, [&](VARIANT& v) { v.pdispVal = object; }); }
  // As an expected result this means that nothing is compared, which suits methods without a
  // result and calls that fail.
  VARIANT None() { return Make(VT_EMPTY, [](VARIANT&) {}); }
  // An object result: only its kind and that it is there are checked.
  VARIANT AnyObject(VARTYPE type) { return Make(type, [](VARIANT& v) { v.punkVal = nullptr; }); }

 private:
  template <class Fill>
  static VARIANT Make(VARTYPE type, Fill fill) {
    return orvn::test::VariantWith(type, fill);
  }
  std::vector<KMUniqueBstr> texts_;
};

// The type is compared before the value because the values share one union, and reading the wrong
// member would compare unrelated bits. A failed ASSERT leaves only this helper; the calling test
// goes on with its next row.
void ExpectResult(const VARIANT& expected, const VARIANT& got, const std::string& where) {
  if (expected.vt == VT_EMPTY) return;
  ASSERT_EQ(got.vt, expected.vt) << where;
  switch (expected.vt) {
    case VT_I4: EXPECT_EQ(got.lVal, expected.lVal) << where; break;
    case VT_I8: EXPECT_EQ(got.llVal, expected.llVal) << where; break;
    case VT_R8: EXPECT_EQ(got.dblVal, expected.dblVal) << where; break;
    case VT_BOOL: EXPECT_EQ(got.boolVal, expected.boolVal) << where; break;
    case VT_BSTR: EXPECT_STREQ(got.bstrVal, expected.bstrVal) << where; break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // Both object types are read through punkVal, as it shares its storage with pdispVal. A null
      // expected pointer comes from AnyObject and asks only for some object; otherwise the very
      // same pointer must come back.
      if (expected.punkVal) EXPECT_EQ(got.punkVal, expected.punkVal) << where;
      else EXPECT_NE(got.punkVal, nullptr) << where;
      break;
    default: ADD_FAILURE() << where << " unexpected result type " << got.vt;
  }
}

// Every method of the item, called by name through IDispatch on the item at a path, with its
// result; afterwards the vtable reads back what the calls wrote.
TEST_F(ItemDispatch, EveryMethodIsReachedByName) {
  DataItemT* root = store_->RootItem();
  // An empty path gives the root. For other paths a nonzero type creates a missing item, while 0
  // only finds one that exists. It uses EXPECT because a lambda returning a value cannot hold a
  // fatal assertion; on failure it returns an empty reference that the caller has to check.
  auto objectAt = [&](const wchar_t* path, int32_t type) {
    KMComRef<ICabItem> object;
    DataItemT* item = *path ? DataItemT::FindItemByPath(root, path, (uint32_t)wcslen(path), type, false) : root;
    EXPECT_NE(item, nullptr) << (int)wcslen(path);
    if (item) {
      EXPECT_EQ(QueryItemObject(item, __uuidof(ICabItem), object.ReceiveVoid()), S_OK);
    }
    return object;
  };
  KMComRef<IStream> payload;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, payload.Receive()));
  ULONG written = 0;
  ASSERT_EQ(S_OK, payload->Write("bytes", 5, &written));
  // These references are held through the whole test, since rows compare returned pointers with
  // them: Item("n") must answer with this same object.
  KMComRef<ICabItem> n = objectAt(L"n", ItemTypeInt), s = objectAt(L"s", ItemTypeString);
  KMComRef<ICabItem> object = objectAt(L"other", ItemTypeDictionary);  // any COM object will do
  // The rows take the list from 0,1,2 to 1,2 by Remove, and Append adds an Int. ItemOfType puts a
  // String in front, MoveRange(0, 4, 1) carries it to the end, and RemoveRange(-1, 1) drops it
  // there, leaving three Ints. The refused ranges overrun: 1+4 exceeds four elements, 2+2 exceeds
  // three.
  KMComRef<ICabItem> list = objectAt(L"list", ItemTypeArray);
  KMComRef<ICabItem> bound = objectAt(L"x", ItemTypeDictionary);  // given its template by a call below
  for (LONG v = 0; v < 3; ++v) {
    KMComRef<ICabItem> element;
    ASSERT_EQ(list->Append(ItemTypeInt, element.Receive()), S_OK);
    ASSERT_EQ(element->SetInt(v), S_OK);
  }
  TemplateObject* templateObject = CreateTemplate();
  ASSERT_NE(templateObject, nullptr);
  // An array rather than a pointer, so that sizeof yields the size in bytes; the ApplyTemplateText
  // row subtracts one wchar_t to leave out the terminator. The root "r" takes set "S", whose Int
  // "x" defaults to 4. That is why x.x reads 4 again after it was set to 9 and reset.
  const wchar_t templateText[] =
      L"<?xml version=\"1.0\"?><CabTemplate><Root id=\"r\" type=\"Dictionary\" itemSet=\"S\"/>"
      L"<ItemSet id=\"S\"><Item id=\"x\" type=\"Int\" defVal=\"4\"/></ItemSet></CabTemplate>";
  KMUniqueBstr xml(SysAllocString(templateText));
  ASSERT_EQ(templateObject->LoadFromXml(xml.Get()), S_OK);
  // Scratch key for the registry rows. The root is saved under "full" and loaded into "loaded",
  // where p.i must again be 3.
  orvn::test::TestRegistryKey registry;

  // Declared before the table because the rows' string variants point into it.
  Args a;
  // Row order matters. "n" goes from 6 to 7 by a converted double, refuses 7.5 and so still reads
  // 7 through GetIntAt, then takes 8 and refuses 8.5. New rows should go where they do not disturb
  // such chains, or KeyAt(0), which expects "f" to sort first.
  const struct {
    const wchar_t* path;  // the item called, made with the type when missing ("" the root)
    int32_t type;
    const wchar_t* method;
    std::vector<VARIANT> args;
    HRESULT hr;
    VARIANT result;
  } calls[] = {
      {L"", 0, L"GetType", {}, S_OK, a.I4(ItemTypeDictionary)},
      {L"n", 0, L"IsType", {a.I4(ItemTypeInt)}, S_OK, a.None()},
      {L"n", 0, L"IsType", {a.I4(ItemTypeDouble)}, E_INVALIDARG, a.None()},
      {L"n", 0, L"SetInt", {a.I4(6)}, S_OK, a.None()},
      {L"n", 0, L"GetInt", {}, S_OK, a.I4(6)},
      {L"n", 0, L"HasValue", {}, S_OK, a.Bool(true)},
      {L"n", 0, L"SetDouble", {a.R8(7.0)}, CAB_S_CONVERTED, a.None()},
      {L"n", 0, L"GetLastStatus", {}, S_OK, a.I4(CAB_S_CONVERTED)},
      {L"n", 0, L"GetDouble", {}, CAB_S_CONVERTED, a.R8(7.0)},
      {L"n", 0, L"SetDouble", {a.R8(7.5)}, E_INVALIDARG, a.None()},
      {L"f", ItemTypeBool, L"SetBool", {a.Bool(true)}, S_OK, a.None()},
      {L"f", 0, L"GetBool", {}, S_OK, a.Bool(true)},
      {L"l", ItemTypeInt64, L"SetInt64", {a.I8(1LL << 40)}, S_OK, a.None()},
      {L"l", 0, L"GetInt64", {}, S_OK, a.I8(1LL << 40)},
      {L"s", 0, L"SetString", {a.Text(L"xyz")}, S_OK, a.None()},
      {L"s", 0, L"GetString", {}, S_OK, a.Text(L"xyz")},
      {L"t", ItemTypeStream, L"SetStream", {a.Unknown(payload.Get())}, S_OK, a.None()},
      {L"t", 0, L"GetStream", {}, S_OK, a.AnyObject(VT_UNKNOWN)},
      {L"o", ItemTypeUnknown, L"SetUnknown", {a.Unknown(object.Get())}, S_OK, a.None()},
      {L"o", 0, L"GetUnknown", {}, S_OK, a.Dispatch(object.Get())},
      {L"", 0, L"GetBoolAt", {a.Text(L"f"), a.Bool(false)}, S_OK, a.Bool(true)},
      {L"", 0, L"GetIntAt", {a.Text(L"n"), a.I4(0)}, S_OK, a.I4(7)},
      {L"", 0, L"GetInt64At", {a.Text(L"l"), a.I8(0)}, S_OK, a.I8(1LL << 40)},
      {L"", 0, L"GetDoubleAt", {a.Text(L"n"), a.R8(0)}, S_OK, a.R8(7.0)},
      {L"", 0, L"GetDoubleAt", {a.Text(L"none"), a.R8(-1.5)}, S_OK, a.R8(-1.5)},
      {L"", 0, L"GetStringAt", {a.Text(L"s"), a.Text(L"fallback")}, S_OK, a.Text(L"xyz")},
      {L"", 0, L"GetStreamAt", {a.Text(L"t"), a.Unknown(nullptr)}, S_OK, a.AnyObject(VT_UNKNOWN)},
      {L"", 0, L"GetUnknownAt", {a.Text(L"o"), a.Unknown(nullptr)}, S_OK, a.Dispatch(object.Get())},
      {L"", 0, L"SetBoolAt", {a.Text(L"p.b"), a.Bool(true)}, S_OK, a.None()},
      {L"", 0, L"SetIntAt", {a.Text(L"p.i"), a.I4(3)}, S_OK, a.None()},
      {L"", 0, L"SetInt64At", {a.Text(L"p.l"), a.I8(-5)}, S_OK, a.None()},
      {L"", 0, L"SetDoubleAt", {a.Text(L"p.d"), a.R8(0.25)}, S_OK, a.None()},
      {L"", 0, L"SetStringAt", {a.Text(L"p.s"), a.Text(L"q")}, S_OK, a.None()},
      {L"", 0, L"SetStreamAt", {a.Text(L"p.t"), a.Unknown(payload.Get())}, S_OK, a.None()},
      {L"", 0, L"SetUnknownAt", {a.Text(L"p.o"), a.Unknown(object.Get())}, S_OK, a.None()},
      {L"", 0, L"Unused", {a.I4(0)}, E_NOTIMPL, a.None()},
      {L"", 0, L"Item", {a.Text(L"n")}, S_OK, a.Dispatch(n.Get())},
      {L"", 0, L"Item", {a.Text(L"")}, E_INVALIDARG, a.None()},
      {L"list", 0, L"GetCount", {}, S_OK, a.I4(3)},
      {L"list", 0, L"Remove", {a.I4(0)}, S_OK, a.None()},
      {L"list", 0, L"Append", {a.I4(ItemTypeInt)}, S_OK, a.AnyObject(VT_DISPATCH)},
      {L"list", 0, L"ItemOfType", {a.I4(0), a.I4(ItemTypeString)}, S_OK, a.AnyObject(VT_DISPATCH)},
      {L"list", 0, L"MoveRange", {a.I4(0), a.I4(4), a.I4(1)}, S_OK, a.None()},
      {L"list", 0, L"MoveRange", {a.I4(1), a.I4(0), a.I4(4)}, E_INVALIDARG, a.None()},
      {L"list", 0, L"RemoveRange", {a.I4(-1), a.I4(1)}, S_OK, a.None()},
      {L"list", 0, L"RemoveRange", {a.I4(2), a.I4(2)}, E_INVALIDARG, a.None()},
      {L"list", 0, L"GetCount", {}, S_OK, a.I4(3)},
      {L"s", 0, L"SetTemp", {a.I4(1)}, S_OK, a.None()},
      {L"s", 0, L"GetFlags", {}, S_OK, a.I4(1)},
      {L"s", 0, L"SetTemp", {a.I4(0)}, S_OK, a.None()},
      {L"", 0, L"KeyAt", {a.I4(0)}, S_OK, a.Text(L"f")},  // shorter keys first, then by code units
      {L"", 0, L"SetItem", {a.Text(L"made"), a.I4(4), a.I4(ItemTypeInt), a.I4(0)}, S_OK, a.AnyObject(VT_DISPATCH)},
      {L"", 0, L"ItemTyped", {a.Text(L"typed"), a.I4(ItemTypeDouble)}, S_OK, a.AnyObject(VT_DISPATCH)},
      {L"", 0, L"HasItem", {a.Text(L"made"), a.I4(0)}, S_OK, a.Bool(true)},
      {L"", 0, L"HasItem", {a.Text(L"nothing"), a.I4(0)}, S_OK, a.Bool(false)},
      {L"n", 0, L"Compare", {a.Dispatch(n.Get()), a.I4(0)}, S_OK, a.Bool(true)},
      {L"n", 0, L"Compare", {a.Dispatch(s.Get()), a.I4(0)}, S_OK, a.Bool(false)},
      {L"copy", ItemTypeString, L"Assign", {a.Dispatch(s.Get())}, S_OK, a.None()},
      {L"x", 0, L"HasSpec", {}, S_OK, a.Bool(false)},
      {L"x", 0, L"ApplyTemplateText", {a.Text(templateText), a.I4(sizeof templateText - sizeof(wchar_t)), a.Text(L"r")},
       S_OK, a.None()},
      {L"x", 0, L"HasSpec", {}, S_OK, a.Bool(true)},
      {L"x", 0, L"IsDefault", {}, S_OK, a.Bool(true)},
      {L"x.x", 0, L"SetInt", {a.I4(9)}, S_OK, a.None()},
      {L"x", 0, L"IsDefault", {}, S_OK, a.Bool(false)},
      {L"x.x", 0, L"Reset", {}, S_OK, a.None()},
      {L"x.x", 0, L"GetInt", {}, S_OK, a.I4(4)},
      {L"y", ItemTypeDictionary, L"SetSpecFrom", {a.Dispatch(bound.Get())}, S_OK, a.None()},
      {L"y", 0, L"HasSpec", {}, S_OK, a.Bool(true)},
      {L"z", ItemTypeDictionary, L"ApplyTemplate", {a.Unknown(templateObject->Interface()), a.Text(L"r")}, S_OK,
       a.None()},
      {L"z", 0, L"GetIntAt", {a.Text(L"x"), a.I4(0)}, S_OK, a.I4(4)},
      {L"n", 0, L"SetValue", {a.I4(8)}, S_OK, a.None()},
      {L"n", 0, L"GetValue", {}, S_OK, a.I4(8)},
      {L"n", 0, L"SetValue", {a.R8(8.5)}, E_INVALIDARG, a.None()},
      {L"", 0, L"SaveToRegistry", {a.Text(L"full"), a.Handle(registry.Handle())}, S_OK, a.None()},
      {L"", 0, L"SaveToRegistryEx", {a.Text(L"incremental"), a.Handle(registry.Handle()), a.I4(1)}, S_OK, a.None()},
      {L"", 0, L"SaveToRegistry", {a.Text(L"HKU\\x"), a.Handle(nullptr)}, E_INVALIDARG, a.None()},
      {L"loaded", ItemTypeDictionary, L"LoadFromRegistry", {a.Text(L"full"), a.Handle(registry.Handle())}, S_OK,
       a.None()},
      {L"loaded", 0, L"GetIntAt", {a.Text(L"p.i"), a.I4(0)}, S_OK, a.I4(3)},
  };
  for (const auto& call : calls) {
    const std::string where = "call #" + std::to_string(&call - calls);
    // Looked up anew for each row, so a row may address an item that an earlier one created. The
    // assertion below ends the test, as there would be nothing to call.
    KMComRef<ICabItem> target = objectAt(call.path, call.type);
    ASSERT_TRUE(target) << where;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = orvn::test::DispatchCall(target.Get(), call.method, call.args, &result);
    if (call.hr == CAB_S_CONVERTED) {
      // Whether a success code crosses Invoke depends on the path it takes; the thread's status
      // tells a script what happened either way.
      EXPECT_TRUE(hr == S_OK || hr == CAB_S_CONVERTED) << where << std::hex << " " << hr;
      LONG status = 0;
      // Read before anything else touches the item. Reading does not reset the status: the table's
      // own GetLastStatus row runs after this check and still expects the converted code.
      EXPECT_EQ(target->GetLastStatus(&status), S_OK);
      EXPECT_EQ(status, CAB_S_CONVERTED) << where;
    } else {
      EXPECT_EQ(hr, call.hr) << where << std::hex << " " << call.hr;
    }
    ExpectResult(call.result, result, where);
    // Frees the string or object reference the call returned; the expected variants are borrowed
    // and stay as they are.
    VariantClear(&result);
  }

  // The property Value is the item's value both ways.
  VARIANT value;
  VariantInit(&value);
  EXPECT_EQ(orvn::test::DispatchCall(n.Get(), L"Value", {a.I4(11)}, nullptr, DISPATCH_PROPERTYPUT), S_OK);
  EXPECT_EQ(orvn::test::DispatchCall(n.Get(), L"Value", {}, &value, DISPATCH_PROPERTYGET), S_OK);
  ExpectResult(a.I4(11), value, "Value");

  // The address of a String's text crosses as a pointer-sized number.
  VARIANT address;
  VariantInit(&address);
  ASSERT_EQ(orvn::test::DispatchCall(s.Get(), L"GetStringPtr", {}, &address), S_OK);
  // The number's variant type is not fixed here, so it is brought to VT_UI8 before use. The
  // address points at the text of "s" itself and is read while that item is alive and unchanged.
  ASSERT_EQ(VariantChangeType(&address, &address, 0, VT_UI8), S_OK);
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>((ULONG_PTR)address.ullVal), L"xyz");

  // What the calls wrote, read back through the vtable.
  VARIANT_BOOL flag = VARIANT_FALSE;
  LONG number = 0;
  hyper big = 0;
  double real = 0;
  KMUniqueBstr text;
  KMComRef<ICabItem> rootObject = objectAt(L"", 0);
  // The fallbacks passed in these reads differ from the values expected, so a missing item cannot
  // pass for a stored one.
  EXPECT_EQ(rootObject->GetBoolAt(L"p.b", VARIANT_FALSE, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(rootObject->GetIntAt(L"p.i", 0, &number), S_OK);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(rootObject->GetInt64At(L"p.l", 0, &big), S_OK);
  EXPECT_EQ(big, -5);
  EXPECT_EQ(rootObject->GetDoubleAt(L"p.d", 0, &real), S_OK);
  EXPECT_EQ(real, 0.25);
  EXPECT_EQ(rootObject->GetStringAt(L"copy", nullptr, text.Receive()), S_OK);
  EXPECT_STREQ(text.Get(), L"xyz");
  EXPECT_EQ(rootObject->GetIntAt(L"made", 0, &number), S_OK);
  EXPECT_EQ(number, 4);
  LONG type = 0;
  EXPECT_EQ(objectAt(L"typed", 0)->GetType(&type), S_OK);
  EXPECT_EQ(type, ItemTypeDouble);
  EXPECT_EQ(objectAt(L"p.t", 0)->GetType(&type), S_OK);
  EXPECT_EQ(type, ItemTypeStream);
  IUnknown* held = nullptr;
  // GetUnknown hands out a counted reference into a raw pointer, so it is released by hand after
  // the comparison.
  ASSERT_EQ(objectAt(L"p.o", 0)->GetUnknown(&held), S_OK);
  EXPECT_EQ(held, object.Get());
  held->Release();
  KMComRef<ICabItem> first;
  ASSERT_EQ(list->Item(a.I4(0), first.Receive()), S_OK);
  EXPECT_EQ(first->GetType(&type), S_OK);
  EXPECT_EQ(type, ItemTypeInt);  // the String inserted at 0 was moved to the end and removed

  // The objects held by the store go before the test's references do.
  objectAt(L"", 0)->Remove(a.Text(L"o"));
  // Removing "p" as a whole also drops p.o, the second place where the store holds the object.
  objectAt(L"", 0)->Remove(a.Text(L"p"));
  // Gives back the reference from CreateTemplate, after the last row that passes the template's
  // interface.
  templateObject->Release();
}

}  // namespace
