// The undo history and its group operation as objects: a new history, checked pointers and
// indexes, the enumerator, the listener, the lock (also from several threads), the group's
// texts (direct and by string id), size, tag face and Undo/Redo, running out of memory, what
// the history's end lets go, and calls as a script makes them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "helper_objects/HelperHooks.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/RecordingObjects.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/helper_objects/TypeLibrary.h"
#include "tests/helper_objects/UndoTestSupport.h"
#include "tests/support/MemoryFaults.h"

namespace {

using helper_objects::kHistoryLocked;
using helper_objects::UndoGroup;
using helper_objects::UndoHistory;
using orvn::test::CallLog;
using orvn::test::DescribeHistory;
using orvn::test::MakeHistory;
using orvn::test::Narrow;
using orvn::test::RecordingListener;
using orvn::test::RecordingOperation;
using orvn::test::RefCountOf;
using orvn::test::ScriptOuts;
using orvn::test::ScriptTable;

// The calls logged since the last look.
std::string Joined(CallLog& log) {
  std::string text = orvn::test::JoinedCalls(log);
  log.clear();
  return text;
}

// The operation at `index` (one reference).
KMComRef<IUndoOperation> ItemAt(IUndoHistory* history, LONG index) {
  KMComRef<IUndoOperation> operation;
  history->Item(index, operation.Receive());
  return operation;
}

// A group named "G" holding the operations, as the history built it (one reference).
KMComRef<IUndoOperation> MakeGroup(std::initializer_list<RecordingOperation*> children, LONG endFlags = 0) {
  // The history that builds the group is gone on return, so the caller's reference is the one that
  // keeps the group, and through it the operations, alive. An end flag that cancels or discards
  // would leave nothing at index 0 and give null.
  KMComRef<UndoHistory> history = MakeHistory();
  history->BeginGroup(const_cast<BSTR>(L"G"), nullptr, nullptr);
  for (RecordingOperation* child : children) history->Add(child, 0);
  history->EndGroupEx(endFlags);
  return ItemAt(history.Get(), 0);
}

TEST(UndoHistoryObject, ANewHistoryIsEmptyAndWithoutLimits) {
  EXPECT_EQ(E_POINTER, helper_objects::CreateUndoHistory(nullptr));
  KMComRef<UndoHistory> history = MakeHistory();
  ASSERT_TRUE(history);
  // Each variable starts with a value other than the expected one, so a getter that returns S_OK
  // without writing is caught: count starts at 1 and must become 0, maxCount at 0 and must become
  // -1.
  LONG count = 1, maxCount = 0, current = 0, position = 1, locks = 1;
  LONGLONG maxMemory = 0;
  VARIANT_BOOL inGroup = VARIANT_TRUE, canUndo = VARIANT_TRUE, canRedo = VARIANT_TRUE;
  // A raw pointer on purpose: the made-up value must be overwritten with null, and a smart
  // reference would try to release it.
  IUnknown* listener = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(S_OK, history->Count(&count));
  EXPECT_EQ(S_OK, history->MaxCount(&maxCount));
  EXPECT_EQ(S_OK, history->MaxMemory(&maxMemory));
  EXPECT_EQ(S_OK, history->CurrentIndex(&current));
  EXPECT_EQ(S_OK, history->Position(&position));
  EXPECT_EQ(S_OK, history->LockCount(&locks));
  EXPECT_EQ(S_OK, history->InGroup(&inGroup));
  EXPECT_EQ(S_OK, history->CanUndo(&canUndo));
  EXPECT_EQ(S_OK, history->CanRedo(&canRedo));
  EXPECT_EQ(S_OK, history->Listener(&listener));
  EXPECT_EQ(0, count);
  EXPECT_EQ(-1, maxCount);
  EXPECT_EQ(-1, maxMemory);
  EXPECT_EQ(-1, current);
  EXPECT_EQ(0, position);
  EXPECT_EQ(0, locks);
  EXPECT_EQ(VARIANT_FALSE, inGroup);
  EXPECT_EQ(VARIANT_FALSE, canUndo);
  EXPECT_EQ(VARIANT_FALSE, canRedo);
  EXPECT_EQ(nullptr, listener);
  // A negative limit reads back as none.
  history->SetMaxCount(-5);
  history->SetMaxMemory(-7);
  history->MaxCount(&maxCount);
  history->MaxMemory(&maxMemory);
  EXPECT_EQ(-1, maxCount);
  EXPECT_EQ(-1, maxMemory);
}

TEST(UndoHistoryObject, ChecksItsPointersAndIndexes) {
  CallLog log;
  RecordingOperation a("a", 10, &log);
  // Declared after the operation, so the history goes first and gives its reference back while the
  // operation on the stack still exists.
  KMComRef<UndoHistory> history = MakeHistory();
  history->Add(&a, 0);
  struct Case {
    const char* label;
    HRESULT expected;
    std::function<HRESULT(IUndoHistory*)> call;
  };
  // Two conventions stand side by side: Add, CanUndo and CanRedo answer a null pointer with
  // E_INVALIDARG, the others with E_POINTER. Both are part of what callers see, so do not level
  // them.
  const Case cases[] = {
      {"Add of nothing", E_INVALIDARG, [](IUndoHistory* h) { return h->Add(nullptr, 0); }},
      {"CanUndo without out", E_INVALIDARG, [](IUndoHistory* h) { return h->CanUndo(nullptr); }},
      {"CanRedo without out", E_INVALIDARG, [](IUndoHistory* h) { return h->CanRedo(nullptr); }},
      {"Item without out", E_POINTER, [](IUndoHistory* h) { return h->Item(0, nullptr); }},
      {"Count without out", E_POINTER, [](IUndoHistory* h) { return h->Count(nullptr); }},
      {"MaxCount without out", E_POINTER, [](IUndoHistory* h) { return h->MaxCount(nullptr); }},
      {"MaxMemory without out", E_POINTER, [](IUndoHistory* h) { return h->MaxMemory(nullptr); }},
      {"CurrentIndex without out", E_POINTER, [](IUndoHistory* h) { return h->CurrentIndex(nullptr); }},
      {"Position without out", E_POINTER, [](IUndoHistory* h) { return h->Position(nullptr); }},
      {"LockCount without out", E_POINTER, [](IUndoHistory* h) { return h->LockCount(nullptr); }},
      {"InGroup without out", E_POINTER, [](IUndoHistory* h) { return h->InGroup(nullptr); }},
      {"Listener without out", E_POINTER, [](IUndoHistory* h) { return h->Listener(nullptr); }},
      {"_NewEnum without out", E_POINTER, [](IUndoHistory* h) { return h->_NewEnum(nullptr); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.call(history.Get())) << c.label;
  // With one operation the valid index is 0; these are its two neighbours and the largest LONG,
  // where adding one would overflow.
  for (LONG index : {-1, 1, 0x7FFFFFFF}) {
    // Starts non-null to show that the failing call clears it. No reference belongs to this
    // pointer, so nothing is lost when it is overwritten.
    IUndoOperation* out = &a;
    EXPECT_EQ(E_INVALIDARG, history->Item(index, &out)) << index;
    EXPECT_EQ(nullptr, out);
  }
  KMComRef<IUndoOperation> first = ItemAt(history.Get(), 0);
  EXPECT_EQ(static_cast<IUndoOperation*>(&a), first.Get());
  EXPECT_EQ(3, a.Count());  // the test's, the history's and the one handed out
}

// Follows one enumerator over a, b and c: two elements taken, a clone made at that point, then the
// end, a reset and failing allocations. Reference counts are compared along the way to show who
// holds what.
TEST(UndoHistoryEnumerator, WalksTheOperationsAndClonesAtItsPosition) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log), c("c", 30, &log);
  KMComRef<UndoHistory> history = MakeHistory();
  for (RecordingOperation* op : {&a, &b, &c}) history->Add(op, 0);
  const ULONG historyRefs = RefCountOf(history.Get());
  KMComRef<IUnknown> unknown;
  ASSERT_EQ(S_OK, history->_NewEnum(unknown.Receive()));
  KMComRef<IEnumVARIANT> items;
  ASSERT_EQ(S_OK, unknown.As(IID_IEnumVARIANT, items));
  EXPECT_EQ(historyRefs + 1, RefCountOf(history.Get()));  // the enumerator holds the history

  VARIANT got[2];
  ULONG fetched = 0;
  // Moves the position to 2, so c is the one element left for the original and for a clone made
  // now.
  ASSERT_EQ(S_OK, items->Next(2, got, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(VT_DISPATCH, got[0].vt);
  EXPECT_EQ(static_cast<IDispatch*>(&a), got[0].pdispVal);
  EXPECT_EQ(static_cast<IDispatch*>(&b), got[1].pdispVal);
  EXPECT_EQ(3, a.Count());  // each element comes with a reference of its own
  VariantClear(&got[0]);
  VariantClear(&got[1]);
  EXPECT_EQ(2, a.Count());

  KMComRef<IEnumVARIANT> copy;
  EXPECT_EQ(E_POINTER, items->Clone(nullptr));
  ASSERT_EQ(S_OK, items->Clone(copy.Receive()));
  // One element is left though two were asked for, hence S_FALSE with a count of 1; only got[0]
  // may be read and cleared. The original stays at position 2, as the clone has a position of its
  // own.
  ASSERT_EQ(S_FALSE, copy->Next(2, got, &fetched));  // the copy goes on where the original was
  ASSERT_EQ(1u, fetched);
  EXPECT_EQ(static_cast<IDispatch*>(&c), got[0].pdispVal);
  VariantClear(&got[0]);
  // Asks for more than the one element left, so it answers S_FALSE; Reset then goes back to a.
  EXPECT_EQ(S_FALSE, items->Skip(5));
  EXPECT_EQ(S_OK, items->Reset());
  ASSERT_EQ(S_OK, items->Next(1, got, nullptr));
  EXPECT_EQ(static_cast<IDispatch*>(&a), got[0].pdispVal);
  VariantClear(&got[0]);
  {
    // No allocation succeeds inside this block. The out pointers start with live objects they do
    // not own, and both calls must replace them with null instead of leaving the old value.
    orvn::test::MemoryFaultScope faults(0);
    IEnumVARIANT* failed = items.Get();
    EXPECT_EQ(E_OUTOFMEMORY, items->Clone(&failed));
    EXPECT_EQ(nullptr, failed);
    IUnknown* none = unknown.Get();
    EXPECT_EQ(E_OUTOFMEMORY, history->_NewEnum(&none));
    EXPECT_EQ(nullptr, none);
  }
  items.Reset();
  copy.Reset();
  unknown.Reset();
  EXPECT_EQ(historyRefs, RefCountOf(history.Get()));

  // A script's for-each sees the three operations.
  const std::vector<std::string> seen = orvn::test::ScriptForEach(history.Get());
  EXPECT_EQ((std::vector<std::string>{"object", "object", "object"}), seen);
}

// Checks when the listener is told and what it may do then. The callback describes the history
// from inside the notice, so the recorded texts show the state the listener really sees.
TEST(UndoHistoryListener, IsToldThroughItsFirstMethodAfterTheChangeIsDone) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log);
  KMComRef<UndoHistory> history = MakeHistory();
  // Declared after the history and so destroyed before it; the test has to replace it before it
  // ends, which SetListener does below.
  RecordingListener listener;
  std::vector<std::string> seen;
  listener.onChange = [&](IUndoHistory* h) { seen.push_back(DescribeHistory(h)); };
  EXPECT_EQ(S_OK, history->SetListener(&listener));
  EXPECT_EQ(2, listener.Count());
  history->Add(&a, 0);
  EXPECT_EQ(static_cast<IUndoHistory*>(history.Get()), listener.LastHistory());
  // Unlocked by the time it is told, and told of the finished change.
  EXPECT_EQ((std::vector<std::string>{"[a] current 0 position 1 used 10"}), seen);
  EXPECT_EQ(0, listener.Queries());

  // A listener may change the history from its call; that change is an outermost one of its own.
  seen.clear();
  // Stops the recursion: the Add below causes a second notice, which runs this same callback
  // before Add returns. It is therefore set before the call, not after.
  bool added = false;
  listener.onChange = [&](IUndoHistory* h) {
    // Recorded before the change, so the outer state comes first in the list: a undone, then b
    // alone once Add has dropped a from the redo part.
    seen.push_back(DescribeHistory(h));
    if (!added) {
      added = true;
      EXPECT_EQ(S_OK, h->Add(&b, 0));
    }
  };
  history->Undo(1, 0);
  // (b replaces the undone a.)
  EXPECT_EQ((std::vector<std::string>{"[a] current -1 position 0 used 10", "[b] current 0 position 1 used 20"}), seen);

  RecordingListener other;
  history->SetListener(&other);
  EXPECT_EQ(1, listener.Count());
  KMComRef<IUnknown> current;
  EXPECT_EQ(S_OK, history->Listener(current.Receive()));
  EXPECT_EQ(static_cast<IUnknown*>(&other), current.Get());
  // This reference has to go first, or the count of 1 expected after SetListener(nullptr) would
  // read 2.
  current.Reset();
  history->SetListener(nullptr);
  EXPECT_EQ(1, other.Count());
  history->Clear();
  EXPECT_EQ(0, other.Calls());
  EXPECT_EQ(0, other.Queries());
}

// An operation may call the history that is just undoing it. Calls that would change the history
// have to be turned away by the lock held for the change, or they would alter the list in the
// middle of the outer Undo.
TEST(UndoHistoryLock, OperationsCallingBackDuringAChangeAreRefused) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log);
  KMComRef<UndoHistory> history = MakeHistory();
  history->Add(&a, 0);
  // Start as S_OK, which none of the three calls is expected to return, so a callback that did not
  // run would fail the checks.
  HRESULT addInside = S_OK, clearInside = S_OK, undoInside = S_OK;
  LONG locksInside = 0;
  a.onUndo = [&] {
    addInside = history->Add(&b, 0);
    clearInside = history->Clear();
    // The expected S_FALSE shows the order of the checks: a is already out of what can be undone
    // when its own Undo runs, and that is answered before the lock is looked at.
    undoInside = history->Undo(1, 0);
    history->LockCount(&locksInside);
  };
  EXPECT_EQ(S_OK, history->Undo(1, 0));
  EXPECT_EQ(kHistoryLocked, addInside);
  EXPECT_EQ(kHistoryLocked, clearInside);
  EXPECT_EQ(S_FALSE, undoInside);  // nothing left to undo is answered first
  EXPECT_EQ(1, locksInside);
  EXPECT_EQ("[a] current -1 position 0 used 10", DescribeHistory(history.Get()));
  EXPECT_EQ(1, b.Count());
  // Pins the number itself, since clients may compare against it. The literal is unsigned with its
  // top bit set, so the cast is needed to compare it with a signed HRESULT that means failure.
  EXPECT_EQ(static_cast<HRESULT>(0x8200001D), kHistoryLocked);
}

