// StringValue: texts with NULs under an explicit length, texts from its own buffer, lengths out
// of range, its class-id face and the store's view of it, copies that cannot be made, and
// calls as a script makes them.
#include <gtest/gtest.h>

#include "helper_objects/StringValue.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/items/StoreRoot.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/support/MemoryFaults.h"

namespace {

using helper_objects::CreateStringValue;
using helper_objects::StringValue;
using orvn::test::ScriptOuts;
using orvn::test::TextOf;

// Drives a string value through its COM interface and, where a test needs the raw buffer, through
// a cast to the implementing class. MakeValue hands a test a value with one reference, which the
// test must release, and Describe renders the value's current text as a narrow string for the
// assertions to compare. Tests of one behaviour chain several calls on the same value, so the
// order of calls inside a test matters: a later expectation starts from the text the earlier call
// left. The last test hands the same two helpers to a table that pairs script calls with direct
// ones.
std::string Describe(IStringValue* value) {
  auto* own = static_cast<StringValue*>(value);
  // A value without a buffer reads "(none)", so a missing text can't be mistaken for one that is
  // merely empty.
  if (own->Text() == nullptr) return "(none)";
  // Copying by explicit length carries embedded NULs into the BSTR; a copy that stopped at a NUL
  // would hide what the tests look for.
  BSTR copy = SysAllocStringLen(own->Text(), static_cast<UINT>(own->TextLength()));
  std::string text = TextOf(copy);
  SysFreeString(copy);
  return text;
}

// The result code is dropped: a failed creation shows up as the null pointer set beforehand.
IStringValue* MakeValue(const wchar_t* text) {
  IStringValue* value = nullptr;
  CreateStringValue(text, &value);
  return value;
}

TEST(StringValueTest, AnExplicitLengthKeepsNulsAndPutTextStopsAtTheFirst) {
  IStringValue* value = MakeValue(nullptr);
  BSTR withNul = SysAllocStringLen(L"ab\0cd", 5);
  // The five characters are a, b, NUL, c and d, and all of them must be stored.
  EXPECT_EQ(S_OK, value->SetText(withNul, 5));
  EXPECT_EQ("ab\\u0000cd", Describe(value));
  BSTR out = nullptr;
  EXPECT_EQ(S_OK, value->GetBstr(&out));
  EXPECT_EQ(5u, SysStringLen(out));
  SysFreeString(out);
  EXPECT_EQ(S_OK, value->PutText(withNul));
  EXPECT_EQ("ab", Describe(value));
  // A length of -1 means up to the first NUL, so the result is "ab" although the BSTR is five
  // characters long.
  EXPECT_EQ(S_OK, value->SetText(withNul, -1));
  EXPECT_EQ("ab", Describe(value));
  SysFreeString(withNul);
  value->Release();
}

TEST(StringValueTest, SetTextReadsNoFurtherThanItsBstrAndRefusesLengthsOutOfRange) {
  IStringValue* value = MakeValue(L"keep");
  BSTR shortText = SysAllocString(L"xyz");
  // The BSTR holds three characters, so a length of 1000 is cut to 3 instead of reading past its
  // end.
  EXPECT_EQ(S_OK, value->SetText(shortText, 1000));
  EXPECT_EQ("xyz", Describe(value));
  // Only -1 is special among the negative lengths tried here; -2 is refused, and the refusals
  // leave "xyz" in place.
  EXPECT_EQ(E_INVALIDARG, value->SetText(shortText, -2));
  EXPECT_EQ(E_INVALIDARG, value->SetText(shortText, 0x3FFFFFFF));
  EXPECT_EQ("xyz", Describe(value));
  EXPECT_EQ(S_OK, value->SetText(shortText, 2));
  EXPECT_EQ("xy", Describe(value));
  // A length of 0 drops the text altogether, so Text() is null afterwards.
  EXPECT_EQ(S_OK, value->SetText(shortText, 0));
  EXPECT_EQ("(none)", Describe(value));
  SysFreeString(shortText);
  value->Release();
}

TEST(StringValueTest, ATextFromItsOwnBufferIsCopiedCorrectly) {
  IStringValue* value = MakeValue(L"hello world");
  auto* own = static_cast<StringValue*>(value);
  EXPECT_EQ(S_OK, own->SetText(own->Text(), 5));  // the buffer itself changes nothing
  EXPECT_EQ("hello world", Describe(value));
  // The source lies inside the buffer being replaced: offset 6 is the "w" of "hello world".
  // Overwriting or freeing the buffer before the copy is taken would lose it.
  EXPECT_EQ(S_OK, own->SetText(own->Text() + 6, -1));
  EXPECT_EQ("world", Describe(value));
  // From "world", offset 1 and length 3 select "orl".
  EXPECT_EQ(S_OK, own->SetText(own->Text() + 1, 3));
  EXPECT_EQ("orl", Describe(value));
  value->Release();
}

TEST(StringValueTest, AnEmptyValueAnswersANullBstr) {
  IStringValue* value = MakeValue(L"x");
  EXPECT_EQ(S_OK, value->PutText(nullptr));
  VARIANT_BOOL empty = VARIANT_FALSE;
  EXPECT_EQ(S_OK, value->IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  BSTR out = SysAllocString(L"junk");
  // GetBstr overwrites its out pointer without freeing what was there, so the old string is kept
  // here to be freed by the test.
  BSTR junk = out;
  EXPECT_EQ(S_OK, value->GetBstr(&out));
  EXPECT_EQ(nullptr, out);
  SysFreeString(junk);
  BSTR emptyText = SysAllocString(L"");
  EXPECT_EQ(S_OK, value->PutText(emptyText));
  SysFreeString(emptyText);
  // Starting from 7 proves that Length really writes its 0.
  LONG length = 7;
  EXPECT_EQ(S_OK, value->Length(&length));
  EXPECT_EQ(0, length);
  for (HRESULT hr : {value->GetBstr(nullptr), value->IsEmpty(nullptr), value->Length(nullptr)}) EXPECT_EQ(E_POINTER, hr);
  value->Release();
}

TEST(StringValueTest, ItsClassIdFaceIsTheSameObject) {
  IStringValue* value = MakeValue(L"v");
  IObjectClassId* face = nullptr;
  ASSERT_EQ(S_OK, value->QueryInterface(IID_IObjectClassId, reinterpret_cast<void**>(&face)));
  // The second interface has its own address inside the object, so only the IUnknown pointers can
  // show that both belong to one object.
  EXPECT_NE(static_cast<void*>(face), static_cast<void*>(value));
  CLSID classId = {};
  EXPECT_EQ(S_OK, face->GetClassId(&classId));
  EXPECT_TRUE(IsEqualCLSID(classId, helper_objects::StringValueClassId));
  EXPECT_EQ(E_POINTER, face->GetClassId(nullptr));
  IUnknown* fromFace = nullptr;
  IUnknown* fromValue = nullptr;
  ASSERT_EQ(S_OK, face->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFace)));
  ASSERT_EQ(S_OK, value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromValue)));
  EXPECT_EQ(fromValue, fromFace);
  EXPECT_EQ(static_cast<IUnknown*>(value), fromValue);
  // The four references are the creator's, the face's and the two IUnknown pointers'.
  EXPECT_EQ(4u, orvn::test::RefCountOf(value));
  fromFace->Release();
  fromValue->Release();
  EXPECT_EQ(1u, face->Release());
  EXPECT_EQ(0u, value->Release());
}

