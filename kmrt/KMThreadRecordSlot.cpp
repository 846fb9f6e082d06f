/*
 * Builds thread records in KMAlloc memory and keeps the number of the slot meant for them. The
 * slot's destructor object calls KMDeleteThreadRecord, so a record freed by its slot and one freed
 * directly go through the same teardown.
 */
#include "kmrt/KMThreadRecordSlot.h"

#include <new>

#include "kmrt/KMMemory.h"
#include "kmrt/KMThreadSlots.h"

namespace {

class ThreadRecordDestructor final : public KMThreadSlotDestructor {
 public:
  void Destroy(void* value) override { KMDeleteThreadRecord(static_cast<KMThreadRecord*>(value)); }
};

constinit ThreadRecordDestructor g_destructor;
constinit uint32_t g_slot = KMNoThreadSlot;

}  // namespace

KMThreadRecord* KMNewThreadRecord() noexcept {
  void* block = KMAlloc(sizeof(KMThreadRecord));
  return block ? new (block) KMThreadRecord() : nullptr;
}

void KMDeleteThreadRecord(KMThreadRecord* record) noexcept {
  if (!record) return;
  // The array holds plain pointers, so their references are dropped here, before the destructor
  // runs.
  for (uint32_t i = 0; i < record->pending.Count(); ++i)
    if (record->pending[i]) record->pending[i]->Release();
  record->~KMThreadRecord();
  KMFree(record);
}

uint32_t KMThreadRecordSlot() noexcept { return g_slot; }

void KMAllocThreadRecordSlot() noexcept {
  if (g_slot == KMNoThreadSlot) g_slot = KMAllocThreadSlot(&g_destructor);
}

void KMFreeThreadRecordSlot() noexcept {
  if (g_slot == KMNoThreadSlot) return;
  KMFreeThreadSlot(g_slot);
  // A repeated free then does nothing, and a later allocation can take a new slot.
  g_slot = KMNoThreadSlot;
}
