// The log hub: levels, registrations, the maximum level, the entry pool, nested posts, removals
// during posts, result posts, the objects of a post, posts from several threads while sinks
// come and go, and calls as a script makes them.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "helper_objects/LogHub.h"
#include "kmrt/KMErrorText.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/support/MemoryFaults.h"

namespace {

using orvn::test::RefCountOf;
using orvn::test::ScriptOuts;

// A host's sink: its first method after IUnknown receives every admitted post.
class RecordingSink : public LogSinkCall {
 public:
  std::vector<std::string> seen;  // "level:text"
  // Counts calls even when nothing is recorded. It is atomic because the threaded test posts to
  // one sink from several threads at once.
  std::atomic<long> calls{0};
  // Runs after the post has been recorded, so a nested post made from here appears after the outer
  // one in this sink's own list.
  std::function<void(ULONG, ILogEntry*)> onLog;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    ++queries;
    *out = iid == IID_IUnknown ? this : nullptr;
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs); }
  // Reaching zero deletes nothing: the tests own their sinks as locals or statics and read refs to
  // see who still holds them.
  ULONG STDMETHODCALLTYPE Release() override { return InterlockedDecrement(&refs); }
  // Turns an admitted post into a "level:text" line, then hands the live entry to onLog. The calls
  // counter goes up first, so onLog sees 1 during the first post.
  HRESULT STDMETHODCALLTYPE OnLog(ULONG level, ILogEntry* entry) override {
    ++calls;
    if (record) {
      BSTR text = nullptr;
      entry->Text(&text);
      std::string line = std::to_string(level) + ":";
      // Narrows each wide character to one byte, which keeps the text intact for the plain ASCII
      // texts posted here. A null text has length 0 and leaves just "level:".
      for (UINT i = 0; i < SysStringLen(text); ++i) line += static_cast<char>(text[i]);
      SysFreeString(text);
      seen.push_back(line);
    }
    if (onLog) onLog(level, entry);
    return E_FAIL;  // not looked at
  }

  // The 1 is the test's own reference. A sink registered with a hub therefore reads 2, and going
  // back to 1 shows that the hub has let it go.
  LONG refs = 1;
  long queries = 0;
  // Has to be off when several threads post to the sink, because the seen vector has no lock; the
  // threaded test relies on calls alone.
  bool record = true;
};

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value and so cannot
// stand in a function that returns one.
KMComRef<ILogHub> NewHub() {
  KMComRef<ILogHub> hub;
  EXPECT_EQ(S_OK, LogHub::Create(hub.Receive()));
  return hub;
}

// PoolSize and MaximumLevel are called on the class, not on the interface. The downcast holds
// because the hubs passed here come from LogHub::Create.
LogHub* HubOf(const KMComRef<ILogHub>& hub) { return static_cast<LogHub*>(hub.Get()); }

// The text is a plain wide string cast to BSTR, without the length prefix a real one has, so a
// post must take its text up to the terminating zero and not ask for SysStringLen.
HRESULT Post(ILogHub* hub, LONG level, const wchar_t* text) {
  return hub->PostText(level, const_cast<BSTR>(text), 0, 0);
}

TEST(LogHub, WithoutSinksAPostMakesNoEntry) {
  KMComRef<ILogHub> hub = NewHub();
  EXPECT_EQ(S_OK, Post(hub.Get(), 1, L"x"));
  EXPECT_EQ(HubOf(hub)->PoolSize(), 0u);
  // This differs from the 0 expected in RegistrationsAndTheirResults once the only sink has been
  // removed: a fresh hub and an emptied hub are told apart.
  EXPECT_EQ(HubOf(hub)->MaximumLevel(), 0xFFFFFFFFu);  // no sink was ever added
}

