// IntArray and DoubleArray: results of every method, the lock count, the maximum counts, the
// own-object rule, running out of memory, the class operations' slots and calls as a script
// makes them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "helper_objects/NumberArrays.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/helper_objects/TypeLibrary.h"
#include "tests/support/MemoryFaults.h"

namespace {

using helper_objects::IntArray;
using helper_objects::NumberArraySlots;
using orvn::test::Describe;
using orvn::test::MakeDoubleArray;
using orvn::test::MakeIntArray;
using orvn::test::ScriptOuts;

// Runs the arrays through their IIntArray and IDoubleArray pointers and compares each HRESULT, and
// the content as text from Describe, with what is expected. The plain operations sit in tables of
// lambdas, and a loop gives every case newly made arrays, so one case can't affect the next. The
// script tables hold two lambdas a row, one that pushes the arguments for the call by name and one
// that makes the same call directly, and RunScriptTable takes both. Tests that need a lock, a
// failing allocation or a foreign object set that state up themselves, and g_values is the source
// block for InsertArray in several places.
struct OperationCase {
  const char* label;
  // A view of a list, not a container. The lists stay valid because they are written inside the
  // initializer of kOperations, which gives them its lifetime; a case filled from a temporary list
  // elsewhere would be left pointing at nothing.
  std::initializer_list<LONG> start;
  std::function<HRESULT(IIntArray*)> operation;
  HRESULT expected;
  // The elements in order with one space between them; an empty array reads as an empty text.
  const char* after;
};

// Not const, because InsertArray takes a plain LONG*. Static storage lets the lambdas below use it
// without a capture. Expected texts such as "1 7 8 9 2" depend on these three values.
LONG g_values[] = {7, 8, 9};

// For ranges the count is clipped to what is left: RemoveRange(5, 10) on eight elements removes 8
// - 5 = 3. The same must hold for 0xFFFFFFFF, where 5 plus the count wraps to 4 in 32 bits, so an
// end found by adding would lie before the start. A start equal to the count is refused, while an
// insert position of -1 or past the count appends. Removing or inserting nothing answers S_FALSE,
// but Clear of an empty array answers S_OK. In the kMaximum case g_values has only three elements,
// so the refusal has to come before the values are read.
const OperationCase kOperations[] = {
    {"RemoveRange clipped to the end", {0, 1, 2, 3, 4, 5, 6, 7}, [](IIntArray* a) { return a->RemoveRange(5, 10); }, S_OK, "0 1 2 3 4"},
    {"RemoveRange whose count would wrap", {0, 1, 2, 3, 4, 5, 6, 7},
     [](IIntArray* a) { return a->RemoveRange(5, static_cast<LONG>(0xFFFFFFFF)); }, S_OK, "0 1 2 3 4"},
    {"RemoveRange at the count", {0, 1, 2, 3, 4, 5, 6, 7}, [](IIntArray* a) { return a->RemoveRange(8, 1); }, E_INVALIDARG, "0 1 2 3 4 5 6 7"},
    {"RemoveRange of nothing", {0, 1, 2}, [](IIntArray* a) { return a->RemoveRange(0, 0); }, S_FALSE, "0 1 2"},
    {"RemoveRange in the middle", {0, 1, 2, 3}, [](IIntArray* a) { return a->RemoveRange(1, 2); }, S_OK, "0 3"},
    {"Insert at -1 appends", {1, 2}, [](IIntArray* a) { return a->Insert(5, -1); }, S_OK, "1 2 5"},
    {"Insert past the count appends", {1, 2}, [](IIntArray* a) { return a->Insert(5, 3); }, S_OK, "1 2 5"},
    {"Insert at the front", {1, 2}, [](IIntArray* a) { return a->Insert(5, 0); }, S_OK, "5 1 2"},
    {"InsertArray as a block", {1, 2}, [](IIntArray* a) { return a->InsertArray(g_values, 3, 1); }, S_OK, "1 7 8 9 2"},
    {"InsertArray without values", {1}, [](IIntArray* a) { return a->InsertArray(nullptr, 3, 0); }, E_INVALIDARG, "1"},
    {"InsertArray of no values", {1}, [](IIntArray* a) { return a->InsertArray(g_values, 0, 0); }, S_FALSE, "1"},
    {"InsertArray of a negative count", {1}, [](IIntArray* a) { return a->InsertArray(g_values, -2, 0); }, S_FALSE, "1"},
    {"InsertArray past the maximum count", {1},
     [](IIntArray* a) { return a->InsertArray(g_values, IntArray::kMaximum, 0); }, E_OUTOFMEMORY, "1"},
    {"SetItem", {1, 2}, [](IIntArray* a) { return a->SetItem(1, 9); }, S_OK, "1 9"},
    {"SetItem at the count", {1, 2}, [](IIntArray* a) { return a->SetItem(2, 9); }, E_INVALIDARG, "1 2"},
    {"Clear", {1, 2}, [](IIntArray* a) { return a->Clear(); }, S_OK, ""},
    {"Clear of nothing", {}, [](IIntArray* a) { return a->Clear(); }, S_OK, ""},
    {"CopyFrom itself", {1, 2}, [](IIntArray* a) { return a->CopyFrom(a); }, E_INVALIDARG, "1 2"},
    {"CopyFrom nothing", {1, 2}, [](IIntArray* a) { return a->CopyFrom(nullptr); }, E_INVALIDARG, "1 2"},
    {"InsertFrom itself", {1, 2}, [](IIntArray* a) { return a->InsertFrom(a, 0, 1, 0); }, E_INVALIDARG, "1 2"},
};

TEST(NumberArraysTest, EachOperationGivesItsResultAndContent) {
  for (const OperationCase& c : kOperations) {
    // A new array for each case, since most operations change it and the expected text assumes
    // exactly c.start.
    IIntArray* array = MakeIntArray(c.start);
    EXPECT_EQ(c.expected, c.operation(array)) << c.label;
    EXPECT_EQ(c.after, Describe(array)) << c.label;
    // A result of 0 shows that the operation left no extra reference behind, which matters most
    // where the array was passed to itself.
    EXPECT_EQ(0u, array->Release()) << c.label;
  }
}

// Has no start lists, because the test uses the same two arrays for every case: {1, 2} as self and
// {20, 21, 22, 23} as other. The expected text describes self only.
struct TwoArrayCase {
  const char* label;
  std::function<HRESULT(IIntArray* self, IIntArray* other)> operation;
  HRESULT expected;
  const char* after;
};

// The arguments of InsertFrom are the other array, the first index there, the count, and the
// position in self. So (o, 1, 2, 1) takes 21 and 22 and puts them before self's index 1, giving "1
// 21 22 2". A count of -1 reaches to the other's end, and a position of -1 appends. A count of 0
// answers S_OK here, unlike InsertArray, which answers S_FALSE for no values.
const TwoArrayCase kFromOther[] = {
    {"InsertFrom a range", [](IIntArray* s, IIntArray* o) { return s->InsertFrom(o, 1, 2, 1); }, S_OK, "1 21 22 2"},
    {"InsertFrom clipped to the other's end", [](IIntArray* s, IIntArray* o) { return s->InsertFrom(o, 2, -1, -1); }, S_OK, "1 2 22 23"},
    {"InsertFrom a start at the other's end", [](IIntArray* s, IIntArray* o) { return s->InsertFrom(o, 4, 1, 0); }, E_INVALIDARG, "1 2"},
    {"InsertFrom a count of 0", [](IIntArray* s, IIntArray* o) { return s->InsertFrom(o, 0, 0, 0); }, S_OK, "1 2"},
    {"CopyFrom", [](IIntArray* s, IIntArray* o) { return s->CopyFrom(o); }, S_OK, "20 21 22 23"},
};

TEST(NumberArraysTest, OperationsWithAnotherArrayReadItsElements) {
  for (const TwoArrayCase& c : kFromOther) {
    IIntArray* self = MakeIntArray({1, 2});
    IIntArray* other = MakeIntArray({20, 21, 22, 23});
    EXPECT_EQ(c.expected, c.operation(self, other)) << c.label;
    EXPECT_EQ(c.after, Describe(self)) << c.label;
    // The other array is a source only; an operation that moved its elements out or changed their
    // order would show here.
    EXPECT_EQ("20 21 22 23", Describe(other)) << c.label;
    self->Release();
    other->Release();
  }
}

TEST(NumberArraysTest, ItemAnswersByValueAndRefusesIndexesAtTheCount) {
  IIntArray* array = MakeIntArray({4, 5});
  LONG value = 0;
  EXPECT_EQ(S_OK, array->Item(1, &value));
  EXPECT_EQ(5, value);
  // With two elements the valid indexes are 0 and 1, so the count itself is the first index
  // refused.
  EXPECT_EQ(E_INVALIDARG, array->Item(2, &value));
  EXPECT_EQ(E_INVALIDARG, array->Item(-1, &value));
  // Index 0 is valid, so the null out pointer alone causes the error, and it has its own code,
  // E_POINTER instead of E_INVALIDARG.
  EXPECT_EQ(E_POINTER, array->Item(0, nullptr));
  EXPECT_EQ(E_POINTER, array->Count(nullptr));
  array->Release();
}

TEST(NumberArraysTest, ALockedArrayRefusesEveryChangeButSetItem) {
  IIntArray* array = MakeIntArray({1, 2, 3});
  IIntArray* other = MakeIntArray({9});
  // The function returns a reference to the count, so the test can set it without going through an
  // enumeration or other lock holder. The cast is unchecked and relies on MakeIntArray having made
  // an IntArray.
  static_cast<IntArray*>(array)->LockCountForTests() = 1;
  // The arguments of this and the next five calls would be accepted on an unlocked array, so
  // E_FAIL can come only from the lock.
  EXPECT_EQ(E_FAIL, array->Clear());
  EXPECT_EQ(E_FAIL, array->RemoveRange(0, 1));
  EXPECT_EQ(E_FAIL, array->Insert(4, -1));
  EXPECT_EQ(E_FAIL, array->InsertArray(g_values, 2, 0));
  EXPECT_EQ(E_FAIL, array->InsertFrom(other, 0, 1, 0));
  EXPECT_EQ(E_FAIL, array->CopyFrom(other));
  // SetItem replaces a value in place and leaves the count alone, so the lock doesn't stop it. The
  // text after it also shows that none of the six refused calls changed anything.
  EXPECT_EQ(S_OK, array->SetItem(0, 7));
  EXPECT_EQ("7 2 3", Describe(array));
  array->Release();  // destruction ignores the lock
  other->Release();
}

TEST(NumberArraysTest, DoubleArrayHasItsOwnMaximumCount) {
  IDoubleArray* array = MakeDoubleArray({0.5});
  double values[] = {1.5};
  // The block has one value, so the count must be refused before anything is read from it. The
  // next insert shows that the refusal leaves the array usable.
  EXPECT_EQ(E_OUTOFMEMORY, array->InsertArray(values, 0x10000000, 0));
  EXPECT_EQ(S_OK, array->InsertArray(values, 1, 0));
  EXPECT_EQ("1.5 0.5", Describe(array));
  array->Release();
}

// An IIntArray of another implementation; none of its methods may be called.
class ForeignIntArray final : public IIntArray {
 public:
  // Counts every call except AddRef and Release, so an array may hold a reference to a foreign
  // object for a moment but may not ask it anything.
  int calls = 0;
  // The comma operator counts the call and clears the out pointer before the last operand gives
  // the result. An attempt to identify the object through QueryInterface is therefore counted too.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { return ++calls, *out = nullptr, E_NOINTERFACE; }
  // The object lives on the test's stack, so AddRef and Release keep no count and never delete it;
  // the fixed results are just non-zero.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return ++calls, E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown**) override { return ++calls, E_NOTIMPL; }
  // Item and Count answer like a working array with the single element 1. Code that wrongly read
  // from this object would succeed, and so be caught both by its S_OK and by the call count.
  HRESULT STDMETHODCALLTYPE Item(LONG, LONG* value) override { return ++calls, *value = 1, S_OK; }
  HRESULT STDMETHODCALLTYPE SetItem(LONG, LONG) override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Count(LONG* count) override { return ++calls, *count = 1, S_OK; }
  HRESULT STDMETHODCALLTYPE Clear() override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveRange(LONG, LONG) override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Insert(LONG, LONG) override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertArray(LONG*, LONG, LONG) override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InsertFrom(IIntArray*, LONG, LONG, LONG) override { return ++calls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyFrom(IIntArray*) override { return ++calls, E_NOTIMPL; }
};

TEST(NumberArraysTest, AnArrayOfAnotherImplementationIsRefusedWithoutCallingIt) {
  IIntArray* array = MakeIntArray({1});
  ForeignIntArray foreign;
  // InsertFrom below asks for index 0, count 1, a range that Count would allow, so the refusal
  // can't be put down to a bad range.
  EXPECT_EQ(E_INVALIDARG, array->CopyFrom(&foreign));
  EXPECT_EQ(E_INVALIDARG, array->InsertFrom(&foreign, 0, 1, 0));
  EXPECT_EQ(0, foreign.calls);
  // A DoubleArray is not an IntArray either, though both are this library's.
  IDoubleArray* doubles = MakeDoubleArray({1.0});
  // The cast only relabels the pointer; no conversion takes place. The array has to find out for
  // itself that the object is not an IntArray, because treating doubles as LONGs would misread its
  // storage.
  EXPECT_EQ(E_INVALIDARG, array->CopyFrom(reinterpret_cast<IIntArray*>(doubles)));
  EXPECT_EQ("1", Describe(array));
  doubles->Release();
  array->Release();
}

TEST(NumberArraysTest, RunningOutOfMemoryLeavesTheArrayAsItWas) {
  LONG many[40];
  for (LONG i = 0; i < 40; ++i) many[i] = 100 + i;
  // Shared by the two lambdas: the first fills array and hr, the second judges and releases them.
  IIntArray* array = nullptr;
  HRESULT hr = E_FAIL;
  const uint32_t runs = orvn::test::ForEachMemoryFault(
      [&] {
        array = MakeIntArray({1, 2, 3});
        // The result is set on both paths, so a run where the array could not even be made doesn't
        // carry over the HRESULT of the run before.
        hr = array != nullptr ? array->InsertArray(many, 40, 1) : E_OUTOFMEMORY;
      },
      [&](bool faulted) {
        // Making the array needs memory too, so an early fault may leave nothing to inspect; that
        // is accepted only if a fault was really injected.
        if (array == nullptr) {
          EXPECT_TRUE(faulted);
          return;
        }
        LONG count = 0;
        array->Count(&count);
        if (hr == S_OK) {
          // All or nothing for the block: 3 values from the start plus the 40 inserted.
          EXPECT_EQ(43, count);
        } else {
          EXPECT_TRUE(faulted);
          EXPECT_EQ(E_OUTOFMEMORY, hr);
          EXPECT_GE(3, count);  // the three values may not all have gone in
        }
        array->Release();
        // Cleared so that no later check can reach the array just released.
        array = nullptr;
      });
  // Each run ends in either success or failure, so a single run would leave one of the two
  // branches untried.
  EXPECT_GT(runs, 1u);
}

TEST(NumberArraysTest, CopyFromThatRunsOutOfMemoryKeepsTheOldElements) {
  // Seventeen elements against one in the target, so that the copy has to ask for new memory.
  IIntArray* other = MakeIntArray({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
  IIntArray* array = MakeIntArray({1});
  HRESULT hr = S_OK;
  {
    // Started after both arrays exist, so that only CopyFrom meets the fault. The block ends
    // before the content is checked, which leaves Describe with working memory.
    orvn::test::MemoryFaultScope faults(0);
    hr = array->CopyFrom(other);
    // Confirms that the fault was reached; without it the test would not show that CopyFrom tried
    // to allocate.
    EXPECT_TRUE(faults.Stop());
  }
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ("1", Describe(array));
  array->Release();
  other->Release();
}

TEST(NumberArraysTest, ClassOperationsFollowTheFrameworksThree) {
  using Slots = NumberArraySlots<IIntArray, LONG>;
  using orvn::test::VtableSlot;
  // The slots before it are 3 of IUnknown, 4 of IDispatch and the 10 methods of IIntArray, 0 to 16
  // in all, so the first class operation is at 17. A method added to the interface, or a virtual
  // declared ahead of these, would move every number here.
  EXPECT_EQ(17, VtableSlot(&Slots::DeleteThis));
  EXPECT_EQ(18, VtableSlot(&Slots::GetInterfaceMap));
  EXPECT_EQ(19, VtableSlot(&Slots::SetRefCount));
  EXPECT_EQ(20, VtableSlot(&Slots::SetAt));
  EXPECT_EQ(21, VtableSlot(&Slots::InsertN));
  EXPECT_EQ(22, VtableSlot(&Slots::HookA));
  // HookE four slots after HookA leaves exactly three slots between them, so a hook added or
  // dropped there is noticed without naming each one.
  EXPECT_EQ(26, VtableSlot(&Slots::HookE));
}

// Each row gives a label, the name to look up, the invoke flags, the expected HRESULT, the script
// arguments and the matching vtable call. Arguments are pushed in the order of the method's
// parameters: Long(0).Long(-7) stands for SetItem(0, -7). The rows count on the five starting
// elements, so index 5 is the first one past the end. DISPATCH_METHOD with DISPATCH_PROPERTYGET is
// what a script engine sends when it uses a call's value. The texts "12" and "0" must arrive as
// the numbers 12 and 0.
const orvn::test::ScriptTable<IIntArray> kIntArrayScript{
    [] { return MakeIntArray({3, 1, 4, 1, 5}); },
    [](IIntArray* a) { return Describe(a); },
    {
        {"Item", L"Item", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(2); },
         [](IIntArray* a, ScriptOuts& o) { return a->Item(2, &o.Long()); }},
        {"Item past the end", L"Item", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Long(5); },
         [](IIntArray* a, ScriptOuts& o) { return a->Item(5, &o.Long()); }},
        {"SetItem", L"SetItem", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0).Long(-7); },
         [](IIntArray* a, ScriptOuts&) { return a->SetItem(0, -7); }},
        {"Count", L"Count", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
         [](IIntArray* a, ScriptOuts& o) { return a->Count(&o.Long()); }},
        {"Count as a property", L"Count", DISPATCH_METHOD | DISPATCH_PROPERTYGET, S_OK, [](InvokeArgs&, ScriptOuts&) {},
         [](IIntArray* a, ScriptOuts& o) { return a->Count(&o.Long()); }},
        {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
         [](IIntArray* a, ScriptOuts&) { return a->Clear(); }},
        {"RemoveRange", L"RemoveRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1).Long(-1); },
         [](IIntArray* a, ScriptOuts&) { return a->RemoveRange(1, -1); }},
        {"Insert", L"Insert", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(9).Long(-1); },
         [](IIntArray* a, ScriptOuts&) { return a->Insert(9, -1); }},
        {"Insert from text arguments", L"Insert", DISPATCH_METHOD, S_OK,
         [](InvokeArgs& a, ScriptOuts&) { a.Text(L"12").Text(L"0"); },
         [](IIntArray* a, ScriptOuts&) { return a->Insert(12, 0); }},
        {"InsertArray by reference", L"InsertArray", DISPATCH_METHOD, S_OK,
         [](InvokeArgs& a, ScriptOuts&) { a.LongRef(g_values).Long(3).Long(2); },
         [](IIntArray* a, ScriptOuts&) { return a->InsertArray(g_values, 3, 2); }},
        {"InsertFrom nothing", L"InsertFrom", DISPATCH_METHOD, E_INVALIDARG,
         [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr).Long(0).Long(1).Long(0); },
         [](IIntArray* a, ScriptOuts&) { return a->InsertFrom(nullptr, 0, 1, 0); }},
        {"CopyFrom nothing", L"CopyFrom", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr); },
         [](IIntArray* a, ScriptOuts&) { return a->CopyFrom(nullptr); }},
        {"_NewEnum", L"_NewEnum", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
         [](IIntArray* a, ScriptOuts& o) { return a->_NewEnum(&o.Unknown()); }},
    }};

