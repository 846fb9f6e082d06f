#include <gtest/gtest.h>

#include "kmrt/KMExceptionGuard.h"

namespace {

void Fault(void*) { *static_cast<volatile int*>(nullptr) = 1; }
void Throw(void*) { throw 5; }
void Finish(void* flag) { *static_cast<bool*>(flag) = true; }

TEST(ExceptionGuardTest, AnyExceptionEndsTheGuardedCall) {
  bool finished = false;
  EXPECT_TRUE(KMRunGuardedAgainstAny(Finish, &finished));
  EXPECT_TRUE(finished);
  EXPECT_FALSE(KMRunGuardedAgainstAny(Fault, nullptr));
  EXPECT_FALSE(KMRunGuardedAgainstAny(Throw, nullptr));
  EXPECT_TRUE(KMRunGuardedAgainstAny(Finish, &finished)) << "the guard is usable again";
}

void RaiseMismatch(void*) { RaiseException(0xC0000059, EXCEPTION_NONCONTINUABLE, 0, nullptr); }
void RaiseOther(void*) { RaiseException(0xE0000001, 0, 0, nullptr); }

LONG CALLBACK SkipOther(EXCEPTION_POINTERS* info) {
  return info->ExceptionRecord->ExceptionCode == 0xE0000001 ? EXCEPTION_CONTINUE_EXECUTION
                                                            : EXCEPTION_CONTINUE_SEARCH;
}

TEST(ExceptionGuardTest, CodeGuardTakesOnlyItsCode) {
  EXPECT_FALSE(KMRunGuardedAgainst(0xC0000059, RaiseMismatch, nullptr));
  // Another code passes the guard; here a handler of the test resumes after it.
  void* handler = AddVectoredExceptionHandler(0, SkipOther);
  EXPECT_TRUE(KMRunGuardedAgainst(0xC0000059, RaiseOther, nullptr));
  RemoveVectoredExceptionHandler(handler);
}

// Reserved address space: every access to it faults, as a view of a file cut short does.
class ReservedPages : public ::testing::Test {
 protected:
  void SetUp() override {
    pages_ = static_cast<char*>(VirtualAlloc(nullptr, kSize, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(pages_, nullptr);
  }
  void TearDown() override {
    if (pages_) VirtualFree(pages_, 0, MEM_RELEASE);
  }
  static constexpr size_t kSize = 0x20000;
  char* pages_ = nullptr;
};

struct Access {
  volatile char* at;
  bool write;
};

void Touch(void* context) {
  auto* access = static_cast<Access*>(context);
  if (access->write)
    *access->at = 1;
  else
    (void)*access->at;
}

// An in-page error as the system raises it for a mapped view: {read/write, address, status}.
void RaiseInPageError(void* context) {
  auto* access = static_cast<Access*>(context);
  const ULONG_PTR arguments[3] = {access->write ? 1u : 0u, reinterpret_cast<ULONG_PTR>(access->at), 0xC000009C};
  RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, arguments);
}

TEST_F(ReservedPages, RangeGuardTakesFaultsInsideItsRange) {
  struct Case {
    size_t offset;
    bool write;
    void (*fault)(void*);
    DWORD code;
  } cases[] = {
      {0, false, Touch, EXCEPTION_ACCESS_VIOLATION},
      {kSize / 2 - 1, true, Touch, EXCEPTION_ACCESS_VIOLATION},
      {kSize / 2 - 1, false, RaiseInPageError, EXCEPTION_IN_PAGE_ERROR},
      {0x10, true, RaiseInPageError, EXCEPTION_IN_PAGE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << (c.write ? " write" : " read"));
    Access access{pages_ + c.offset, c.write};
    KMAccessFault fault;
    EXPECT_FALSE(KMRunGuardedInRange(pages_, kSize / 2, c.fault, &access, &fault));
    EXPECT_EQ(fault.code, c.code);
    EXPECT_EQ(fault.write, c.write);
    EXPECT_EQ(fault.address, pages_ + c.offset);
  }
  bool finished = false;
  EXPECT_TRUE(KMRunGuardedInRange(pages_, kSize, Finish, &finished, nullptr));
  EXPECT_TRUE(finished);
}

struct RangeCall {
  char* begin;
  size_t size;
  Access access;
  bool rangeReturned;
};

void GuardRange(void* context) {
  auto* call = static_cast<RangeCall*>(context);
  call->rangeReturned = KMRunGuardedInRange(call->begin, call->size, Touch, &call->access);
}

TEST_F(ReservedPages, FaultsOutsideTheRangePassToAnOuterGuard) {
  // Just past the end, and a null pointer: neither is the range guard's.
  for (char* at : {pages_ + kSize / 2, static_cast<char*>(nullptr)}) {
    RangeCall call{pages_, kSize / 2, {at, false}, true};
    EXPECT_FALSE(KMRunGuardedAgainstAny(GuardRange, &call));
    EXPECT_TRUE(call.rangeReturned) << "the range guard did not end the call";
  }
  // Inside: the range guard takes it and the outer call goes on.
  RangeCall inside{pages_, kSize / 2, {pages_ + 8, false}, true};
  EXPECT_TRUE(KMRunGuardedAgainstAny(GuardRange, &inside));
  EXPECT_FALSE(inside.rangeReturned);
  // The guards that were jumped over are gone: a plain call still runs under a fresh guard.
  bool finished = false;
  EXPECT_TRUE(KMRunGuardedInRange(pages_, kSize, Finish, &finished));
  EXPECT_TRUE(finished);
}

void RaiseMismatchUnderRange(void* pages) {
  Access access{static_cast<char*>(pages), false};
  KMRunGuardedInRange(pages, 16, RaiseMismatch, &access);
}

TEST_F(ReservedPages, InnerGuardPassesWhatAnOuterGuardAwaits) {
  EXPECT_FALSE(KMRunGuardedAgainst(0xC0000059, RaiseMismatchUnderRange, pages_));
  bool finished = false;
  EXPECT_TRUE(KMRunGuardedAgainst(0xC0000059, Finish, &finished)) << "usable again";
  EXPECT_TRUE(finished);
}

#if defined(__i386__)
// i686 only: frames link structured-handler records into a chain headed at fs:[0]. A recovery
// jumps over the frame that linked one; the guard puts the head back as it found it.
void* ChainHead() {
  void* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

EXCEPTION_DISPOSITION __cdecl PassOn(EXCEPTION_RECORD*, void*, CONTEXT*, void*) { return ExceptionContinueSearch; }

__attribute__((noinline)) void RaiseUnderOwnRecord(void*) {
  struct {
    void* next;
    void* handler;
  } record = {ChainHead(), reinterpret_cast<void*>(&PassOn)};
  __asm__ volatile("movl %0, %%fs:0" : : "r"(&record) : "memory");
  RaiseException(0xE0001234, 0, 0, nullptr);
}

TEST(ExceptionGuardTest, RecoveryPutsTheRegistrationChainBack) {
  void* const before = ChainHead();
  EXPECT_FALSE(KMRunGuardedAgainst(0xE0001234, RaiseUnderOwnRecord, nullptr));
  EXPECT_EQ(ChainHead(), before) << "no record of the jumped-over frame is left in the chain";
}
#endif

}  // namespace