TEST(LogHub, ASinksLevelAdmitsThePostsAtOrBelowIt) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink two, all;
  ASSERT_EQ(S_OK, hub->AddSink(&two, 2));
  // As an unsigned level, -1 is 0xFFFFFFFF, so no post lies above it and this sink gets whatever
  // is posted.
  ASSERT_EQ(S_OK, hub->AddSink(&all, -1));
  for (LONG level : {1, 2, 3, 100}) EXPECT_EQ(S_OK, Post(hub.Get(), level, L"p"));
  // Levels 1 and 2 are at or below 2 and arrive; 3 and 100 lie above it and are left out, though
  // the post itself still returns S_OK.
  EXPECT_EQ(two.seen, (std::vector<std::string>{"1:p", "2:p"}));
  EXPECT_EQ(all.seen, (std::vector<std::string>{"1:p", "2:p", "3:p", "100:p"}));
  EXPECT_EQ(HubOf(hub)->MaximumLevel(), 0xFFFFFFFFu);
  ASSERT_EQ(S_OK, hub->SetSinkLevel(&all, 1));
  // The maximum is worked out again when a level is lowered: the sinks now stand at 2 and 1, so it
  // falls from 0xFFFFFFFF to 2.
  EXPECT_EQ(HubOf(hub)->MaximumLevel(), 2u);
  EXPECT_EQ(S_OK, Post(hub.Get(), 3, L"dropped"));
  // The four lines from the loop above are still the whole list, as level 3 now lies above both
  // sinks.
  EXPECT_EQ(all.seen.size(), 4u);
}

TEST(LogHub, RegistrationsAndTheirResults) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink sink, other;
  EXPECT_EQ(E_INVALIDARG, hub->AddSink(nullptr, 1));
  ASSERT_EQ(S_OK, hub->AddSink(&sink, 5));
  EXPECT_EQ(sink.refs, 2);
  // The sink itself is the key, not its level: registering it again with another level is refused,
  // and the failed call must not leave a second reference behind.
  EXPECT_EQ(static_cast<HRESULT>(0x800700B7), hub->AddSink(&sink, 3));
  EXPECT_EQ(sink.refs, 2);
  // A sink that is not registered is an error for SetSinkLevel but only S_FALSE for RemoveSink, so
  // a host may remove a sink twice without seeing a failure. Null is an error for both.
  EXPECT_EQ(E_INVALIDARG, hub->SetSinkLevel(&other, 1));
  EXPECT_EQ(E_INVALIDARG, hub->SetSinkLevel(nullptr, 1));
  EXPECT_EQ(S_FALSE, hub->RemoveSink(&other));
  EXPECT_EQ(E_INVALIDARG, hub->RemoveSink(nullptr));
  ASSERT_EQ(S_OK, hub->RemoveSink(&sink));
  EXPECT_EQ(sink.refs, 1);
  EXPECT_EQ(HubOf(hub)->MaximumLevel(), 0u);  // the only sink is gone
  EXPECT_EQ(S_OK, hub->AddSink(&sink, 3));      // and may come again
  // The sink is registered again at this point, so dropping the hub has a reference to give back.
  hub.Reset();
  EXPECT_EQ(sink.refs, 1);  // the hub lets its sinks go
}

TEST(LogHub, ASinkRemovingItselfStaysListedUntilTheOuterPostEnds) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink leaving, staying;
  bool nestedDone = false;
  leaving.onLog = [&](ULONG, ILogEntry*) {
    // Called in the middle of the hub's walk over its sinks. The removal takes effect for later
    // calls at once, but the reference stays until the walk is over, so refs is still the test's 1
    // plus the hub's 1.
    EXPECT_EQ(S_OK, hub->RemoveSink(&leaving));
    EXPECT_EQ(leaving.refs, 2);  // still in the list
    // Lets the sink post just once, so the test would end with a wrong list rather than endless
    // recursion if the nested post did reach the removed sink.
    if (!nestedDone) {
      nestedDone = true;
      EXPECT_EQ(S_OK, Post(hub.Get(), 1, L"nested"));
    }
  };
  ASSERT_EQ(S_OK, hub->AddSink(&leaving, -1));
  ASSERT_EQ(S_OK, hub->AddSink(&staying, -1));
  ASSERT_EQ(S_OK, Post(hub.Get(), 1, L"outer"));
  EXPECT_EQ(leaving.seen, (std::vector<std::string>{"1:outer"}));  // not called by the nested post
  // The nested post runs to its end inside the outer post's call to the leaving sink, which was
  // added first. The staying sink therefore gets "nested" before the outer walk comes to it.
  EXPECT_EQ(staying.seen, (std::vector<std::string>{"1:nested", "1:outer"}));
  EXPECT_EQ(leaving.refs, 1);  // taken out when the outer post ended
  // S_FALSE shows that the entry is really out of the list now and not merely marked as removed.
  EXPECT_EQ(S_FALSE, hub->RemoveSink(&leaving));
}

