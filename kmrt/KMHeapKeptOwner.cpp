// The heap a thread last freed into from outside (a block of another thread's heap), kept with
// a reference between such frees: the next free into the same heap then needs neither the main
// heap's lock nor a new reference.
//
// Why a page's owner word can be trusted without the main heap's lock: a thread's heap gives
// its pages away only when it is merged into the main heap, and that happens only after its
// last reference. While this thread holds a reference on the kept heap, a page whose owner word
// names that heap therefore stays with it; a page that holds the block being freed is in use,
// so neither it nor its chunk is released meanwhile. A page being adopted into the kept heap
// is finished with before the heap's lock, which the free takes, is free again.
//
// A kept reference must not hold back the merge of a heap whose thread has ended: when a
// thread ends, every kept reference to its heap in this module goes (RevokeKeptOwner); a record
// its thread has claimed for a free is marked, and its thread drops the reference when it
// hands the record back. A holder also lets a heap go when it finds itself its only holder.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMHeap.h"

namespace {

KMThreadHeap* const kBusy = (KMThreadHeap*)1;     // claimed by its thread for one free
KMThreadHeap* const kRevoked = (KMThreadHeap*)2;  // claimed, and to be dropped when handed back

bool IsHeap(const KMThreadHeap* value) { return (uintptr_t)value > (uintptr_t)kRevoked; }

KMThreadHeap* Exchange(KMThreadHeap* volatile* at, KMThreadHeap* value) {
  return (KMThreadHeap*)InterlockedExchangePointer((void* volatile*)at, value);
}
KMThreadHeap* CompareExchange(KMThreadHeap* volatile* at, KMThreadHeap* value, KMThreadHeap* expected) {
  return (KMThreadHeap*)InterlockedCompareExchangePointer((void* volatile*)at, value, expected);
}

}  // namespace

// One per thread of this module that has freed a block of another thread's heap; listed so
// that a thread's end can reach every kept reference to its heap.
struct KMHeap::KeptOwner {
  KMThreadHeap* volatile heap;  // null, a heap with a reference held, kBusy or kRevoked
  KeptOwner* next;
  KeptOwner* prev;
};

bool KMHeap::InitKeptOwners() {
  keptSlot_ = TlsAlloc();
  keptHook_ = FlsAlloc(KeptOwnerEnded);
  return keptSlot_ != TLS_OUT_OF_INDEXES && keptHook_ != FLS_OUT_OF_INDEXES;
}

void KMHeap::FreeKeptOwners() {
  if (keptHook_ != FLS_OUT_OF_INDEXES) FlsFree(keptHook_);
  keptHook_ = FLS_OUT_OF_INDEXES;
}

KMThreadHeap* KMHeap::ClaimKeptOwner() {
  auto* kept = (KeptOwner*)SlotValue(keptSlot_);
  if (!kept) {
    kept = (KeptOwner*)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(KeptOwner));
    if (!kept) return nullptr;
    {
      KMSrwExclusiveGuard hold(keptLock_);
      kept->next = keptList_;
      if (keptList_) keptList_->prev = kept;
      keptList_ = kept;
    }
    TlsSetValue(keptSlot_, kept);
    FlsSetValue(keptHook_, kept);
  }
  // Null or a heap: a record is marked revoked only while claimed, and its thread clears the mark.
  return Exchange(&kept->heap, kBusy);
}

void KMHeap::ReturnKeptOwner(KMThreadHeap* heap) {
  auto* kept = (KeptOwner*)SlotValue(keptSlot_);
  if (kept && CompareExchange(&kept->heap, heap, kBusy) == kBusy) return;
  if (kept) Exchange(&kept->heap, nullptr);  // revoked while claimed: the heap's thread has ended
  if (heap) KMThreadHeap::Release(heap);
}

void KMHeap::RevokeKeptOwner(KMThreadHeap* heap) {
  KMSrwSharedGuard hold(keptLock_);
  for (KeptOwner* kept = keptList_; kept; kept = kept->next) {
    for (;;) {
      KMThreadHeap* seen = kept->heap;
      if (seen == heap) {
        if (CompareExchange(&kept->heap, nullptr, heap) != heap) continue;
        KMThreadHeap::Release(heap);  // not the last: the ending thread still holds its own
      } else if (seen == kBusy) {
        if (CompareExchange(&kept->heap, kRevoked, kBusy) != kBusy) continue;
      }
      break;
    }
  }
}

// Unlists a thread's record and drops the reference it holds.
void KMHeap::DropKeptOwner(KeptOwner* kept) {
  {
    KMSrwExclusiveGuard hold(keptLock_);
    if (kept->prev) kept->prev->next = kept->next;
    else keptList_ = kept->next;
    if (kept->next) kept->next->prev = kept->prev;
  }
  KMThreadHeap* heap = Exchange(&kept->heap, nullptr);
  if (IsHeap(heap) && state_) KMThreadHeap::Release(heap);
  HeapFree(GetProcessHeap(), 0, kept);
}

void KMHeap::LeaveKeptOwner() {
  auto* kept = (KeptOwner*)SlotValue(keptSlot_);
  if (!kept) return;
  TlsSetValue(keptSlot_, nullptr);
  FlsSetValue(keptHook_, nullptr);
  DropKeptOwner(kept);
}

// At a thread's end, and for every thread's record when this module frees the hook: a program
// at its end leaves other threads' records alone (they may still be freeing), a library drops
// them as it drops their heap references.
void WINAPI KMHeap::KeptOwnerEnded(void* value) {
  auto* kept = (KeptOwner*)value;
  if (!kept || (freeingHooks_ && !releaseOthers_)) return;
  if (!freeingHooks_) TlsSetValue(keptSlot_, nullptr);
  DropKeptOwner(kept);
}