TEST(UndoHistoryLock, UnlockNeverGoesBelowZeroUnderConcurrentCalls) {
  KMComRef<UndoHistory> history = MakeHistory();
  constexpr int kThreads = 4;
  // With 4 threads the first part makes 40000 locks and then 80000 unlocks. A count tested and
  // lowered in two separate steps could fall below zero when several threads see the last lock at
  // once.
  constexpr int kPerThread = 20000;
  // Twice as many unlocks as locks, from several threads at once: the surplus changes nothing.
  for (int i = 0; i < kThreads * kPerThread / 2; ++i) history->Lock();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) history->Unlock();
    });
  }
  for (std::thread& thread : threads) thread.join();
  LONG locks = -1;
  history->LockCount(&locks);
  EXPECT_EQ(0, locks);
  // Lock and unlock pairs from several threads at once come back to zero.
  threads.clear();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each Unlock follows a Lock of the same thread, so the surplus rule of the first part
        // does not come into play here; a decrement lost between threads would leave a count above
        // zero at the end.
        history->Lock();
        history->Unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  history->LockCount(&locks);
  EXPECT_EQ(0, locks);
}

// EndGroup has to add the finished group to the list, which a locked history refuses. The refusal
// must not lose the group: after Unlock the same call succeeds.
TEST(UndoHistoryGroups, EndingAGroupWhileTheHistoryIsLockedKeepsTheGroupOpen) {
  CallLog log;
  RecordingOperation a("a", 10, &log);
  KMComRef<UndoHistory> history = MakeHistory();
  history->BeginGroup(const_cast<BSTR>(L"G"), nullptr, nullptr);
  history->Add(&a, 0);
  history->Lock();
  EXPECT_EQ(kHistoryLocked, history->EndGroup(VARIANT_FALSE));
  // a belongs to the open group and is not in the list yet, so neither the brackets nor the bytes
  // show it.
  EXPECT_EQ("[] current -1 position 0 used 0 locked 1 in group", DescribeHistory(history.Get()));
  history->Unlock();
  EXPECT_EQ(S_OK, history->EndGroup(VARIANT_FALSE));
  // 102 is 72 for the group, 4 for the name G, 16 for four slots and 10 for a.
  EXPECT_EQ("[G{a}] current 0 position 1 used 102", DescribeHistory(history.Get()));
  EXPECT_EQ("", Joined(log));
}

