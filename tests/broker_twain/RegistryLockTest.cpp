// The callback registry's reader/writer lock: shared holders run together, a writer waits for
// the other threads' shared holds, and both sides can re-enter.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "broker_host/twain/TwainRegistryLock.h"

namespace {

// An event that a test thread sets and the test waits for (bounded).
class Signal {
 public:
  Signal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Signal() { CloseHandle(event_); }
  void Set() { SetEvent(event_); }
  bool WaitFor(DWORD ms) { return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0; }

 private:
  HANDLE event_;
};

TEST(TwainRegistryLock, SharedHoldersOfDifferentThreadsRunTogether) {
  TwainRegistryLock lock;
  lock.AcquireShared();
  Signal otherHolds;
  std::thread other([&] {
    lock.AcquireShared();
    otherHolds.Set();
    lock.ReleaseShared();
  });
  EXPECT_TRUE(otherHolds.WaitFor(5000));
  other.join();
  lock.ReleaseShared();
}

TEST(TwainRegistryLock, WriterWaitsForSharedHoldersOfOtherThreads) {
  TwainRegistryLock lock;
  lock.AcquireShared();
  Signal writerHolds;
  std::thread writer([&] {
    lock.AcquireExclusive();
    writerHolds.Set();
    lock.ReleaseExclusive();
  });
  EXPECT_FALSE(writerHolds.WaitFor(200));
  // A thread that already holds the lock shared enters again without waiting for the mutex,
  // although a writer is waiting.
  lock.AcquireShared();
  EXPECT_EQ(lock.SharedDepth(), 2);
  lock.ReleaseShared();
  EXPECT_FALSE(writerHolds.WaitFor(100));
  lock.ReleaseShared();
  EXPECT_TRUE(writerHolds.WaitFor(5000));
  writer.join();
  EXPECT_EQ(lock.SharedDepth(), 0);
}

TEST(TwainRegistryLock, ReadersOfOtherThreadsWaitForTheWriter) {
  TwainRegistryLock lock;
  lock.AcquireExclusive();
  Signal readerHolds;
  std::thread reader([&] {
    lock.AcquireShared();
    readerHolds.Set();
    lock.ReleaseShared();
  });
  EXPECT_FALSE(readerHolds.WaitFor(200));
  lock.ReleaseExclusive();
  EXPECT_TRUE(readerHolds.WaitFor(5000));
  reader.join();
}

TEST(TwainRegistryLock, WriterReentersAndMayReadWithoutWaiting) {
  TwainRegistryLock lock;
  lock.AcquireExclusive();
  lock.AcquireExclusive();
  lock.AcquireShared();  // the owner reads without waiting for its own mutex
  lock.ReleaseShared();
  lock.ReleaseExclusive();
  Signal readerHolds;
  std::thread reader([&] {
    lock.AcquireShared();
    readerHolds.Set();
    lock.ReleaseShared();
  });
  EXPECT_FALSE(readerHolds.WaitFor(150)) << "still held once";
  lock.ReleaseExclusive();
  EXPECT_TRUE(readerHolds.WaitFor(5000));
  reader.join();
}

// (A writer that is not alone waits for the other threads' shared holds:
// WriterWaitsForSharedHoldersOfOtherThreads.)
TEST(TwainRegistryLock, SharedHolderUpgradesWhenAlone) {
  TwainRegistryLock lock;
  lock.AcquireShared();
  lock.AcquireExclusive();  // alone: no wait
  lock.ReleaseExclusive();
  lock.ReleaseShared();
  EXPECT_EQ(lock.SharedDepth(), 0);
}

TEST(TwainRegistryLock, ManyReadersAndWritersKeepTheCountsRight) {
  TwainRegistryLock lock;
  int guarded = 0;
  std::atomic<int> readersInside{0};
  std::atomic<bool> overlap{false};
  std::thread threads[6];
  for (int t = 0; t < 6; ++t) {
    threads[t] = std::thread([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (t % 3 == 0) {
          lock.AcquireExclusive();
          if (readersInside.load() != 0) overlap = true;
          ++guarded;
          lock.ReleaseExclusive();
        } else {
          lock.AcquireShared();
          ++readersInside;
          lock.AcquireShared();  // re-entry
          lock.ReleaseShared();
          --readersInside;
          lock.ReleaseShared();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(guarded, 600);
}

}  // namespace
