#pragma once
// The allocator's shared state as one module (program or library) sees it. The first module of
// the process that carries the runtime creates the state in a named page-file mapping; later
// modules find it by name and join it, so that blocks cross between modules. Set up before the
// module's other statics and left after them.
#include "kmrt/KMHeapLayout.h"

class KMHeap {
 public:
  // Joins or creates the shared state; without it every block of this module is a large block.
  static void Init();
  // Leaves the shared state; the last module tears it down (unless thread heaps still live).
  static void Term();
  // The shared state this module joined; null when it was neither created nor joined.
  static kmrt::heap::SharedState* State();
  // The calling thread's heap in this module; with `create`, found in the thread table (another
  // module made it) or created on first use. Null without shared state or memory.
  static KMThreadHeap* ThreadHeap(bool create);
  // Drops this module's reference to the calling thread's heap (at thread exit).
  static void LeaveThread();

  // How long a module waits for another module's set-up or teardown before it runs without
  // the shared state.
  static constexpr unsigned long kMutexWaitMs = 3000;
};