std::wstring Repeated(size_t count) { return std::wstring(count, L'n'); }

// A text is kept up to 65534 characters; a longer one counts as not given, and a missing second or
// third text reads as the name. A dropped name therefore empties the fallback too: with 70000
// characters the name and the third text are empty, while the second still reads x.
TEST(UndoGroupTexts, KeepsTextsBelowTheLimitAndFallsBackToTheName) {
  struct Case {
    const char* label;
    std::wstring name, second, third;
    bool hasName;
    size_t nameLength;
    std::string secondRead, thirdRead;
  };
  const Case cases[] = {
      {"three texts", L"Move", L"Move 2 items", L"Moved", true, 4, "Move 2 items", "Moved"},
      {"empty texts read the name", L"Move", L"", L"", true, 4, "Move", "Move"},
      {"no texts at all", L"", L"", L"", false, 0, "", ""},
      {"a name of 70000 characters is not kept", Repeated(70000), L"x", L"", true, 0, "x", ""},
      {"65535 characters are too many", Repeated(65535), L"", L"y", true, 0, "", "y"},
      {"65534 characters are kept", Repeated(65534), L"", L"", true, 65534, std::string(65534, 'n'),
       std::string(65534, 'n')},
  };
  CallLog log;
  RecordingOperation a("a", 10, &log);
  for (const Case& c : cases) {
    KMComRef<UndoHistory> history = MakeHistory();
    // Takes the string by reference because the returned pointer points into it and must stay
    // valid through BeginGroup.
    auto text = [](const std::wstring& t, bool given) { return given ? const_cast<BSTR>(t.c_str()) : nullptr; };
    history->BeginGroup(text(c.name, c.hasName), text(c.second, !c.second.empty()), text(c.third, !c.third.empty()));
    history->Add(&a, 0);
    history->EndGroup(VARIANT_FALSE);
    KMComRef<IUndoOperation> group = ItemAt(history.Get(), 0);
    BSTR name = nullptr, second = nullptr, third = nullptr;
    ASSERT_EQ(S_OK, group->Name(&name)) << c.label;
    ASSERT_EQ(S_OK, group->SecondText(&second)) << c.label;
    ASSERT_EQ(S_OK, group->ThirdText(&third)) << c.label;
    ASSERT_NE(nullptr, name) << c.label;  // an empty text is an empty BSTR, not null
    EXPECT_EQ(c.nameLength, SysStringLen(name)) << c.label;
    EXPECT_EQ(c.secondRead, Narrow(second)) << c.label;
    EXPECT_EQ(c.thirdRead, Narrow(third)) << c.label;
    SysFreeString(name);
    SysFreeString(second);
    SysFreeString(third);
    EXPECT_EQ(E_POINTER, group->Name(nullptr)) << c.label;
    EXPECT_EQ(E_POINTER, group->SecondText(nullptr)) << c.label;
    EXPECT_EQ(E_POINTER, group->Size(nullptr)) << c.label;
  }
}

