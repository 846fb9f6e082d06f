#pragma once
// The process's callback registrations of the scanner brokers. The data source manager gets the
// index of a record as RefCon and hands it back with every callback; the record names the broker
// and the client's two values.
#include <cstdint>
#include <vector>

#include "broker_host/twain/TwainRegistryLock.h"

class TwainCallbackTarget;

struct TwainCallbackRecord {
  TwainCallbackTarget* target = nullptr;  // null: a free record
  uint64_t clientData2 = 0;
  uint64_t clientData1 = 0;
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
