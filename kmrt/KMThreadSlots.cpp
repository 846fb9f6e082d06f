#include "kmrt/KMThreadSlots.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "kmrt/KMStaticGroup.h"

// Every live registry, so that the thread-exit step reaches each one the thread may have used.
struct KMThreadSlotsLive {
  static void Add(KMThreadSlots* slots) {
    KMSrwExclusiveGuard guard(lock);
    slots->nextLive_ = head;
    head = slots;
  }
  static void Remove(KMThreadSlots* slots) {
    KMSrwExclusiveGuard guard(lock);
    for (KMThreadSlots** link = &head; *link; link = &(*link)->nextLive_) {
      if (*link == slots) {
        *link = slots->nextLive_;
        break;
      }
    }
  }
  static void ThreadExit(uint32_t threadId) {
    KMSrwSharedGuard guard(lock);
    for (KMThreadSlots* slots = head; slots; slots = slots->nextLive_) slots->ThreadExit(threadId);
  }
  static constinit inline KMSrwLock lock;
  static constinit inline KMThreadSlots* head = nullptr;
  static constinit inline uint64_t lastId = 0;  // changed under `lock`
};

namespace {

// The calling thread's row in the registry it used last.
struct RowCache {
  uint64_t registry = 0;
  std::vector<void*>* row = nullptr;
};
thread_local RowCache tRowCache;

// The thread-exit step. A fiber-local value with a callback: the system runs the callback when
// any thread ends, however it was created. (A thread_local object's destructor was measured to
// be skipped now and then for threads ending at the same time.) The value is the thread's id.
// Freeing the hook also runs the callback, on the freeing thread, for every thread's value:
// only the thread's own value counts, so that no live thread loses its values.
void WINAPI ThreadEnded(void* threadId) {
  if (threadId && (uint32_t)(uintptr_t)threadId == GetCurrentThreadId())
    KMThreadSlotsLive::ThreadExit((uint32_t)(uintptr_t)threadId);
}
constinit DWORD gExitHook = FLS_OUT_OF_INDEXES;

void ArmThreadExit(uint32_t threadId) {
  if (gExitHook != FLS_OUT_OF_INDEXES) FlsSetValue(gExitHook, (void*)(uintptr_t)threadId);
}

// The program's registry and a second one of the same kind that no operation addresses.
constinit KMStaticObject<KMThreadSlots> gRegistries[2];
constinit bool gRegistriesBuilt = false;
constinit bool gRegistriesLive = false;

void DestroyRegistries() {
  gRegistriesLive = false;
  gRegistries[1].Destroy();
  gRegistries[0].Destroy();
  if (gExitHook != FLS_OUT_OF_INDEXES) FlsFree(gExitHook);
  gExitHook = FLS_OUT_OF_INDEXES;
}
void BuildRegistries() {
  if (gRegistriesBuilt) return;
  gRegistriesBuilt = gRegistriesLive = true;
  gExitHook = FlsAlloc(ThreadEnded);
  gRegistries[0].Create();
  gRegistries[1].Create();
}
// Built on demand when asked for before its group: the group's exit work tears them down in
// its place whenever they were built.
KM_STATIC_GROUP_WITH_EXIT(0310, BuildRegistries, DestroyRegistries)

}  // namespace

KMThreadSlots::KMThreadSlots() {
  {
    KMSrwExclusiveGuard guard(KMThreadSlotsLive::lock);
    id_ = ++KMThreadSlotsLive::lastId;
  }
  KMThreadSlotsLive::Add(this);
}

KMThreadSlots::~KMThreadSlots() { KMThreadSlotsLive::Remove(this); }

uint32_t KMThreadSlots::Alloc(KMThreadSlotDestructor* destructor) {
  KMSrwExclusiveGuard guard(lock_);
  uint32_t number;
  if (!freeNumbers_.empty()) {
    number = freeNumbers_.back();
    freeNumbers_.pop_back();
    if (freeNumbers_.empty()) freeNumbers_.clear();  // the queue starts afresh
  } else {
    if (nextNumber_ == KMNoThreadSlot) return KMNoThreadSlot;
    number = nextNumber_++;
  }
  if (destructor) destructors_[number] = destructor;
  return number;
}

