// UnknownArray and DispatchArray: results, the order in which elements are taken in, reported
// and released (recording doubles), the host's element calls, the lock count, the own-object
// rule, running out of memory and calls as a script makes them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "helper_objects/PointerArrays.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/RecordingObjects.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/helper_objects/TypeLibrary.h"
#include "tests/support/MemoryFaults.h"

namespace {

using helper_objects::DispatchArray;
using helper_objects::DispatchArraySlots;
using helper_objects::UnknownArray;
using helper_objects::UnknownArraySlots;
using orvn::test::CallLog;
using orvn::test::Describe;
using orvn::test::HostElement;
using orvn::test::NamesOf;
using orvn::test::RecordingUnknown;
using orvn::test::ScriptOuts;

// An UnknownArray whose notifications write to the log, to show where they are called.
class NotifyingArray final : public UnknownArray {
 public:
  // The array keeps the pointer and does not own the log, so the log has to outlive the array's
  // last notification.
  explicit NotifyingArray(CallLog* log) : log_(log) {}
  // Builds the object by placement new in memory from KMAlloc, which pairs with the KMFree in
  // DeleteThis; a plain new here would not match it. The AddRef gives the caller a reference, and
  // each test gives it back with Release.
  static NotifyingArray* Make(CallLog* log) {
    auto* array = new (KMAlloc(sizeof(NotifyingArray))) NotifyingArray(log);
    array->AddRef();
    return array;
  }
  // A block insert is reported by one call that covers the whole block: taking in c and d at once
  // logs "AfterInsert c d", not two lines.
  void AfterInsert(IUnknown** first, uint32_t n) override { log_->push_back("AfterInsert " + NamesOf(first, n)); }
  // Logs the numbers as received, which shows whether the range was cut to the array first:
  // RemoveRange(0, 5) on [a, b] must arrive here as "0 2".
  void BeforeRemove(uint32_t start, uint32_t n) override {
    log_->push_back("BeforeRemove " + std::to_string(start) + " " + std::to_string(n));
  }
  // The elements have left the array but still hold its references, so their names can be read
  // here; the "-a" and "-b" entries must come after this one.
  void AfterRemove(IUnknown** elements, uint32_t n) override { log_->push_back("AfterRemove " + NamesOf(elements, n)); }
  // NamesOf takes an array of pointers, so the address of the one parameter serves as an array of
  // length 1.
  void Replaced(uint32_t index, IUnknown* old) override {
    log_->push_back("Replaced " + std::to_string(index) + " " + NamesOf(&old, 1));
  }
  // Elements to refuse, as a class built on this one may.
  void Refuse(IUnknown* element) { refused_ = element; }
  // The refused element is turned away before the base class sees it. E_ACCESSDENIED differs from
  // the E_INVALIDARG of the block inserts, so a test can tell a passed-on refusal from "nothing
  // was taken". Until Refuse is called, refused_ is null, and a null item that reached this method
  // would be refused too.
  HRESULT Accept(IUnknown* item, LONG flag) override {
    if (item == refused_) return E_ACCESSDENIED;
    return UnknownArray::Accept(item, flag);
  }
  // Overridden so that the destructor of this class runs and its memory goes back to the allocator
  // that Make used. The object is destroyed in each case, but the memory is freed only when bit 1
  // is set and bit 4 is not: flags 1 frees, flags 0 and 5 only destroy. After a free the returned
  // pointer is no more than an address.
  void* DeleteThis(unsigned flags) override {
    this->~NotifyingArray();
    if ((flags & 1) != 0 && (flags & 4) == 0) KMFree(this);
    return this;
  }

