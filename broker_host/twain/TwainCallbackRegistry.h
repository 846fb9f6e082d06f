#pragma once
// The process's callback registrations of the scanner brokers. The data source manager gets the
// index of a record as RefCon and hands it back with every callback; the record names the broker
// and the client's two values.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "broker_host/twain/TwainRegistryLock.h"

class TwainCallbackTarget;

struct TwainCallbackRecord {
  TwainCallbackTarget* target = nullptr;  // null: a free record
  uint64_t clientData2 = 0;
  uint64_t clientData1 = 0;
  // Callbacks of this record on their way to the broker or back to the manager (changed with
  // interlocked operations under the shared lock). A record is reused only when it is 0, so
  // that a delivery that ends after its broker went counts against nobody else.
  LONG deliveries = 0;
};

class TwainCallbackRegistry {
 public:
  TwainCallbackRegistry() = default;
  TwainCallbackRegistry(const TwainCallbackRegistry&) = delete;
  TwainCallbackRegistry& operator=(const TwainCallbackRegistry&) = delete;

  // Fills the first free record (else a new one) and returns its index; throws std::bad_alloc.
  uint32_t Add(TwainCallbackTarget* target, uint64_t clientData1, uint64_t clientData2);
  // The target's own record takes these values (its first record when it holds several; else
  // as Add) and its index is returned; throws std::bad_alloc.
  uint32_t Set(TwainCallbackTarget* target, uint64_t clientData1, uint64_t clientData2);
  // Empties every record of the target; the records stay for reuse.
  void Remove(TwainCallbackTarget* target);

  // A callback of the record at `refCon` sets out to its broker: the caller holds Lock() shared
  // and found the record with Find. Every BeginDelivery is ended by one EndDelivery.
  void BeginDelivery(uint32_t refCon);
  // That callback is on its way back to the manager (takes the lock itself).
  void EndDelivery(uint32_t refCon);
  // How many callbacks of the target's records are under way: while one is, the manager that
  // made it is on the stack of one of its threads (takes the lock itself).
  uint32_t DeliveriesOf(const TwainCallbackTarget* target);

  // The record at a RefCon, or null for an index out of range or a free record. The caller
  // holds Lock() (shared at least) while it uses the record.
  const TwainCallbackRecord* Find(uint32_t refCon) const;
  TwainRegistryLock& Lock() { return lock_; }

  // The one registry of the process.
  static TwainCallbackRegistry& Process();

 private:
  TwainRegistryLock lock_;
  std::vector<TwainCallbackRecord> records_;
};