TEST(LogHub, ANestedPostUsesASecondPoolEntryAndBothAreReused) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink sink;
  bool nested = false;
  std::vector<ILogEntry*> entries;
  sink.onLog = [&](ULONG, ILogEntry* entry) {
    entries.push_back(entry);
    // std::exchange returns the old value, so the first call finds false and posts, while the
    // calls for "inner" and "again" find true and do not.
    if (!std::exchange(nested, true)) Post(hub.Get(), 1, L"inner");
  };
  ASSERT_EQ(S_OK, hub->AddSink(&sink, -1));
  ASSERT_EQ(S_OK, Post(hub.Get(), 1, L"outer"));
  ASSERT_EQ(entries.size(), 2u);
  // The outer post's entry is still being read by its sink while the inner post runs, so the inner
  // one must not overwrite it and needs an entry of its own.
  EXPECT_NE(entries[0], entries[1]);
  EXPECT_EQ(HubOf(hub)->PoolSize(), 2u);
  ASSERT_EQ(S_OK, Post(hub.Get(), 1, L"again"));
  EXPECT_EQ(HubOf(hub)->PoolSize(), 2u);
  ASSERT_EQ(entries.size(), 3u);
  // Both entries are free by now. Which of them the hub picks is left open; the test asks just
  // that it makes no third one.
  EXPECT_TRUE(entries[2] == entries[0] || entries[2] == entries[1]);
}

TEST(LogHub, AnEntryASinkKeepsIsNotReused) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink sink;
  KMComRef<ILogEntry> kept;
  sink.onLog = [&](ULONG, ILogEntry* entry) {
    // Keeps the entry of the first post only. The reference held here is what has to stop the hub
    // from filling that entry again.
    if (!kept) kept = KMComRef<ILogEntry>::Share(entry);
  };
  ASSERT_EQ(S_OK, hub->AddSink(&sink, -1));
  ASSERT_EQ(S_OK, hub->PostText(2, const_cast<BSTR>(L"first"), 11, 12));
  ASSERT_EQ(S_OK, hub->PostText(3, const_cast<BSTR>(L"second"), 21, 22));
  // One entry is kept by the sink, so the second post needed another. With nothing kept, both
  // posts could have shared a single entry.
  EXPECT_EQ(HubOf(hub)->PoolSize(), 2u);
  BSTR text = nullptr;
  ASSERT_EQ(S_OK, kept->Text(&text));
  // Text, P1 and level must still be those of the first post (first, 11, 2), not the second post's
  // second, 21 and 3.
  EXPECT_STREQ(text, L"first");
  SysFreeString(text);
  LONG value = 0;
  ASSERT_EQ(S_OK, kept->P1(&value));
  EXPECT_EQ(value, 11);
  ASSERT_EQ(S_OK, kept->Level(&value));
  EXPECT_EQ(value, 2);
  EXPECT_EQ(E_POINTER, kept->P2(nullptr));
}

