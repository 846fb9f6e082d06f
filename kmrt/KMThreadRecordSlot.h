#pragma once
// The thread slot of per-thread records: a program allocates it with its statics and frees it
// at exit. A thread's record holds a lock, two handles and a queue of pending objects; the
// slot's destructor object frees a record when its thread ends or the slot is freed. Nothing in
// OrvnEditor stores a record in it, so there its destructor never runs.
#include <windows.h>

#include "kmrt/KMArray.h"
#include "kmrt/KMUnique.h"

struct KMThreadRecord {
  KMThreadRecord() noexcept { InitializeCriticalSection(&lock); }
  ~KMThreadRecord() noexcept { DeleteCriticalSection(&lock); }
  KMThreadRecord(const KMThreadRecord&) = delete;
  KMThreadRecord& operator=(const KMThreadRecord&) = delete;

  CRITICAL_SECTION lock;
  KMUniqueHandle handles[2];
  KMArray<IUnknown*> pending;  // each released with the record
};

// A record from KMAlloc, or null when memory ran out.
KMThreadRecord* KMNewThreadRecord() noexcept;
// Releases the pending objects, closes the handles and frees the record (null is ignored).
void KMDeleteThreadRecord(KMThreadRecord* record) noexcept;

// The slot's number, KMNoThreadSlot before KMAllocThreadRecordSlot and after the free.
uint32_t KMThreadRecordSlot() noexcept;
void KMAllocThreadRecordSlot() noexcept;
void KMFreeThreadRecordSlot() noexcept;