 private:
  CallLog* log_;
  // Compared by address only; no reference is held, so setting it does not disturb the counts the
  // tests check.
  IUnknown* refused_ = nullptr;
};

// The log comes first because members are built in order and destroyed in reverse: the elements
// hold its address and must not outlive it. The elements are members, not heap objects, and their
// count stands at 1 when no array holds them.
struct Elements {
  CallLog log;
  RecordingUnknown a{"a", &log}, b{"b", &log}, c{"c", &log}, d{"d", &log};
};

// One row of the order test. The whole log is compared with `calls`, so an empty list states that
// nothing was taken in, reported or released.
struct NotifyCase {
  const char* label;
  // Receives the interface pointer; rows that need SetAt or InsertN, which belong to the class,
  // cast it down to UnknownArray.
  std::function<HRESULT(IUnknownArray* self, Elements& e)> operation;
  HRESULT expected;
  const char* after;
  CallLog calls;
};

// Each case starts from [a, b] in a notifying array, with the log emptied.
const NotifyCase kNotifyCases[] = {
    {"Insert takes the element in, then reports it", [](IUnknownArray* s, Elements& e) { return s->Insert(&e.c, 1); },
     S_OK, "a c b", {"+c", "AfterInsert c"}},
    {"RemoveRange reports before and after, then releases in index order",
     [](IUnknownArray* s, Elements&) { return s->RemoveRange(0, 5); }, S_OK, "",
     {"BeforeRemove 0 2", "AfterRemove a b", "-a", "-b"}},
    {"Remove", [](IUnknownArray* s, Elements& e) { return s->Remove(&e.b); }, S_OK, "a",
     {"BeforeRemove 1 1", "AfterRemove b", "-b"}},
    {"Remove of an absent element", [](IUnknownArray* s, Elements& e) { return s->Remove(&e.c); }, S_FALSE, "a b", {}},
    {"Clear", [](IUnknownArray* s, Elements&) { return s->Clear(); }, S_OK, "", {"AfterRemove a b", "-a", "-b"}},
    {"SetAt takes the new element before it lets the old one go",
     [](IUnknownArray* s, Elements& e) { return static_cast<UnknownArray*>(s)->SetAt(0, &e.c); }, S_OK, "c b",
     {"+c", "Replaced 0 a", "-a"}},
    {"SetAt of the same element", [](IUnknownArray* s, Elements& e) { return static_cast<UnknownArray*>(s)->SetAt(1, &e.b); },
     S_OK, "a b", {}},
    {"InsertN skips null elements", [](IUnknownArray* s, Elements& e) {
       // The null in the middle must leave no gap: with a start of [a, b] and index 0 the result
       // is c d a b, and the report names two elements, not three.
       IUnknown* items[] = {&e.c, nullptr, &e.d};
       return static_cast<UnknownArray*>(s)->InsertN(items, 3, 0);
     }, S_OK, "c d a b", {"+c", "+d", "AfterInsert c d"}},
    {"InsertN of nothing but nulls", [](IUnknownArray* s, Elements&) {
       // Pointer and count are both valid here, so the error can only come from the fact that no
       // element was left to insert.
       IUnknown* items[] = {nullptr};
       return static_cast<UnknownArray*>(s)->InsertN(items, 1, 0);
     }, E_INVALIDARG, "a b", {}},
    {"InsertN of no elements", [](IUnknownArray* s, Elements& e) {
       // The element is a good one and only the count is 0, which sets this row apart from the one
       // with nothing but nulls.
       IUnknown* items[] = {&e.c};
       return static_cast<UnknownArray*>(s)->InsertN(items, 0, 0);
     }, E_INVALIDARG, "a b", {}},
};

// Runs each row on fresh elements and a fresh array, so no row depends on the one before it.
TEST(PointerArraysTest, NotificationsAndReferencesComeInTheirOrder) {
  for (const NotifyCase& c : kNotifyCases) {
    Elements e;
    NotifyingArray* array = NotifyingArray::Make(&e.log);
    // An index of -1 appends, which gives the order a, b.
    array->Insert(&e.a, -1);
    array->Insert(&e.b, -1);
    // Drops the "+a", "+b" and AfterInsert entries of the set-up, so that the log holds the tested
    // operation alone.
    e.log.clear();
    EXPECT_EQ(c.expected, c.operation(array, e)) << c.label;
    EXPECT_EQ(c.after, Describe(array)) << c.label;
    EXPECT_EQ(c.calls, e.log) << c.label;
    // Comes after the log comparison because destroying the array releases what it still holds and
    // would add entries of its own.
    array->Release();
    // All four elements are checked, even those a row never uses: a count other than 1 means a
    // reference was leaked or released twice.
    for (RecordingUnknown* element : {&e.a, &e.b, &e.c, &e.d}) EXPECT_EQ(1, element->Count()) << c.label;
  }
}

// The new elements are taken in before the old ones go, so a copy that fails part way can still
// leave the array as it was. The old content is reported by AfterRemove alone, as with Clear and
// unlike RemoveRange, which also calls BeforeRemove.
TEST(PointerArraysTest, CopyFromClearsThenTakesTheOthersElements) {
  Elements e;
  NotifyingArray* array = NotifyingArray::Make(&e.log);
  array->Insert(&e.a, -1);
  IUnknownArray* other = orvn::test::MakeUnknownArray({&e.c, &e.d});
  e.log.clear();
  EXPECT_EQ(S_OK, array->CopyFrom(other));
  EXPECT_EQ((CallLog{"+c", "+d", "AfterRemove a", "-a", "AfterInsert c d"}), e.log);
  EXPECT_EQ("c d", Describe(array));
  e.log.clear();
  // `other` goes first, so the first "-c", "-d" pair is its own and the second is the array's. No
  // AfterRemove appears between them: destruction releases the elements without a notification.
  other->Release();
  array->Release();
  EXPECT_EQ((CallLog{"-c", "-d", "-c", "-d"}), e.log);  // destruction releases in index order
}

// Accept decides which elements go in: a refused one is left out (Insert returns the refusal;
// block inserts take the rest and refuse only when nothing was taken) and never reported.
TEST(PointerArraysTest, ElementsAcceptRefusesAreLeftOutAndNotReported) {
  Elements e;
  NotifyingArray* array = NotifyingArray::Make(&e.log);
  // Goes in before the refusal is set, so the later calls have existing content that they could
  // damage.
  array->Insert(&e.a, -1);
  array->Refuse(&e.b);
  // This helper array does not use the Accept above, so it can hold b and offer it to InsertFrom
  // and CopyFrom.
  IUnknownArray* other = orvn::test::MakeUnknownArray({&e.b});
  e.log.clear();
  EXPECT_EQ(E_ACCESSDENIED, array->Insert(&e.b, 0));
  IUnknown* mixed[] = {&e.b, &e.c};
  // b is passed over and c still lands at index 0, which gives c a. One accepted element is enough
  // for S_OK.
  EXPECT_EQ(S_OK, array->InsertN(mixed, 2, 0));
  IUnknown* refusedOnly[] = {&e.b};
  EXPECT_EQ(E_INVALIDARG, array->InsertN(refusedOnly, 1, 0));
  EXPECT_EQ(E_INVALIDARG, array->InsertFrom(other, 0, 1, 0));
  EXPECT_EQ(E_INVALIDARG, array->CopyFrom(other));  // nothing taken: the elements stay
  // SetAt works on a single element and so passes the refusal on unchanged, as Insert does, and c
  // stays at index 0.
  EXPECT_EQ(E_ACCESSDENIED, array->SetAt(0, &e.b));
  EXPECT_EQ("c a", Describe(array));
  // Of all these calls only the mixed InsertN leaves a trace. There is no "+b", so a refused
  // element is not referenced even for a moment.
  EXPECT_EQ((CallLog{"+c", "AfterInsert c"}), e.log);
  other->Release();
  array->Release();
  for (RecordingUnknown* element : {&e.a, &e.b, &e.c}) EXPECT_EQ(1, element->Count());
}

// An empty source is a valid copy and gives S_OK, unlike a source whose elements are all refused,
// which gives E_INVALIDARG and keeps the old content.
TEST(PointerArraysTest, CopyFromAnEmptyArrayClears) {
  Elements e;
  IUnknownArray* array = orvn::test::MakeUnknownArray({&e.a});
  IUnknownArray* empty = orvn::test::MakeUnknownArray({});
  EXPECT_EQ(S_OK, array->CopyFrom(empty));
  EXPECT_EQ("", Describe(array));
  EXPECT_EQ(1, e.a.Count());
  empty->Release();
  array->Release();
}

// A row that checks result and content but not the order of calls. `other` is there for the
// operations that read from a second array.
struct ResultCase {
  const char* label;
  std::function<HRESULT(IUnknownArray* self, IUnknownArray* other, Elements& e)> operation;
  HRESULT expected;
  const char* after;
};

// Each case starts from self [a, b, c] and other [d].
const ResultCase kResults[] = {
    {"Insert of null", [](IUnknownArray* s, IUnknownArray*, Elements&) { return s->Insert(nullptr, 0); }, E_INVALIDARG, "a b c"},
    {"Insert past the end appends", [](IUnknownArray* s, IUnknownArray*, Elements& e) { return s->Insert(&e.d, 7); }, S_OK, "a b c d"},
    {"Remove of null", [](IUnknownArray* s, IUnknownArray*, Elements&) { return s->Remove(nullptr); }, E_INVALIDARG, "a b c"},
    {"RemoveRange of nothing", [](IUnknownArray* s, IUnknownArray*, Elements&) { return s->RemoveRange(0, 0); }, S_FALSE, "a b c"},
    {"RemoveRange at the count", [](IUnknownArray* s, IUnknownArray*, Elements&) { return s->RemoveRange(3, 1); }, E_INVALIDARG, "a b c"},
    {"RemoveRange whose count would wrap", [](IUnknownArray* s, IUnknownArray*, Elements&) { return s->RemoveRange(1, -1); }, S_OK, "a"},
    {"InsertFrom", [](IUnknownArray* s, IUnknownArray* o, Elements&) { return s->InsertFrom(o, 0, 9, 1); }, S_OK, "a d b c"},
    {"InsertFrom a count of 0", [](IUnknownArray* s, IUnknownArray* o, Elements&) { return s->InsertFrom(o, 0, 0, 1); }, E_INVALIDARG, "a b c"},
    {"InsertFrom past the other's end", [](IUnknownArray* s, IUnknownArray* o, Elements&) { return s->InsertFrom(o, 1, 1, 1); }, E_INVALIDARG, "a b c"},
    {"InsertFrom itself", [](IUnknownArray* s, IUnknownArray*, Elements&) { return s->InsertFrom(s, 0, 1, 1); }, E_INVALIDARG, "a b c"},
    {"CopyFrom itself", [](IUnknownArray* s, IUnknownArray*, Elements&) { return s->CopyFrom(s); }, E_INVALIDARG, "a b c"},
    {"CopyFrom null", [](IUnknownArray* s, IUnknownArray*, Elements&) { return s->CopyFrom(nullptr); }, E_INVALIDARG, "a b c"},
    {"SetAt at the count", [](IUnknownArray* s, IUnknownArray*, Elements& e) { return static_cast<UnknownArray*>(s)->SetAt(3, &e.d); }, E_INVALIDARG, "a b c"},
    {"SetAt of null", [](IUnknownArray* s, IUnknownArray*, Elements&) { return static_cast<UnknownArray*>(s)->SetAt(0, nullptr); }, E_INVALIDARG, "a b c"},
};

// Ranges are cut to what exists: InsertFrom with a count of 9 takes the single d, and
// RemoveRange(1, -1) removes everything from index 1 on, leaving a. A start at or past the end is
// an error for these two, whereas Insert at 7 into three elements appends.
TEST(PointerArraysTest, EachOperationGivesItsResultAndContent) {
  for (const ResultCase& c : kResults) {
    Elements e;
    IUnknownArray* self = orvn::test::MakeUnknownArray({&e.a, &e.b, &e.c});
    IUnknownArray* other = orvn::test::MakeUnknownArray({&e.d});
    EXPECT_EQ(c.expected, c.operation(self, other, e)) << c.label;
    EXPECT_EQ(c.after, Describe(self)) << c.label;
    self->Release();
    other->Release();
    // Reached after both arrays are gone, so it also covers rows where d was held by self and
    // other at the same time.
    for (RecordingUnknown* element : {&e.a, &e.b, &e.c, &e.d}) EXPECT_EQ(1, element->Count()) << c.label;
  }
}

// a is stored twice, at 0 and 2, so the search must return the first match.
TEST(PointerArraysTest, IndexOfAndItem) {
  Elements e;
  IUnknownArray* array = orvn::test::MakeUnknownArray({&e.a, &e.b, &e.a});
  // A value that no search here can give, so the checks prove that IndexOf wrote to it.
  LONG index = 7;
  EXPECT_EQ(S_OK, array->IndexOf(&e.a, &index));
  EXPECT_EQ(0, index);
  EXPECT_EQ(S_FALSE, array->IndexOf(&e.c, &index));
  EXPECT_EQ(-1, index);
  // Set again because the search before left -1, which would hide a call that does not write.
  index = 7;
  EXPECT_EQ(S_FALSE, array->IndexOf(nullptr, &index));
  EXPECT_EQ(-1, index);
  // The index is optional: a null pointer turns the call into a plain test for membership.
  EXPECT_EQ(S_OK, array->IndexOf(&e.b, nullptr));
  // Starts as non-null to show that a failing Item sets the result to null and does not leave the
  // old pointer, which the caller might release by mistake.
  IUnknown* item = &e.c;
  EXPECT_EQ(E_INVALIDARG, array->Item(3, &item));
  EXPECT_EQ(nullptr, item);
  EXPECT_EQ(S_OK, array->Item(1, &item));
  EXPECT_EQ(&e.b, item);
  // One count for the element itself, one for the array and one that Item added for the caller,
  // which the next line gives back.
  EXPECT_EQ(3, e.b.Count());
  item->Release();
  array->Release();
}

TEST(PointerArraysTest, ALockedArrayRefusesEveryChangeButSetAt) {
  Elements e;
  IUnknownArray* array = orvn::test::MakeUnknownArray({&e.a});
  IUnknownArray* other = orvn::test::MakeUnknownArray({&e.b});
  // The accessor returns a reference, so the count can be set directly. It stays at 2 to the end.
  static_cast<UnknownArray*>(array)->LockCountForTests() = 2;
  IUnknown* items[] = {&e.c};
  // The arguments of these seven calls would be accepted by an unlocked array, so E_FAIL can only
  // come from the lock.
  EXPECT_EQ(E_FAIL, array->Clear());
  EXPECT_EQ(E_FAIL, array->RemoveRange(0, 1));
  EXPECT_EQ(E_FAIL, array->Remove(&e.a));
  EXPECT_EQ(E_FAIL, array->Insert(&e.c, 0));
  EXPECT_EQ(E_FAIL, static_cast<UnknownArray*>(array)->InsertN(items, 1, 0));
  EXPECT_EQ(E_FAIL, array->InsertFrom(other, 0, 1, 0));
  EXPECT_EQ(E_FAIL, array->CopyFrom(other));
  // SetAt is let through: it swaps one element and changes neither the number nor the positions of
  // the others.
  EXPECT_EQ(S_OK, static_cast<UnknownArray*>(array)->SetAt(0, &e.c));
  EXPECT_EQ("c", Describe(array));
  // The lock does not hold back destruction; c must still be released, as the counts below show.
  array->Release();
  other->Release();
  for (RecordingUnknown* element : {&e.a, &e.b, &e.c}) EXPECT_EQ(1, element->Count());
}

TEST(PointerArraysTest, InsertWithoutRoomGivesTheReferenceBack) {
  Elements e;
  IUnknownArray* array = orvn::test::MakeUnknownArray({});
  HRESULT hr = S_OK;
  {
    // The inner block ends the faults right after the Insert, so the checks that follow run with
    // memory available again.
    orvn::test::MemoryFaultScope faults(0);
    hr = array->Insert(&e.a, 0);
  }
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  // Back at 1: whatever reference the Insert took before it ran out of room has been given up.
  EXPECT_EQ(1, e.a.Count());
  EXPECT_EQ("", Describe(array));
  array->Release();
}

// Repeats the copy with memory failing at one point or another. A failed copy must leave [a] in
// place, which also makes the same array a valid start for a further attempt.
TEST(PointerArraysTest, CopyFromWithoutMemoryKeepsTheElements) {
  Elements e;
  IUnknownArray* array = orvn::test::MakeUnknownArray({&e.a});
  IUnknownArray* other = orvn::test::MakeUnknownArray({&e.b, &e.c});
  HRESULT hr = S_OK;
  orvn::test::ForEachMemoryFault([&] { hr = array->CopyFrom(other); },
                                 [&](bool faulted) {
                                   // The content is checked after each attempt, so a half-done
                                   // copy, such as b alone, would show at once.
                                   if (faulted) {
                                     EXPECT_EQ(E_OUTOFMEMORY, hr);
                                     EXPECT_EQ("a", Describe(array));
                                   } else {
                                     EXPECT_EQ(S_OK, hr);
                                     EXPECT_EQ("b c", Describe(array));
                                   }
                                 });
  array->Release();
  other->Release();
  // Covers b and c from the failed attempts too: references taken before the failure must have
  // been returned.
  for (RecordingUnknown* element : {&e.a, &e.b, &e.c}) EXPECT_EQ(1, element->Count());
}

// y and z share key 20, so the first in index order wins. The log has no "key z": the search stops
// at the match.
TEST(PointerArraysTest, FindByKeyAsksEachElementInTurn) {
  CallLog log;
  HostElement x("x", 10, &log), y("y", 20, &log), z("z", 20, &log);
  IDispatchArray* array = orvn::test::MakeDispatchArray({&x, &y, &z});
  LONG index = 0;
  IDispatch* found = nullptr;
  EXPECT_EQ(S_OK, array->FindByKey(20, &index, &found));
  EXPECT_EQ(1, index);
  EXPECT_EQ(&y, found);
  EXPECT_EQ((CallLog{"key x", "key y"}), log);
  found->Release();
  // A non-null start value without a reference of its own; the failed search must overwrite it
  // with null, as checked below.
  found = &x;
  EXPECT_EQ(S_FALSE, array->FindByKey(30, &index, &found));
  EXPECT_EQ(-1, index);
  EXPECT_EQ(nullptr, found);
  // Both results are optional. With no place to store the element no reference may be kept, which
  // the final counts confirm.
  EXPECT_EQ(S_OK, array->FindByKey(10, nullptr, nullptr));
  array->Release();
  for (HostElement* element : {&x, &y, &z}) EXPECT_EQ(1, element->Count());
}

TEST(PointerArraysTest, ForEachWalksTheElementsItHadWhenItStarted) {
  CallLog log;
  HostElement x("x", 1, &log), y("y", 2, &log), z("z", 3, &log);
  IDispatchArray* array = orvn::test::MakeDispatchArray({&x, &y});
  // Changes the array in the middle of the walk: [x, y] becomes [x, y, z] and then [x, z].
  x.onEach = [&] {
    array->Insert(&z, -1);
    array->RemoveRange(1, 1);  // y leaves the collection but not the walk
  };
  EXPECT_EQ(S_OK, array->ForEach(5));
  // y is still visited although it was removed, and z is not although it was added, so the walk
  // goes over the elements as they were at the start.
  EXPECT_EQ((CallLog{"each x 5", "each y 5"}), log);
  EXPECT_EQ("x z", Describe(array));
  x.onEach = nullptr;
  array->Clear();
  // An empty array has nothing to visit, and ForEach reports that as S_FALSE, not as an error.
  EXPECT_EQ(S_FALSE, array->ForEach(1));
  array->Release();
  for (HostElement* element : {&x, &y, &z}) EXPECT_EQ(1, element->Count());
}

TEST(PointerArraysTest, DispatchArrayClassOperations) {
  CallLog log;
  HostElement x("x", 1, &log), y("y", 2, &log), z("z", 3, &log);
  IDispatchArray* array = orvn::test::MakeDispatchArray({&x, &y});
  IDispatchArray* other = orvn::test::MakeDispatchArray({&z});
  // Here Remove, IndexOf, InsertFrom and CopyFrom are operations of the class, which the slot test
  // below places among DispatchArraySlots, so they are called through the class pointer.
  auto* own = static_cast<DispatchArray*>(array);
  LONG index = 0;
  EXPECT_EQ(S_OK, own->IndexOf(&y, &index));
  EXPECT_EQ(1, index);
  EXPECT_EQ(S_OK, own->InsertFrom(other, 0, 1, 0));
  EXPECT_EQ("z x y", Describe(array));
  EXPECT_EQ(S_OK, own->Remove(&x));
  // The first Remove left [z, y], so the same call now finds nothing and returns S_FALSE.
  EXPECT_EQ(S_FALSE, own->Remove(&x));
  EXPECT_EQ(S_OK, own->SetAt(1, &x));
  EXPECT_EQ("z x", Describe(array));
  // z is in both arrays at this point; its count must come out right although it is taken in and
  // released in one call.
  EXPECT_EQ(S_OK, own->CopyFrom(other));
  EXPECT_EQ("z", Describe(array));
  EXPECT_EQ(E_INVALIDARG, own->CopyFrom(array));
  array->Release();
  other->Release();
  for (HostElement* element : {&x, &y, &z}) EXPECT_EQ(1, element->Count());
}

// Slots count from 0 in order of declaration, so moving or adding a virtual method shifts those
// after it. For UnknownArray, three methods of IUnknown, four of IDispatch and ten array methods
// fill 0 to 16; the framework's three take 17 to 19 and SetAt follows at 20. DispatchArray has
// eight array methods, so its numbers start two lower, at 15 and 18.
TEST(PointerArraysTest, ClassOperationsFollowTheFrameworksThree) {
  using orvn::test::VtableSlot;
  EXPECT_EQ(17, VtableSlot(&UnknownArraySlots::DeleteThis));
  EXPECT_EQ(20, VtableSlot(&UnknownArraySlots::SetAt));
  EXPECT_EQ(21, VtableSlot(&UnknownArraySlots::InsertN));
  EXPECT_EQ(22, VtableSlot(&UnknownArraySlots::Accept));
  EXPECT_EQ(23, VtableSlot(&UnknownArraySlots::AfterInsert));
  EXPECT_EQ(24, VtableSlot(&UnknownArraySlots::BeforeRemove));
  EXPECT_EQ(25, VtableSlot(&UnknownArraySlots::AfterRemove));
  EXPECT_EQ(26, VtableSlot(&UnknownArraySlots::Replaced));
  EXPECT_EQ(15, VtableSlot(&DispatchArraySlots::DeleteThis));
  EXPECT_EQ(18, VtableSlot(&DispatchArraySlots::SetAt));
  EXPECT_EQ(19, VtableSlot(&DispatchArraySlots::Remove));
  EXPECT_EQ(20, VtableSlot(&DispatchArraySlots::InsertN));
  EXPECT_EQ(21, VtableSlot(&DispatchArraySlots::IndexOf));
  EXPECT_EQ(22, VtableSlot(&DispatchArraySlots::InsertFrom));
  EXPECT_EQ(23, VtableSlot(&DispatchArraySlots::CopyFrom));
  EXPECT_EQ(24, VtableSlot(&DispatchArraySlots::Accept));
  EXPECT_EQ(28, VtableSlot(&DispatchArraySlots::NotifyReplaced));
}

TEST(PointerArraysTest, EnumeratorsYieldUnknownAndDispatchVariants) {
  Elements e;
  CallLog log;
  HostElement x("x", 1, &log);
  IUnknownArray* unknowns = orvn::test::MakeUnknownArray({&e.a});
  IDispatchArray* dispatches = orvn::test::MakeDispatchArray({&x});
  for (IUnknown* collection : {static_cast<IUnknown*>(unknowns), static_cast<IUnknown*>(dispatches)}) {
    KMComRef<IUnknown> enumerator;
    // Each interface declares its own _NewEnum, so the common IUnknown pointer only tells which of
    // the two to call.
    const HRESULT made = collection == unknowns ? unknowns->_NewEnum(enumerator.Receive())
                                                : dispatches->_NewEnum(enumerator.Receive());
    // An assertion, since the next steps go through the enumerator and cannot run without one.
    ASSERT_EQ(S_OK, made);
    KMComRef<IEnumVARIANT> items;
    ASSERT_EQ(S_OK, enumerator->QueryInterface(IID_IEnumVARIANT, items.ReceiveVoid()));
    VARIANT value;
    ULONG fetched = 0;
    // Asks for two items to see the end of the list: one is delivered and S_FALSE says there were
    // fewer. `value` has room for one only, so each collection must hold exactly one element here.
    EXPECT_EQ(S_FALSE, items->Next(2, &value, &fetched));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(collection == unknowns ? VT_UNKNOWN : VT_DISPATCH, value.vt);
    // Releases the reference held in the variant; without it the counts at the end would be 2.
    VariantClear(&value);
  }
  unknowns->Release();
  dispatches->Release();
  EXPECT_EQ(1, e.a.Count());
  EXPECT_EQ(1, x.Count());
}

// Script tables: the elements outlive the table's objects.
struct ScriptElements {
  // Declared before the elements that hold its address, so it is destroyed after them.
  CallLog log;
  RecordingUnknown a{"a", &log}, b{"b", &log};
  HostElement x{"x", 1, &log}, y{"y", 2, &log};
};

TEST(PointerArraysTest, UnknownArrayScriptCallsMatchVtableCalls) {
  // Must stay alive until the table has run: the rows keep only the plain pointer p, which lambdas
  // can copy freely.
  auto e = std::make_unique<ScriptElements>();
  ScriptElements* p = e.get();
  // The table gives a way to make a start array [a, b], a way to describe one, and the rows. Each
  // row states the same call twice, once as script arguments and once as a direct call, so a
  // change to one half has to be made in the other.
  const orvn::test::ScriptTable<IUnknownArray> table{
      [p] { return orvn::test::MakeUnknownArray({&p->a, &p->b}); },
      [](IUnknownArray* a) { return Describe(a); },
      {
          {"Item", L"Item", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1); },
           [](IUnknownArray* a, ScriptOuts& o) { return a->Item(1, &o.Unknown()); }},
          {"Count", L"Count", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUnknownArray* a, ScriptOuts& o) { return a->Count(&o.Long()); }},
          {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUnknownArray* a, ScriptOuts&) { return a->Clear(); }},
          {"RemoveRange", L"RemoveRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0).Long(1); },
           [](IUnknownArray* a, ScriptOuts&) { return a->RemoveRange(0, 1); }},
          {"Remove", L"Remove", DISPATCH_METHOD, S_OK, [p](InvokeArgs& a, ScriptOuts&) { a.Unknown(&p->b); },
           [p](IUnknownArray* a, ScriptOuts&) { return a->Remove(&p->b); }},
          {"Insert", L"Insert", DISPATCH_METHOD, S_OK, [p](InvokeArgs& a, ScriptOuts&) { a.Unknown(&p->b).Long(0); },
           [p](IUnknownArray* a, ScriptOuts&) { return a->Insert(&p->b, 0); }},
          {"Insert nothing", L"Insert", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr).Long(0); },
           [](IUnknownArray* a, ScriptOuts&) { return a->Insert(nullptr, 0); }},
          {"IndexOf", L"IndexOf", DISPATCH_METHOD, S_OK, [p](InvokeArgs& a, ScriptOuts&) { a.Unknown(&p->b); },
           [p](IUnknownArray* a, ScriptOuts& o) { return a->IndexOf(&p->b, &o.Long()); }},
          {"InsertFrom nothing", L"InsertFrom", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr).Long(0).Long(1).Long(0); },
           [](IUnknownArray* a, ScriptOuts&) { return a->InsertFrom(nullptr, 0, 1, 0); }},
          {"CopyFrom nothing", L"CopyFrom", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr); },
           [](IUnknownArray* a, ScriptOuts&) { return a->CopyFrom(nullptr); }},
          {"_NewEnum", L"_NewEnum", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUnknownArray* a, ScriptOuts& o) { return a->_NewEnum(&o.Unknown()); }},
      }};
  orvn::test::RunScriptTable(table);
  // Reading 1 here means the arrays and the objects returned by Item and _NewEnum have all let go
  // of the elements.
  EXPECT_EQ(1, p->a.Count());
  EXPECT_EQ(1, p->b.Count());
}