TEST(LogHub, TheObjectsOfAPostAreHeldForItsSinksAndLetGoAfter) {
  KMComRef<ILogHub> hub = NewHub();
  // Here a and b are not registered as sinks; they serve as plain counted objects to attach to the
  // post.
  RecordingSink sink, a, b;
  sink.onLog = [&](ULONG, ILogEntry* entry) {
    KMComRef<IUnknown> objectA, objectB;
    // An ASSERT inside the lambda leaves the lambda only, not the test, which is why the call
    // count is checked after the post as well.
    ASSERT_EQ(S_OK, entry->ObjectA(objectA.Receive()));
    ASSERT_EQ(S_OK, entry->ObjectB(objectB.Receive()));
    EXPECT_EQ(objectA.Get(), static_cast<IUnknown*>(&a));
    EXPECT_EQ(objectB.Get(), static_cast<IUnknown*>(&b));
    LONG p = 0;
    entry->P3(&p);
    EXPECT_EQ(p, 3);
    entry->P4(&p);
    EXPECT_EQ(p, 4);
  };
  ASSERT_EQ(S_OK, hub->AddSink(&sink, -1));
  // The objects stand between the numbers: P1 to P3 are 1, 2, 3, then comes object A, then P4 with
  // 4, then object B.
  ASSERT_EQ(S_OK, hub->Post(1, const_cast<BSTR>(L"t"), 1, 2, 3, &a, 4, &b));
  EXPECT_EQ(sink.calls, 1);
  // The references taken by the getters end with the callback and the hub's own must end with the
  // post. The entry stays in the pool, so it must not go on holding the objects.
  EXPECT_EQ(a.refs, 1);
  EXPECT_EQ(b.refs, 1);
}

TEST(LogHub, ResultPostsTakeTheirLevelFromTheCode) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink sink;
  sink.record = false;
  std::vector<std::pair<ULONG, LONG>> got;
  std::vector<std::wstring> texts;
  sink.onLog = [&](ULONG level, ILogEntry* entry) {
    LONG p1 = 0, p2 = 0;
    entry->P1(&p1);
    entry->P2(&p2);
    // The second argument of PostResult arrives as P1, and the result code itself as P2.
    EXPECT_EQ(p1, 77);
    got.emplace_back(level, p2);
    BSTR text = nullptr;
    entry->Text(&text);
    texts.emplace_back(text, SysStringLen(text));
    SysFreeString(text);
  };
  ASSERT_EQ(S_OK, hub->AddSink(&sink, -1));
  // One code for each level: S_OK is posted at 3, E_FAIL at 1, and 0x40000005, with bit 31 clear
  // and bit 30 set, at 2.
  const HRESULT codes[] = {S_OK, E_FAIL, static_cast<HRESULT>(0x40000005)};
  for (HRESULT code : codes) EXPECT_EQ(S_OK, hub->PostResult(code, 77));
  ASSERT_EQ(got.size(), 3u);
  // The ul suffix makes the first member an unsigned long, the type behind ULONG, so both pairs
  // have the same type and can be compared.
  EXPECT_EQ(got[0], std::make_pair(3ul, static_cast<LONG>(S_OK)));
  EXPECT_EQ(got[1], std::make_pair(1ul, static_cast<LONG>(E_FAIL)));
  EXPECT_EQ(got[2], std::make_pair(2ul, static_cast<LONG>(0x40000005)));
  for (size_t i = 0; i < 3; ++i) {
    KMString expected;
    // The expected text is made by the runtime's own function for the same code, so no message
    // wording is written into the test.
    KMGetErrorText(codes[i], expected, true);
    EXPECT_EQ(texts[i], expected.Text());
  }
}

TEST(LogHub, ASinkAddedDuringAWalkIsCalledFromTheNextPostOn) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink adding, added;
  adding.onLog = [&](ULONG, ILogEntry*) {
    // calls is already 1 during the first post. Without this condition the second post would try
    // to register the same sink again and get the duplicate error.
    if (adding.calls == 1) {
      EXPECT_EQ(S_OK, hub->AddSink(&added, -1));
    }
  };
  ASSERT_EQ(S_OK, hub->AddSink(&adding, -1));
  ASSERT_EQ(S_OK, Post(hub.Get(), 1, L"first"));
  EXPECT_TRUE(added.seen.empty());
  ASSERT_EQ(S_OK, Post(hub.Get(), 1, L"second"));
  EXPECT_EQ(added.seen, (std::vector<std::string>{"1:second"}));
  EXPECT_EQ(adding.seen, (std::vector<std::string>{"1:first", "1:second"}));
  // A sink is the host's object: the hub calls its first method and asks it for nothing.
  EXPECT_EQ(adding.queries + added.queries, 0);
}