TEST(NumberArraysTest, ScriptCallsMatchVtableCalls) { orvn::test::RunScriptTable(kIntArrayScript); }

TEST(NumberArraysTest, ScriptCallsWithAnotherArrayMatchVtableCalls) {
  IIntArray* source = MakeIntArray({20, 21, 22});
  // Local, unlike kIntArrayScript, because its lambdas capture source by reference. InsertFrom
  // asks for 5 elements from index 1 of three, so it is clipped to 21 and 22, and both ways should
  // end at "1 21 22 2".
  const orvn::test::ScriptTable<IIntArray> table{
      [] { return MakeIntArray({1, 2}); },
      [](IIntArray* a) { return Describe(a); },
      {
          {"InsertFrom", L"InsertFrom", DISPATCH_METHOD, S_OK,
           [&](InvokeArgs& a, ScriptOuts&) { a.Dispatch(source).Long(1).Long(5).Long(1); },
           [&](IIntArray* a, ScriptOuts&) { return a->InsertFrom(source, 1, 5, 1); }},
          {"CopyFrom", L"CopyFrom", DISPATCH_METHOD, S_OK, [&](InvokeArgs& a, ScriptOuts&) { a.Dispatch(source); },
           [&](IIntArray* a, ScriptOuts&) { return a->CopyFrom(source); }},
      }};
  orvn::test::RunScriptTable(table);
  // Only after the table has run, since both rows pass this object in each kind of call.
  source->Release();
}

