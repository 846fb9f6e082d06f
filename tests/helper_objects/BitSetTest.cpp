// BitSet: bits, sizes and growth, ranges, the operations with another set, the read-only flag,
// the own-object rule and calls as a script makes them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "helper_objects/BitSet.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/support/MemoryFaults.h"

namespace {

using helper_objects::BitSet;
using helper_objects::CreateBitSet;
using orvn::test::ScriptOuts;

// A set of `count` bits with the bits of `set` on.
IBitSet* MakeBits(LONG count, std::initializer_list<LONG> set) {
  IBitSet* bits = nullptr;
  if (FAILED(CreateBitSet(count, &bits))) return nullptr;
  for (LONG index : set) bits->SetBit(index, VARIANT_TRUE);
  return bits;
}

// "10:1 3 8": the count, then the set bits.
std::string Describe(IBitSet* bits) {
  KMBitArray& array = static_cast<BitSet*>(bits)->Bits();
  std::string text = std::to_string(array.Count()) + ":";
  for (int32_t i = array.NextSet(-1); i >= 0; i = array.NextSet(i)) text += " " + std::to_string(i);
  return text;
}

TEST(BitSetTest, CreationTakesOneToNinetyNineMillionBits) {
  IBitSet* bits = nullptr;
  EXPECT_EQ(E_INVALIDARG, CreateBitSet(0, &bits));
  EXPECT_EQ(E_INVALIDARG, CreateBitSet(100000000, &bits));
  EXPECT_EQ(E_INVALIDARG, CreateBitSet(-1, &bits));
  EXPECT_EQ(nullptr, bits);
  EXPECT_EQ(E_POINTER, CreateBitSet(5, nullptr));
  ASSERT_EQ(S_OK, CreateBitSet(99999999, &bits));
  LONG count = 0;
  EXPECT_EQ(S_OK, bits->Count(&count));
  EXPECT_EQ(99999999, count);
  EXPECT_EQ(0u, bits->Release());
  orvn::test::MemoryFaultScope faults(0);
  EXPECT_EQ(E_OUTOFMEMORY, CreateBitSet(5, &bits));
  EXPECT_EQ(nullptr, bits);
}

struct BitCase {
  const char* label;
  std::function<HRESULT(IBitSet*)> operation;
  HRESULT expected;
  const char* after;
};

// Each case starts from 10 bits with bits 1 and 3 set.
const BitCase kBitCases[] = {
    {"SetBit", [](IBitSet* b) { return b->SetBit(9, VARIANT_TRUE); }, S_OK, "10: 1 3 9"},
    {"SetBit clears", [](IBitSet* b) { return b->SetBit(1, VARIANT_FALSE); }, S_OK, "10: 3"},
    {"SetBit reads the low 16 bits", [](IBitSet* b) { return b->SetBit(5, static_cast<VARIANT_BOOL>(1)); }, S_OK, "10: 1 3 5"},
    {"SetBit at the count", [](IBitSet* b) { return b->SetBit(10, VARIANT_TRUE); }, E_INVALIDARG, "10: 1 3"},
    {"SetBitGrow inside", [](IBitSet* b) { return b->SetBitGrow(2, VARIANT_TRUE); }, S_OK, "10: 1 2 3"},
    {"SetBitGrow at the count grows by one", [](IBitSet* b) { return b->SetBitGrow(10, VARIANT_TRUE); }, S_OK, "11: 1 3 10"},
    {"SetBitGrow far out", [](IBitSet* b) { return b->SetBitGrow(99999998, VARIANT_FALSE); }, S_OK, "99999999: 1 3"},
    {"SetBitGrow at the largest size", [](IBitSet* b) { return b->SetBitGrow(99999999, VARIANT_TRUE); }, E_INVALIDARG, "10: 1 3"},
    {"SetBitGrow whose index would wrap", [](IBitSet* b) { return b->SetBitGrow(-1, VARIANT_TRUE); }, E_INVALIDARG, "10: 1 3"},
    {"SetRange clipped to the count", [](IBitSet* b) { return b->SetRange(8, 100, VARIANT_TRUE); }, S_OK, "10: 1 3 8 9"},
    {"SetRange whose count would wrap", [](IBitSet* b) { return b->SetRange(2, -1, VARIANT_TRUE); }, S_OK, "10: 1 2 3 4 5 6 7 8 9"},
    {"SetRange clears", [](IBitSet* b) { return b->SetRange(0, 4, VARIANT_FALSE); }, S_OK, "10:"},
    {"SetRange at the count", [](IBitSet* b) { return b->SetRange(10, 1, VARIANT_TRUE); }, S_FALSE, "10: 1 3"},
    {"SetRange of nothing", [](IBitSet* b) { return b->SetRange(0, 0, VARIANT_TRUE); }, S_FALSE, "10: 1 3"},
    {"Reset", [](IBitSet* b) { return b->Reset(4); }, S_OK, "4:"},
    {"CopyFrom itself", [](IBitSet* b) { return b->CopyFrom(b); }, S_OK, "10: 1 3"},
    {"CopyFrom null", [](IBitSet* b) { return b->CopyFrom(nullptr); }, E_INVALIDARG, "10: 1 3"},
    {"Or null", [](IBitSet* b) { return b->Or(nullptr); }, E_INVALIDARG, "10: 1 3"},
    {"And null", [](IBitSet* b) { return b->And(nullptr); }, E_INVALIDARG, "10: 1 3"},
    {"AndNot null", [](IBitSet* b) { return b->AndNot(nullptr); }, E_INVALIDARG, "10: 1 3"},
    {"AndNot itself", [](IBitSet* b) { return b->AndNot(b); }, S_OK, "10:"},
};

TEST(BitSetTest, EachOperationGivesItsResultAndBits) {
  for (const BitCase& c : kBitCases) {
    IBitSet* bits = MakeBits(10, {1, 3});
    EXPECT_EQ(c.expected, c.operation(bits)) << c.label;
    EXPECT_EQ(c.after, Describe(bits)) << c.label;
    bits->Release();
  }
}

struct PairCase {
  const char* label;
  std::function<HRESULT(IBitSet* self, IBitSet* other)> operation;
  HRESULT expected;
  const char* after;
};

// Each case starts from self 10 bits {1, 3, 5} and other 6 bits {3, 4}, plus a 14-bit other {13}.
const PairCase kPairCases[] = {
    {"CopyFrom takes size and bits", [](IBitSet* s, IBitSet* o) { return s->CopyFrom(o); }, S_OK, "6: 3 4"},
    {"Or grows to the longer size", [](IBitSet* s, IBitSet*) {
       IBitSet* longer = MakeBits(14, {13});
       const HRESULT hr = s->Or(longer);
       longer->Release();
       return hr;
     }, S_OK, "14: 1 3 5 13"},
    {"Or", [](IBitSet* s, IBitSet* o) { return s->Or(o); }, S_OK, "10: 1 3 4 5"},
    {"And over the shorter length", [](IBitSet* s, IBitSet* o) { return s->And(o); }, S_OK, "10: 3"},
    {"AndNot", [](IBitSet* s, IBitSet* o) { return s->AndNot(o); }, S_OK, "10: 1 5"},
};

TEST(BitSetTest, OperationsWithAnotherSet) {
  for (const PairCase& c : kPairCases) {
    IBitSet* self = MakeBits(10, {1, 3, 5});
    IBitSet* other = MakeBits(6, {3, 4});
    EXPECT_EQ(c.expected, c.operation(self, other)) << c.label;
    EXPECT_EQ(c.after, Describe(self)) << c.label;
    EXPECT_EQ("6: 3 4", Describe(other)) << c.label;
    self->Release();
    other->Release();
  }
}

TEST(BitSetTest, QuestionsAboutTheBits) {
  IBitSet* bits = MakeBits(10, {2, 7});
  IBitSet* same = MakeBits(10, {2, 7});
  IBitSet* shorter = MakeBits(8, {2, 7});
  IBitSet* apart = MakeBits(10, {3});
  VARIANT_BOOL answer = 1;
  EXPECT_EQ(S_OK, bits->GetBit(2, &answer));
  EXPECT_EQ(VARIANT_TRUE, answer);
  EXPECT_EQ(S_OK, bits->GetBit(10, &answer));  // past the count: false, not an error
  EXPECT_EQ(VARIANT_FALSE, answer);
  EXPECT_EQ(S_OK, bits->Equals(same, &answer));
  EXPECT_EQ(VARIANT_TRUE, answer);
  EXPECT_EQ(S_OK, bits->Equals(shorter, &answer));
  EXPECT_EQ(VARIANT_FALSE, answer);
  EXPECT_EQ(S_OK, bits->Equals(nullptr, &answer));
  EXPECT_EQ(VARIANT_FALSE, answer);
  EXPECT_EQ(S_OK, bits->Intersects(shorter, &answer));
  EXPECT_EQ(VARIANT_TRUE, answer);
  EXPECT_EQ(S_OK, bits->Intersects(apart, &answer));
  EXPECT_EQ(VARIANT_FALSE, answer);
  answer = VARIANT_TRUE;
  EXPECT_EQ(E_INVALIDARG, bits->Intersects(nullptr, &answer));
  EXPECT_EQ(VARIANT_FALSE, answer);
  EXPECT_EQ(S_OK, bits->Any(&answer));
  EXPECT_EQ(VARIANT_TRUE, answer);
  EXPECT_EQ(S_OK, apart->SetBit(3, VARIANT_FALSE));
  EXPECT_EQ(S_OK, apart->IsEmpty(&answer));
  EXPECT_EQ(VARIANT_TRUE, answer);
  LONG count = 0;
  EXPECT_EQ(S_OK, bits->CountRange(0, 100, &count));
  EXPECT_EQ(2, count);
  EXPECT_EQ(S_OK, bits->CountRange(3, 7, &count));  // the last bit is not counted
  EXPECT_EQ(0, count);
  for (HRESULT hr : {bits->GetBit(0, nullptr), bits->Count(nullptr), bits->IsEmpty(nullptr), bits->Any(nullptr),
                     bits->Intersects(same, nullptr), bits->Equals(same, nullptr), bits->CountRange(0, 1, nullptr)})
    EXPECT_EQ(E_POINTER, hr);
  for (IBitSet* set : {bits, same, shorter, apart}) set->Release();
}

TEST(BitSetTest, AReadOnlySetRefusesTheChangesThatLookAtTheFlag) {
  IBitSet* bits = MakeBits(10, {1});
  IBitSet* other = MakeBits(10, {2});
  static_cast<BitSet*>(bits)->FlagsForTests() = BitSet::kReadOnly;
  EXPECT_EQ(S_FALSE, bits->SetBit(4, VARIANT_TRUE));
  EXPECT_EQ(S_FALSE, bits->SetRange(0, 5, VARIANT_TRUE));
  EXPECT_EQ(S_FALSE, bits->CopyFrom(other));
  EXPECT_EQ(S_FALSE, bits->Or(other));
  EXPECT_EQ(S_FALSE, bits->And(other));
  EXPECT_EQ(S_FALSE, bits->AndNot(other));
  EXPECT_EQ("10: 1", Describe(bits));
  EXPECT_EQ(E_INVALIDARG, bits->SetBit(10, VARIANT_TRUE));  // the index is checked first
  EXPECT_EQ(S_OK, bits->SetBitGrow(12, VARIANT_TRUE));     // these two do not look at the flag
  EXPECT_EQ(S_OK, bits->Reset(3));
  EXPECT_EQ("3:", Describe(bits));
  bits->Release();
  other->Release();
}

// An IBitSet of another implementation; it must never be called.
class ForeignBits final : public IBitSet {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return Called(); }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return Called(); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return Called();
  }
  HRESULT STDMETHODCALLTYPE GetBit(LONG, VARIANT_BOOL*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE SetBit(LONG, VARIANT_BOOL) override { return Called(); }
  HRESULT STDMETHODCALLTYPE Count(LONG*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE Any(VARIANT_BOOL*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE Reset(LONG) override { return Called(); }
  HRESULT STDMETHODCALLTYPE SetRange(LONG, LONG, VARIANT_BOOL) override { return Called(); }
  HRESULT STDMETHODCALLTYPE SetBitGrow(LONG, VARIANT_BOOL) override { return Called(); }
  HRESULT STDMETHODCALLTYPE CopyFrom(IBitSet*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE Or(IBitSet*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE And(IBitSet*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE Intersects(IBitSet*, VARIANT_BOOL*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE AndNot(IBitSet*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE Equals(IBitSet*, VARIANT_BOOL*) override { return Called(); }
  HRESULT STDMETHODCALLTYPE CountRange(LONG, LONG, LONG*) override { return Called(); }
  int calls = 0;

 private:
  HRESULT Called() { return ++calls, E_NOTIMPL; }
};

TEST(BitSetTest, ASetOfAnotherImplementationIsRefusedWithoutCallingIt) {
  IBitSet* bits = MakeBits(10, {1});
  ForeignBits foreign;
  VARIANT_BOOL answer = VARIANT_TRUE;
  EXPECT_EQ(E_INVALIDARG, bits->CopyFrom(&foreign));
  EXPECT_EQ(E_INVALIDARG, bits->Or(&foreign));
  EXPECT_EQ(E_INVALIDARG, bits->And(&foreign));
  EXPECT_EQ(E_INVALIDARG, bits->AndNot(&foreign));
  EXPECT_EQ(E_INVALIDARG, bits->Intersects(&foreign, &answer));
  EXPECT_EQ(S_OK, bits->Equals(&foreign, &answer));
  EXPECT_EQ(VARIANT_FALSE, answer);
  EXPECT_EQ(0, foreign.calls);
  EXPECT_EQ("10: 1", Describe(bits));
  bits->Release();
}

TEST(BitSetTest, GrowingWithoutMemoryIsReported) {
  IBitSet* bits = MakeBits(10, {1});
  IBitSet* longer = MakeBits(5000, {4000});
  orvn::test::MemoryFaultScope faults(0);
  EXPECT_EQ(E_OUTOFMEMORY, bits->SetBitGrow(4999, VARIANT_TRUE));
  EXPECT_EQ(E_OUTOFMEMORY, bits->Or(longer));
  EXPECT_EQ(E_OUTOFMEMORY, bits->CopyFrom(longer));
  EXPECT_EQ(E_OUTOFMEMORY, bits->Reset(5000));
  faults.Stop();
  EXPECT_EQ("10: 1", Describe(bits));
  bits->Release();
  longer->Release();
}

TEST(BitSetTest, ScriptCallsMatchVtableCalls) {
  IBitSet* other = MakeBits(12, {0, 11});
  const orvn::test::ScriptTable<IBitSet> table{
      [] { return MakeBits(10, {1, 3}); },
      [](IBitSet* b) { return Describe(b); },
      {
          {"GetBit", L"GetBit", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(3); },
           [](IBitSet* b, ScriptOuts& o) { return b->GetBit(3, &o.Bool()); }},
          {"SetBit", L"SetBit", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(4).Bool(true); },
           [](IBitSet* b, ScriptOuts&) { return b->SetBit(4, VARIANT_TRUE); }},
          {"SetBit from a number", L"SetBit", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(4).Long(1); },
           [](IBitSet* b, ScriptOuts&) { return b->SetBit(4, VARIANT_TRUE); }},
          {"SetBit past the end", L"SetBit", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Long(10).Bool(true); },
           [](IBitSet* b, ScriptOuts&) { return b->SetBit(10, VARIANT_TRUE); }},
          {"Count", L"Count", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IBitSet* b, ScriptOuts& o) { return b->Count(&o.Long()); }},
          {"IsEmpty", L"IsEmpty", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IBitSet* b, ScriptOuts& o) { return b->IsEmpty(&o.Bool()); }},
          {"Any", L"Any", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IBitSet* b, ScriptOuts& o) { return b->Any(&o.Bool()); }},
          {"Reset", L"Reset", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(20); },
           [](IBitSet* b, ScriptOuts&) { return b->Reset(20); }},
          {"SetRange", L"SetRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(5).Long(3).Bool(true); },
           [](IBitSet* b, ScriptOuts&) { return b->SetRange(5, 3, VARIANT_TRUE); }},
          {"SetBitGrow", L"SetBitGrow", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(15).Bool(true); },
           [](IBitSet* b, ScriptOuts&) { return b->SetBitGrow(15, VARIANT_TRUE); }},
          {"CopyFrom", L"CopyFrom", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other); },
           [other](IBitSet* b, ScriptOuts&) { return b->CopyFrom(other); }},
          {"Or", L"Or", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other); },
           [other](IBitSet* b, ScriptOuts&) { return b->Or(other); }},
          {"And", L"And", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other); },
           [other](IBitSet* b, ScriptOuts&) { return b->And(other); }},
          {"Intersects", L"Intersects", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other); },
           [other](IBitSet* b, ScriptOuts& o) { return b->Intersects(other, &o.Bool()); }},
          {"AndNot", L"AndNot", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other); },
           [other](IBitSet* b, ScriptOuts&) { return b->AndNot(other); }},
          {"Equals", L"Equals", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other); },
           [other](IBitSet* b, ScriptOuts& o) { return b->Equals(other, &o.Bool()); }},
          {"CountRange", L"CountRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0).Long(4); },
           [](IBitSet* b, ScriptOuts& o) { return b->CountRange(0, 4, &o.Long()); }},
      }};
  orvn::test::RunScriptTable(table);
  other->Release();
}

}  // namespace