// The host's texts: "text <id> v<version>", and a text too long to keep for id 99.
class CountingProvider : public StringIdProvider {
 public:
  void GetText(int32_t id, KMString& out) override {
    ++calls;
    if (id == 99) {
      out.AppendChar(L'z', 70000);
      return;
    }
    out.Assign((L"text " + std::to_wstring(id) + L" v" + std::to_wstring(version)).c_str());
  }
  int calls = 0;
  // Raising it changes what later loads return, so the number in a text tells when it was loaded.
  int version = 1;
};

// Installs the host's provider for one test. The destructor sets none, not the former provider, so
// two scopes must not be nested. Without it, later groups named by ids would call a provider that
// no longer exists.
class ProviderScope {
 public:
  explicit ProviderScope(StringIdProvider* provider) { helper_objects::SetStringIdProvider(provider); }
  ~ProviderScope() { helper_objects::SetStringIdProvider(nullptr); }
};

std::string TextOf(IUndoOperation* operation, HRESULT (STDMETHODCALLTYPE IUndoOperation::*read)(BSTR*)) {
  BSTR text = nullptr;
  (operation->*read)(&text);
  std::string narrow = Narrow(text);
  SysFreeString(text);
  return narrow;
}

// Follows the life of texts given by id: loaded when the group is kept, reused for reads, dropped
// by InvalidateTexts and loaded again when next read.
TEST(UndoGroupTexts, TextsByIdLoadOnceAndAgainAfterTheHistoryInvalidatesThem) {
  CountingProvider provider;
  ProviderScope scope(&provider);
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log);
  KMComRef<UndoHistory> history = MakeHistory();
  // Id 0 means no text: the second text falls back to the name, and two ids are loaded, not three.
  history->BeginGroupIds(5, 0, 7);
  history->Add(&a, 0);
  history->EndGroup(VARIANT_FALSE);
  history->Add(&b, 0);
  KMComRef<IUndoOperation> group = ItemAt(history.Get(), 0);
  EXPECT_EQ(2, provider.calls);  // loaded once, for its size, when the group was kept
  EXPECT_EQ("text 5 v1", TextOf(group.Get(), &IUndoOperation::Name));
  EXPECT_EQ("text 5 v1", TextOf(group.Get(), &IUndoOperation::SecondText));
  EXPECT_EQ("text 7 v1", TextOf(group.Get(), &IUndoOperation::ThirdText));
  EXPECT_EQ(2, provider.calls);
  // 72 + two texts of 9 characters (20 bytes each) + 4 slots of 4 bytes + a's 10.
  LONGLONG size = 0;
  group->Size(&size);
  EXPECT_EQ(138, size);

  provider.version = 2;
  EXPECT_EQ("text 5 v1", TextOf(group.Get(), &IUndoOperation::Name));
  EXPECT_EQ(S_OK, history->InvalidateTexts());
  // a sits inside the group and gets no call of its own; the group does not pass this one on.
  EXPECT_EQ("b:invalidate", Joined(log));  // every operation is told, the client's too
  EXPECT_EQ("text 5 v2", TextOf(group.Get(), &IUndoOperation::Name));
  EXPECT_EQ("text 7 v2", TextOf(group.Get(), &IUndoOperation::ThirdText));
  EXPECT_EQ(4, provider.calls);
  group->Size(&size);
  EXPECT_EQ(138, size);  // the size is computed once

  // A text of the host too long to keep stays empty.
  KMComRef<UndoHistory> other = MakeHistory();
  other->BeginGroupIds(99, 0, 0);
  other->Add(&a, 0);
  other->EndGroup(VARIANT_FALSE);
  EXPECT_EQ("", TextOf(ItemAt(other.Get(), 0).Get(), &IUndoOperation::Name));
}

