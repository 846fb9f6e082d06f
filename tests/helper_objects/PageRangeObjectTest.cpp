// The page-range object: a new object, texts, the three rectangle orders, the current and the
// custom page, the walk, the hand-overs to the program's own collections and bit sets, objects
// of other implementations, running out of memory, and calls as a script makes them.
#include <gtest/gtest.h>

#include <string>

#include "com_framework/HolderInvoke.h"
#include "helper_objects/BitSet.h"
#include "helper_objects/NumberArrays.h"
#include "helper_objects/PageRange.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/items/StoreRoot.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/helper_objects/TypeLibrary.h"
#include "tests/support/MemoryFaults.h"
#include "tests/support/WineDivergence.h"

namespace {

using helper_objects::CreatePageRange;
using helper_objects::PageRangeObject;
using helper_objects::PageRangeSet;
using orvn::test::Describe;
using orvn::test::MakeIntArray;
using orvn::test::ScriptOuts;
using orvn::test::TextOf;

// An object that merely looks like an interface: only its vtable pointer may be read, and any
// call into it would fail the test by crashing.
struct ForeignObject {
  // The pointer refers to itself, so reading it is valid memory access while its value matches no
  // real class. That lets a check by vtable address run and fail without a call.
  const void* vtable = &vtable;
  template <class Interface>
  Interface* As() {
    return reinterpret_cast<Interface*>(this);
  }
};

// The caller owns the one reference returned and has to release it.
IPageRange* NewRange() {
  IPageRange* range = nullptr;
  EXPECT_EQ(S_OK, CreatePageRange(&range));
  return range;
}

// A range of 10 pages holding the text.
IPageRange* MakeRange(const wchar_t* text, LONG pageCount = 10) {
  // The page count goes in before the text because reading the text depends on it. The BSTR is
  // freed straight after SetText, so the object has to hold its own copy. Type 6 then makes the
  // ranges the selection; a new object has type 0 and would walk nothing.
  IPageRange* range = NewRange();
  range->SetPageCount(pageCount);
  BSTR copy = SysAllocString(text);
  range->SetText(copy);
  SysFreeString(copy);
  range->SetType(6);
  return range;
}

// The cast is unchecked, so it may only be given objects that CreatePageRange made. The reference
// gives direct access to the value behind the interface and is valid as long as the object lives.
PageRangeSet& ValueOf(IPageRange* range) { return static_cast<PageRangeObject*>(range)->Value(); }

// Prints the stored order, left top right bottom, which differs from the order in which HelperRect
// crosses the interface. %g keeps whole numbers free of decimals, so the expected texts can be
// written as "l1 t4 r3 b2".
std::string Rect(const helper_objects::PageRect& r) {
  char text[96];
  std::snprintf(text, sizeof text, "l%g t%g r%g b%g", r.left, r.top, r.right, r.bottom);
  return text;
}

// get: a member of IPageRange that gives a BSTR.
template <class Getter>
std::string Bstr(Getter get, IPageRange* range) {
  // Starting from null keeps the SysFreeString below valid even when the getter fails and writes
  // nothing. The result code is not looked at here; tests that care call the getter themselves.
  BSTR text = nullptr;
  (range->*get)(&text);
  std::string out = TextOf(text);
  SysFreeString(text);
  return out;
}

// The walk as "0* 1 4*" (a star marks newRun).
std::string Walk(IPageRange* range) {
  std::string out;
  VARIANT_BOOL restart = VARIANT_TRUE;
  for (;;) {
    // The starting values are ones the call should not give back, so an out parameter left
    // unwritten shows up as -7 or 7.
    LONG page = -7;
    VARIANT_BOOL run = 7, found = 7;
    const HRESULT hr = range->Next(restart, &page, &run, &found);
    restart = VARIANT_FALSE;
    // The interface ends the walk with S_FALSE instead of a page of -1, so a list may hold any
    // page value without being mistaken for the end. All three outs must be cleared at that point.
    if (hr == S_FALSE) {
      EXPECT_EQ(0, page);
      EXPECT_EQ(VARIANT_FALSE, run);
      EXPECT_EQ(VARIANT_FALSE, found);
      return out;
    }
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(VARIANT_TRUE, found);
    if (!out.empty()) out += " ";
    out += std::to_string(page) + (run == VARIANT_TRUE ? "*" : "");
  }
}

// Everything the object holds, as text.
std::string DescribeRange(IPageRange* range) {
  PageRangeSet& v = ValueOf(range);
  // Goes through a BSTR because TextOf takes one; the copy is freed as soon as the plain string
  // exists.
  BSTR text = SysAllocString(v.text.Text());
  const std::string stored = TextOf(text);
  SysFreeString(text);
  std::string out = "kind " + std::to_string(v.kind) + " filter " + std::to_string(v.filter) + " rev " +
                    std::to_string(v.reversed) + " pc " + std::to_string(v.pageCount) + " text '" + stored + "' cur " + std::to_string(v.current) + " [" +
                    Rect(v.currentRect) + "] custom " + std::to_string(v.custom) + " [" + Rect(v.customRect) +
                    "] list";
  for (int32_t i = 0; i < v.pageListCount; ++i) out += " " + std::to_string(v.pages[i]);
  out += " items";
  for (const helper_objects::PageRangeItem* item : v.ranges)
    out += " {" + std::to_string(item->first) + "," + std::to_string(item->last) + "}";
  return out;
}

TEST(PageRangeObjectTest, ANewObjectSelectsNothing) {
  IPageRange* range = NewRange();
  LONG value = -7;
  EXPECT_EQ(S_OK, range->Type(&value));
  // A new object starts with kind 0, not with all pages, so it selects nothing even after a page
  // count is set.
  EXPECT_EQ(0, value);
  EXPECT_EQ(S_OK, range->Count(&value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(S_OK, range->Filter(&value));
  EXPECT_EQ(1, value);
  EXPECT_EQ(S_OK, range->Current(&value));
  EXPECT_EQ(-1, value);
  EXPECT_EQ(S_OK, range->PageCount(&value));
  EXPECT_EQ(0, value);
  EXPECT_EQ("", Walk(range));
  EXPECT_EQ("", Bstr(&IPageRange::Text, range));
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, range->StoredText(&text));
  EXPECT_NE(nullptr, text);  // empty, not null
  SysFreeString(text);
  // A count of 0 shows that none of the calls above kept a reference to the object.
  EXPECT_EQ(0u, range->Release());
  EXPECT_EQ(E_POINTER, CreatePageRange(nullptr));
}

TEST(PageRangeObjectTest, TheObjectIsItsOwnDispatchAndItsClassOperationsFollowTheInterface) {
  using Slots = ComObjectSlots<IPageRange>;
  using orvn::test::VtableSlot;
  // IUnknown and IDispatch take slots 0 to 6, so CopyFrom at 41 is the 35th method of the
  // interface itself. Callers reach methods by slot number: a method added or moved in between
  // shifts the slots after it, and the class's own operations must stay behind the last one.
  EXPECT_EQ(41, VtableSlot(&IPageRange::CopyFrom));
  EXPECT_EQ(42, VtableSlot(&Slots::DeleteThis));
  EXPECT_EQ(43, VtableSlot(&Slots::GetInterfaceMap));
  EXPECT_EQ(44, VtableSlot(&Slots::SetRefCount));
  IPageRange* range = NewRange();
  void* face = nullptr;
  for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IPageRange}) {
    ASSERT_EQ(S_OK, range->QueryInterface(*iid, &face));
    EXPECT_EQ(static_cast<void*>(range), face);
    // Each successful QueryInterface adds a reference. Without this the final Release could not
    // reach 0.
    range->Release();
  }
  EXPECT_EQ(E_NOINTERFACE, range->QueryInterface(IID_IBitSet, &face));
  // face still holds the object from the loop above, so null here proves that a refused request
  // clears the out pointer.
  EXPECT_EQ(nullptr, face);
  EXPECT_EQ(0u, range->Release());
}

