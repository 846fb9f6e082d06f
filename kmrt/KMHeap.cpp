#include "kmrt/KMHeap.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "kmrt/KMHeapThreadTable.h"
#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"
#include "kmrt/KMUserSecurity.h"

using namespace kmrt::heap;

namespace {

// The rendezvous name of the allocator's shared state. Every module of a process that links the
// runtime must form exactly this name to find the state the first one made, so its fields are
// fixed: two variant marks (none: "-"), the version of the state's layout (2.0), the process id.
constexpr char kStateNameFormat[] = "s.kmrt.mks.%s%s.%d.%d.%X";
constexpr char kNoVariantMark[] = "-";
constexpr int kStateLayoutMajor = 2;
constexpr int kStateLayoutMinor = 0;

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
// A mapping of that name that exists already is joined only when the user made it for itself:
// anyone else who could write into it could steer this module's heap.
SharedState* CreateOrJoin(const char (&name)[64], KMUserSecurity& security) {
  char mappingName[64];
  std::memcpy(mappingName, name, sizeof mappingName);
  mappingName[0] = 'm';
  KMUniqueHandle mapping(CreateFileMappingA(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0,
                                            sizeof(SharedState), mappingName));
  if (!mapping) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS && !security.IsUsersOwn(mapping.Get())) return nullptr;
  KMUniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(SharedState)));
  if (!view) return nullptr;
  auto* state = (SharedState*)view.Get();
  if (state->view) {
    // Another module set the state up: use its view, not ours (ours goes with its owners).
    return IsJoinableView(state->view, state) ? (SharedState*)state->view : nullptr;
  }
  if (!SetUpState(state, mapping.Get())) return nullptr;
  // The state keeps its own mapping and view until the last module tears it down.
  mapping.Release();
  view.Release();
  return state;
}

void TearDown(SharedState* state) {
  FreeThreadTableExtensions(state);
  KMThreadHeap::DestroyMain(state->mainHeap);
  state->mainHeap = nullptr;
  // The view goes first (its owner is declared last), then the mapping it belongs to.
  KMUniqueHandle mapping(state->mapping);
  state->view = nullptr;
  KMUniqueView view(state);
}

KM_STATIC_GROUP_WITH_EXIT(0200, KMHeap::Init, KMHeap::Term)

}  // namespace

// Runs when a thread ends, however it was created (a thread_local destructor was measured to be
// skipped now and then when threads end together), and, on the freeing thread, for every
// thread's value when this module frees the hook at its end.
void WINAPI KMHeap::ThreadEnded(void* value) {
  auto* heap = (KMThreadHeap*)value;
  if (!heap || !state_) return;
  if (heap->ownerThread == GetCurrentThreadId()) {
    RevokeKeptOwner(heap);  // other threads' kept references would hold back its merge
    if (ThreadSlotValue() == heap) LeaveThread();
  } else if (releaseOthers_) {
    KMThreadHeap::Release(heap);  // this module's reference for a thread that lives on
  }
}

void KMHeap::FreeExitHook() {
  freeingHooks_ = true;
  if (exitHook_ != FLS_OUT_OF_INDEXES) FlsFree(exitHook_);
  exitHook_ = FLS_OUT_OF_INDEXES;
  FreeKeptOwners();
  freeingHooks_ = false;
}

void KMHeap::Init() {
  // The first of the runtime's statics: the facts that the rest relies on are captured here.
  KMDetectCpu();
  KMInitSystemInfo();
  state_ = nullptr;
  mutex_ = nullptr;
  terminated_ = false;
  threadSlot_ = TlsAlloc();
  exitHook_ = FlsAlloc(ThreadEnded);
  if (threadSlot_ == TLS_OUT_OF_INDEXES || exitHook_ == FLS_OUT_OF_INDEXES || !InitKeptOwners()) return;
  std::snprintf(name_, sizeof name_, kStateNameFormat, kNoVariantMark, kNoVariantMark, kStateLayoutMajor,
                kStateLayoutMinor, (unsigned)GetCurrentProcessId());
  // Only the user's own processes may open the allocator's state (not a null DACL).
  KMUserSecurity security;
  if (!security.Attributes()) return;
  mutex_ = CreateMutexA(security.Attributes(), FALSE, name_);
  if (!mutex_) return;
  if (!OwnsMutex(WaitForSingleObject(mutex_, kMutexWaitMs))) return;  // runs without shared state
  SharedState* state = CreateOrJoin(name_, security);
  if (state) InterlockedIncrement(&state->useCount);
  state_ = state;
  ReleaseMutex(mutex_);
}

void KMHeap::Term() {
  if (terminated_) return;
  terminated_ = true;
  if (SharedState* state = state_) {
    LeaveKeptOwner();
    LeaveThread();
    // A library that goes away drops its references to the heaps of threads that live on: its
    // code no longer runs on them. A program at exit keeps them, as its other threads may still
    // be allocating.
    releaseOthers_ = KMIsModuleDll();
    FreeExitHook();
    // Without the mutex the shared state is left as it is; only this module lets go of it.
    const bool owned = OwnsMutex(WaitForSingleObject(mutex_, kMutexWaitMs));
    if (owned && InterlockedDecrement(&state->useCount) == 0) {
      // Thread heaps that are still registered keep the main heap and the mapping alive.
      KMThreadHeap* main = state->mainHeap;
      EnterCriticalSection(&main->lock);
      const bool heapsRemain = ThreadHeapCount(state) != 0;
      LeaveCriticalSection(&main->lock);
      if (!heapsRemain) {
        TearDown(state);
        state_ = nullptr;
      }
    }
    // Otherwise the pointer stays: the program's other threads run on while it exits, in the
    // middle of an allocation or a free, and the state they use lives on with their heaps.
    if (owned) ReleaseMutex(mutex_);
  }
  if (mutex_) CloseHandle(mutex_);
  mutex_ = nullptr;
  FreeExitHook();
  if (threadSlot_ != TLS_OUT_OF_INDEXES) TlsFree(threadSlot_);
  threadSlot_ = TLS_OUT_OF_INDEXES;
  if (keptSlot_ != TLS_OUT_OF_INDEXES) TlsFree(keptSlot_);
  keptSlot_ = TLS_OUT_OF_INDEXES;
}

KMThreadHeap* KMHeap::JoinThread(SharedState* state) {
  KMThreadHeap* heap = nullptr;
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
  TlsSetValue(threadSlot_, heap);
  FlsSetValue(exitHook_, heap);
  return heap;
}

void KMHeap::LeaveThread() {
  if (!state_) return;
  KMThreadHeap* heap = ThreadSlotValue();
  if (!heap) return;
  TlsSetValue(threadSlot_, nullptr);
  FlsSetValue(exitHook_, nullptr);
  KMThreadHeap::Release(heap);
}
