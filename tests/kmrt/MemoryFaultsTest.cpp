// The out-of-memory seam: armed on one thread, the memory functions fail there after the given
// number of successes, and nowhere else; disarmed, they work again.
#include <gtest/gtest.h>

#include <thread>

#include "kmrt/KMMemory.h"
#include "kmrt/KMMemoryFaults.h"
#include "tests/support/MemoryFaults.h"

namespace {

TEST(MemoryFaultsTest, AnArmedThreadFailsAfterItsSuccesses) {
  void* kept = KMAlloc(2000);  // a large block, grown below
  ASSERT_NE(nullptr, kept);
  {
    orvn::test::MemoryFaultScope faults(2);
    void* first = KMAlloc(16);
    void* second = KMAlloc(5000);
    EXPECT_NE(nullptr, first);
    EXPECT_NE(nullptr, second);
    EXPECT_EQ(nullptr, KMAlloc(16));
    EXPECT_EQ(nullptr, KMResize(kept, 100000));
    EXPECT_EQ(nullptr, KMRealloc(kept, 4000));
    EXPECT_EQ(3u, KMMemoryFaultsMade());
    KMFree(first);
    KMFree(second);
  }
  void* grown = KMResize(kept, 100000);  // the failed calls left the block as it was
  ASSERT_NE(nullptr, grown);
  KMFree(grown);
  void* after = KMAlloc(16);
  EXPECT_NE(nullptr, after);
  KMFree(after);
}

TEST(MemoryFaultsTest, OtherThreadsAreNotTouched) {
  orvn::test::MemoryFaultScope faults(0);
  void* elsewhere = nullptr;
  std::thread([&] { elsewhere = KMAlloc(32); }).join();
  EXPECT_NE(nullptr, elsewhere);
  EXPECT_EQ(nullptr, KMAlloc(32));
  faults.Stop();
  KMFree(elsewhere);
}

TEST(MemoryFaultsTest, ASweepRunsOncePerAllocationAndOnceWithout) {
  int completed = 0;
  const uint32_t runs = orvn::test::ForEachMemoryFault(
      [&] {
        void* a = KMAlloc(8);
        void* b = a ? KMAlloc(8) : nullptr;
        if (a && b) ++completed;
        KMFree(a);
        KMFree(b);
      },
      [](bool) {});
  EXPECT_EQ(3u, runs);
  EXPECT_EQ(1, completed);
}

}  // namespace
