#include "kmrt/KMHeap.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kmrt/KMHeapThreadTable.h"
#include "kmrt/KMStaticOrder.h"

using namespace kmrt::heap;

namespace {

// This module's view of the shared state.
struct ModuleHeap {
  SharedState* state;
  char name[64];  // the mutex's name; the mapping's starts with 'm' instead
  HANDLE mutex;
  DWORD threadSlot;  // this module's pointer to the calling thread's heap (fast to read)
  DWORD exitHook;    // the same pointer as a fiber-local value whose callback runs at thread end
};
constinit ModuleHeap gHeap = {nullptr, {}, nullptr, TLS_OUT_OF_INDEXES, FLS_OUT_OF_INDEXES};

// Runs when a thread ends, however it was created (a thread_local destructor was measured to be
// skipped now and then when threads end together), and when this module frees the hook. Only
// the ending thread drops its own reference: a heap still in use by a live thread is never
// released from another thread; at a library's unload such references stay.
void WINAPI ThreadEnded(void* heap) {
  if (heap && gHeap.state && ((KMThreadHeap*)heap)->ownerThread == GetCurrentThreadId() &&
      TlsGetValue(gHeap.threadSlot) == heap)
    KMHeap::LeaveThread();
}

bool OwnsMutex(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

// The address recorded in the mapping must be a view of that same mapping in this process
// before this module follows the pointers in it.
bool IsJoinableView(void* recorded, const SharedState* ours) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(recorded, &info, sizeof info) != sizeof info) return false;
  if (info.Type != MEM_MAPPED || info.State != MEM_COMMIT || info.AllocationBase != recorded) return false;
  if (info.RegionSize < sizeof(SharedState) || !(info.Protect & PAGE_READWRITE)) return false;
  const auto* theirs = (const SharedState*)recorded;
  return theirs->view == recorded && theirs->mapping == ours->mapping && theirs->mainHeap == ours->mainHeap &&
         theirs->mainHeap != nullptr;
}

// The first module fills the new state: size tables, thread table and the main heap.
bool SetUpState(SharedState* state, HANDLE mapping) {
  KMThreadHeap* main = KMThreadHeap::Create(0);
  if (!main) return false;
  for (uint32_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass)
    state->blockSizes[sizeClass] = (uint16_t)BlockSizeOfClass(sizeClass);
  for (uint32_t entry = 0; entry < kSizeTableEntries; ++entry)
    state->classOfSize[entry] = (int32_t)ClassOfRoundedSize(entry * 4);
  state->useCount = 0;
  state->chunkCount = 0;
  InitThreadTable(state);
  state->mainHeap = main;
  state->mapping = mapping;
  state->view = state;
  return true;
}

// Under the named mutex: the shared state of this process, created or joined; null on failure.
SharedState* CreateOrJoin() {
  char mappingName[sizeof gHeap.name];
  std::memcpy(mappingName, gHeap.name, sizeof mappingName);
  mappingName[0] = 'm';
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(SharedState),
                                      mappingName);
  if (!mapping) return nullptr;
  auto* view = (SharedState*)MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(SharedState));
  if (!view) {
    CloseHandle(mapping);
    return nullptr;
  }
  if (view->view) {
    // Another module set the state up: use its view, not ours.
    SharedState* joined = IsJoinableView(view->view, view) ? (SharedState*)view->view : nullptr;
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return joined;
  }
  if (!SetUpState(view, mapping)) {
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return nullptr;
  }
  return view;
}

void TearDown(SharedState* state) {
  FreeThreadTableExtensions(state);
  KMThreadHeap::DestroyMain(state->mainHeap);
  state->mainHeap = nullptr;
  HANDLE mapping = state->mapping;
  state->view = nullptr;
  UnmapViewOfFile(state);
  CloseHandle(mapping);
}

void InitAtStart() {
  KMHeap::Init();
  std::atexit(KMHeap::Term);
}
KM_STATIC_INIT("0200", InitAtStart);

}  // namespace

