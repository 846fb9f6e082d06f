#pragma once
// The allocator's shared state as one module (program or library) sees it. The first module of
// the process that carries the runtime creates the state in a named page-file mapping; later
// modules find it by name and join it, so that blocks cross between modules. Set up before the
// module's other statics and left after them.
#include <windows.h>
#include <winternl.h>

#include <cstddef>

#include "kmrt/KMHeapLayout.h"
#include "kmrt/KMSrwLock.h"

class KMHeap {
 public:
  // Joins or creates the shared state; without it every block of this module is a large block.
  static void Init();
  // Leaves the shared state; the last module tears it down (unless thread heaps still live).
  // Runs once; the state stays reachable for this module's other threads while it lives.
  static void Term();
  // The shared state this module joined; null when it was neither created nor joined, and
  // after it was torn down.
  static kmrt::heap::SharedState* State() { return state_; }
  // The calling thread's heap in this module; with `create`, found in the thread table (another
  // module made it) or created on first use. Null without shared state or memory.
  static KMThreadHeap* ThreadHeap(bool create) {
    kmrt::heap::SharedState* state = state_;
    if (!state) return nullptr;
    KMThreadHeap* heap = ThreadSlotValue();
    return heap || !create ? heap : JoinThread(state);
  }
  // Drops this module's reference to the calling thread's heap (at thread exit).
  static void LeaveThread();

  // The heap this thread last freed into from outside, kept with a reference between such
  // frees so that the next one finds its owner without the main heap's lock: while the
  // reference is held, the heap cannot be merged into the main heap, so a page whose owner word
  // names it belongs to it. Claim takes it for one free (null when none); Return hands back
  // the heap to keep (with its reference; null keeps none) and drops it instead when the
  // heap's thread ended meanwhile.
  static KMThreadHeap* ClaimKeptOwner();
  static void ReturnKeptOwner(KMThreadHeap* heap);

  // How long a module waits for another module's set-up or teardown before it runs without
  // the shared state.
  static constexpr unsigned long kMutexWaitMs = 3000;

 private:
  // The thread-local pointer, read straight from the thread's environment block where the slot
  // lies in its fixed array (what TlsGetValue does, without the call).
  struct KeptOwner;
  static KMThreadHeap* ThreadSlotValue() { return (KMThreadHeap*)SlotValue(threadSlot_); }
  static void* SlotValue(DWORD slot) {
    if (slot >= 64) return TlsGetValue(slot);
    void* value;
#if defined(__x86_64__)
    static_assert(offsetof(TEB, TlsSlots) == 0x1480);
    __asm__ __volatile__("movq %%gs:0x1480(,%1,8), %0" : "=r"(value) : "r"((uintptr_t)slot));
#else
    static_assert(offsetof(TEB, TlsSlots) == 0xE10);
    __asm__ __volatile__("movl %%fs:0xE10(,%1,4), %0" : "=r"(value) : "r"((uintptr_t)slot));
#endif
    return value;
  }
  static KMThreadHeap* JoinThread(kmrt::heap::SharedState* state);
  static void WINAPI ThreadEnded(void* heap);
  static void FreeExitHook();
  // Kept owners: set up and freed with the module's other thread slots; at the end of a heap's
  // thread every kept reference to it in this module goes, so that the heap merges then.
  static bool InitKeptOwners();
  static void FreeKeptOwners();
  static void RevokeKeptOwner(KMThreadHeap* heap);
  static void LeaveKeptOwner();  // the calling thread's
  static void DropKeptOwner(KeptOwner* kept);
  static void WINAPI KeptOwnerEnded(void* kept);

  static constinit inline kmrt::heap::SharedState* state_ = nullptr;
  static constinit inline bool terminated_ = false;
  static constinit inline char name_[64] = {};  // the mutex's; the mapping's starts with 'm'
  static constinit inline HANDLE mutex_ = nullptr;
  static constinit inline DWORD threadSlot_ = TLS_OUT_OF_INDEXES;  // this module's thread heap pointer
  static constinit inline DWORD exitHook_ = FLS_OUT_OF_INDEXES;    // the same, with a thread-end callback
  static constinit inline bool releaseOthers_ = false;              // at a library's end
  static constinit inline DWORD keptSlot_ = TLS_OUT_OF_INDEXES;     // the thread's KeptOwner
  static constinit inline DWORD keptHook_ = FLS_OUT_OF_INDEXES;     // the same, with a thread-end callback
  static constinit inline KeptOwner* keptList_ = nullptr;           // every thread's, under keptLock_
  static inline KMSrwLock keptLock_;
  static constinit inline volatile bool freeingHooks_ = false;      // FlsFree runs the callbacks
};
