// The small-block heaps (KMAlloc/KMFree) against HeapAlloc/HeapFree on the process heap and
// msvcrt malloc/free, measured in the same run: alloc+free pairs per size class on one thread,
// 8 threads with and without frees by other threads, and a producer/consumer pair.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "BenchHarness.h"
#include "kmrt/KMHeapLayout.h"
#include "kmrt/KMMemory.h"

using orvn::bench::Compare;
using orvn::bench::Peer;
using kmrt::heap::BlockSizeOfClass;
using kmrt::heap::kClassCount;

namespace {

struct Allocator {
  const char* name;
  void* (*alloc)(size_t);
  void (*free)(void*);
};

void* ProcessHeapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
void ProcessHeapFree(void* p) { HeapFree(GetProcessHeap(), 0, p); }
void* OursAlloc(size_t size) { return KMAlloc(size); }
void OursFree(void* p) { KMFree(p); }
void* CrtAlloc(size_t size) { return std::malloc(size); }
void CrtFree(void* p) { std::free(p); }

const Allocator kOurs{"KMAlloc", OursAlloc, OursFree};
const Allocator kProcessHeap{"HeapAlloc", ProcessHeapAlloc, ProcessHeapFree};
const Allocator kCrt{"malloc", CrtAlloc, CrtFree};

// Measures `body(allocator)` for ours and both peers; `operations` alloc+free pairs per body.
template <class Body>
void CompareAll(const char* name, double operations, Body body, int repeats = 7) {
  Compare(
      name, operations, [&] { body(kOurs); },
      {Peer{kProcessHeap.name, [&] { body(kProcessHeap); }}, Peer{kCrt.name, [&] { body(kCrt); }}}, repeats);
}

constexpr int kBatch = 256;

// A batch of blocks allocated, touched and freed in turn: the pattern of strings and
// containers.
void Batches(const Allocator& a, size_t size, int rounds) {
  void* blocks[kBatch];
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = a.alloc(size);
      *(volatile char*)blocks[i] = 1;
    }
    for (int i = 0; i < kBatch; ++i) a.free(blocks[i]);
  }
}

void PerClassOnOneThread() {
  std::printf("-- one thread, alloc+free pairs per size class (batches of %d)\n", kBatch);
  for (uint32_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass) {
    const size_t size = BlockSizeOfClass(sizeClass);
    char name[64];
    std::snprintf(name, sizeof name, "class %2u (%4zu bytes)", sizeClass, size);
    constexpr int kRounds = 40;
    CompareAll(name, (double)kRounds * kBatch, [&](const Allocator& a) { Batches(a, size, kRounds); }, 5);
  }
  // Mixed sizes over every class.
  std::vector<size_t> sizes(4096);
  uint32_t x = 12345;
  for (size_t& s : sizes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s = 1 + x % 1052;
  }
  CompareAll("mixed sizes 1-1052", 64.0 * kBatch, [&](const Allocator& a) {
    void* blocks[kBatch];
    size_t next = 0;
    for (int r = 0; r < 64; ++r) {
      for (int i = 0; i < kBatch; ++i) blocks[i] = a.alloc(sizes[next++ % sizes.size()]);
      for (int i = 0; i < kBatch; ++i) a.free(blocks[i]);
    }
  });
}

// --- 8 threads

constexpr int kThreads = 8;
constexpr int kThreadRounds = 100;

struct Handoff {
  std::mutex lock;
  std::vector<void**> batches;
};

struct ThreadRun {
  const Allocator* allocator;
  bool cross;
  Handoff* inboxes;
  int index;
};

// Each thread allocates batches of mixed sizes; without `cross` it frees its own, with it hands
// every batch to the next thread and frees the batches handed to it.
DWORD WINAPI ThreadBody(void* arg) {
  auto* run = (ThreadRun*)arg;
  const Allocator& a = *run->allocator;
  uint32_t x = 777 + run->index;
  auto freeBatch = [&](void** blocks) {
    for (int i = 0; i < kBatch; ++i) a.free(blocks[i]);
    delete[] blocks;
  };
  for (int r = 0; r < kThreadRounds; ++r) {
    void** blocks = new void*[kBatch];
    for (int i = 0; i < kBatch; ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      blocks[i] = a.alloc(16 + x % 500);
      *(volatile char*)blocks[i] = 1;
    }
    if (!run->cross) {
      freeBatch(blocks);
      continue;
    }
    Handoff& next = run->inboxes[(run->index + 1) % kThreads];
    {
      std::lock_guard<std::mutex> hold(next.lock);
      next.batches.push_back(blocks);
    }
    std::vector<void**> mine;
    {
      std::lock_guard<std::mutex> hold(run->inboxes[run->index].lock);
      mine.swap(run->inboxes[run->index].batches);
    }
    for (void** b : mine) freeBatch(b);
  }
  return 0;
}