// An object of a post whose last holder is the hub may do anything when it goes, also call the
// hub from another thread: the hub lets it go after it has left its lock.
class ObjectCallingTheHubFromAnotherThread : public IUnknown {
 public:
  explicit ObjectCallingTheHubFromAnotherThread(ILogHub* hub) : hub_(hub) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The object starts at 1, held by the test, so falling back to 1 means that the last reference
    // taken for the post has gone. The posted flag arms the check.
    if (--refs == 1 && posted) {
      // The hub's own reference goes: another thread asks the hub for its lock.
      HANDLE done = CreateThread(nullptr, 0, &AskForTheLock, hub_, 0, nullptr);
      // If the hub still held its lock, the new thread would wait for the hub and the hub for this
      // Release. The limit of 5 seconds turns that deadlock into a failed expectation.
      lockWasFree = WaitForSingleObject(done, 5000) == WAIT_OBJECT_0;
      // After a timeout the thread is still alive and using the hub, so its handle is kept for the
      // test to wait on once the post has returned.
      if (!lockWasFree) heldThread = done;
      else CloseHandle(done);
    }
    return refs;
  }

  // Has to run on another thread: a lock that its owner may enter again would let the posting
  // thread through and prove nothing. The void pointer was made from an ILogHub pointer, so it is
  // cast back to that type before going down to LogHub.
  static DWORD WINAPI AskForTheLock(void* hub) {
    static_cast<LogHub*>(static_cast<ILogHub*>(hub))->PoolSize();
    return 0;
  }

  ILogHub* hub_;
  LONG refs = 1;
  bool posted = false;
  bool lockWasFree = false;
  HANDLE heldThread = nullptr;
};

TEST(LogHub, TheObjectsOfAPostAreLetGoOutsideTheHubsLock) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink sink;
  ASSERT_EQ(S_OK, hub->AddSink(&sink, -1));
  ObjectCallingTheHubFromAnotherThread a(hub.Get()), b(hub.Get());
  a.posted = b.posted = true;
  ASSERT_EQ(S_OK, hub->Post(1, const_cast<BSTR>(L"t"), 0, 0, 0, &a, 0, &b));
  for (ObjectCallingTheHubFromAnotherThread* object : {&a, &b}) {
    EXPECT_TRUE(object->lockWasFree);
    EXPECT_EQ(object->refs, 1);
    if (object->heldThread != nullptr) {
      // Post has returned, so the thread can get the lock and finish. It must do so before the
      // test ends, because it works on the hub.
      WaitForSingleObject(object->heldThread, INFINITE);
      CloseHandle(object->heldThread);
    }
  }
}

// A result whose text cannot be made for want of memory is not posted.
TEST(LogHub, AResultWithoutTextIsNotPosted) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink sink;
  sink.record = false;
  ASSERT_EQ(S_OK, hub->AddSink(&sink, -1));
  // With a free entry in the pool, PostResult need not make one, so the text is what a memory
  // fault hits and S_FALSE the sole failure to expect.
  ASSERT_EQ(S_OK, Post(hub.Get(), 1, L"make the pool's entry first"));
  bool sawFalse = false;
  HRESULT hr = E_FAIL;
  // The first function is run again and again with memory failing at different points, and the
  // second checks each run. calls is set back every time, so it counts the posts of one run.
  orvn::test::ForEachMemoryFault([&] { sink.calls = 0, hr = hub->PostResult(E_FAIL, 5); },
                                 [&](bool faulted) {
                                   if (hr == S_FALSE) sawFalse = true;
                                   // S_FALSE is accepted only in a run where a fault really
                                   // struck; without one the post must succeed.
                                   EXPECT_TRUE(hr == S_OK || (faulted && hr == S_FALSE)) << std::hex << hr;
                                   EXPECT_EQ(sink.calls, hr == S_OK ? 1 : 0);
                                 });
  // Without this the test would also pass if no fault ever reached the making of the text.
  EXPECT_TRUE(sawFalse);
}

