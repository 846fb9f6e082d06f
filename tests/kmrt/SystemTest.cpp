// System queries and the critical section.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "kmrt/KMCriticalSection.h"
#include "kmrt/KMSystem.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(KMSystem, ModuleBaseIsTheExecutable) {
  // GetModuleHandleW with null gives the module of the running program, and the runtime is part of
  // that program here.
  EXPECT_EQ(KMGetModuleBase(), GetModuleHandleW(nullptr));
  EXPECT_FALSE(KMIsModuleDll());
}

TEST(KMSystem, WineAnswerMatchesNtdllAndStays) {
  // Wine's ntdll exports this function and that of Windows does not, which makes it an independent
  // check.
  const bool expected = GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
  EXPECT_EQ(KMIsWine(), expected);
  EXPECT_EQ(KMIsWine(), expected);
}

TEST(KMSystem, AllocationGranularityFromTheSystem) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  KMInitSystemInfo();
  EXPECT_EQ(KMGetAllocationGranularity(), info.dwAllocationGranularity);
  EXPECT_NE(KMGetAllocationGranularity(), 0u);
}

TEST(KMSystem, PopcntBitFollowsCpuidLeaf1) {
  EXPECT_EQ(KMCpuFeaturesFromLeaf1(1u << 23), KMCpuPopcnt);
  // Every bit but 23 is set, so a result of 0 shows that no other bit is taken for a feature.
  EXPECT_EQ(KMCpuFeaturesFromLeaf1(~(1u << 23)), 0u);
  KMDetectCpu();
  const uint32_t features = KMGetCpuFeatures();
  EXPECT_EQ(features & ~KMCpuPopcnt, 0u);
  int data[4] = {};
  // Leaf 1 reports POPCNT in bit 23 of ECX, which lands in data[2].
  __asm__ volatile("cpuid" : "=a"(data[0]), "=b"(data[1]), "=c"(data[2]), "=d"(data[3]) : "a"(1), "c"(0));
  EXPECT_EQ((features & KMCpuPopcnt) != 0, (data[2] & (1 << 23)) != 0);
}

std::atomic<int> g_entered;

// Thread procedures are plain functions: a lambda does not convert to one on i686.
DWORD WINAPI EnterAndMark(void* section) {
  KMCriticalSectionLock hold(*static_cast<KMCriticalSection*>(section));
  g_entered = 1;
  return 7;
}

TEST(KMCriticalSection, IsRecursiveAndExcludesOtherThreads) {
  KMCriticalSection section;
  section.Enter();
  section.Enter();  // recursive
  g_entered = 0;
  HANDLE thread = CreateThread(nullptr, 0, EnterAndMark, &section, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The timeout is the expected result: the thread is blocked inside its guard.
  EXPECT_EQ(WaitForSingleObject(thread, 200), (DWORD)WAIT_TIMEOUT);
  EXPECT_EQ(g_entered.load(), 0);
  section.Leave();
  // Two Enter calls need two Leave calls, so after the first one the thread must still wait.
  EXPECT_EQ(WaitForSingleObject(thread, 200), (DWORD)WAIT_TIMEOUT);
  section.Leave();
  EXPECT_EQ(WaitForSingleObject(thread, 10000), (DWORD)WAIT_OBJECT_0);
  EXPECT_EQ(g_entered.load(), 1);
  CloseHandle(thread);
}

// The check needs a second thread: the section is recursive, so this thread could enter again even
// if the guard had not left.
TEST(KMCriticalSection, ScopeGuardLeavesOnException) {
  KMCriticalSection section;
  try {
    KMCriticalSectionLock hold(section);
    throw 1;
  } catch (int) {
  }
  // Another thread can take the section: the guard left it.
  HANDLE thread = CreateThread(nullptr, 0, EnterAndMark, &section, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), (DWORD)WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  // 7 is what EnterAndMark returns after taking the section.
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
}

TEST(KMAbort, EndsTheProcessAtOnce) {
  // The test runs itself as a child process. The variable, inherited from the parent, tells the
  // child to abort instead of starting another child.
  if (GetEnvironmentVariableW(L"KMRT_TEST_ABORT_CHILD", nullptr, 0) != 0) {
    KMAbort("here", 1);
  }
  SetEnvironmentVariableW(L"KMRT_TEST_ABORT_CHILD", L"1");
  const auto result = orvn::test::RunChild(orvn::test::ExecutablePath(),
                                           L"--gtest_filter=KMAbort.EndsTheProcessAtOnce", 30000);
  // Removed again so that later tests, and children they start, do not see it.
  SetEnvironmentVariableW(L"KMRT_TEST_ABORT_CHILD", nullptr);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 3u);  // the C runtime's abort
}

}  // namespace