// Fixes the places of these virtual functions in the vtable. A new virtual function declared
// before one of them shifts the later ones and breaks these numbers.
TEST(UndoGroupObject, ClassOperationsFollowTheFrameworksThree) {
  using helper_objects::UndoOperationSlots;
  using orvn::test::VtableSlot;
  // With pointers of 4 bytes slot 15 lies at byte 60, which the member pointer holds as 61;
  // VtableSlot takes the 1 off and divides by 4.
  EXPECT_EQ(15, VtableSlot(&UndoOperationSlots::DeleteThis));
  EXPECT_EQ(18, VtableSlot(&UndoOperationSlots::ComputeSize));
  EXPECT_EQ(19, VtableSlot(&UndoOperationSlots::DoUndo));
  EXPECT_EQ(20, VtableSlot(&UndoOperationSlots::DoRedo));
  EXPECT_EQ(21, VtableSlot(&UndoOperationSlots::LoadTexts));
}

TEST(UndoGroupObject, SizeIsComputedOnceFromItsTextsAndChildren) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log), negative("n", -5, &log);
  KMComRef<IUndoOperation> group = MakeGroup({&a, &b});
  LONGLONG size = 0;
  ASSERT_EQ(S_OK, group->Size(&size));
  EXPECT_EQ(72 + 4 + 16 + 30, size);
  // A later change in a child must not show: a size that moved would no longer match what a
  // history had counted for the group.
  a.SetSize(1000);
  group->Size(&size);
  EXPECT_EQ(122, size);
  // An operation reporting a negative size counts as nothing.
  KMComRef<UndoHistory> history = MakeHistory();
  history->Add(&negative, 0);
  // Taken as it is, -5 would pull the total below zero.
  EXPECT_EQ(0u, history->UsedMemory());
}