TEST(PointerArraysTest, DispatchArrayScriptCallsMatchVtableCalls) {
  auto e = std::make_unique<ScriptElements>();
  ScriptElements* p = e.get();
  // Each row starts from [x, y] with keys 1 and 2. RemoveRange(1, 4) reaches past the end on
  // purpose and is cut to the one element y.
  const orvn::test::ScriptTable<IDispatchArray> table{
      [p] { return orvn::test::MakeDispatchArray({&p->x, &p->y}); },
      [](IDispatchArray* a) { return Describe(a); },
      {
          {"Item", L"Item", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0); },
           [](IDispatchArray* a, ScriptOuts& o) { return a->Item(0, &o.Dispatch()); }},
          {"Count", L"Count", DISPATCH_METHOD | DISPATCH_PROPERTYGET, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IDispatchArray* a, ScriptOuts& o) { return a->Count(&o.Long()); }},
          {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IDispatchArray* a, ScriptOuts&) { return a->Clear(); }},
          {"RemoveRange", L"RemoveRange", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1).Long(4); },
           [](IDispatchArray* a, ScriptOuts&) { return a->RemoveRange(1, 4); }},
          {"Insert", L"Insert", DISPATCH_METHOD, S_OK, [p](InvokeArgs& a, ScriptOuts&) { a.Dispatch(&p->x).Long(-1); },
           [p](IDispatchArray* a, ScriptOuts&) { return a->Insert(&p->x, -1); }},
          {"FindByKey with outs by reference", L"FindByKey", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts& o) {
             // These are references to storage held by `o`, not local copies, so the addresses
             // passed on stay valid after the lambda returns, when the call is made.
             LONG& index = o.Long();
             IDispatch*& item = o.Dispatch();
             a.Long(2).LongRef(&index).DispatchRef(&item);
           },
           [](IDispatchArray* a, ScriptOuts& o) {
             // Takes the results from `o` in the same order as the script half, index first and
             // then element.
             LONG& index = o.Long();
             IDispatch*& item = o.Dispatch();
             return a->FindByKey(2, &index, &item);
           }},
          {"FindByKey of a missing key", L"FindByKey", DISPATCH_METHOD, S_FALSE,
           [](InvokeArgs& a, ScriptOuts& o) {
             LONG& index = o.Long();
             IDispatch*& item = o.Dispatch();
             // Key 9 belongs to neither element, so the row compares what both ways of calling
             // leave in the results when nothing is found.
             a.Long(9).LongRef(&index).DispatchRef(&item);
           },
           [](IDispatchArray* a, ScriptOuts& o) {
             LONG& index = o.Long();
             IDispatch*& item = o.Dispatch();
             return a->FindByKey(9, &index, &item);
           }},
          {"ForEach", L"ForEach", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(3); },
           [](IDispatchArray* a, ScriptOuts&) { return a->ForEach(3); }},
          {"_NewEnum", L"_NewEnum", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IDispatchArray* a, ScriptOuts& o) { return a->_NewEnum(&o.Unknown()); }},
      }};
  orvn::test::RunScriptTable(table);
  // FindByKey and Item hand out referenced elements in both halves of a row, so 1 also shows that
  // those references were returned.
  EXPECT_EQ(1, p->x.Count());
  EXPECT_EQ(1, p->y.Count());
}

}  // namespace
