// The module object: module locks, exit steps and the message-loop registry.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/appmodule/AppModule.h"

namespace {

AppMessageLoop* FakeLoop(uintptr_t value) { return reinterpret_cast<AppMessageLoop*>(value); }

TEST(AppModuleTest, LocksCountUpAndDown) {
  AppModule module;
  EXPECT_EQ(0, module.LockCount());
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 1000; ++n) {
        AppModuleLockHold hold(module);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, module.LockCount());
  EXPECT_EQ(1, module.Lock());
  EXPECT_EQ(2, module.Lock());
  EXPECT_EQ(1, module.Unlock());
  EXPECT_EQ(0, module.Unlock());
}

std::vector<int>* g_steps = nullptr;
void RecordStep(void* data) { g_steps->push_back(static_cast<int>(reinterpret_cast<intptr_t>(data))); }

TEST(AppModuleTest, TermRunsExitStepsNewestFirstOnce) {
  std::vector<int> steps;
  g_steps = &steps;
  AppModule module;
  EXPECT_EQ(E_INVALIDARG, module.AddExitStep(nullptr, nullptr));
  for (intptr_t i = 1; i <= 3; ++i) EXPECT_EQ(S_OK, module.AddExitStep(RecordStep, reinterpret_cast<void*>(i)));
  module.Term();
  EXPECT_EQ((std::vector<int>{3, 2, 1}), steps);
  module.Term();
  EXPECT_EQ(3u, steps.size()) << "each step runs once";
  g_steps = nullptr;
}

TEST(AppModuleTest, MessageLoopRegistryIsPerThread) {
  AppModule module;
  EXPECT_FALSE(module.AddMessageLoop(nullptr));
  EXPECT_EQ(nullptr, module.GetMessageLoop());
  EXPECT_TRUE(module.AddMessageLoop(FakeLoop(0x100)));
  EXPECT_FALSE(module.AddMessageLoop(FakeLoop(0x200))) << "one loop per thread";
  EXPECT_EQ(FakeLoop(0x100), module.GetMessageLoop());

  DWORD otherThread = 0;
  std::thread other([&] {
    otherThread = GetCurrentThreadId();
    EXPECT_EQ(nullptr, module.GetMessageLoop());
    EXPECT_TRUE(module.AddMessageLoop(FakeLoop(0x300)));
    EXPECT_FALSE(module.RemoveMessageLoop() && module.RemoveMessageLoop());
    EXPECT_TRUE(module.AddMessageLoop(FakeLoop(0x300)));
  });
  other.join();
  EXPECT_EQ(FakeLoop(0x300), module.GetMessageLoop(otherThread));
  EXPECT_EQ(FakeLoop(0x100), module.GetMessageLoop(GetCurrentThreadId()));

  EXPECT_TRUE(module.RemoveMessageLoop());
  EXPECT_FALSE(module.RemoveMessageLoop());
  EXPECT_EQ(nullptr, module.GetMessageLoop());
  EXPECT_EQ(FakeLoop(0x300), module.GetMessageLoop(otherThread));
  module.Term();
  EXPECT_EQ(nullptr, module.GetMessageLoop(otherThread)) << "Term empties the registry";
}

TEST(AppModuleTest, ModuleInstanceDefaultsToThisImage) {
  AppModule module;
  EXPECT_EQ(GetModuleHandleW(nullptr), module.ModuleInstance());
  const HINSTANCE other = reinterpret_cast<HINSTANCE>(GetModuleHandleW(L"kernel32.dll"));
  EXPECT_EQ(S_OK, module.Init(other));
  EXPECT_EQ(other, module.ModuleInstance());
}

TEST(AppModuleTest, SharedLockIsRecursiveAndExcludesOtherThreads) {
  AppModule module;
  volatile LONG entered = 0;
  HANDLE asking = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(asking, nullptr);
  std::thread other;
  {
    AppModuleLockScope outer(module);
    AppModuleLockScope inner(module);  // the same thread enters again
    other = std::thread([&] {
      SetEvent(asking);  // the last step before it asks for the lock
      AppModuleLockScope scope(module);
      InterlockedExchange(&entered, 1);
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(asking, INFINITE));
    EXPECT_EQ(0, entered) << "another thread waits while the lock is held";
  }
  other.join();
  EXPECT_EQ(1, entered);
  CloseHandle(asking);
}

}  // namespace
