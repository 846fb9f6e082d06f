#pragma once
// The allocator's shared state as one module (program or library) sees it. The first module of
// the process that carries the runtime creates the state in a named page-file mapping; later
// modules find it by name and join it, so that blocks cross between modules. Set up before the
// module's other statics and left after them.
#include <windows.h>
#include <winternl.h>

#include <cstddef>

#include "kmrt/KMHeapLayout.h"

class KMHeap {
 public:
  // Joins or creates the shared state; without it every block of this module is a large block.
  static void Init();
  // Leaves the shared state; the last module tears it down (unless thread heaps still live).
  static void Term();
  // The shared state this module joined; null when it was neither created nor joined.
  static kmrt::heap::SharedState* State() { return state_; }
  // The calling thread's heap in this module; with `create`, found in the thread table (another
  // module made it) or created on first use. Null without shared state or memory.
  static KMThreadHeap* ThreadHeap(bool create) {
    if (!state_) return nullptr;
    KMThreadHeap* heap = ThreadSlotValue();
    return heap || !create ? heap : JoinThread();
  }
  // Drops this module's reference to the calling thread's heap (at thread exit).
  static void LeaveThread();

  // How long a module waits for another module's set-up or teardown before it runs without
  // the shared state.
  static constexpr unsigned long kMutexWaitMs = 3000;

 private:
  // The thread-local pointer, read straight from the thread's environment block where the slot
  // lies in its fixed array (what TlsGetValue does, without the call).
  static KMThreadHeap* ThreadSlotValue() {
    if (threadSlot_ >= 64) return (KMThreadHeap*)TlsGetValue(threadSlot_);
    void* value;
#if defined(__x86_64__)
    static_assert(offsetof(TEB, TlsSlots) == 0x1480);
    __asm__ __volatile__("movq %%gs:0x1480(,%1,8), %0" : "=r"(value) : "r"((uintptr_t)threadSlot_));
#else
    static_assert(offsetof(TEB, TlsSlots) == 0xE10);
    __asm__ __volatile__("movl %%fs:0xE10(,%1,4), %0" : "=r"(value) : "r"((uintptr_t)threadSlot_));
#endif
    return (KMThreadHeap*)value;
  }
  static KMThreadHeap* JoinThread();
  static void WINAPI ThreadEnded(void* heap);

  static constinit inline kmrt::heap::SharedState* state_ = nullptr;
  static constinit inline char name_[64] = {};  // the mutex's; the mapping's starts with 'm'
  static constinit inline HANDLE mutex_ = nullptr;
  static constinit inline DWORD threadSlot_ = TLS_OUT_OF_INDEXES;  // this module's thread heap pointer
  static constinit inline DWORD exitHook_ = FLS_OUT_OF_INDEXES;    // the same, with a thread-end callback
};