// The double array's members take and give doubles (VT_R8) through IDispatch, as its
// vtable does; texts and integers from a script are changed to doubles on the way in.
TEST(NumberArraysTest, DoubleArrayScriptCallsMatchVtableCalls) {
  // Static so that the lambdas of the InsertArray row can use it without a capture, and not const
  // because the block is passed as a plain double*.
  static double values[] = {0.125, -2.5};
  // The rows capture this pointer by value, which adds no reference; the test's own reference
  // keeps the object alive until the table is done. Its fractions are exact in binary, so
  // comparing them as text involves no rounding.
  IDoubleArray* source = MakeDoubleArray({7.75, 8.5, 9.25});
  // The vtable side states the double that the script side must turn into: Long(12) becomes 12.0
  // and the text "4" becomes 4.0. Indexes and counts stay LONG, which is why Count writes to
  // o.Long() while Item writes to o.Double(). InsertFrom from index 1 is clipped to 8.5 and 9.25,
  // giving 1.5, 8.5, 9.25, -0.25, 3.
  const orvn::test::ScriptTable<IDoubleArray> table{
      [] { return MakeDoubleArray({1.5, -0.25, 3}); },
      [](IDoubleArray* a) { return Describe(a); },
      {
          {"Item", L"Item", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1); },
           [](IDoubleArray* a, ScriptOuts& o) { return a->Item(1, &o.Double()); }},
          {"Item as a script reads it", L"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(2); },
           [](IDoubleArray* a, ScriptOuts& o) { return a->Item(2, &o.Double()); }},
          {"Item past the end", L"Item", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Long(3); },
           [](IDoubleArray* a, ScriptOuts& o) { return a->Item(3, &o.Double()); }},
          {"SetItem", L"SetItem", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0).Double(6.0625); },
           [](IDoubleArray* a, ScriptOuts&) { return a->SetItem(0, 6.0625); }},
          {"SetItem from a text", L"SetItem", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(2).Text(L"4"); },
           [](IDoubleArray* a, ScriptOuts&) { return a->SetItem(2, 4.0); }},
          {"SetItem at the count", L"SetItem", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Long(3).Double(1); },
           [](IDoubleArray* a, ScriptOuts&) { return a->SetItem(3, 1); }},
          {"Count", L"Count", DISPATCH_METHOD | DISPATCH_PROPERTYGET, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IDoubleArray* a, ScriptOuts& o) { return a->Count(&o.Long()); }},
          {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IDoubleArray* a, ScriptOuts&) { return a->Clear(); }},
          {"RemoveRange clipped", L"RemoveRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1).Long(-1); },
           [](IDoubleArray* a, ScriptOuts&) { return a->RemoveRange(1, -1); }},
          {"RemoveRange of nothing", L"RemoveRange", DISPATCH_METHOD, S_FALSE,
           [](InvokeArgs& a, ScriptOuts&) { a.Long(0).Long(0); },
           [](IDoubleArray* a, ScriptOuts&) { return a->RemoveRange(0, 0); }},
          {"Insert an integer", L"Insert", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(12).Long(0); },
           [](IDoubleArray* a, ScriptOuts&) { return a->Insert(12.0, 0); }},
          {"Insert appends", L"Insert", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Double(0.75).Long(-1); },
           [](IDoubleArray* a, ScriptOuts&) { return a->Insert(0.75, -1); }},
          {"InsertArray by reference", L"InsertArray", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) { a.DoubleRef(values).Long(2).Long(1); },
           [](IDoubleArray* a, ScriptOuts&) { return a->InsertArray(values, 2, 1); }},
          {"InsertFrom", L"InsertFrom", DISPATCH_METHOD, S_OK,
           [source](InvokeArgs& a, ScriptOuts&) { a.Dispatch(source).Long(1).Long(5).Long(1); },
           [source](IDoubleArray* a, ScriptOuts&) { return a->InsertFrom(source, 1, 5, 1); }},
          {"InsertFrom past the other's end", L"InsertFrom", DISPATCH_METHOD, E_INVALIDARG,
           [source](InvokeArgs& a, ScriptOuts&) { a.Dispatch(source).Long(3).Long(1).Long(0); },
           [source](IDoubleArray* a, ScriptOuts&) { return a->InsertFrom(source, 3, 1, 0); }},
          {"CopyFrom", L"CopyFrom", DISPATCH_METHOD, S_OK, [source](InvokeArgs& a, ScriptOuts&) { a.Dispatch(source); },
           [source](IDoubleArray* a, ScriptOuts&) { return a->CopyFrom(source); }},
          {"CopyFrom nothing", L"CopyFrom", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr); },
           [](IDoubleArray* a, ScriptOuts&) { return a->CopyFrom(nullptr); }},
          {"_NewEnum", L"_NewEnum", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IDoubleArray* a, ScriptOuts& o) { return a->_NewEnum(&o.Unknown()); }},
      }};
  orvn::test::RunScriptTable(table);
  // One source serves all the InsertFrom and CopyFrom rows, so a change made by any of them would
  // show up here.
  EXPECT_EQ("7.75 8.5 9.25", Describe(source));
  source->Release();
}

}  // namespace
