// Stress of the small-block heaps: 8 threads allocate and free blocks of every size class, hand
// blocks to each other to free, reshape them, and end while blocks they allocated live on
// (their places are taken by new threads). Every block carries a pattern that is checked
// before it is freed. Bounded in work: a fixed number of threads in all.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "kmrt/KMHeap.h"
#include "kmrt/KMHeapLayout.h"
#include "kmrt/KMHeapThreadTable.h"
#include "kmrt/KMMemory.h"

using namespace kmrt::heap;

namespace {

constexpr int kWorkers = 8;
constexpr int kStepsPerThread = 20000;  // then the thread ends and a new one takes its place
constexpr int kThreadsInAll = 8 * kWorkers;  // started in all: the run's work is counted, not timed
constexpr size_t kKeptPerThread = 600;

struct Block {
  uint8_t* p;
  size_t size;
  uint32_t seed;
};

void Stamp(const Block& b) {
  for (size_t i = 0; i < b.size; ++i) b.p[i] = (uint8_t)(b.seed + i * 131);
}
bool Intact(const Block& b) {
  for (size_t i = 0; i < b.size; ++i)
    if (b.p[i] != (uint8_t)(b.seed + i * 131)) return false;
  return true;
}

struct Inbox {
  std::mutex lock;
  std::vector<Block> blocks;
  void Put(const Block& b) {
    std::lock_guard<std::mutex> hold(lock);
    blocks.push_back(b);
  }
  std::vector<Block> TakeAll() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<Block> taken;
    taken.swap(blocks);
    return taken;
  }
};

struct StressRun {
  Inbox inboxes[kWorkers];
  std::atomic<long> corrupt{0}, failed{0}, allocated{0}, freed{0}, crossFreed{0}, threads{0};
};

class Worker {
 public:
  Worker(StressRun& run, int slot, uint32_t seed) : run_(run), slot_(slot), random_(seed * 2654435761u + 1) {}

  static DWORD WINAPI Main(void* arg) {
    auto* self = (Worker*)arg;
    self->Steps();
    delete self;
    return 0;
  }

 private:
  uint32_t Next() {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    return random_;
  }
  // A size of a random class, so that every class is used.
  size_t RandomSize() {
    const uint32_t sizeClass = Next() % kClassCount;
    const uint32_t low = sizeClass == 0 ? 1 : BlockSizeOfClass(sizeClass - 1) + 1;
    return low + Next() % (BlockSizeOfClass(sizeClass) - low + 1);
  }
  void Free(const Block& b, bool cross) {
    if (!Intact(b)) ++run_.corrupt;
    KMFree(b.p);
    ++run_.freed;
    if (cross) ++run_.crossFreed;
  }
  void Allocate() {
    Block b{nullptr, RandomSize(), Next()};
    b.p = (uint8_t*)KMAlloc(b.size);
    if (!b.p || KMBlockKindOf(b.p) != KMBlockSmall) {
      ++run_.failed;
      return;
    }
    Stamp(b);
    kept_.push_back(b);
    ++run_.allocated;
  }
  Block TakeRandomKept() {
    const size_t at = Next() % kept_.size();
    Block b = kept_[at];
    kept_[at] = kept_.back();
    kept_.pop_back();
    return b;
  }
  void Steps() {
    ++run_.threads;
    for (int step = 0; step < kStepsPerThread; ++step) {
      const uint32_t choice = Next() % 16;
      if (kept_.size() < kKeptPerThread && (choice < 7 || kept_.empty())) {
        Allocate();
      } else if (choice < 11) {
        Free(TakeRandomKept(), false);
      } else if (choice < 14) {
        run_.inboxes[(slot_ + 1 + Next() % (kWorkers - 1)) % kWorkers].Put(TakeRandomKept());
      } else if (choice == 14) {
        Block b = TakeRandomKept();
        if (!Intact(b)) ++run_.corrupt;
        const size_t size = RandomSize();
        auto* moved = (uint8_t*)KMRealloc(b.p, size);
        if (!moved) {
          ++run_.failed;
          KMFree(b.p);
          ++run_.freed;
          continue;
        }
        const Block kept{moved, size < b.size ? size : b.size, b.seed};
        if (!Intact(kept)) ++run_.corrupt;
        b = {moved, size, Next()};
        Stamp(b);
        kept_.push_back(b);
      } else {
        for (const Block& b : run_.inboxes[slot_].TakeAll()) Free(b, true);
      }
    }
    // The thread ends while its blocks live on: they go to the other threads to free.
    for (const Block& b : kept_) run_.inboxes[(slot_ + 1 + Next() % (kWorkers - 1)) % kWorkers].Put(b);
  }