TEST(UndoGroupObject, AnswersItsTagAtASecondFaceOfTheSameObject) {
  CallLog log;
  RecordingOperation a("a", 10, &log);
  KMComRef<IUndoOperation> group = MakeGroup({&a});
  KMComRef<IUndoOperationTag> tag;
  ASSERT_EQ(S_OK, group.As(IID_IUndoOperationTag, tag));
  EXPECT_NE(static_cast<void*>(group.Get()), static_cast<void*>(tag.Get()));
  EXPECT_EQ(S_OK, tag->Tag());
  KMComRef<IUndoOperation> back;
  ASSERT_EQ(S_OK, tag.As(IID_IUndoOperation, back));
  EXPECT_EQ(group.Get(), back.Get());
  KMComRef<IDispatch> dispatch;
  ASSERT_EQ(S_OK, group.As(IID_IDispatch, dispatch));
  EXPECT_EQ(static_cast<void*>(group.Get()), static_cast<void*>(dispatch.Get()));
  const ULONG before = RefCountOf(group.Get());
  tag->AddRef();
  EXPECT_EQ(before + 1, RefCountOf(group.Get()));  // one count for both faces
  tag->Release();
  // A client's operation is not one of the system's.
  KMComRef<IUndoOperationTag> none;
  EXPECT_EQ(E_NOINTERFACE, KMComRef<IUndoOperation>::Share(&a).As(IID_IUndoOperationTag, none));
}

// A group remembers whether it is done or undone and answers a second call in the same direction
// with S_FALSE, without calling its operations. The state changes when all of them have succeeded,
// so after a failure the same direction can be tried again, and then runs from the start.
TEST(UndoGroupObject, UndoesAndRedoesOncePerDirectionAndAFailureLeavesItAsItWas) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log);
  KMComRef<IUndoOperation> group = MakeGroup({&a, &b});
  EXPECT_EQ(S_OK, group->Undo(4));
  EXPECT_EQ(S_FALSE, group->Undo(4));
  EXPECT_EQ("b:undo 4 a:undo 4", Joined(log));
  EXPECT_EQ(S_OK, group->Redo(4));
  EXPECT_EQ(S_FALSE, group->Redo(4));
  // The context stops at the group on redo: 4 goes in, the operations get 0.
  EXPECT_EQ("a:redo 0 b:redo 0", Joined(log));
  EXPECT_EQ(S_FALSE, group->Merge(&a));
  EXPECT_EQ(S_FALSE, group->Merge(nullptr));
  EXPECT_EQ(S_OK, group->InvalidateTexts());

  // Undo runs last to first, so b is already undone when a fails. The group does not redo b, as
  // the log below shows, and still counts as done.
  a.failsUndo = true;
  EXPECT_EQ(E_FAIL, group->Undo(0));
  EXPECT_EQ("b:undo 0 a:undo 0", Joined(log));
  EXPECT_EQ(S_FALSE, group->Redo(0));  // still done, so there is nothing to redo
  a.failsUndo = false;
  EXPECT_EQ(S_OK, group->Undo(0));  // and it may be tried again
  EXPECT_EQ("b:undo 0 a:undo 0", Joined(log));
  b.failsRedo = true;
  EXPECT_EQ(E_FAIL, group->Redo(0));
  EXPECT_EQ("a:redo 0 b:redo 0", Joined(log));
  EXPECT_EQ(S_FALSE, group->Undo(0));  // still undone
}

TEST(UndoHistoryMemory, RunningOutOfMemoryChangesNothing) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log), c("c", 30, &log), d("d", 40, &log), e("e", 50, &log);
  // A group takes its object, its name and the nested level: each may be missing.
  for (uint32_t successes = 0; successes < 3; ++successes) {
    KMComRef<UndoHistory> history = MakeHistory();
    HRESULT hr = S_OK;
    {
      // 0, 1 or 2 allocations succeed and the next one fails. The inner block keeps the fault away
      // from MakeHistory and from the checks.
      orvn::test::MemoryFaultScope faults(successes);
      hr = history->BeginGroup(const_cast<BSTR>(L"G"), nullptr, nullptr);
    }
    EXPECT_EQ(E_OUTOFMEMORY, hr) << successes;
    VARIANT_BOOL inGroup = VARIANT_TRUE;
    history->InGroup(&inGroup);
    EXPECT_EQ(VARIANT_FALSE, inGroup) << successes;
    // Would open an inner level if the failed call had left a group open; the single EndGroup
    // below would then not finish the group, and H{a} would not be in the list.
    EXPECT_EQ(S_OK, history->BeginGroup(const_cast<BSTR>(L"H"), nullptr, nullptr));
    history->Add(&a, 0);
    history->EndGroup(VARIANT_FALSE);
    EXPECT_EQ("[H{a}] current 0 position 1 used 102", DescribeHistory(history.Get())) << successes;
  }
  // The list cannot grow: the operation is not kept and nothing changes.
  KMComRef<UndoHistory> history = MakeHistory();
  RecordingListener listener;
  history->SetListener(&listener);
  // Four operations fill the room the list has, so the fifth is the one that needs a new
  // allocation.
  for (RecordingOperation* op : {&a, &b, &c, &d}) history->Add(op, 0);
  HRESULT hr = S_OK;
  {
    orvn::test::MemoryFaultScope faults(0);
    hr = history->Add(&e, 0);
  }
  EXPECT_EQ(E_OUTOFMEMORY, hr);
  EXPECT_EQ(1, e.Count());
  EXPECT_EQ("[a b c d] current 3 position 4 used 100", DescribeHistory(history.Get()));
  EXPECT_EQ(4, listener.Calls());
  EXPECT_EQ(S_OK, history->Add(&e, 0));
}