// Out of memory, a registration or a post leaves the hub as it was.
TEST(LogHub, RunningOutOfMemoryLeavesTheHubAsItWas) {
  RecordingSink first, second;
  KMComRef<ILogHub> hub;
  HRESULT hr = E_FAIL;
  const uint32_t addRuns = orvn::test::ForEachMemoryFault(
      [&] {
        LogHub::Create(hub.Receive());
        // A hub that could not be made is treated like a registration that ran out of memory. If
        // the first AddSink fails, the second is not tried, so hr tells whether the second sink is
        // registered.
        hr = hub ? hub->AddSink(&first, 1) : E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = hub->AddSink(&second, 2);
      },
      [&](bool) {
        if (!hub) return;
        if (hr == E_OUTOFMEMORY) {
          // Whichever of the steps failed, the second sink must hold no extra reference and must
          // not be found in the list.
          EXPECT_EQ(second.refs, 1);
          EXPECT_EQ(S_FALSE, hub->RemoveSink(&second));
        } else {
          EXPECT_EQ(hr, S_OK);
          EXPECT_EQ(S_OK, hub->RemoveSink(&second));
        }
        // The next run makes a new hub, so this one goes now; that also gives back the reference
        // on the first sink, whether or not its AddSink succeeded.
        hub.Reset();
        EXPECT_EQ(first.refs, 1);
        EXPECT_EQ(second.refs, 1);
      });
  // The number of runs shows that the faults got past the first few allocations and did not stop
  // at creating the hub.
  EXPECT_GT(addRuns, 3u);

  const uint32_t postRuns = orvn::test::ForEachMemoryFault(
      [&] {
        first.calls = 0;
        LogHub::Create(hub.Receive());
        hr = hub ? hub->AddSink(&first, -1) : E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = Post(hub.Get(), 1, L"text");
      },
      [&](bool) {
        if (!hub) return;
        // Covers a failure in AddSink as well as in the post. In neither case may the sink have
        // been called.
        if (hr == E_OUTOFMEMORY) {
          EXPECT_EQ(first.calls, 0);
        } else {
          EXPECT_EQ(hr, S_OK);
          EXPECT_EQ(first.calls, 1);
          EXPECT_EQ(HubOf(hub)->PoolSize(), 1u);
        }
        hub.Reset();
        EXPECT_EQ(first.refs, 1);
      });
  EXPECT_GT(postRuns, 3u);
}

// Four threads post while a fifth adds and removes sinks; the sink registered throughout sees
// every post.
TEST(LogHub, PostsFromSeveralThreadsWhileSinksComeAndGo) {
  constexpr int kPosters = 4;
  // Each side does a fixed amount of work, so the run ends however the threads are scheduled
  // (a lock that favours the posters may keep the churning thread out until they are done).
  constexpr long kPostsEach = 5000, kChurns = 2000;
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink steady;
  steady.record = false;
  ASSERT_EQ(S_OK, hub->AddSink(&steady, -1));
  std::atomic<long> posted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPosters; ++t) {
    threads.emplace_back([&, t] {
      // The string belongs to the thread's function and outlives every post made from it, so the
      // pointer passed as text stays valid.
      const std::wstring text = L"thread " + std::to_wstring(t);
      for (long i = 0; i < kPostsEach; ++i) {
        if (hub->PostText(1, const_cast<BSTR>(text.c_str()), t, 0) == S_OK) ++posted;
      }
    });
  }
  RecordingSink churn[3];
  for (RecordingSink& s : churn) s.record = false;
  threads.emplace_back([&] {
    // Round 0 adds sink 0 and removes sink 1, which was never added; round 1 adds 1 and removes 2;
    // round 2 adds 2 and removes 0. From then on a sink leaves two rounds after it came. The
    // results are ignored, since the point is to change the list while posts walk it.
    for (long churns = 0; churns < kChurns; ++churns) {
      RecordingSink& s = churn[churns % 3];
      hub->AddSink(&s, static_cast<LONG>(churns % 4));
      hub->SetSinkLevel(&s, -1);
      hub->RemoveSink(&churn[(churns + 1) % 3]);
    }
  });
  // Also waits for the churning thread, so the list has stopped changing before the remaining
  // sinks are removed.
  for (std::thread& thread : threads) thread.join();
  // The posters have ended: no post holds a churn sink any longer.
  for (RecordingSink& s : churn) hub->RemoveSink(&s);
  for (RecordingSink& s : churn) EXPECT_EQ(s.refs, 1);
  // Four threads with 5000 posts each make 20000, and none may fail because of the changes to the
  // list.
  EXPECT_EQ(posted.load(), kPosters * kPostsEach);
  EXPECT_EQ(steady.calls.load(), posted.load());
  // A thread has at most one post running, because these sinks do not post themselves. So no more
  // than four entries are ever in use together, and free ones must be reused.
  EXPECT_LE(HubOf(hub)->PoolSize(), static_cast<uint32_t>(kPosters));
}

