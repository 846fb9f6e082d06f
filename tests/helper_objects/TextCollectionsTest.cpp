// StringArray and StringSet: copies in and out, the set's byte order and search, results, the
// lock count, copies that cannot be made and calls as a script makes them.
#include <gtest/gtest.h>

#include <functional>

#include "helper_objects/TextCollections.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/helper_objects/TypeLibrary.h"
#include "tests/support/MemoryFaults.h"

namespace {

using helper_objects::CompareTextBytes;
using helper_objects::StringArray;
using helper_objects::StringArraySlots;
using helper_objects::StringSet;
using helper_objects::StringSetSlots;
using orvn::test::Describe;
using orvn::test::MakeStringArray;
using orvn::test::MakeStringSet;
using orvn::test::ScriptOuts;
using orvn::test::TextOf;

// Runs the text array and the sorted, duplicate-free text set through tables of operations, then
// through locks, memory faults, slot positions and script calls. A table row holds an operation,
// its expected result and the contents expected afterwards, which Describe renders as the texts
// joined by bars. The collections come from the Make helpers and are released by the test that
// made them. Bstr owns a string for the length of a scope or, as a temporary, until the end of the
// full expression, so its value may be passed straight into a call but not kept beyond it.
struct Bstr {
  explicit Bstr(const wchar_t* text) : value(SysAllocString(text)) {}
  Bstr(const wchar_t* text, UINT length) : value(SysAllocStringLen(text, length)) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

TEST(TextCollectionsTest, TheSetIsOrderedByTheBytesOfItsTexts) {
  // The empty text sorts first, being the start of every other text, and appears as nothing before
  // the leading bar. "a" precedes "ab" because the shorter text wins when the common start is
  // equal.
  IStringSet* set = MakeStringSet({L"a", L"ab", L"B", L"\u00FF", L"\u0100", L""});
  // U+0100 is the bytes 00 01 and U+00FF the bytes FF 00; "B" (42 00) comes before "a" (61 00).
  EXPECT_EQ("|\\u0100|B|a|ab|\\u00FF", Describe(set));
  set->Release();
}

// Lengths count characters and are given explicitly, so that texts may contain NULs. Only the sign
// of the result is specified.
struct CompareCase {
  const wchar_t* a;
  UINT lengthA;
  const wchar_t* b;
  UINT lengthB;
  int sign;
};

// "a", NUL, "b" against "a" agrees on one character and is then longer, giving 1. Against "a",
// NUL, "c" the comparison must go on past the NUL to find b before c, giving -1.
const CompareCase kCompares[] = {
    {L"B", 1, L"a", 1, -1},          {L"a", 1, L"ab", 2, -1},
    {L"\u0100", 1, L"\u00FF", 1, -1}, {L"", 0, L"", 0, 0},
    {L"a\0b", 3, L"a", 1, 1},        {L"a\0b", 3, L"a\0c", 3, -1},
    {L"abc", 3, L"abc", 3, 0},
};

TEST(TextCollectionsTest, TextsCompareAsMemcmpOfTheirCommonStartThenByLength) {
  for (const CompareCase& c : kCompares) {
    const int order = CompareTextBytes(c.a, c.lengthA, c.b, c.lengthB);
    // Reduces any order to -1, 0 or 1: for -31 this is 0 - 1 = -1. The size of the difference is
    // not part of the contract.
    EXPECT_EQ(c.sign, (order > 0) - (order < 0)) << TextOf(Bstr(c.a, c.lengthA).value);
  }
}

TEST(TextCollectionsTest, FindGivesTheIndexOrTheComplementOfTheInsertionPoint) {
  IStringSet* set = MakeStringSet({L"b", L"d", L"f"});
  // In {b, d, f} the missing "c" belongs at index 1, so the answer is ~1, which is -2. The
  // complement keeps an insertion at 0 (~0, or -1) apart from a match at 0, which plain negation
  // could not do.
  const std::pair<const wchar_t*, LONG> cases[] = {{L"b", 0}, {L"d", 1}, {L"f", 2}, {L"a", ~0},
                                                    {L"c", ~1}, {L"e", ~2}, {L"g", ~3}, {L"", ~0}};
  for (const auto& [text, expected] : cases) {
    Bstr value(text);
    // No case expects 99, so a call that left the index unwritten would be noticed.
    LONG index = 99;
    EXPECT_EQ(S_OK, set->Find(value.value, &index));
    EXPECT_EQ(expected, index) << TextOf(value.value);
  }
  EXPECT_EQ(E_POINTER, set->Find(nullptr, nullptr));
  set->Release();
}

TEST(TextCollectionsTest, AddingATextAlreadyThereChangesNothing) {
  IStringSet* set = MakeStringSet({L"x"});
  Bstr again(L"x");
  // A duplicate is a success that changed nothing, hence S_FALSE and not an error code.
  EXPECT_EQ(S_FALSE, set->Add(again.value));
  // The bytes beyond the NUL make this a different text from "x", so it is added.
  Bstr withNul(L"x\0y", 3);  // a BSTR's own length counts
  EXPECT_EQ(S_OK, set->Add(withNul.value));
  EXPECT_EQ(S_OK, set->Add(nullptr));  // the empty text
  EXPECT_EQ(S_FALSE, set->Add(nullptr));
  // The empty text added through a null pointer accounts for the leading bar.
  EXPECT_EQ("|x|x\\u0000y", Describe(set));
  set->Release();
}

// The operation may use either set, but the contents are checked on self only. AddFrom takes a
// start and a count in the other set: from {a, b, c, e}, start 1 and count 2 name b and c; b is
// already there, so only c is added and the result is S_OK. A count of -1 runs to the end. S_FALSE
// means a valid call that changed nothing.
struct SetCase {
  const char* label;
  std::function<HRESULT(IStringSet* self, IStringSet* other)> operation;
  HRESULT expected;
  const char* after;
};

// Each case starts from self {b, d} and other {a, b, c, e}.
const SetCase kSetCases[] = {
    {"AddFrom a range", [](IStringSet* s, IStringSet* o) { return s->AddFrom(o, 1, 2); }, S_OK, "b|c|d"},
    {"AddFrom clipped", [](IStringSet* s, IStringSet* o) { return s->AddFrom(o, 2, -1); }, S_OK, "b|c|d|e"},
    {"AddFrom only texts already there", [](IStringSet* s, IStringSet* o) { return s->AddFrom(o, 1, 1); }, S_FALSE, "b|d"},
    {"AddFrom no texts", [](IStringSet* s, IStringSet* o) { return s->AddFrom(o, 1, 0); }, S_FALSE, "b|d"},
    {"AddFrom a start past the end", [](IStringSet* s, IStringSet* o) { return s->AddFrom(o, 4, 1); }, E_INVALIDARG, "b|d"},
    {"AddFrom itself", [](IStringSet* s, IStringSet*) { return s->AddFrom(s, 0, 1); }, E_INVALIDARG, "b|d"},
    {"CopyFrom", [](IStringSet* s, IStringSet* o) { return s->CopyFrom(o); }, S_OK, "a|b|c|e"},
    {"CopyFrom itself", [](IStringSet* s, IStringSet*) { return s->CopyFrom(s); }, E_INVALIDARG, "b|d"},
    {"RemoveRange", [](IStringSet* s, IStringSet*) { return s->RemoveRange(0, 1); }, S_OK, "d"},
    {"RemoveRange of nothing", [](IStringSet* s, IStringSet*) { return s->RemoveRange(1, 0); }, S_FALSE, "b|d"},
    {"RemoveRange at the count", [](IStringSet* s, IStringSet*) { return s->RemoveRange(2, 1); }, E_INVALIDARG, "b|d"},
    {"Clear", [](IStringSet* s, IStringSet*) { return s->Clear(); }, S_OK, ""},
    {"a positional insert is refused", [](IStringSet* s, IStringSet*) {
       const wchar_t* texts[] = {L"z"};
       // Inserting at a position chosen by the caller could break the sort order that Find relies
       // on, so the set refuses it and stays as it was.
       return static_cast<StringSet*>(s)->InsertN(texts, 1, 0);
     }, E_NOTIMPL, "b|d"},
};

TEST(TextCollectionsTest, SetOperationsGiveTheirResultsAndContents) {
  for (const SetCase& c : kSetCases) {
    // Both sets are rebuilt for each case, because the operations change them and a row must not
    // depend on the rows before it.
    IStringSet* self = MakeStringSet({L"b", L"d"});
    IStringSet* other = MakeStringSet({L"a", L"b", L"c", L"e"});
    EXPECT_EQ(c.expected, c.operation(self, other)) << c.label;
    EXPECT_EQ(c.after, Describe(self)) << c.label;
    self->Release();
    other->Release();
  }
}

// The array keeps the order given and allows duplicates. A position of -1 appends: [p, q] with an
// empty text inserted there ends in a bar. InsertFrom takes the other's start and count, then the
// position in self; unlike AddFrom on a set, a count of 0 gives S_OK.
struct ArrayCase {
  const char* label;
  std::function<HRESULT(IStringArray* self, IStringArray* other)> operation;
  HRESULT expected;
  const char* after;
};

// Each case starts from self [p, q] and other [x, y, z].
const ArrayCase kArrayCases[] = {
    {"Insert", [](IStringArray* s, IStringArray*) { return s->Insert(Bstr(L"n").value, 1); }, S_OK, "p|n|q"},
    {"Insert of null inserts an empty text", [](IStringArray* s, IStringArray*) { return s->Insert(nullptr, -1); }, S_OK, "p|q|"},
    {"Insert stops at a NUL", [](IStringArray* s, IStringArray*) { return s->Insert(Bstr(L"a\0b", 3).value, 0); }, S_OK, "a|p|q"},
    {"SetItem", [](IStringArray* s, IStringArray*) { return s->SetItem(0, Bstr(L"r").value); }, S_OK, "r|q"},
    {"SetItem of null", [](IStringArray* s, IStringArray*) { return s->SetItem(1, nullptr); }, S_OK, "p|"},
    {"SetItem at the count", [](IStringArray* s, IStringArray*) { return s->SetItem(2, nullptr); }, E_INVALIDARG, "p|q"},
    {"InsertFrom keeps NULs of the other's texts", [](IStringArray* s, IStringArray* o) {
       o->SetItem(0, Bstr(L"x").value);
       // Insert stops at a NUL, so the text is made by overwriting a character in place. The
       // BSTR's stored length stays 1, which makes it a text of one NUL and not an empty one.
       static_cast<StringArray*>(o)->Items()[0][0] = L'\0';  // the other holds a text that is one NUL
       // Takes two texts from index 0, the NUL and "y", and puts them at position 1, between p and
       // q.
       return s->InsertFrom(o, 0, 2, 1);
     }, S_OK, "p|\\u0000|y|q"},
    {"InsertFrom a count of 0", [](IStringArray* s, IStringArray* o) { return s->InsertFrom(o, 1, 0, 0); }, S_OK, "p|q"},
    {"InsertFrom past the other's end", [](IStringArray* s, IStringArray* o) { return s->InsertFrom(o, 3, 1, 0); }, E_INVALIDARG, "p|q"},
    {"CopyFrom", [](IStringArray* s, IStringArray* o) { return s->CopyFrom(o); }, S_OK, "x|y|z"},
    {"CopyFrom null", [](IStringArray* s, IStringArray*) { return s->CopyFrom(nullptr); }, E_INVALIDARG, "p|q"},
    {"RemoveRange clipped", [](IStringArray* s, IStringArray*) { return s->RemoveRange(1, 100); }, S_OK, "p"},
    {"InsertN of a negative count", [](IStringArray* s, IStringArray*) {
       const wchar_t* texts[] = {L"t"};
       // A negative count asks for nothing and is answered with S_FALSE, though the text pointer
       // is valid.
       return static_cast<StringArray*>(s)->InsertN(texts, -1, 0);
     }, S_FALSE, "p|q"},
    {"InsertN without texts", [](IStringArray* s, IStringArray*) {
       // With a positive count the text array is needed, so a null one is an invalid argument.
       return static_cast<StringArray*>(s)->InsertN(nullptr, 1, 0);
     }, E_INVALIDARG, "p|q"},
};

TEST(TextCollectionsTest, ArrayOperationsGiveTheirResultsAndContents) {
  for (const ArrayCase& c : kArrayCases) {
    // Fresh arrays for each case keep a row's expected contents independent of the table's order.
    IStringArray* self = MakeStringArray({L"p", L"q"});
    IStringArray* other = MakeStringArray({L"x", L"y", L"z"});
    EXPECT_EQ(c.expected, c.operation(self, other)) << c.label;
    EXPECT_EQ(c.after, Describe(self)) << c.label;
    self->Release();
    other->Release();
  }
}

TEST(TextCollectionsTest, ItemHandsOutACopy) {
  IStringArray* array = MakeStringArray({L"keep"});
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, array->Item(0, &text));
  // Writing into the returned string must not reach the array, which would still own that memory
  // if it had handed out its own.
  text[0] = L'X';
  SysFreeString(text);
  EXPECT_EQ("keep", Describe(array));
  text = SysAllocString(L"old");
  EXPECT_EQ(E_INVALIDARG, array->Item(1, &text));
  EXPECT_EQ(nullptr, text);  // out is cleared before the check, so nothing leaks into it
  array->Release();
}

TEST(TextCollectionsTest, LockedCollectionsRefuseChangesButSetItem) {
  IStringArray* array = MakeStringArray({L"a"});
  IStringSet* set = MakeStringSet({L"a"});
  IStringArray* otherArray = MakeStringArray({L"b"});
  IStringSet* otherSet = MakeStringSet({L"b"});
  // The count is set directly through the returned reference, putting the collection into the
  // locked state without a caller that holds it.
  static_cast<StringArray*>(array)->LockCountForTests() = 1;
  static_cast<StringSet*>(set)->LockCountForTests() = 1;
  EXPECT_EQ(E_FAIL, array->Clear());
  EXPECT_EQ(E_FAIL, array->RemoveRange(0, 1));
  // A null text would otherwise be inserted as an empty one, so E_FAIL here comes from the lock
  // and not from the argument.
  EXPECT_EQ(E_FAIL, array->Insert(nullptr, 0));
  EXPECT_EQ(E_FAIL, array->InsertFrom(otherArray, 0, 1, 0));
  EXPECT_EQ(E_FAIL, array->CopyFrom(otherArray));
  // Replacing a text leaves the number of slots and their positions unchanged, so the array
  // permits it while locked.
  EXPECT_EQ(S_OK, array->SetItem(0, Bstr(L"c").value));
  EXPECT_EQ(E_FAIL, set->Clear());
  EXPECT_EQ(E_FAIL, set->RemoveRange(0, 1));
  // "c" is not in the set; a text already there would not show whether the lock or the duplicate
  // check stopped the call.
  EXPECT_EQ(E_FAIL, set->Add(Bstr(L"c").value));
  EXPECT_EQ(E_FAIL, set->AddFrom(otherSet, 0, 1));
  EXPECT_EQ(E_FAIL, set->CopyFrom(otherSet));
  // Only the SetItem shows: the array holds "c", while the set still holds its first text.
  EXPECT_EQ("c", Describe(array));
  EXPECT_EQ("a", Describe(set));
  array->Release();
  set->Release();
  otherArray->Release();
  otherSet->Release();
}

TEST(TextCollectionsTest, AFailedCopyLeavesExactlyTheTextsCopiedBeforeIt) {
  const wchar_t* texts[] = {L"t1", L"t2", L"t3"};
  IStringArray* array = nullptr;
  HRESULT hr = S_OK;
  // The first function is the work done under faults, the second checks what it left. The work
  // builds its own array on each run, so contents left by one run can't reach the next.
  orvn::test::ForEachMemoryFault(
      [&] {
        array = nullptr;
        helper_objects::CreateStringArray(&array);
        // The creation itself may be the allocation that fails; the check then has nothing to
        // inspect or release.
        if (array == nullptr) return;
        // The result is ignored because a fault may strike here too; the array may then lack its
        // "a" when InsertN starts.
        array->Insert(Bstr(L"a").value, -1);
        // Inserting at 0 puts the new texts ahead of "a". If the copy of "t3" fails, the array
        // must read "t1|t2|a", with no gap where the third text would have gone.
        hr = static_cast<StringArray*>(array)->InsertN(texts, 3, 0);
      },
      [&](bool faulted) {
        if (array == nullptr) return;
        const std::string content = Describe(array);
        // A fault during an earlier step can leave InsertN successful, so contents of a faulted
        // run are judged only when InsertN itself reported the lack of memory.
        if (!faulted) {
          EXPECT_EQ(S_OK, hr);
          EXPECT_EQ("t1|t2|t3|a", content);
        } else if (hr == E_OUTOFMEMORY) {
          // Never a slot without its text: a prefix of the texts, then what was there.
          EXPECT_TRUE(content == "" || content == "a" || content == "t1|a" || content == "t1|t2|a") << content;
          // Looks at the slots directly, since a null BSTR conventionally counts as an empty text
          // and might not stand out in the rendered contents.
          for (BSTR element : static_cast<StringArray*>(array)->Items()) EXPECT_NE(nullptr, element);
        }
        array->Release();
      });
}

TEST(TextCollectionsTest, CopyFromKeepsTheCopiesMadeBeforeAFailure) {
  IStringSet* set = MakeStringSet({L"q"});
  IStringSet* other = MakeStringSet({L"a", L"b", L"c"});
  HRESULT hr = S_OK;
  // One set serves all runs, as CopyFrom replaces the contents whatever an earlier run left.
  orvn::test::ForEachMemoryFault([&] { hr = set->CopyFrom(other); },
                                 [&](bool faulted) {
                                   const std::string content = Describe(set);
                                   if (!faulted) {
                                     EXPECT_EQ("a|b|c", content);
                                   } else {
                                     // CopyFrom is the only work in the run, so a fault must
                                     // surface in its result, unlike in the array test above with
                                     // its several steps.
                                     EXPECT_EQ(E_OUTOFMEMORY, hr);
                                     // The old "q" must be gone even on failure, and what remains
                                     // is a leading part of the source: nothing, "a" or "a|b".
                                     EXPECT_TRUE(content == "" || content == "a" || content == "a|b") << content;
                                   }
                                 });
  set->Release();
  other->Release();
}

TEST(TextCollectionsTest, ClassOperationsFollowTheFrameworksThree) {
  using orvn::test::VtableSlot;
  // Pins the virtual methods to fixed positions. Adding, removing or reordering a virtual method
  // ahead of one of these shifts it, and a caller that goes by position would then reach a
  // different method.
  EXPECT_EQ(16, VtableSlot(&StringArraySlots::DeleteThis));
  EXPECT_EQ(19, VtableSlot(&StringArraySlots::SetAt));
  EXPECT_EQ(20, VtableSlot(&StringArraySlots::InsertN));
  EXPECT_EQ(21, VtableSlot(&StringArraySlots::InsertTexts));
  EXPECT_EQ(22, VtableSlot(&StringArraySlots::FreeRange));
  EXPECT_EQ(23, VtableSlot(&StringArraySlots::Dup));
  EXPECT_EQ(25, VtableSlot(&StringArraySlots::CopyIn));
  EXPECT_EQ(26, VtableSlot(&StringArraySlots::HookB));
  // The set's positions part from the array's after SetAt: SetAtValue takes 20, which moves
  // InsertN to 21, so a number from one class must not be reused for the other.
  EXPECT_EQ(16, VtableSlot(&StringSetSlots::DeleteThis));
  EXPECT_EQ(19, VtableSlot(&StringSetSlots::SetAt));
  EXPECT_EQ(20, VtableSlot(&StringSetSlots::SetAtValue));
  EXPECT_EQ(21, VtableSlot(&StringSetSlots::InsertN));
  EXPECT_EQ(24, VtableSlot(&StringSetSlots::InsertFrom));
  EXPECT_EQ(25, VtableSlot(&StringSetSlots::FreeRange));
  EXPECT_EQ(26, VtableSlot(&StringSetSlots::Dup));
  EXPECT_EQ(28, VtableSlot(&StringSetSlots::CopyHook));
  EXPECT_EQ(30, VtableSlot(&StringSetSlots::AfterChange));
}

TEST(TextCollectionsTest, StringArrayScriptCallsMatchVtableCalls) {
  // The first two functions make a fresh array and describe its state; the rows follow. "SetItem
  // from a number" passes 42 as a number and expects the same outcome as the text "42", so the
  // script path has to convert the argument. The rows with a null dispatch pointer expect the same
  // E_INVALIDARG that a null collection gives directly.
  const orvn::test::ScriptTable<IStringArray> table{
      [] { return MakeStringArray({L"one", L"two"}); },
      [](IStringArray* a) { return Describe(a); },
      {
          {"Item", L"Item", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1); },
           [](IStringArray* a, ScriptOuts& o) { return a->Item(1, &o.Text()); }},
          {"SetItem", L"SetItem", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0).Text(L"uno"); },
           [](IStringArray* a, ScriptOuts&) { return a->SetItem(0, Bstr(L"uno").value); }},
          {"SetItem from a number", L"SetItem", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0).Long(42); },
           [](IStringArray* a, ScriptOuts&) { return a->SetItem(0, Bstr(L"42").value); }},
          {"Count", L"Count", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringArray* a, ScriptOuts& o) { return a->Count(&o.Long()); }},
          {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringArray* a, ScriptOuts&) { return a->Clear(); }},
          {"RemoveRange", L"RemoveRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0).Long(1); },
           [](IStringArray* a, ScriptOuts&) { return a->RemoveRange(0, 1); }},
          {"Insert", L"Insert", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"three").Long(-1); },
           [](IStringArray* a, ScriptOuts&) { return a->Insert(Bstr(L"three").value, -1); }},
          {"InsertFrom nothing", L"InsertFrom", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr).Long(0).Long(1).Long(0); },
           [](IStringArray* a, ScriptOuts&) { return a->InsertFrom(nullptr, 0, 1, 0); }},
          {"CopyFrom nothing", L"CopyFrom", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr); },
           [](IStringArray* a, ScriptOuts&) { return a->CopyFrom(nullptr); }},
          {"_NewEnum", L"_NewEnum", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringArray* a, ScriptOuts& o) { return a->_NewEnum(&o.Unknown()); }},
      }};
  orvn::test::RunScriptTable(table);
}