void KMHeap::Init() {
  gHeap.state = nullptr;
  gHeap.mutex = nullptr;
  gHeap.threadSlot = TlsAlloc();
  gHeap.exitHook = FlsAlloc(ThreadEnded);
  if (gHeap.threadSlot == TLS_OUT_OF_INDEXES || gHeap.exitHook == FLS_OUT_OF_INDEXES) return;
  std::snprintf(gHeap.name, sizeof gHeap.name, "s.kmrt.mks.%s%s.%d.%d.%X", "-", "-", 2, 0,
                (unsigned)GetCurrentProcessId());
  // Default security: only the user's own processes may open the allocator's state.
  gHeap.mutex = CreateMutexA(nullptr, FALSE, gHeap.name);
  if (!gHeap.mutex) return;
  if (!OwnsMutex(WaitForSingleObject(gHeap.mutex, kMutexWaitMs))) return;  // runs without shared state
  SharedState* state = CreateOrJoin();
  if (state) InterlockedIncrement(&state->useCount);
  gHeap.state = state;
  ReleaseMutex(gHeap.mutex);
}

void KMHeap::Term() {
  if (SharedState* state = gHeap.state) {
    LeaveThread();
    // Without the mutex the shared state is left as it is; only this module lets go of it.
    const bool owned = OwnsMutex(WaitForSingleObject(gHeap.mutex, kMutexWaitMs));
    if (owned && InterlockedDecrement(&state->useCount) == 0) {
      // Thread heaps that are still registered keep the main heap and the mapping alive.
      KMThreadHeap* main = state->mainHeap;
      EnterCriticalSection(&main->lock);
      const bool heapsRemain = ThreadHeapCount(state) != 0;
      LeaveCriticalSection(&main->lock);
      if (!heapsRemain) TearDown(state);
    }
    gHeap.state = nullptr;
    if (owned) ReleaseMutex(gHeap.mutex);
  }
  if (gHeap.mutex) CloseHandle(gHeap.mutex);
  gHeap.mutex = nullptr;
  if (gHeap.exitHook != FLS_OUT_OF_INDEXES) FlsFree(gHeap.exitHook);
  gHeap.exitHook = FLS_OUT_OF_INDEXES;
  if (gHeap.threadSlot != TLS_OUT_OF_INDEXES) TlsFree(gHeap.threadSlot);
  gHeap.threadSlot = TLS_OUT_OF_INDEXES;
}

SharedState* KMHeap::State() { return gHeap.state; }

KMThreadHeap* KMHeap::ThreadHeap(bool create) {
  SharedState* state = gHeap.state;
  if (!state) return nullptr;
  auto* heap = (KMThreadHeap*)TlsGetValue(gHeap.threadSlot);
  if (heap || !create) return heap;
  const uint32_t threadId = GetCurrentThreadId();
  KMThreadHeap* main = state->mainHeap;
  EnterCriticalSection(&main->lock);
  heap = FindThreadHeap(state, threadId);  // made by another module for this thread
  if (heap) {
    InterlockedIncrement(&heap->refs);
  } else if ((heap = KMThreadHeap::Create(threadId)) && !InsertThreadHeap(state, threadId, heap)) {
    KMThreadHeap::Release(heap);  // never registered: its only reference
    heap = nullptr;
  }
  LeaveCriticalSection(&main->lock);
  if (!heap) return nullptr;
  TlsSetValue(gHeap.threadSlot, heap);
  FlsSetValue(gHeap.exitHook, heap);
  return heap;
}

void KMHeap::LeaveThread() {
  if (!gHeap.state) return;
  auto* heap = (KMThreadHeap*)TlsGetValue(gHeap.threadSlot);
  if (!heap) return;
  TlsSetValue(gHeap.threadSlot, nullptr);
  FlsSetValue(gHeap.exitHook, nullptr);
  KMThreadHeap::Release(heap);
}