TEST(StringValueTest, TheStoreSavesAnItemHoldingOneAsADictionary) {
  IStringValue* value = MakeValue(L"kept");
  AUX::CAB::StoreRoot store;
  AUX::CAB::DataItemT* item = AUX::CAB::CreateDataItem(&store, nullptr, nullptr, nullptr, AUX::CAB::ItemTypeUnknown);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(AUX::CAB::ItemTypeUnknown, item->GetSaveType());
  EXPECT_TRUE(item->SetUnknown(value, 0));
  // The save type follows the object held, so it changes from the plain unknown type once the
  // value is set.
  EXPECT_EQ(0x1002, item->GetSaveType());
  AUX::CAB::DeleteItem(item);
  // Reaching zero shows that the deleted item kept no reference to the value.
  EXPECT_EQ(0u, value->Release());
}

TEST(StringValueTest, ACopyThatCannotBeMadeLeavesTheValueAsItWas) {
  IStringValue* value = MakeValue(L"before");
  BSTR longer = SysAllocString(L"a text long enough to need a new block of memory for sure, twice over");
  HRESULT hr = S_OK;
  {
    // The scope covers just the call under test, because Describe allocates memory too and must
    // run after faults have ended.
    orvn::test::MemoryFaultScope faults(0);
    hr = value->PutText(longer);
  }
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ("before", Describe(value));
  BSTR out = nullptr;
  {
    orvn::test::MemoryFaultScope faults(0);
    hr = value->GetBstr(&out);
  }
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ(nullptr, out);
  // Starts null and must still be null after the failure: a half-built object is not handed out.
  IStringValue* made = nullptr;
  {
    orvn::test::MemoryFaultScope faults(1);  // the object, but not its text
    hr = CreateStringValue(L"text", &made);
  }
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ(nullptr, made);
  SysFreeString(longer);
  value->Release();
}

TEST(StringValueTest, ScriptCallsMatchVtableCalls) {
  // A row gives a label, the name a script uses, the call kind, the expected result, the script's
  // arguments and the equivalent direct call. Both sides of a row must use the same arguments, or
  // the comparison means nothing.
  const orvn::test::ScriptTable<IStringValue> table{
      [] { return MakeValue(L"start"); },
      [](IStringValue* v) { return Describe(v); },
      {
          {"GetBstr", L"GetBstr", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringValue* v, ScriptOuts& o) { return v->GetBstr(&o.Text()); }},
          {"PutText", L"PutText", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"new"); },
           [](IStringValue* v, ScriptOuts&) {
             BSTR text = SysAllocString(L"new");
             const HRESULT hr = v->PutText(text);
             SysFreeString(text);
             return hr;
           }},
          {"IsEmpty", L"IsEmpty", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringValue* v, ScriptOuts& o) { return v->IsEmpty(&o.Bool()); }},
          {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringValue* v, ScriptOuts&) { return v->Clear(); }},
          {"Length", L"Length", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringValue* v, ScriptOuts& o) { return v->Length(&o.Long()); }},
          {"SetText", L"SetText", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"abcdef").Long(3); },
           [](IStringValue* v, ScriptOuts&) {
             BSTR text = SysAllocString(L"abcdef");
             // Three of the six characters are taken, matching the script's Long(3).
             const HRESULT hr = v->SetText(text, 3);
             SysFreeString(text);
             return hr;
           }},
          {"SetText with a bad length", L"SetText", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Text(L"abc").Long(-5); },
           [](IStringValue* v, ScriptOuts&) {
             BSTR text = SysAllocString(L"abc");
             const HRESULT hr = v->SetText(text, -5);
             SysFreeString(text);
             return hr;
           }},
      }};
  orvn::test::RunScriptTable(table);
}

}  // namespace