TEST(TextCollectionsTest, StringSetScriptCallsMatchVtableCalls) {
  // Shared by the AddFrom and CopyFrom rows, which only read from it. It must outlive the table's
  // run, because the rows capture the bare pointer and take no reference.
  IStringSet* other = MakeStringSet({L"m", L"z"});
  // The rows start from {k, x}. Find of "m" succeeds with S_OK although the text is missing, the
  // index being ~1; AddFrom with start 0 and count 2 brings in m and z, for k, m, x, z.
  const orvn::test::ScriptTable<IStringSet> table{
      [] { return MakeStringSet({L"k", L"x"}); },
      [](IStringSet* s) { return Describe(s); },
      {
          {"Item", L"Item", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0); },
           [](IStringSet* s, ScriptOuts& o) { return s->Item(0, &o.Text()); }},
          {"Count", L"Count", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringSet* s, ScriptOuts& o) { return s->Count(&o.Long()); }},
          {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringSet* s, ScriptOuts&) { return s->Clear(); }},
          {"RemoveRange", L"RemoveRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1).Long(1); },
           [](IStringSet* s, ScriptOuts&) { return s->RemoveRange(1, 1); }},
          {"Add", L"Add", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"a"); },
           [](IStringSet* s, ScriptOuts&) { return s->Add(Bstr(L"a").value); }},
          {"Add of a text already there", L"Add", DISPATCH_METHOD, S_FALSE, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"k"); },
           [](IStringSet* s, ScriptOuts&) { return s->Add(Bstr(L"k").value); }},
          {"Find", L"Find", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"m"); },
           [](IStringSet* s, ScriptOuts& o) { return s->Find(Bstr(L"m").value, &o.Long()); }},
          {"AddFrom", L"AddFrom", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other).Long(0).Long(2); },
           [other](IStringSet* s, ScriptOuts&) { return s->AddFrom(other, 0, 2); }},
          {"CopyFrom", L"CopyFrom", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other); },
           [other](IStringSet* s, ScriptOuts&) { return s->CopyFrom(other); }},
          {"_NewEnum", L"_NewEnum", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IStringSet* s, ScriptOuts& o) { return s->_NewEnum(&o.Unknown()); }},
      }};
  orvn::test::RunScriptTable(table);
  other->Release();
}

TEST(TextCollectionsTest, AScriptsForEachSeesTheTexts) {
  IStringSet* set = MakeStringSet({L"b", L"a"});
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, set->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  // The texts were given as b, a and come out sorted. The 8 before each is the variant type
  // VT_BSTR, so the script receives real strings.
  EXPECT_EQ((std::vector<std::string>{"8:\"a\"", "8:\"b\""}), orvn::test::ScriptForEach(dispatch));
  dispatch->Release();
  // Zero shows that the finished enumeration holds no reference to the set.
  EXPECT_EQ(0u, set->Release());
}

}  // namespace
