#pragma once
// Emulated thread-local storage: numbered slots, allocated at run time, each holding one
// pointer-sized value per thread. A slot may carry a destructor object that destroys a thread's
// value when that thread ends or when the slot is freed. Freed numbers are reused, the most
// recently freed first. The registry is guarded by an SRW lock; each thread reads and writes its
// own values without a lock once its row is known.
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "kmrt/KMSrwLock.h"

// Destroys the values of one slot. The registry does not own the destructor object. Destroy
// runs under the registry's lock: it must not call the slot operations.
class KMThreadSlotDestructor {
 public:
  virtual void Destroy(void* value) = 0;

 protected:
  ~KMThreadSlotDestructor() = default;
};

// Returned by KMThreadSlots::Alloc when no number can be handed out.
constexpr uint32_t KMNoThreadSlot = 0xFFFFFFFFu;

class KMThreadSlots {
 public:
  KMThreadSlots();
  // Frees every thread's row and the destructor table without running destructors.
  ~KMThreadSlots();
  KMThreadSlots(const KMThreadSlots&) = delete;
  KMThreadSlots& operator=(const KMThreadSlots&) = delete;

  // A slot number: the most recently freed one, else a new one. `destructor` may be null.
  uint32_t Alloc(KMThreadSlotDestructor* destructor);
  // Destroys every thread's non-null value (when the slot has a destructor), forgets all values
  // and the destructor, and makes the number available again. False for a number that is not
  // allocated (out of range or already free).
  bool Free(uint32_t number);
  // The calling thread's value; null until set, and for a number out of range.
  void* Get(uint32_t number);
  // Stores the calling thread's value (an earlier value is overwritten, not destroyed). False
  // for a number out of range.
  bool Set(uint32_t number, void* value);

  // Thread-exit step for one thread of this registry: destroys the thread's values that have a
  // destructor and clears all its values. Runs by itself for every thread that used a slot.
  void ThreadExit(uint32_t threadId);

  // The registry that the KM*ThreadSlot functions use (from static set-up until exit).
  static KMThreadSlots& Process();

 private:
  using Row = std::vector<void*>;
  Row* RowOfThisThread();
  void* Cell(uint32_t number);

  std::map<uint32_t, Row> rows_;                              // thread id -> values
  std::deque<uint32_t> freeNumbers_;                          // taken from the back
  uint32_t nextNumber_ = 0;                                   // numbers ever handed out
  std::map<uint32_t, KMThreadSlotDestructor*> destructors_;  // slot number -> destructor
  KMSrwLock lock_;
  uint64_t id_;                    // tells registries apart in the per-thread cache
  KMThreadSlots* nextLive_ = nullptr;  // list of live registries, walked at thread exit
  friend struct KMThreadSlotsLive;
};

// The program's registry.
uint32_t KMAllocThreadSlot(KMThreadSlotDestructor* destructor = nullptr);
bool KMFreeThreadSlot(uint32_t number);
void* KMGetThreadSlot(uint32_t number);
bool KMSetThreadSlot(uint32_t number, void* value);