TEST(PageRangeObjectTest, NullOutPointersGiveEPointer) {
  IPageRange* range = MakeRange(L"1-3");
  EXPECT_EQ(E_POINTER, range->Type(nullptr));
  EXPECT_EQ(E_POINTER, range->Filter(nullptr));
  EXPECT_EQ(E_POINTER, range->HasRanges(nullptr));
  EXPECT_EQ(E_POINTER, range->Text(nullptr));
  EXPECT_EQ(E_POINTER, range->StoredText(nullptr));
  EXPECT_EQ(E_POINTER, range->HasPageArray(nullptr));
  EXPECT_EQ(E_POINTER, range->GetPageArray(nullptr));
  EXPECT_EQ(E_POINTER, range->Current(nullptr));
  EXPECT_EQ(E_POINTER, range->CurrentRect(nullptr));
  EXPECT_EQ(E_POINTER, range->CurrentValid(nullptr));
  EXPECT_EQ(E_POINTER, range->CurrentRectUsable(nullptr));
  EXPECT_EQ(E_POINTER, range->CustomRectUsable(nullptr));
  EXPECT_EQ(E_POINTER, range->Reversed(nullptr));
  EXPECT_EQ(E_POINTER, range->PageCount(nullptr));
  EXPECT_EQ(E_POINTER, range->Count(nullptr));
  EXPECT_EQ(E_POINTER, range->IsEmpty(nullptr));
  EXPECT_EQ(E_POINTER, range->ToBitSet(nullptr));
  EXPECT_EQ(E_POINTER, range->ToPageList(nullptr, VARIANT_TRUE));
  EXPECT_EQ(E_POINTER, range->Load(nullptr, 0));
  EXPECT_EQ(E_POINTER, range->Save(nullptr));
  // The optional outs of GetCustom and Next.
  EXPECT_EQ(S_OK, range->GetCustom(nullptr, nullptr));
  // A step can be made without asking for the page. The range holds pages, so the answer is S_OK
  // and not the S_FALSE of a finished walk.
  EXPECT_EQ(S_OK, range->Next(VARIANT_TRUE, nullptr, nullptr, nullptr));
  range->Release();
}

// rendered is the text rebuilt from the items and stored the text as typed; a text can be kept in
// stored while no item survives. expected is S_OK if at least one item was kept and S_FALSE if
// none was.
struct TextCase {
  const wchar_t* text;  // null: no text at all
  UINT length;          // BSTR length (0: up to the terminator)
  HRESULT expected;
  const char* rendered;
  const char* stored;
  const char* walk;
};

// Two kinds of failure differ in what is kept: "3-5-7" leaves the stored text empty too, while
// "15-20" on 10 pages loses its item but stays readable as typed. The row with an embedded NUL
// needs its length of 6 spelled out, since a plain string copy would stop at the NUL and not test
// anything.
const TextCase kTextCases[] = {
    {L"1-3, 5; 8-", 0, S_OK, "1-3, 5, 8-", "1-3, 5; 8-", "0* 1 2 4* 7* 8 9"},
    {L"", 0, S_FALSE, "", "", ""},
    {nullptr, 0, S_FALSE, "", "", ""},
    {L"3-5-7", 0, S_FALSE, "", "", ""},   // an unseparated open start spoils the whole text
    {L"15-20", 0, S_FALSE, "", "15-20", ""},  // dropped, but kept as typed
    {L"^3-^1", 0, S_OK, "8-10", "^3-^1", "7* 8 9"},
    {L"1-2\0 5", 6, S_OK, "1-2", "1-2", "0* 1"},  // the text ends at its first NUL
    {L"10-8", 0, S_OK, "10-8", "10-8", "9* 8 7"},
};