bool KMThreadSlots::Free(uint32_t number) {
  KMSrwExclusiveGuard guard(lock_);
  if (number >= nextNumber_) return false;
  // Freeing a number twice would hand it out twice later.
  if (std::find(freeNumbers_.begin(), freeNumbers_.end(), number) != freeNumbers_.end()) return false;
  auto found = destructors_.find(number);
  KMThreadSlotDestructor* destructor = found == destructors_.end() ? nullptr : found->second;
  for (auto& [threadId, row] : rows_) {
    if (row.size() <= number) continue;
    if (row[number] && destructor) destructor->Destroy(row[number]);
    row[number] = nullptr;
  }
  // A later allocation of this number starts without the old destructor.
  if (found != destructors_.end()) destructors_.erase(found);
  freeNumbers_.push_back(number);
  return true;
}

KMThreadSlots::Row* KMThreadSlots::RowOfThisThread() {
  if (tRowCache.registry == id_) return tRowCache.row;
  const uint32_t threadId = GetCurrentThreadId();
  Row* row = nullptr;
  {
    KMSrwSharedGuard guard(lock_);
    auto found = rows_.find(threadId);
    if (found != rows_.end()) row = &found->second;
  }
  if (!row) {
    KMSrwExclusiveGuard guard(lock_);
    auto [entry, added] = rows_.try_emplace(threadId);
    if (added) entry->second.resize(nextNumber_, nullptr);
    row = &entry->second;
  }
  ArmThreadExit(threadId);
  tRowCache = {id_, row};
  return row;
}

void* KMThreadSlots::Cell(uint32_t number) {
  Row* row = RowOfThisThread();
  if (number < row->size()) return &(*row)[number];
  // Only this thread grows its row; the shared lock keeps that apart from Free and ThreadExit,
  // which walk every row under the exclusive lock.
  KMSrwSharedGuard guard(lock_);
  if (number >= nextNumber_) return nullptr;
  row->resize(nextNumber_, nullptr);
  return &(*row)[number];
}

void* KMThreadSlots::Get(uint32_t number) {
  void** cell = (void**)Cell(number);
  return cell ? *cell : nullptr;
}

bool KMThreadSlots::Set(uint32_t number, void* value) {
  void** cell = (void**)Cell(number);
  if (!cell) return false;
  *cell = value;
  return true;
}

void KMThreadSlots::ThreadExit(uint32_t threadId) {
  KMSrwExclusiveGuard guard(lock_);
  auto found = rows_.find(threadId);
  if (found == rows_.end()) return;
  Row& row = found->second;
  // Every value goes, so that a later thread with the same id starts empty; the entry stays.
  for (uint32_t number = 0; number < row.size(); ++number) {
    if (!row[number]) continue;
    auto destructor = destructors_.find(number);
    if (destructor != destructors_.end()) destructor->second->Destroy(row[number]);
    row[number] = nullptr;
  }
}

KMThreadSlots& KMThreadSlots::Process() {
  BuildRegistries();  // nothing when the static set-up has run
  return gRegistries[0].Get();
}

namespace {
// The program's registry while it exists (built on demand before the static set-up reaches
// it; null once the exit step has destroyed it).
KMThreadSlots* Live() {
  BuildRegistries();
  return gRegistriesLive ? &gRegistries[0].Get() : nullptr;
}
}  // namespace

uint32_t KMAllocThreadSlot(KMThreadSlotDestructor* destructor) {
  KMThreadSlots* slots = Live();
  return slots ? slots->Alloc(destructor) : KMNoThreadSlot;
}
bool KMFreeThreadSlot(uint32_t number) {
  KMThreadSlots* slots = Live();
  return slots && slots->Free(number);
}
void* KMGetThreadSlot(uint32_t number) {
  KMThreadSlots* slots = Live();
  return slots ? slots->Get(number) : nullptr;
}
bool KMSetThreadSlot(uint32_t number, void* value) {
  KMThreadSlots* slots = Live();
  return slots && slots->Set(number, value);
}
