// Enumerators of the collections: how many elements Next hands out and when it answers S_FALSE,
// Skip, Reset and Clone, the VARIANT types, their own IDispatch, and a for-each as a script
// makes it.
#include <gtest/gtest.h>

#include "helper_objects/NumberArrays.h"
#include "helper_objects/TextCollections.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/support/MemoryFaults.h"

namespace {

using orvn::test::DescribeValue;
using orvn::test::MakeDoubleArray;
using orvn::test::MakeIntArray;

// The local IUnknown reference goes when this returns, so the caller's pointer is the one that
// keeps the enumerator alive. The enumerator in turn holds a reference on the array, so a test
// must drop the pointer before it expects the array's last Release to answer 0.
KMComRef<IEnumVARIANT> EnumeratorOf(IIntArray* array) {
  KMComRef<IUnknown> unknown;
  EXPECT_EQ(S_OK, array->_NewEnum(unknown.Receive()));
  KMComRef<IEnumVARIANT> items;
  EXPECT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, items.ReceiveVoid()));
  return items;
}

// Calls Next once and joins the elements as "vartype:value", so a VT_I4 of 1 reads "3:1". The
// buffer limits wanted to 8, and fetched must not be null because the loop runs on it. The
// VARIANTs start uninitialized, so just the first *fetched of them may be read and cleared.
std::string NextText(IEnumVARIANT* items, ULONG wanted, HRESULT* hr, ULONG* fetched) {
  VARIANT values[8];
  *hr = items->Next(wanted, values, fetched);
  std::string text;
  for (ULONG i = 0; i < *fetched; ++i) {
    if (!text.empty()) text += ' ';
    text += DescribeValue(values[i]);
    VariantClear(&values[i]);
  }
  return text;
}

TEST(VariantEnumeratorTest, NextGivesWhatIsLeftAndAnswersSFalseWhenThatIsTooFew) {
  IIntArray* array = MakeIntArray({1, 2, 3, 4});
  KMComRef<IEnumVARIANT> items = EnumeratorOf(array);
  HRESULT hr = E_FAIL;
  ULONG fetched = 99;
  EXPECT_EQ("3:1", NextText(items.Get(), 1, &hr, &fetched));
  EXPECT_EQ(S_OK, hr);
  // One element is already taken, so asking for 8 finds 3. The short count is still delivered,
  // together with S_FALSE.
  EXPECT_EQ("3:2 3:3 3:4", NextText(items.Get(), 8, &hr, &fetched));
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_EQ(3u, fetched);
  EXPECT_EQ("", NextText(items.Get(), 1, &hr, &fetched));
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(S_OK, items->Next(0, nullptr, nullptr));  // nothing asked, nothing missing
  EXPECT_EQ(2u, orvn::test::RefCountOf(array));  // the enumerator holds the array
  items.Reset();
  EXPECT_EQ(0u, array->Release());
}

TEST(VariantEnumeratorTest, SkipResetAndCloneKeepPositions) {
  IIntArray* array = MakeIntArray({10, 20, 30});
  KMComRef<IEnumVARIANT> items = EnumeratorOf(array);
  HRESULT hr = E_FAIL;
  ULONG fetched = 0;
  EXPECT_EQ(S_OK, items->Skip(1));
  // The clone is taken at position 1. Both then read 20 first, which shows that it copies the
  // position and that reading from one does not advance the other.
  KMComRef<IEnumVARIANT> clone;
  ASSERT_EQ(S_OK, items->Clone(clone.Receive()));
  EXPECT_EQ("3:20", NextText(clone.Get(), 1, &hr, &fetched));
  EXPECT_EQ("3:20 3:30", NextText(items.Get(), 2, &hr, &fetched));
  EXPECT_EQ(S_FALSE, items->Skip(1));
  // The arrow calls the enumerator's own Reset, which rewinds it to the first element. The dot
  // form further down releases the smart pointer's reference instead.
  EXPECT_EQ(S_OK, items->Reset());
  EXPECT_EQ("3:10", NextText(items.Get(), 1, &hr, &fetched));
  // The clone has read 20 and stands at position 2 with one element left, so skipping 5 falls
  // short.
  EXPECT_EQ(S_FALSE, clone->Skip(5));
  EXPECT_EQ(E_POINTER, items->Clone(nullptr));
  items.Reset();
  clone.Reset();
  EXPECT_EQ(0u, array->Release());
}

TEST(VariantEnumeratorTest, AnEnumeratorThatCannotBeMadeIsNotHandedOut) {
  IIntArray* array = MakeIntArray({1, 2, 3});
  KMComRef<IEnumVARIANT> items = EnumeratorOf(array);
  EXPECT_EQ(S_OK, items->Skip(1));
  // The pointers start as a non-null marker, so finding null afterwards proves that the failed
  // calls wrote to them.
  IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
  IEnumVARIANT* clone = reinterpret_cast<IEnumVARIANT*>(1);
  // Results are kept in locals and compared after the fault scope has closed, so that the
  // comparisons do not run while allocations fail.
  HRESULT newEnum = S_OK, cloned = S_OK;
  {
    orvn::test::MemoryFaultScope faults(0);
    newEnum = array->_NewEnum(&unknown);
    cloned = items->Clone(&clone);
    EXPECT_TRUE(faults.Stop());
  }
  EXPECT_EQ(E_OUTOFMEMORY, newEnum);
  EXPECT_EQ(nullptr, unknown);
  EXPECT_EQ(E_OUTOFMEMORY, cloned);
  EXPECT_EQ(nullptr, clone);
  EXPECT_EQ(E_POINTER, array->_NewEnum(nullptr));
  // Neither failure took a reference on the array or moved the enumerator.
  EXPECT_EQ(2u, orvn::test::RefCountOf(array));
  HRESULT hr = E_FAIL;
  ULONG fetched = 0;
  // The position is still 1 from the Skip, so 2 and 3 remain.
  EXPECT_EQ("3:2 3:3", NextText(items.Get(), 2, &hr, &fetched));
  items.Reset();
  EXPECT_EQ(0u, array->Release());
}

