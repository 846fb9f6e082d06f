// The module's shutdown event is handed to the monitor thread, which only waits on it: Unlocks
// on other threads that race the monitor's wake-up, and one that comes after the monitor has
// ended, all reach the same live event, which the module closes only when it goes itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "broker_host/HostModule.h"
#include "kmrt/KMUnique.h"

namespace {

class MonitoredModule final : public BrokerHostModule {
 public:
  MonitoredModule() : BrokerHostModule(nullptr) {}
  using BrokerHostModule::ShutdownEvent;
  using BrokerHostModule::StartMonitor;
};

// Drops the WM_QUIT that the monitor posts to the module's (this) thread.
void DropQuit() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

TEST(ShutdownEvent, UnlocksRacingAndAfterTheMonitorReachTheModulesLiveEvent) {
  MonitoredModule module;
  KMUniqueHandle monitorThread;
  ASSERT_EQ(module.StartMonitor(monitorThread), S_OK);
  const HANDLE event = module.ShutdownEvent();
  ASSERT_NE(event, nullptr);
  KMUniqueHandle watch;  // the test's own handle of the same event
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), watch.Receive(), 0, FALSE,
                              DUPLICATE_SAME_ACCESS));

  // Threads lock and unlock while the first last-Unlock wakes the monitor and it ends.
  std::atomic<bool> go{false};
  std::vector<std::thread> racers;
  for (int t = 0; t < 4; ++t) {
    racers.emplace_back([&] {
      while (!go.load()) Sleep(0);
      for (int i = 0; i < 200; ++i) {
        module.Lock();
        module.Unlock();
      }
    });
  }
  go.store(true);
  EXPECT_EQ(WaitForSingleObject(monitorThread.Get(), 5000), WAIT_OBJECT_0) << "the monitor woke and ended";
  for (std::thread& racer : racers) racer.join();
  DropQuit();

  // The monitor is gone; the event is still the module's, and a late Unlock sets it.
  EXPECT_EQ(module.ShutdownEvent(), event);
  ResetEvent(watch.Get());
  module.Lock();
  module.Unlock();
  EXPECT_EQ(WaitForSingleObject(watch.Get(), 0), WAIT_OBJECT_0) << "the late Unlock set a closed or other handle";
}

}  // namespace
