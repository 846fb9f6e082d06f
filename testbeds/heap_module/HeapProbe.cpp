// Child program of the heap tests.
//   small | large  reports whether this process runs with the shared allocator state or without
//                  it (every block large), and that its memory functions work either way.
//   teardown       the last module's teardown with no thread heap left: state and memory go.
//   teardown-live  the last module's teardown while another thread's heap is registered: the
//                  state and that thread's blocks stay.
//   exit-busy      the program's exit work (the allocator's end) while other threads go on
//                  allocating and freeing each other's blocks: none of them may fault.
// Exit code 0 on success, 1 for the wrong mode, 2 when a memory function misbehaves, 3 for a
// wrong teardown.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "kmrt/KMHeap.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMSmallBlocks.h"
#include "kmrt/KMUnique.h"

namespace {

int CheckMode(bool expectSmall) {
  if (kmrt::small::SmallHeapsActive() != expectSmall) return 1;
  const KMBlockKind expected = expectSmall ? KMBlockSmall : KMBlockProcessHeap;
  void* blocks[64];
  for (int i = 0; i < 64; ++i) {
    const size_t size = 1 + (size_t)i * 16;
    blocks[i] = KMAlloc(size);
    if (!blocks[i] || KMBlockKindOf(blocks[i]) != expected || KMBlockCapacity(blocks[i]) < size) return 2;
    std::memset(blocks[i], i, size);
  }
  for (int i = 0; i < 64; ++i) {
    void* grown = KMRealloc(blocks[i], 3000);
    if (!grown || ((unsigned char*)grown)[0] != (unsigned char)i) return 2;
    KMFree(grown);
  }
  return 0;
}

bool MappingExists() {
  char name[64];
  std::snprintf(name, sizeof name, "m.kmrt.mks.--.2.0.%X", (unsigned)GetCurrentProcessId());
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (mapping) CloseHandle(mapping);
  return mapping != nullptr;
}

bool Committed(const void* p) {
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(p, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT;
}

struct Parked {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  unsigned char* block = nullptr;
  static DWORD WINAPI Main(void* arg) {
    auto* self = (Parked*)arg;
    self->block = (unsigned char*)KMAlloc(500);
    std::memset(self->block, 0x3C, 500);
    SetEvent(self->ready);
    WaitForSingleObject(self->finish, 30000);
    return 0;
  }
};

int TearDown(bool withLiveThread) {
  if (!kmrt::small::SmallHeapsActive()) return 1;
  unsigned char* mine = (unsigned char*)KMAlloc(100);
  KMFree(mine);
  Parked parked;
  HANDLE thread = nullptr;
  if (withLiveThread) {
    thread = CreateThread(nullptr, 0, Parked::Main, &parked, 0, nullptr);
    if (WaitForSingleObject(parked.ready, 10000) != WAIT_OBJECT_0) return 2;
  }
  KMHeap::Term();  // the only module: the last one
  int result = 0;
  if (withLiveThread) {
    // The live thread's heap keeps the main heap and the mapping.
    if (!MappingExists() || !Committed(parked.block) || parked.block[499] != 0x3C) result = 3;
    SetEvent(parked.finish);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
  } else if (MappingExists() || Committed(mine)) {
    result = 3;  // nothing of the state may remain
  }
  return result;
}

// Threads that allocate small blocks and free blocks that other threads allocated, through a
// shared ring of slots, until told to stop. The thread whose round reaches a mark sets that
// mark's event, so the program waits for counted work rather than for time.
struct Busy {
  static constexpr int kThreads = 6;
  static constexpr int kSlots = 256;
  static constexpr LONG kWarmUp = 20000;  // rounds before the allocator is ended
  void* volatile ring[kSlots] = {};
  volatile LONG stop = 0;
  volatile LONG rounds = 0;
  volatile LONG afterTerm = MAXLONG;  // the mark after the end; lowered once, when it is known
  KMUniqueHandle warmedUp{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  KMUniqueHandle wentOn{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  static DWORD WINAPI Main(void* arg) {
    auto* self = (Busy*)arg;
    unsigned seed = GetCurrentThreadId();
    while (!self->stop) {
      seed = seed * 1103515245u + 12345u;
      void* fresh = KMAlloc(1 + (seed >> 8) % 400);
      void* old = InterlockedExchangePointer((void* volatile*)&self->ring[(seed >> 20) % kSlots], fresh);
      KMFree(old);
      const LONG round = InterlockedIncrement(&self->rounds);
      if (round >= kWarmUp) SetEvent(self->warmedUp.Get());
      if (round >= self->afterTerm) SetEvent(self->wentOn.Get());
    }
    return 0;
  }
};

int ExitWhileBusy() {
  if (!kmrt::small::SmallHeapsActive()) return 1;
  static Busy busy;  // outlives the threads, which the process's end stops
  HANDLE threads[Busy::kThreads];
  for (HANDLE& thread : threads) thread = CreateThread(nullptr, 0, Busy::Main, &busy, 0, nullptr);
  // A thread that stopped or crashed leaves these waits to the test's time-out.
  WaitForSingleObject(busy.warmedUp.Get(), INFINITE);
  KMHeap::Term();  // what the program's exit work does while its other threads still run
  const LONG atTerm = busy.rounds;
  // Their heaps keep the state alive, so any of them, at any point of an operation, still
  // finds it: the pointer may not have gone.
  if (KMHeap::State() == nullptr) return 3;
  // The threads go on after the allocator's end: wait for them to count a good many more rounds.
  InterlockedExchange(&busy.afterTerm, atTerm + Busy::kWarmUp);
  WaitForSingleObject(busy.wentOn.Get(), INFINITE);
  busy.stop = 1;
  WaitForMultipleObjects(Busy::kThreads, threads, TRUE, 10000);
  return busy.rounds > atTerm ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 4;
  if (!std::strcmp(argv[1], "small")) return CheckMode(true);
  if (!std::strcmp(argv[1], "large")) return CheckMode(false);
  if (!std::strcmp(argv[1], "teardown")) return TearDown(false);
  if (!std::strcmp(argv[1], "teardown-live")) return TearDown(true);
  if (!std::strcmp(argv[1], "exit-busy")) return ExitWhileBusy();
  return 4;
}