  StressRun& run_;
  int slot_;
  uint32_t random_;
  std::vector<Block> kept_;
};

uint32_t RegisteredHeaps() {
  KMThreadHeap* main = KMHeap::State()->mainHeap;
  EnterCriticalSection(&main->lock);
  const uint32_t count = ThreadHeapCount(KMHeap::State());
  LeaveCriticalSection(&main->lock);
  return count;
}

TEST(HeapStress, EightThreadsAllClassesCrossFreesAndEndingThreads) {
  ASSERT_NE(KMHeap::State(), nullptr);
  KMFree(KMAlloc(8));  // this thread's heap exists before the baseline is taken
  const uint32_t heapsBefore = RegisteredHeaps();
  const LONG chunksBefore = KMHeap::State()->chunkCount;

  StressRun run;
  HANDLE threads[kWorkers] = {};
  uint32_t seed = 1;
  int started = 0;
  for (int slot = 0; slot < kWorkers; ++slot, ++started)
    threads[slot] = CreateThread(nullptr, 0, Worker::Main, new Worker(run, slot, seed++), 0, nullptr);
  // Each ended thread is replaced until all have been started.
  for (; started < kThreadsInAll; ++started) {
    DWORD ended = WaitForMultipleObjects(kWorkers, threads, FALSE, INFINITE);
    ASSERT_LT(ended, WAIT_OBJECT_0 + kWorkers);
    const int slot = (int)(ended - WAIT_OBJECT_0);
    CloseHandle(threads[slot]);
    threads[slot] = CreateThread(nullptr, 0, Worker::Main, new Worker(run, slot, seed++), 0, nullptr);
  }
  ASSERT_EQ(WaitForMultipleObjects(kWorkers, threads, TRUE, 60000), WAIT_OBJECT_0) << "workers did not end";
  for (HANDLE t : threads) CloseHandle(t);

  // Blocks of ended threads are still intact; this thread frees them.
  for (Inbox& inbox : run.inboxes) {
    for (const Block& b : inbox.TakeAll()) {
      if (!Intact(b)) ++run.corrupt;
      KMFree(b.p);
      ++run.freed;
    }
  }
  EXPECT_EQ(run.corrupt.load(), 0);
  EXPECT_EQ(run.failed.load(), 0);
  EXPECT_EQ(run.freed.load(), run.allocated.load());
  EXPECT_GT(run.threads.load(), kWorkers) << "threads ended and were replaced";
  EXPECT_GT(run.crossFreed.load(), 1000);
  EXPECT_EQ(RegisteredHeaps(), heapsBefore) << "every ended thread's heap left the table";
  // With every block back, chunks that are entirely free went back to the system; the main
  // heap may keep a few below its release mark.
  EXPECT_LE(KMHeap::State()->chunkCount, chunksBefore + (kWide ? 2 : 3));
  std::printf("threads %ld, blocks %ld, freed by other threads %ld, chunks %ld\n", run.threads.load(),
              run.allocated.load(), run.crossFreed.load(), (long)KMHeap::State()->chunkCount);
}

}  // namespace