// The state that is compared after a script's call and after the direct call. The pool size shows
// whether a post made an entry, and the maximum shows changes to the registrations.
std::string DescribeHub(ILogHub* hub) {
  return std::to_string(static_cast<LogHub*>(hub)->PoolSize()) + " entries, maximum " +
         std::to_string(static_cast<LogHub*>(hub)->MaximumLevel());
}

TEST(LogHub, CallsAsAScriptMakesThem) {
  // Static, so that the lambdas in the table can name these sinks without capturing them.
  static RecordingSink registered, other, objectA, objectB;
  registered.record = false;
  // A row gives a label, the member's name, the kind of call, the expected result, the arguments
  // as a script passes them, and the same call made directly on the interface.
  const orvn::test::ScriptTable<ILogHub> table{
      [] {
        ILogHub* hub = nullptr;
        LogHub::Create(&hub);
        // Fresh hubs start with this one sink at level 5, which is why adding it again must fail
        // and why a post at level 6 reaches nobody.
        hub->AddSink(&registered, 5);
        return hub;
      },
      DescribeHub,
      {
          {"AddSink", L"AddSink", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Unknown(&other).Long(9); },
           [](ILogHub* h, ScriptOuts&) { return h->AddSink(&other, 9); }},
          {"AddSink twice", L"AddSink", DISPATCH_METHOD, static_cast<HRESULT>(0x800700B7),
           [](InvokeArgs& a, ScriptOuts&) { a.Unknown(&registered).Long(9); },
           [](ILogHub* h, ScriptOuts&) { return h->AddSink(&registered, 9); }},
          {"RemoveSink", L"RemoveSink", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Unknown(&registered); },
           [](ILogHub* h, ScriptOuts&) { return h->RemoveSink(&registered); }},
          {"RemoveSink of nothing", L"RemoveSink", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr); },
           [](ILogHub* h, ScriptOuts&) { return h->RemoveSink(nullptr); }},
          {"SetSinkLevel", L"SetSinkLevel", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) { a.Unknown(&registered).Long(-1); },
           [](ILogHub* h, ScriptOuts&) { return h->SetSinkLevel(&registered, -1); }},
          {"SetSinkLevel of a sink not registered", L"SetSinkLevel", DISPATCH_METHOD, E_INVALIDARG,
           [](InvokeArgs& a, ScriptOuts&) { a.Unknown(&other).Long(1); },
           [](ILogHub* h, ScriptOuts&) { return h->SetSinkLevel(&other, 1); }},
          {"Post", L"Post", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) {
             // The arguments are chained in the order of the method's parameters and must match
             // the direct call below value for value, or the two states could differ for the wrong
             // reason.
             a.Long(2).Text(L"text").Long(1).Long(2).Long(3).Unknown(&objectA).Long(4).Unknown(&objectB);
           },
           [](ILogHub* h, ScriptOuts&) { return h->Post(2, const_cast<BSTR>(L"text"), 1, 2, 3, &objectA, 4, &objectB); }},
          {"Post above every level", L"Post", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) {
             // Level 6 is above the only sink's 5. The post still succeeds but makes no entry,
             // which shows in the described pool size.
             a.Long(6).Text(L"text").Long(1).Long(2).Long(3).Unknown(nullptr).Long(4).Unknown(nullptr);
           },
           [](ILogHub* h, ScriptOuts&) { return h->Post(6, const_cast<BSTR>(L"text"), 1, 2, 3, nullptr, 4, nullptr); }},
          {"PostText", L"PostText", DISPATCH_METHOD, S_OK,
           [](InvokeArgs& a, ScriptOuts&) { a.Long(1).Text(L"text").Long(2).Long(3); },
           [](ILogHub* h, ScriptOuts&) { return h->PostText(1, const_cast<BSTR>(L"text"), 2, 3); }},
          {"PostResult", L"PostResult", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(E_FAIL).Long(1); },
           [](ILogHub* h, ScriptOuts&) { return h->PostResult(E_FAIL, 1); }},
      }};
  orvn::test::RunScriptTable(table);
  // The hubs made for the rows each took a reference on this sink, so 1 means that every one of
  // them has been let go.
  EXPECT_EQ(registered.refs, 1);
  EXPECT_EQ(other.refs, 1);
  EXPECT_EQ(objectA.refs, 1);
  EXPECT_EQ(objectB.refs, 1);
}