TEST(VariantEnumeratorTest, AnElementThatCannotBeCopiedIsReportedNotHandedOutEmpty) {
  IStringArray* texts = orvn::test::MakeStringArray({L"first", L"second", L"third"});
  KMComRef<IUnknown> unknown;
  ASSERT_EQ(S_OK, texts->_NewEnum(unknown.Receive()));
  KMComRef<IEnumVARIANT> items;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, items.ReceiveVoid()));
  VARIANT values[3];
  // The failing Next may leave elements untouched, so they need a defined VT_EMPTY before the
  // check below reads them.
  for (VARIANT& value : values) VariantInit(&value);
  ULONG fetched = 99;
  HRESULT hr = S_OK;
  {
    orvn::test::MemoryFaultScope faults(1);  // the first copy, not the second
    hr = items->Next(3, values, &fetched);
    EXPECT_TRUE(faults.Stop());
  }
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ(0u, fetched);
  for (const VARIANT& value : values) EXPECT_EQ(VT_EMPTY, value.vt);  // the first copy given back
  // The enumerator did not move: the next call hands out every text.
  EXPECT_EQ(S_OK, items->Next(3, values, &fetched));
  // The loop below reads all three values, so a smaller count has to end the test here.
  ASSERT_EQ(3u, fetched);
  std::string seen;
  for (VARIANT& value : values) {
    seen += DescribeValue(value) + " ";
    VariantClear(&value);
  }
  EXPECT_EQ("8:\"first\" 8:\"second\" 8:\"third\" ", seen);
  items.Reset();
  // This is a second reference on the same enumerator. Unless both are dropped, the collection
  // stays held and its Release does not reach 0.
  unknown.Reset();
  EXPECT_EQ(0u, texts->Release());
}

TEST(VariantEnumeratorTest, AnEnumeratorSeesTheCollectionAsItIsWhenNextRuns) {
  IIntArray* array = MakeIntArray({1, 2});
  KMComRef<IEnumVARIANT> items = EnumeratorOf(array);
  array->Insert(3, -1);
  HRESULT hr = E_FAIL;
  ULONG fetched = 0;
  EXPECT_EQ("3:1 3:2 3:3", NextText(items.Get(), 3, &hr, &fetched));
  EXPECT_EQ(S_OK, hr);
  // The position is now 3 while the size falls to 0. An unsigned "size minus position" would wrap
  // to a huge remainder here, yet Skip has to answer S_FALSE.
  array->Clear();
  EXPECT_EQ(S_FALSE, items->Skip(1));
  items.Reset();
  array->Release();
}

TEST(VariantEnumeratorTest, DoublesComeAsR8) {
  IDoubleArray* array = MakeDoubleArray({0.25});
  KMComRef<IUnknown> unknown;
  ASSERT_EQ(S_OK, array->_NewEnum(unknown.Receive()));
  KMComRef<IEnumVARIANT> items;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IEnumVARIANT, items.ReceiveVoid()));
  VARIANT value;
  // COM allows a null count pointer when exactly one element is asked for.
  EXPECT_EQ(S_OK, items->Next(1, &value, nullptr));
  EXPECT_EQ(VT_R8, value.vt);
  EXPECT_EQ(0.25, value.dblVal);
  items.Reset();
  unknown.Reset();
  array->Release();
}

TEST(VariantEnumeratorTest, ItsIDispatchIsATearOffThatAnswersForTheEnumerator) {
  IIntArray* array = MakeIntArray({1});
  KMComRef<IEnumVARIANT> items = EnumeratorOf(array);
  KMComRef<IDispatch> dispatch;
  ASSERT_EQ(S_OK, items->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
  // COM requires every interface of one object to give the same IUnknown pointer, so comparing
  // these two shows whether the tear-off passes QueryInterface on to the enumerator.
  KMComRef<IUnknown> identity;
  ASSERT_EQ(S_OK, dispatch->QueryInterface(IID_IUnknown, identity.ReceiveVoid()));
  KMComRef<IUnknown> enumeratorIdentity;
  ASSERT_EQ(S_OK, items->QueryInterface(IID_IUnknown, enumeratorIdentity.ReceiveVoid()));
  EXPECT_EQ(enumeratorIdentity.Get(), identity.Get());
  KMComRef<ITypeInfo> info;
  EXPECT_EQ(S_OK, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.Receive()));
  info.Reset();
  dispatch.Reset();
  identity.Reset();
  enumeratorIdentity.Reset();
  items.Reset();
  EXPECT_EQ(0u, array->Release());
}

TEST(VariantEnumeratorTest, AScriptsForEachSeesEveryElement) {
  IIntArray* array = MakeIntArray({5, 6, 7});
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, array->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  HRESULT last = E_FAIL;
  EXPECT_EQ((std::vector<std::string>{"3:5", "3:6", "3:7"}), orvn::test::ScriptForEach(dispatch, &last));
  // The loop ends on the enumerator's S_FALSE and not on an error. Starting from E_FAIL shows that
  // the value was really written.
  EXPECT_EQ(S_FALSE, last);
  dispatch->Release();
  EXPECT_EQ(0u, array->Release());
}

}  // namespace