TEST(PageRangeObjectTest, SetTextKeepsTheTypedTextAndRendersTheItems) {
  for (const TextCase& c : kTextCases) {
    // Each object starts with the range "2", so a text that keeps no item must also remove the old
    // one. Otherwise the walk would still give page 1.
    IPageRange* range = MakeRange(L"2");
    BSTR text = c.text == nullptr ? nullptr : c.length ? SysAllocStringLen(c.text, c.length) : SysAllocString(c.text);
    EXPECT_EQ(c.expected, range->SetText(text)) << c.rendered;
    SysFreeString(text);
    EXPECT_EQ(c.rendered, Bstr(&IPageRange::Text, range));
    EXPECT_EQ(c.stored, Bstr(&IPageRange::StoredText, range));
    EXPECT_EQ(c.walk, Walk(range)) << c.stored;
    VARIANT_BOOL has = 7;
    EXPECT_EQ(S_OK, range->HasRanges(&has));
    EXPECT_EQ(c.expected == S_OK ? VARIANT_TRUE : VARIANT_FALSE, has) << c.stored;
    range->Release();
  }
}

TEST(PageRangeObjectTest, RectanglesCrossAsLeftBottomRightTopAndAreKeptAsLeftTopRightBottom) {
  IPageRange* range = MakeRange(L"1");
  // The rectangle is only shown for a current page inside the document, and a new object has page
  // -1. Without this line the getter below would give zeros.
  range->SetCurrent(2);
  HelperRect in{1, 2, 3, 4};  // left 1, bottom 2, right 3, top 4
  EXPECT_EQ(S_OK, range->SetCurrentRect(&in));
  EXPECT_EQ("l1 t4 r3 b2", Rect(ValueOf(range).currentRect));
  HelperRect out{};
  EXPECT_EQ(S_OK, range->CurrentRect(&out));
  EXPECT_EQ(1, out.left);
  EXPECT_EQ(2, out.bottom);
  EXPECT_EQ(3, out.right);
  EXPECT_EQ(4, out.top);
  VARIANT_BOOL flag = 7;
  EXPECT_EQ(S_OK, range->CurrentRectUsable(&flag));
  EXPECT_EQ(VARIANT_TRUE, flag);

  // The members are left, bottom, right, top, so the third value equals the first and the width is
  // 0.
  HelperRect flat{1, 2, 1, 4};  // right equal to left: not usable
  range->SetCurrentRect(&flat);
  EXPECT_EQ(S_OK, range->CurrentRectUsable(&flag));
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_EQ(S_OK, range->SetCurrentRect(nullptr));  // zeros
  EXPECT_EQ("l0 t0 r0 b0", Rect(ValueOf(range).currentRect));

  // The custom page: its rectangle shows only while the page lies inside the document.
  HelperRect custom{5, 6, 7, 8};
  EXPECT_EQ(S_OK, range->SetCustom(4, &custom));
  LONG page = -7;
  HelperRect got{};
  EXPECT_EQ(S_OK, range->GetCustom(&page, &got));
  EXPECT_EQ(4, page);
  EXPECT_EQ(8, got.top);
  EXPECT_EQ(6, got.bottom);
  EXPECT_EQ(S_OK, range->CustomRectUsable(&flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  // Pages are zero-based, so a document of 4 pages ends at page 3. GetCustom still gives the page
  // number, but the rectangle goes out as zeros.
  range->SetPageCount(4);  // page 4 is now past the end
  EXPECT_EQ(S_OK, range->GetCustom(&page, &got));
  EXPECT_EQ(4, page);
  EXPECT_EQ(0, got.top);
  EXPECT_EQ(0, got.left);
  EXPECT_EQ(S_OK, range->CustomRectUsable(&flag));
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_EQ("l5 t8 r7 b6", Rect(ValueOf(range).customRect));  // kept, only not shown
  range->Release();
}

TEST(PageRangeObjectTest, SetCurrentKeepsTheRectangleOnlyWhenThePreviousPageWasValid) {
  IPageRange* range = MakeRange(L"1");
  HelperRect rect{1, 2, 3, 4};
  range->SetCurrentRect(&rect);  // while the current page is -1
  range->SetCurrent(3);          // from an invalid page: the rectangle is zeroed
  EXPECT_EQ("l0 t0 r0 b0", Rect(ValueOf(range).currentRect));
  range->SetCurrentRect(&rect);
  range->SetCurrent(5);  // from a valid page: kept
  EXPECT_EQ("l1 t4 r3 b2", Rect(ValueOf(range).currentRect));
  range->SetCurrent(50);  // to an invalid page: kept, but not shown
  // Filled with nines so that the zeros checked next must have been written by the call.
  HelperRect out{9, 9, 9, 9};
  range->CurrentRect(&out);
  EXPECT_EQ(0, out.right);
  VARIANT_BOOL valid = 7;
  EXPECT_EQ(S_OK, range->CurrentValid(&valid));
  EXPECT_EQ(VARIANT_FALSE, valid);
  // The page before this one is 50, outside the 10 pages, so the change clears the rectangle even
  // though it had survived the step to 50.
  range->SetCurrent(-1);  // from an invalid page again: zeroed
  EXPECT_EQ("l0 t0 r0 b0", Rect(ValueOf(range).currentRect));
  range->Release();
}

TEST(PageRangeObjectTest, SettersRecountAndTheKindsFollowTheValue) {
  IPageRange* range = MakeRange(L"1-4");
  LONG count = 0;
  range->Count(&count);
  EXPECT_EQ(4, count);
  // The count has just been read and kept as 4. Shortening the document to 2 pages must discard
  // it, since "1-4" now covers pages 0 and 1 only.
  range->SetPageCount(2);
  range->Count(&count);
  EXPECT_EQ(2, count);
  range->SetType(8);
  range->SetCurrent(1);
  range->Count(&count);
  EXPECT_EQ(1, count);
  range->SetCurrent(2);  // past the end
  range->Count(&count);
  EXPECT_EQ(0, count);
  VARIANT_BOOL empty = 7;
  EXPECT_EQ(S_OK, range->IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);

  EXPECT_EQ(S_OK, range->SetType(-1));  // -1 means all pages
  LONG kind = 0;
  range->Type(&kind);
  EXPECT_EQ(1, kind);
  EXPECT_EQ(S_OK, range->SetFilter(2));  // not a filter: nothing changes
  LONG filter = 0;
  range->Filter(&filter);
  EXPECT_EQ(1, filter);
  range->SetFilter(5);
  range->Filter(&filter);
  EXPECT_EQ(5, filter);

  range->SetPageCount(10);
  // An end of -1 is resolved against the 10 pages, so the stored text has a real last number,
  // "4-10". The call also switches the kind to 6 by itself.
  EXPECT_EQ(S_OK, range->SetRange(3, -1));
  EXPECT_EQ("4-10", Bstr(&IPageRange::StoredText, range));
  range->Type(&kind);
  EXPECT_EQ(6, kind);
  // 1 is not VARIANT_TRUE, which is -1. The getter must still answer with the proper VARIANT_TRUE,
  // so the value is normalised on the way.
  EXPECT_EQ(S_OK, range->SetReversed(1));  // any non-zero low word is true
  VARIANT_BOOL reversed = 0;
  range->Reversed(&reversed);
  EXPECT_EQ(VARIANT_TRUE, reversed);
  EXPECT_EQ("9* 7 5 3", Walk(range));  // even page numbers 4..10 as the user counts them

  range->SetType(9);
  range->SetCurrent(2);
  // The current page is valid but its rectangle is all zeros, and kind 9 needs both. The argument
  // picks the fallback: 0 leads to kind 0 and 1 to kind 1.
  EXPECT_EQ(S_OK, range->Validate(0));  // kind 9 without a usable rectangle: nothing
  range->Type(&kind);
  EXPECT_EQ(0, kind);
  range->SetType(9);
  EXPECT_EQ(S_OK, range->Validate(1));
  range->Type(&kind);
  EXPECT_EQ(1, kind);

  // Kind 1 and filter 5 survive the reset. The page count goes back to 0, so the object selects
  // nothing until it is given a new one.
  EXPECT_EQ(S_OK, range->Reset());
  EXPECT_EQ("kind 1 filter 5 rev 0 pc 0 text '' cur -1 [l0 t0 r0 b0] custom -1 [l0 t0 r0 b0] list items",
            DescribeRange(range));
  range->Release();
}

TEST(PageRangeObjectTest, ListsGoToAndComeFromTheProgramsOwnCollections) {
  IPageRange* range = MakeRange(L"5-3, 2-4");
  // The 99 is there to be overwritten: a hand-over replaces the collection's contents.
  IIntArray* list = MakeIntArray({99});
  // "5-3" gives 4 3 2 and "2-4" gives 1 2 3. Unsorted keeps that order and the repeated 2 and 3;
  // sorted below gives each page once.
  EXPECT_EQ(S_OK, range->ToPageList(list, VARIANT_FALSE));
  EXPECT_EQ("4 3 2 1 2 3", Describe(list));
  EXPECT_EQ(S_OK, range->ToPageList(list, VARIANT_TRUE));
  EXPECT_EQ("1 2 3 4", Describe(list));
  range->SetReversed(VARIANT_TRUE);
  // Whatever the collection's lock count: the object fills its array directly.
  static_cast<helper_objects::IntArray*>(list)->LockCountForTests() = 1;
  EXPECT_EQ(S_OK, range->ToPageList(list, VARIANT_TRUE));
  EXPECT_EQ("4 3 2 1", Describe(list));
  static_cast<helper_objects::IntArray*>(list)->LockCountForTests() = 0;

  // The explicit list: set from an IntArray, handed back through the collection's methods.
  IIntArray* pages = MakeIntArray({7, 1, 1, 12});
  EXPECT_EQ(S_OK, range->SetPageArray(pages));
  range->SetType(7);
  range->SetReversed(VARIANT_FALSE);
  VARIANT_BOOL has = 0;
  EXPECT_EQ(S_OK, range->HasPageArray(&has));
  EXPECT_EQ(VARIANT_TRUE, has);
  EXPECT_EQ("7* 1* 1* 12*", Walk(range));  // entries as stored, beyond the document too
  EXPECT_EQ(S_OK, range->GetPageArray(list));
  EXPECT_EQ("7 1 1 12", Describe(list));
  EXPECT_EQ(S_OK, range->ToPageList(list, VARIANT_TRUE));
  EXPECT_EQ("1 7", Describe(list));  // outside the document: left out of the sorted list

  // A collection that refuses to be emptied is left alone, and says so.
  static_cast<helper_objects::IntArray*>(list)->LockCountForTests() = 1;
  // The lock count makes the collection refuse to be emptied. GetPageArray goes through its
  // methods and has to respect that, unlike ToPageList above, and the old contents must still be
  // there afterwards.
  EXPECT_EQ(E_FAIL, range->GetPageArray(list));
  EXPECT_EQ("1 7", Describe(list));
  static_cast<helper_objects::IntArray*>(list)->LockCountForTests() = 0;

  // A null collection is a valid way to remove the list, while CopyFrom treats null as an invalid
  // argument.
  EXPECT_EQ(S_OK, range->SetPageArray(nullptr));
  EXPECT_EQ(S_OK, range->HasPageArray(&has));
  EXPECT_EQ(VARIANT_FALSE, has);
  EXPECT_EQ(S_OK, range->GetPageArray(list));  // an empty list empties the collection
  EXPECT_EQ("", Describe(list));
  pages->Release();
  list->Release();
  range->Release();
}

TEST(PageRangeObjectTest, ToBitSetSetsABitPerSelectedPageWhateverTheReadOnlyFlag) {
  IPageRange* range = MakeRange(L"2-3, 3, 9");
  IBitSet* bits = nullptr;
  ASSERT_EQ(S_OK, helper_objects::CreateBitSet(3, &bits));
  // The flag is set on a bit set of 3 bits, which also has to grow to the 10 pages of the
  // document. Both happen because the object works on the bit array directly.
  static_cast<helper_objects::BitSet*>(bits)->FlagsForTests() = helper_objects::BitSet::kReadOnly;
  EXPECT_EQ(S_OK, range->ToBitSet(bits));
  KMBitArray& array = static_cast<helper_objects::BitSet*>(bits)->Bits();
  EXPECT_EQ(10u, array.Count());
  std::string set;
  // NextSet gives the next set bit after its argument, so -1 starts at bit 0 and a negative result
  // ends the loop. Page 2 is selected by both "2-3" and "3" and appears once.
  for (int32_t i = array.NextSet(-1); i >= 0; i = array.NextSet(i)) set += std::to_string(i) + " ";
  EXPECT_EQ("1 2 8 ", set);
  bits->Release();
  range->Release();
}

TEST(PageRangeObjectTest, ObjectsOfAnotherImplementationAreRefusedWithoutACallIntoThem) {
  IPageRange* range = MakeRange(L"1-3");
  // Taken before any refused call, so the comparison at the end catches a call that changed part
  // of the object before it noticed the bad argument.
  const std::string before = DescribeRange(range);
  ForeignObject foreign;
  EXPECT_EQ(E_INVALIDARG, range->SetPageArray(foreign.As<IIntArray>()));
  EXPECT_EQ(E_INVALIDARG, range->ToPageList(foreign.As<IIntArray>(), VARIANT_TRUE));
  EXPECT_EQ(E_INVALIDARG, range->ToBitSet(foreign.As<IBitSet>()));
  EXPECT_EQ(E_INVALIDARG, range->CopyFrom(foreign.As<IPageRange>()));
  EXPECT_EQ(E_INVALIDARG, range->Load(foreign.As<ICabItem>(), 0));
  EXPECT_EQ(E_INVALIDARG, range->Save(foreign.As<ICabItem>()));
  EXPECT_EQ(E_INVALIDARG, range->CopyFrom(nullptr));
  EXPECT_EQ(before, DescribeRange(range));
  range->Release();
}

TEST(PageRangeObjectTest, CopyFromTakesEverythingButTheWalkPosition) {
  IPageRange* source = MakeRange(L"2-4, 9-");
  source->SetFilter(4);
  source->SetReversed(VARIANT_TRUE);
  HelperRect rect{1, 2, 3, 4};
  source->SetCurrent(1);
  source->SetCurrentRect(&rect);
  source->SetCustom(2, &rect);
  IIntArray* pages = MakeIntArray({3, 5});
  source->SetPageArray(pages);
  pages->Release();
  // The target starts with a range of its own, so leftovers would show: the copy must replace "7",
  // not add to it.
  IPageRange* copy = MakeRange(L"7");
  EXPECT_EQ(S_OK, copy->CopyFrom(source));
  EXPECT_EQ(DescribeRange(source), DescribeRange(copy));
  EXPECT_EQ(Walk(source), Walk(copy));
  EXPECT_EQ(S_OK, copy->CopyFrom(copy));  // itself: nothing to do
  EXPECT_EQ(DescribeRange(source), DescribeRange(copy));
  // The source is gone before the copy is read for the last time. Anything the copy shared with
  // it, such as the list or the items, would now be invalid.
  source->Release();
  EXPECT_EQ("kind 6 filter 4 rev 1 pc 10 text '2-4, 9-' cur 1 [l1 t4 r3 b2] custom 2 [l1 t4 r3 b2] list 3 5 "
            "items {1,3} {8,-1}",
            DescribeRange(copy));
  copy->Release();
}

TEST(PageRangeObjectTest, ItemsWhoseSettingsItemIsGoneAreRefused) {
  AUX::CAB::StoreRoot* store = AUX::CAB::StoreRoot::CreateEmptyStore();
  AUX::CAB::DataItemT* node = store->RootItem()->AsDictionary(0)->FindOrAdd(L"range", 5, AUX::CAB::ItemTypeDictionary);
  ICabItem* item = nullptr;
  ASSERT_EQ(S_OK, AUX::CAB::QueryItemObject(node, __uuidof(ICabItem), reinterpret_cast<void**>(&item)));
  IPageRange* range = MakeRange(L"1-3");
  // Shows that the item works while its store is alive, so the refusals after the release come
  // from the missing settings item and not from a bad setup.
  EXPECT_EQ(S_OK, range->Save(item));
  store->Release();  // the items go; the item object stays without one
  EXPECT_EQ(E_INVALIDARG, range->Save(item));
  EXPECT_EQ(E_INVALIDARG, range->Load(item, 0));
  // A refused Load must not have cleared the range first; the old text is still in place.
  EXPECT_EQ("1-3", Bstr(&IPageRange::StoredText, range));
  item->Release();
  range->Release();
}

TEST(PageRangeObjectTest, RunningOutOfMemoryIsReportedAndLeavesNoHalfResult) {
  IPageRange* range = MakeRange(L"1-3, 5, 7-9");
  IIntArray* list = MakeIntArray({});
  uint32_t faults = 0;
  orvn::test::ForEachMemoryFault(
      [&] {
        HRESULT hr = range->ToPageList(list, VARIANT_TRUE);
        // With a fault the only acceptable failure is E_OUTOFMEMORY. The contents are compared
        // only on success: "1-3, 5, 7-9" gives 0 1 2 4 6 7 8.
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY);
        if (hr == S_OK) {
          EXPECT_EQ("0 1 2 4 6 7 8", Describe(list));
        }
      },
      [&](bool faulted) { faults += faulted ? 1 : 0; });
  // At least one round must have hit a fault, or the loop would have shown nothing about running
  // out of memory.
  EXPECT_GT(faults, 0u);
  {
    IIntArray* fresh = MakeIntArray({});  // no room yet
    orvn::test::MemoryFaultScope noMemory(0);
    EXPECT_EQ(E_OUTOFMEMORY, range->ToPageList(fresh, VARIANT_FALSE));
    // The fault ends before the list is described, so the check itself does not run under it.
    noMemory.Stop();
    EXPECT_EQ("", Describe(fresh));
    fresh->Release();
    orvn::test::MemoryFaultScope stillNone(0);
    BSTR text = nullptr;
    EXPECT_EQ(E_OUTOFMEMORY, range->Text(&text));
    // On failure the out pointer is null, so a caller may free or test it without knowing how far
    // the call got. The same holds for the object pointer below.
    EXPECT_EQ(nullptr, text);
    IPageRange* none = nullptr;
    EXPECT_EQ(E_OUTOFMEMORY, CreatePageRange(&none));
    EXPECT_EQ(nullptr, none);
  }
  // A walk with duplicates outgrows the room reserved for the document's pages: when that growth
  // fails, the list is left empty rather than cut.
  IPageRange* twice = MakeRange(L"1-10,1-10");
  IIntArray* grown = MakeIntArray({});
  {
    // The 1 lets one allocation through, the room for the 10 pages, and fails the next, which the
    // 20 entries need.
    orvn::test::MemoryFaultScope growthFails(1);
    EXPECT_EQ(E_OUTOFMEMORY, twice->ToPageList(grown, VARIANT_FALSE));
  }
  EXPECT_EQ("", Describe(grown));
  // The same two objects are used again without a fault, which shows that the failed call left
  // both in working order.
  EXPECT_EQ(S_OK, twice->ToPageList(grown, VARIANT_FALSE));
  EXPECT_EQ("0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9", Describe(grown));
  grown->Release();
  twice->Release();

  IBitSet* bits = nullptr;
  ASSERT_EQ(S_OK, helper_objects::CreateBitSet(3, &bits));
  // A null text removes the old ranges, and the single range that follows is what both ToBitSet
  // calls select. The bit set has 3 bits, so the conversion needs memory to reach the document's
  // 10.
  range->SetText(nullptr);
  range->SetRange(0, 4);
  {
    orvn::test::MemoryFaultScope noMemory(0);
    EXPECT_EQ(E_OUTOFMEMORY, range->ToBitSet(bits));
  }
  EXPECT_EQ(S_OK, range->ToBitSet(bits));
  bits->Release();
  list->Release();
  range->Release();
}

// Calls as a script makes them ----------------------------------------------------------------

// The collection and bit set that the hand-over rows fill; the table's description reads and
// empties them after every call, so each call starts from empty ones.
struct Targets {
  IIntArray* list = MakeIntArray({});
  IBitSet* bits = nullptr;
  Targets() { helper_objects::CreateBitSet(1, &bits); }
  // The targets own one reference each. The struct is passed on by reference; a copy would release
  // both a second time.
  ~Targets() {
    list->Release();
    bits->Release();
  }
  std::string TakeDescription() {
    KMBitArray& array = static_cast<helper_objects::BitSet*>(bits)->Bits();
    std::string out = " | list " + Describe(list) + " | bits";
    for (int32_t i = array.NextSet(-1); i >= 0; i = array.NextSet(i)) out += " " + std::to_string(i);
    // Emptied only after both have been read into the text. Reset(1) brings the bit set back to
    // the size it was created with, so a row that needs it larger has to grow it again.
    list->Clear();
    array.Reset(1);
    return out;
  }
};

// The member called as the framework's Invoke calls it once the member's description is cached:
// the script's VARIANT arguments converted to the parameters, straight through the vtable.
orvn::test::ScriptOutcome RunByDirectInvoke(const orvn::test::ScriptTable<IPageRange>& table,
                                            const orvn::test::ScriptRow<IPageRange>& row) {
  orvn::test::ScriptOutcome outcome;
  IPageRange* object = table.make();
  {
    // The inner block ends the life of the arguments and outs before the object is described and
    // released, so nothing they hold outlasts the call's object.
    ScriptOuts outs;
    InvokeArgs args;
    row.arguments(args, outs);
    DISPID dispid = DISPID_UNKNOWN;
    // GetIDsOfNames takes a non-const name although it is only read here, hence the cast.
    LPOLESTR name = const_cast<LPOLESTR>(row.member);
    EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &dispid));
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 0;
    outcome.hr = InvokeFuncDesc(PageRangeObject::TypeInfo(), object, dispid, INVOKE_FUNC, LOCALE_USER_DEFAULT,
                                args.Params(), &result, nullptr, &argErr);
    // The result is taken over before VariantClear frees whatever the variant holds, such as a
    // string.
    outs.TakeResult(result);
    VariantClear(&result);
    outcome.outs = outs.Describe();
  }
  // Described while the object is still alive and after the call, so that side effects count as
  // part of the outcome.
  outcome.state = table.describe(object);
  object->Release();
  return outcome;
}