// A sink hands its entry to a script while the post runs (its objects are held only then).
TEST(LogHub, EntriesAnswerAScriptAsTheirVtable) {
  KMComRef<ILogHub> hub = NewHub();
  RecordingSink sink, objectA;
  int tables = 0;
  sink.onLog = [&](ULONG, ILogEntry* entry) {
    // Counted so that the test fails if the sink is never called, as the checks all sit inside
    // this callback.
    ++tables;
    using Row = orvn::test::ScriptRow<ILogEntry>;
    // Makes a row for a getter of a number. The member pointer is captured, so the direct call
    // writes to the place from which the outs are described.
    auto number = [](const char* label, const wchar_t* member, HRESULT (STDMETHODCALLTYPE ILogEntry::*get)(LONG*)) {
      return Row{label, member, DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
                 [get](ILogEntry* e, ScriptOuts& o) { return (e->*get)(&o.Long()); }};
    };
    auto object = [](const char* label, const wchar_t* member, HRESULT (STDMETHODCALLTYPE ILogEntry::*get)(IUnknown**)) {
      return Row{label, member, DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
                 [get](ILogEntry* e, ScriptOuts& o) { return (e->*get)(&o.Unknown()); }};
    };
    const orvn::test::ScriptTable<ILogEntry> table{
        [entry] {
          // The rows share the one live entry instead of making new ones. Whoever receives it from
          // here owns a reference, so one is added before it is handed out.
          entry->AddRef();
          return entry;
        },
        [](ILogEntry*) { return std::string("read only"); },
        {
            number("Level", L"Level", &ILogEntry::Level),
            number("P1", L"P1", &ILogEntry::P1),
            number("P2", L"P2", &ILogEntry::P2),
            number("P3", L"P3", &ILogEntry::P3),
            number("P4", L"P4", &ILogEntry::P4),
            {"Text", L"Text", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
             [](ILogEntry* e, ScriptOuts& o) { return e->Text(&o.Text()); }},
            object("ObjectA", L"ObjectA", &ILogEntry::ObjectA),
            object("ObjectB (none)", L"ObjectB", &ILogEntry::ObjectB),
        }};
    orvn::test::RunScriptTable(table);
    // The script sees the post's values, not just the same ones as the vtable.
    KMComRef<IDispatch> dispatch;
    ASSERT_EQ(S_OK, entry->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
    // Numbers and texts are described as type and value: 3 is VT_I4 and 8 is VT_BSTR, so "3:11" is
    // the long 11. Objects show just whether one is there.
    for (const auto& [member, expected] : std::vector<std::pair<const wchar_t*, std::string>>{
             {L"Level", "3:2"}, {L"P1", "3:11"}, {L"P4", "3:44"}, {L"Text", "8:\"posted\""}, {L"ObjectA", "object"},
             {L"ObjectB", "null"}}) {
      InvokeArgs none;
      ScriptOuts outs;
      ASSERT_EQ(S_OK, orvn::test::ScriptInvoke(dispatch.Get(), member, DISPATCH_METHOD, none, outs));
      EXPECT_EQ(outs.Describe(), expected);
    }
  };
  ASSERT_EQ(S_OK, hub->AddSink(&sink, -1));
  ASSERT_EQ(S_OK, hub->Post(2, const_cast<BSTR>(L"posted"), 11, 22, 33, &objectA, 44, nullptr));
  EXPECT_EQ(tables, 1);
  EXPECT_EQ(objectA.refs, 1);
}

}  // namespace