// Ends a history in a full state: two operations in the list, a listener, an open group and a
// level nested in it. The operations are on the stack here, so a reference kept too long would
// point at a dead object.
TEST(UndoHistoryObject, ItsEndLetsGoOfOperationsListenerGroupAndNestedLevels) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log), c("c", 30, &log);
  RecordingListener listener;
  {
    KMComRef<UndoHistory> history = MakeHistory();
    history->SetListener(&listener);
    history->Add(&a, 0);
    history->Add(&b, 0);
    history->BeginGroup(const_cast<BSTR>(L"G"), nullptr, nullptr);
    history->BeginGroup(const_cast<BSTR>(L"H"), nullptr, nullptr);
    history->Add(&c, 0);
    EXPECT_EQ(2, c.Count());
  }
  EXPECT_EQ(1, a.Count());
  EXPECT_EQ(1, b.Count());
  EXPECT_EQ(1, c.Count());
  EXPECT_EQ(1, listener.Count());
}

// Each row gives one call twice, as script arguments for the named method and as a direct call,
// together with the expected result.
TEST(UndoHistoryObject, CallsAsAScriptMakesThem) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log), c("c", 30, &log), d("d", 40, &log);
  // Three operations, the last one undone.
  const ScriptTable<IUndoHistory> table{
      [&] {
        KMComRef<UndoHistory> history = MakeHistory();
        // Together with the Undo below this leaves [a b c] with c undone, so there is something to
        // undo, to redo, to clear and to trim. The trimming rows both end with b: c goes first as
        // the redo part, then a as the oldest, which brings 60 bytes to 20, under the limit of 25.
        for (RecordingOperation* op : {&a, &b, &c}) history->Add(op, 0);
        history->Undo(1, 0);
        // Hands over the one reference; whoever runs the table has to release it, which the counts
        // at the end confirm.
        return static_cast<IUndoHistory*>(history.Detach());
      },
      [](IUndoHistory* h) { return DescribeHistory(h); },
      {
          {"Count", L"Count", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->Count(&o.Long()); }},
          {"Item", L"Item", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1); },
           [](IUndoHistory* h, ScriptOuts& o) { return h->Item(1, reinterpret_cast<IUndoOperation**>(&o.Dispatch())); }},
          {"Item past the end", L"Item", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Long(3); },
           [](IUndoHistory* h, ScriptOuts& o) { return h->Item(3, reinterpret_cast<IUndoOperation**>(&o.Dispatch())); }},
          {"MaxCount", L"MaxCount", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->MaxCount(&o.Long()); }},
          {"SetMaxCount that trims", L"SetMaxCount", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1); },
           [](IUndoHistory* h, ScriptOuts&) { return h->SetMaxCount(1); }},
          {"MaxMemory", L"MaxMemory", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->MaxMemory(&o.LongLong()); }},
          {"SetMaxMemory that trims", L"SetMaxMemory", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) { a.Hyper(25); },
           [](IUndoHistory* h, ScriptOuts&) { return h->SetMaxMemory(25); }},
          {"InvalidateTexts", L"InvalidateTexts", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts&) { return h->InvalidateTexts(); }},
          {"CurrentIndex", L"CurrentIndex", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->CurrentIndex(&o.Long()); }},
          {"CanUndo", L"CanUndo", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->CanUndo(&o.Bool()); }},
          {"CanRedo", L"CanRedo", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->CanRedo(&o.Bool()); }},
          {"Undo", L"Undo", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(5).Long(2); },
           [](IUndoHistory* h, ScriptOuts&) { return h->Undo(5, 2); }},
          {"Redo", L"Redo", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1).Long(0); },
           [](IUndoHistory* h, ScriptOuts&) { return h->Redo(1, 0); }},
          {"Clear", L"Clear", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts&) { return h->Clear(); }},
          {"Lock", L"Lock", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts&) { return h->Lock(); }},
          {"Unlock", L"Unlock", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts&) { return h->Unlock(); }},
          {"Add", L"Add", DISPATCH_METHOD, S_OK, [&](InvokeArgs& a, ScriptOuts&) { a.Dispatch(&d).Long(0); },
           [&](IUndoHistory* h, ScriptOuts&) { return h->Add(&d, 0); }},
          {"Add of nothing", L"Add", DISPATCH_METHOD, E_INVALIDARG, [](InvokeArgs& a, ScriptOuts&) { a.Dispatch(nullptr).Long(0); },
           [](IUndoHistory* h, ScriptOuts&) { return h->Add(nullptr, 0); }},
          {"InGroup", L"InGroup", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->InGroup(&o.Bool()); }},
          {"BeginGroup", L"BeginGroup", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) { a.Text(L"Move").Text(L"Moved").Text(L"") ; },
           [](IUndoHistory* h, ScriptOuts&) {
             // By BSTR convention null and an empty string mean the same, so the script side of
             // this row sends an empty text where this call passes null.
             return h->BeginGroup(const_cast<BSTR>(L"Move"), const_cast<BSTR>(L"Moved"), nullptr);
           }},
          {"BeginGroupIds", L"BeginGroupIds", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(1).Long(2).Long(3); },
           [](IUndoHistory* h, ScriptOuts&) { return h->BeginGroupIds(1, 2, 3); }},
          {"EndGroup without a group", L"EndGroup", DISPATCH_METHOD, S_FALSE, [](InvokeArgs& a, ScriptOuts&) { a.Bool(false); },
           [](IUndoHistory* h, ScriptOuts&) { return h->EndGroup(VARIANT_FALSE); }},
          {"EndGroupEx without a group", L"EndGroupEx", DISPATCH_METHOD, S_FALSE,
           [](InvokeArgs& a, ScriptOuts&) { a.Long(0x1000); },
           [](IUndoHistory* h, ScriptOuts&) { return h->EndGroupEx(0x1000); }},
          {"ClearRedo", L"ClearRedo", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts&) { return h->ClearRedo(); }},
          {"Position", L"Position", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->Position(&o.Long()); }},
          {"LockCount", L"LockCount", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->LockCount(&o.Long()); }},
          {"Listener", L"Listener", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoHistory* h, ScriptOuts& o) { return h->Listener(&o.Unknown()); }},
          {"SetListener to none", L"SetListener", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr); },
           [](IUndoHistory* h, ScriptOuts&) { return h->SetListener(nullptr); }},
      }};
  orvn::test::RunScriptTable(table);
  for (RecordingOperation* op : {&a, &b, &c, &d}) EXPECT_EQ(1, op->Count()) << op->OperationName();
}