// Rows whose arguments are records. Wine's ITypeInfo::Invoke takes no record pointer, so there
// a script's first call of such a member fails; the same arguments are then checked through the
// framework's own call of the member, which a script reaches once the description is cached.
void RunRecordRows(const orvn::test::ScriptTable<IPageRange>& table) {
  for (const orvn::test::ScriptRow<IPageRange>& row : table.rows) {
    // The direct call comes first and is the reference: the script's outcome must match it in
    // result code, in the object's state and in the outs. Each run makes its own object, so one
    // cannot affect the other.
    const orvn::test::ScriptOutcome byVtable = orvn::test::RunByVtable(table, row);
    orvn::test::ScriptOutcome byScript = orvn::test::RunByScript(table, row);
    EXPECT_EQ(row.expected, byVtable.hr) << row.label;
    if (ORVN_WINE_DIVERGES("ITypeInfo::Invoke answers E_NOTIMPL for a record passed by pointer")) {
      // The divergence is asserted and not just skipped, so a Wine that starts to accept such
      // records fails here and shows that the detour is no longer needed.
      EXPECT_EQ(E_NOTIMPL, byScript.hr) << row.label;
      byScript = RunByDirectInvoke(table, row);
    }
    EXPECT_EQ(byVtable.hr, byScript.hr) << row.label;
    EXPECT_EQ(byVtable.state, byScript.state) << row.label;
    EXPECT_EQ(byVtable.outs, byScript.outs) << row.label;
  }
}

