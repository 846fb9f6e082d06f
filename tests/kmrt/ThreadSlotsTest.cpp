// Thread slots: number reuse, per-thread values, destructors on free and at thread exit.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "kmrt/KMThreadSlots.h"
#include "tests/kmrt/TestThreads.h"

namespace {

// Records every value it is asked to destroy.
class RecordingDestructor : public KMThreadSlotDestructor {
 public:
  void Destroy(void* value) override {
    std::lock_guard<std::mutex> hold(mutex_);
    destroyed_.push_back(value);
  }
  std::vector<void*> Destroyed() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<void*> copy = destroyed_;
    std::sort(copy.begin(), copy.end());
    return copy;
  }

 private:
  std::mutex mutex_;
  std::vector<void*> destroyed_;
};

void* Value(uintptr_t n) { return (void*)n; }

using orvn::test::ParkedThread;

void RunOnPlainThread(std::function<void()> body) { ASSERT_TRUE(orvn::test::RunOnPlainThread(std::move(body))); }

TEST(ThreadSlots, FreedNumbersAreReusedNewestFirst) {
  KMThreadSlots slots;
  EXPECT_EQ(slots.Alloc(nullptr), 0u);
  EXPECT_EQ(slots.Alloc(nullptr), 1u);
  EXPECT_TRUE(slots.Free(0));
  EXPECT_TRUE(slots.Free(1));
  EXPECT_EQ(slots.Alloc(nullptr), 1u);
  EXPECT_EQ(slots.Alloc(nullptr), 0u);
  EXPECT_EQ(slots.Alloc(nullptr), 2u);
}

TEST(ThreadSlots, NumbersNotAllocatedAreRefused) {
  KMThreadSlots slots;
  const uint32_t number = slots.Alloc(nullptr);
  EXPECT_FALSE(slots.Set(number + 1, Value(1)));
  EXPECT_EQ(slots.Get(number + 1), nullptr);
  EXPECT_FALSE(slots.Free(number + 1));
  EXPECT_FALSE(slots.Free(KMNoThreadSlot));
  EXPECT_TRUE(slots.Free(number));
  EXPECT_FALSE(slots.Free(number)) << "a second free would hand the number out twice";
  EXPECT_EQ(slots.Alloc(nullptr), number);
  EXPECT_EQ(slots.Alloc(nullptr), number + 1);
}

TEST(ThreadSlots, ValuesBelongToTheirThread) {
  KMThreadSlots slots;
  const uint32_t first = slots.Alloc(nullptr);
  EXPECT_EQ(slots.Get(first), nullptr);
  EXPECT_TRUE(slots.Set(first, Value(10)));
  // A slot allocated after this thread's row was made is still readable and settable here.
  const uint32_t later = slots.Alloc(nullptr);
  EXPECT_EQ(slots.Get(later), nullptr);
  EXPECT_TRUE(slots.Set(later, Value(11)));

  void* seenFirst = Value(99);
  void* seenLater = Value(99);
  RunOnPlainThread([&] {
    seenFirst = slots.Get(first);
    slots.Set(later, Value(20));
    seenLater = slots.Get(later);
  });
  EXPECT_EQ(seenFirst, nullptr);
  EXPECT_EQ(seenLater, Value(20));
  EXPECT_EQ(slots.Get(first), Value(10));
  EXPECT_EQ(slots.Get(later), Value(11));
  EXPECT_TRUE(slots.Set(first, Value(12)));  // overwritten, not destroyed
  EXPECT_EQ(slots.Get(first), Value(12));
}

TEST(ThreadSlots, FreeDestroysNonNullValuesOfEveryThread) {
  KMThreadSlots slots;
  RecordingDestructor destructor;
  const uint32_t withDestructor = slots.Alloc(&destructor);
  const uint32_t plain = slots.Alloc(nullptr);
  slots.Set(withDestructor, Value(1));
  slots.Set(plain, Value(5));
  ParkedThread a([&] { slots.Set(withDestructor, Value(2)); slots.Set(plain, Value(6)); });
  ParkedThread b([&] { slots.Set(withDestructor, nullptr); });  // touched, but null
  ParkedThread c([&] { slots.Get(plain); });                     // row without the slot set

  EXPECT_TRUE(slots.Free(withDestructor));
  EXPECT_EQ(destructor.Destroyed(), (std::vector<void*>{Value(1), Value(2)}));
  EXPECT_EQ(slots.Get(withDestructor), nullptr);
  EXPECT_TRUE(slots.Free(plain));
  EXPECT_EQ(slots.Get(plain), nullptr);
  EXPECT_EQ(destructor.Destroyed().size(), 2u) << "a slot without destructor only forgets";
  // The ended threads' exits find nothing more to destroy.
  EXPECT_TRUE(a.Finish());
  EXPECT_TRUE(b.Finish());
  EXPECT_TRUE(c.Finish());
  EXPECT_EQ(destructor.Destroyed().size(), 2u);
}