TEST(UndoGroupObject, CallsAsAScriptMakesThem) {
  CallLog log;
  RecordingOperation a("a", 10, &log), b("b", 20, &log);
  const ScriptTable<IUndoOperation> table{
      [&] {
        KMComRef<UndoHistory> history = MakeHistory();
        history->BeginGroup(const_cast<BSTR>(L"Move"), nullptr, const_cast<BSTR>(L"Moved"));
        history->Add(&a, 0);
        history->Add(&b, 0);
        history->EndGroup(VARIANT_FALSE);
        // The builder history ends here; the detached reference keeps the group and its two
        // operations alive.
        return ItemAt(history.Get(), 0).Detach();
      },
      [](IUndoOperation* op) {
        // The cast holds because the function above makes nothing but groups. The undone state is
        // read from the class and added by hand, so that the Undo row leaves a visible change in
        // the description.
        return orvn::test::DescribeOperation(op) + (static_cast<UndoGroup*>(op)->IsUndone() ? " undone" : "");
      },
      {
          {"Name", L"Name", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoOperation* op, ScriptOuts& o) { return op->Name(&o.Text()); }},
          {"SecondText", L"SecondText", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoOperation* op, ScriptOuts& o) { return op->SecondText(&o.Text()); }},
          {"ThirdText", L"ThirdText", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoOperation* op, ScriptOuts& o) { return op->ThirdText(&o.Text()); }},
          {"Size", L"Size", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoOperation* op, ScriptOuts& o) { return op->Size(&o.LongLong()); }},
          {"InvalidateTexts", L"InvalidateTexts", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IUndoOperation* op, ScriptOuts&) { return op->InvalidateTexts(); }},
          {"Merge", L"Merge", DISPATCH_METHOD, S_FALSE, [&](InvokeArgs& args, ScriptOuts&) { args.Dispatch(&a); },
           [&](IUndoOperation* op, ScriptOuts&) { return op->Merge(&a); }},
          {"Undo", L"Undo", DISPATCH_METHOD, S_OK, [](InvokeArgs& args, ScriptOuts&) { args.Long(3); },
           [](IUndoOperation* op, ScriptOuts&) { return op->Undo(3); }},
          {"Redo of what is not undone", L"Redo", DISPATCH_METHOD, S_FALSE, [](InvokeArgs& args, ScriptOuts&) { args.Long(0); },
           [](IUndoOperation* op, ScriptOuts&) { return op->Redo(0); }},
      }};
  orvn::test::RunScriptTable(table);
  EXPECT_EQ(1, a.Count());
  EXPECT_EQ(1, b.Count());
}

}  // namespace