IPageRange* MakeScriptStart() {
  // Every part of the object gets a value that is not its default, apart from filter and
  // direction, so a getter that reads the wrong field or a call that clears too much changes the
  // description.
  IPageRange* range = MakeRange(L"2-4, 7");
  HelperRect rect{1, 2, 3, 4};
  range->SetCurrent(1);
  range->SetCurrentRect(&rect);
  range->SetCustom(3, &rect);
  IIntArray* pages = MakeIntArray({5, 0});
  range->SetPageArray(pages);
  pages->Release();
  return range;
}

TEST(PageRangeObjectTest, EveryMethodAnswersTheSameThroughItsVtableAndAsAScriptCallsIt) {
  Targets targets;
  IIntArray* list = targets.list;
  IBitSet* bits = targets.bits;
  IIntArray* pages = MakeIntArray({9, 2});
  IPageRange* other = MakeRange(L"5-");
  // Static because the rows that use it have lambdas without captures, which can only name objects
  // of static lifetime.
  static HelperRect rect{10, 20, 30, 40};
  AUX::CAB::StoreRoot* store = AUX::CAB::StoreRoot::CreateEmptyStore();
  ICabItem* root = nullptr;
  ASSERT_EQ(S_OK, AUX::CAB::QueryItemObject(store->RootItem(), __uuidof(ICabItem), reinterpret_cast<void**>(&root)));
  // The settings that the Load row reads. Filter is deliberately absent here, so loading also
  // meets an entry that does not exist.
  ASSERT_EQ(S_OK, root->SetIntAt(L"Type", 6));
  ASSERT_EQ(S_OK, root->SetStringAt(L"Text", L"1, 3"));
  ASSERT_EQ(S_OK, root->SetBoolAt(L"Reversed", VARIANT_TRUE));

  using Row = orvn::test::ScriptRow<IPageRange>;
  auto get = [](const char* label, const wchar_t* member, auto method) {
    // The script side adds no argument: the out parameter comes back as the call's return value.
    // The vtable side passes a slot of the outs instead, and both end up in the same description.
    return Row{label, member, DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
               [method](IPageRange* r, ScriptOuts& o) { return (r->*method)(&o.Long()); }};
  };
  auto flag = [](const char* label, const wchar_t* member, auto method) {
    return Row{label, member, DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
               [method](IPageRange* r, ScriptOuts& o) { return (r->*method)(&o.Bool()); }};
  };
  auto text = [](const char* label, const wchar_t* member, auto method) {
    return Row{label, member, DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
               [method](IPageRange* r, ScriptOuts& o) { return (r->*method)(&o.Text()); }};
  };
  auto put = [](const char* label, const wchar_t* member, LONG value, auto method) {
    // value is captured by copy in both lambdas, because the rows are run after this helper has
    // returned.
    return Row{label, member, DISPATCH_METHOD, S_OK, [value](InvokeArgs& a, ScriptOuts&) { a.Long(value); },
               [method, value](IPageRange* r, ScriptOuts&) { return (r->*method)(value); }};
  };

  // The rows share list, bits, pages, other and root, but each call gets a fresh range from
  // MakeScriptStart. The description empties the two targets every time, so no row sees what an
  // earlier one filled in.
  const orvn::test::ScriptTable<IPageRange> table{
      MakeScriptStart,
      [&targets](IPageRange* r) { return DescribeRange(r) + targets.TakeDescription(); },
      {
          get("Type", L"Type", &IPageRange::Type),
          put("SetType", L"SetType", 7, &IPageRange::SetType),
          get("Filter", L"Filter", &IPageRange::Filter),
          put("SetFilter", L"SetFilter", 4, &IPageRange::SetFilter),
          flag("HasRanges", L"HasRanges", &IPageRange::HasRanges),
          text("Text", L"Text", &IPageRange::Text),
          {"SetText", L"SetText", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"3-1;9"); },
           [](IPageRange* r, ScriptOuts&) {
             // A direct call needs a BSTR of its own, freed only after SetText has returned; the
             // script side leaves that to its argument list.
             BSTR t = SysAllocString(L"3-1;9");
             const HRESULT hr = r->SetText(t);
             SysFreeString(t);
             return hr;
           }},
          {"SetText keeping nothing", L"SetText", DISPATCH_METHOD, S_FALSE,
           [](InvokeArgs& a, ScriptOuts&) { a.Text(L"0"); },
           [](IPageRange* r, ScriptOuts&) {
             // "0" names no page, so nothing is kept and the answer is S_FALSE. The row checks
             // that a success code other than S_OK also reaches a script unchanged.
             BSTR t = SysAllocString(L"0");
             const HRESULT hr = r->SetText(t);
             SysFreeString(t);
             return hr;
           }},
          text("StoredText", L"StoredText", &IPageRange::StoredText),
          flag("HasPageArray", L"HasPageArray", &IPageRange::HasPageArray),
          {"GetPageArray", L"GetPageArray", DISPATCH_METHOD, S_OK, [list](InvokeArgs& a, ScriptOuts&) { a.Dispatch(list); },
           [list](IPageRange* r, ScriptOuts&) { return r->GetPageArray(list); }},
          {"SetPageArray", L"SetPageArray", DISPATCH_METHOD, S_OK, [pages](InvokeArgs& a, ScriptOuts&) { a.Dispatch(pages); },
           [pages](IPageRange* r, ScriptOuts&) { return r->SetPageArray(pages); }},
          get("Current", L"Current", &IPageRange::Current),
          put("SetCurrent", L"SetCurrent", 6, &IPageRange::SetCurrent),
          flag("CurrentValid", L"CurrentValid", &IPageRange::CurrentValid),
          flag("CurrentRectUsable", L"CurrentRectUsable", &IPageRange::CurrentRectUsable),
          flag("CustomRectUsable", L"CustomRectUsable", &IPageRange::CustomRectUsable),
          {"SetReversed", L"SetReversed", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Bool(true); },
           [](IPageRange* r, ScriptOuts&) { return r->SetReversed(VARIANT_TRUE); }},
          flag("Reversed", L"Reversed", &IPageRange::Reversed),
          get("PageCount", L"PageCount", &IPageRange::PageCount),
          put("SetPageCount", L"SetPageCount", 3, &IPageRange::SetPageCount),
          get("Count", L"Count", &IPageRange::Count),
          flag("IsEmpty", L"IsEmpty", &IPageRange::IsEmpty),
          {"Reset", L"Reset", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IPageRange* r, ScriptOuts&) { return r->Reset(); }},
          put("Validate", L"Validate", 1, &IPageRange::Validate),
          {"SetRange", L"SetRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(4).Long(-1); },
           [](IPageRange* r, ScriptOuts&) { return r->SetRange(4, -1); }},
          {"ToBitSet", L"ToBitSet", DISPATCH_METHOD, S_OK, [bits](InvokeArgs& a, ScriptOuts&) { a.Dispatch(bits); },
           [bits](IPageRange* r, ScriptOuts&) { return r->ToBitSet(bits); }},
          {"ToPageList", L"ToPageList", DISPATCH_METHOD, S_OK, [list](InvokeArgs& a, ScriptOuts&) { a.Dispatch(list).Bool(true); },
           [list](IPageRange* r, ScriptOuts&) { return r->ToPageList(list, VARIANT_TRUE); }},
          {"Next", L"Next", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) {
             // The slots are requested in the same order as in the vtable lambda below. The outs
             // are compared as one text, so a different order would make equal results look
             // different.
             LONG& page = o.Long();
             VARIANT_BOOL& run = o.Bool();
             VARIANT_BOOL& found = o.Bool();
             a.Bool(true).LongRef(&page).BoolRef(&run).BoolRef(&found);
           },
           [](IPageRange* r, ScriptOuts& o) {
             LONG& page = o.Long();
             VARIANT_BOOL& run = o.Bool();
             VARIANT_BOOL& found = o.Bool();
             return r->Next(VARIANT_TRUE, &page, &run, &found);
           }},
          {"Load", L"Load", DISPATCH_METHOD, S_OK, [root](InvokeArgs& a, ScriptOuts&) { a.Dispatch(root).Long(1); },
           [root](IPageRange* r, ScriptOuts&) { return r->Load(root, 1); }},
          {"CopyFrom", L"CopyFrom", DISPATCH_METHOD, S_OK, [other](InvokeArgs& a, ScriptOuts&) { a.Dispatch(other); },
           [other](IPageRange* r, ScriptOuts&) { return r->CopyFrom(other); }},
          {"CopyFrom nothing", L"CopyFrom", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr); },
           [](IPageRange* r, ScriptOuts&) { return r->CopyFrom(nullptr); }},
      }};
  orvn::test::RunScriptTable(table);

  // The methods with rectangles: their records go by pointer.
  const orvn::test::ScriptTable<IPageRange> rects{
      MakeScriptStart,
      [](IPageRange* r) { return DescribeRange(r); },
      {
          {"CurrentRect", L"CurrentRect", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) { a.RecordRef(o.Doubles(4)); },
           [](IPageRange* r, ScriptOuts& o) { return r->CurrentRect(reinterpret_cast<HelperRect*>(o.Doubles(4))); }},
          {"SetCurrentRect", L"SetCurrentRect", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.RecordRef(&rect); },
           [](IPageRange* r, ScriptOuts&) { return r->SetCurrentRect(&rect); }},
          {"SetCustom", L"SetCustom", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(8).RecordRef(&rect); },
           [](IPageRange* r, ScriptOuts&) { return r->SetCustom(8, &rect); }},
          {"GetCustom", L"GetCustom", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) {
             LONG& page = o.Long();
             a.LongRef(&page).RecordRef(o.Doubles(4));
           },
           [](IPageRange* r, ScriptOuts& o) {
             LONG& page = o.Long();
             // Four doubles stand in for the record, in the order left, bottom, right, top. This
             // way the outs can describe a rectangle like any other numbers.
             return r->GetCustom(&page, reinterpret_cast<HelperRect*>(o.Doubles(4)));
           }},
      }};
  RunRecordRows(rects);

  // Save, both ways into a store of its own each, and the stores compared.
  auto saved = [](bool script) {
    // Each call saves into a new, empty store, so the child count covers just what Save wrote and
    // the two runs can be compared as text.
    AUX::CAB::StoreRoot* target = AUX::CAB::StoreRoot::CreateEmptyStore();
    ICabItem* node = nullptr;
    EXPECT_EQ(S_OK, AUX::CAB::QueryItemObject(target->RootItem(), __uuidof(ICabItem), reinterpret_cast<void**>(&node)));
    IPageRange* range = MakeScriptStart();
    if (script) {
      InvokeArgs args;
      ScriptOuts outs;
      args.Dispatch(node);
      EXPECT_EQ(S_OK, orvn::test::ScriptInvoke(range, L"Save", DISPATCH_METHOD, args, outs));
    } else {
      EXPECT_EQ(S_OK, range->Save(node));
    }
    // The range is released before the store is read, so the values must have been written to the
    // store and cannot depend on the object.
    range->Release();
    std::string out;
    LONG count = 0;
    node->GetCount(&count);
    out += std::to_string(count) + " children,";
    // The starting values and the defaults passed to the getters are ones Save does not write
    // here, so a missing entry reads -1 or 7 and not a plausible setting.
    LONG kind = -1, filter = -1;
    VARIANT_BOOL reversed = 7;
    BSTR stored = nullptr;
    node->GetIntAt(L"Type", -1, &kind);
    node->GetIntAt(L"Filter", -1, &filter);
    node->GetBoolAt(L"Reversed", 7, &reversed);
    node->GetStringAt(L"Text", nullptr, &stored);
    out += " type " + std::to_string(kind) + " filter " + std::to_string(filter) + " reversed " +
           std::to_string(reversed) + " text " + TextOf(stored);
    SysFreeString(stored);
    node->Release();
    target->Release();
    return out;
  };
  // Only the type, filter, direction and text are stored. The start object also has a current
  // page, a custom page and a list, and none of them adds a child.
  EXPECT_EQ("4 children, type 6 filter 1 reversed 0 text 2-4, 7", saved(false));
  EXPECT_EQ(saved(false), saved(true));

  root->Release();
  store->Release();
  other->Release();
  pages->Release();
}

}  // namespace