// Eight threads that live through every measurement, so that the figures show steady-state
// throughput rather than thread start-up.
class ThreadPool {
 public:
  ThreadPool() {
    for (int i = 0; i < kThreads; ++i) {
      go_[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      done_[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      slots_[i] = {this, i};
      threads_[i] = CreateThread(nullptr, 0, Main, &slots_[i], 0, nullptr);
    }
  }
  ~ThreadPool() {
    stop_ = true;
    for (int i = 0; i < kThreads; ++i) SetEvent(go_[i]);
    WaitForMultipleObjects(kThreads, threads_, TRUE, INFINITE);
    for (int i = 0; i < kThreads; ++i) {
      CloseHandle(threads_[i]);
      CloseHandle(go_[i]);
      CloseHandle(done_[i]);
    }
  }
  // Runs work(thread index) on every thread at once and waits for all.
  void RunOnAll(DWORD(WINAPI* work)(void*), ThreadRun* runs) {
    work_ = work;
    runs_ = runs;
    for (int i = 0; i < kThreads; ++i) SetEvent(go_[i]);
    WaitForMultipleObjects(kThreads, done_, TRUE, INFINITE);
  }

 private:
  struct Slot {
    ThreadPool* pool;
    int index;
  };
  static DWORD WINAPI Main(void* arg) {
    auto* slot = (Slot*)arg;
    ThreadPool* pool = slot->pool;
    for (;;) {
      WaitForSingleObject(pool->go_[slot->index], INFINITE);
      if (pool->stop_) return 0;
      pool->work_(&pool->runs_[slot->index]);
      SetEvent(pool->done_[slot->index]);
    }
  }
  HANDLE threads_[kThreads], go_[kThreads], done_[kThreads];
  Slot slots_[kThreads];
  DWORD(WINAPI* work_)(void*) = nullptr;
  ThreadRun* runs_ = nullptr;
  volatile bool stop_ = false;
};

void EightThreads(ThreadPool& pool, const Allocator& a, bool cross) {
  Handoff inboxes[kThreads];
  ThreadRun runs[kThreads];
  for (int i = 0; i < kThreads; ++i) runs[i] = {&a, cross, inboxes, i};
  pool.RunOnAll(ThreadBody, runs);
  for (Handoff& inbox : inboxes)  // batches handed on last, freed here
    for (void** blocks : inbox.batches) {
      for (int i = 0; i < kBatch; ++i) a.free(blocks[i]);
      delete[] blocks;
    }
}

// --- producer/consumer: one thread allocates, the other frees, through a bounded ring.

constexpr int kRing = 1024;
constexpr int kProduced = 200000;

struct Ring {
  void* volatile slots[kRing];
  volatile LONG head = 0, tail = 0;  // head: next to write, tail: next to read
  const Allocator* allocator;
};

DWORD WINAPI Consumer(void* arg) {
  auto* ring = (Ring*)arg;
  for (int taken = 0; taken < kProduced;) {
    if (ring->tail == ring->head) {
      YieldProcessor();
      continue;
    }
    ring->allocator->free(ring->slots[ring->tail % kRing]);
    InterlockedIncrement(&ring->tail);
    ++taken;
  }
  return 0;
}

void ProducerConsumer(const Allocator& a) {
  auto* ring = new Ring{};
  ring->allocator = &a;
  HANDLE consumer = CreateThread(nullptr, 0, Consumer, ring, 0, nullptr);
  uint32_t x = 99;
  for (int made = 0; made < kProduced;) {
    if (ring->head - ring->tail >= kRing) {
      YieldProcessor();
      continue;
    }
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    void* p = a.alloc(16 + x % 240);
    *(volatile char*)p = 1;
    ring->slots[ring->head % kRing] = p;
    InterlockedIncrement(&ring->head);
    ++made;
  }
  WaitForSingleObject(consumer, INFINITE);
  CloseHandle(consumer);
  delete ring;
}

}  // namespace

int main() {
  std::printf("pointer width %zu bits, %u size classes\n", sizeof(void*) * 8, kClassCount);
  PerClassOnOneThread();
  std::printf("-- %d threads, %d batches of %d blocks each (16-515 bytes)\n", kThreads, kThreadRounds, kBatch);
  const double threadOps = (double)kThreads * kThreadRounds * kBatch;
  {
    ThreadPool pool;
    CompareAll("8 threads, own frees", threadOps, [&](const Allocator& a) { EightThreads(pool, a, false); });
    CompareAll("8 threads, frees by the next thread", threadOps,
               [&](const Allocator& a) { EightThreads(pool, a, true); });
  }
  std::printf("-- producer allocates, consumer frees (%d blocks, 16-255 bytes)\n", kProduced);
  CompareAll("producer/consumer", kProduced, [](const Allocator& a) { ProducerConsumer(a); }, 5);
  return 0;
}