TEST(ThreadSlots, FreedNumberForgetsItsDestructor) {
  KMThreadSlots slots;
  RecordingDestructor destructor;
  const uint32_t number = slots.Alloc(&destructor);
  EXPECT_TRUE(slots.Free(number));
  ASSERT_EQ(slots.Alloc(nullptr), number);
  RunOnPlainThread([&] { slots.Set(number, Value(7)); });
  slots.Set(number, Value(8));
  EXPECT_TRUE(slots.Free(number));
  EXPECT_TRUE(destructor.Destroyed().empty());
}

TEST(ThreadSlots, ThreadEndRunsDestructorsOnceForEveryKindOfThread) {
  KMThreadSlots slots;
  RecordingDestructor destructor;
  const uint32_t withDestructor = slots.Alloc(&destructor);
  const uint32_t unset = slots.Alloc(&destructor);
  const uint32_t plain = slots.Alloc(nullptr);
  RunOnPlainThread([&] {
    slots.Set(withDestructor, Value(3));
    slots.Set(plain, Value(4));
    slots.Get(unset);
  });
  EXPECT_EQ(destructor.Destroyed(), (std::vector<void*>{Value(3)}));
  // Freeing later finds the ended thread's values already gone.
  EXPECT_TRUE(slots.Free(withDestructor));
  EXPECT_TRUE(slots.Free(plain));
  EXPECT_EQ(destructor.Destroyed().size(), 1u);
}

TEST(ThreadSlots, ThreadExitClearsEveryValueOfThatThread) {
  // A later thread that gets the same id must not read a dead thread's values, also those of
  // slots without destructor.
  KMThreadSlots slots;
  RecordingDestructor destructor;
  const uint32_t withDestructor = slots.Alloc(&destructor);
  const uint32_t plain = slots.Alloc(nullptr);
  slots.Set(withDestructor, Value(1));
  slots.Set(plain, Value(2));
  slots.ThreadExit(GetCurrentThreadId());
  EXPECT_EQ(slots.Get(withDestructor), nullptr);
  EXPECT_EQ(slots.Get(plain), nullptr);
  EXPECT_EQ(destructor.Destroyed(), (std::vector<void*>{Value(1)}));
}

TEST(ThreadSlots, ProgramRegistry) {
  RecordingDestructor destructor;
  const uint32_t number = KMAllocThreadSlot(&destructor);
  ASSERT_NE(number, KMNoThreadSlot);
  EXPECT_EQ(&KMThreadSlots::Process(), &KMThreadSlots::Process());
  EXPECT_TRUE(KMSetThreadSlot(number, Value(42)));
  EXPECT_EQ(KMGetThreadSlot(number), Value(42));
  RunOnPlainThread([&] { KMSetThreadSlot(number, Value(43)); });
  EXPECT_EQ(destructor.Destroyed(), (std::vector<void*>{Value(43)}));
  EXPECT_TRUE(KMFreeThreadSlot(number));
  EXPECT_EQ(destructor.Destroyed(), (std::vector<void*>{Value(42), Value(43)}));
  EXPECT_EQ(KMGetThreadSlot(number), nullptr);
}

// Sets and reads its own value many times, then leaves one value for the thread exit.
struct SlotHammer {
  KMThreadSlots* slots;
  uint32_t number;
  uintptr_t value;
  bool ok;
  static DWORD WINAPI Main(void* p) {
    auto* a = (SlotHammer*)p;
    a->ok = true;
    for (uintptr_t round = 0; round < 1000; ++round) {
      a->slots->Set(a->number, Value(a->value + round * 1000));
      a->ok = a->ok && a->slots->Get(a->number) == Value(a->value + round * 1000);
    }
    a->slots->Set(a->number, Value(a->value));
    return 0;
  }
};

TEST(ThreadSlots, ManyThreadsAtOnce) {
  KMThreadSlots slots;
  RecordingDestructor destructor;
  const uint32_t number = slots.Alloc(&destructor);
  constexpr int kThreads = 16;
  std::vector<HANDLE> threads;
  std::vector<SlotHammer> args(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    args[i] = {&slots, number, (uintptr_t)(100 + i), false};
    threads.push_back(CreateThread(nullptr, 0, SlotHammer::Main, &args[i], 0, nullptr));
  }
  for (HANDLE t : threads) {
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    CloseHandle(t);
  }
  for (const SlotHammer& a : args) EXPECT_TRUE(a.ok);
  std::vector<void*> expected;
  for (int i = 0; i < kThreads; ++i) expected.push_back(Value(100 + i));
  EXPECT_EQ(destructor.Destroyed(), expected);
}

}  // namespace
