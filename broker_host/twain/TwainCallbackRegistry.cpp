/*
 * Maps indexes to callback targets in a vector that never shrinks, so an index given out as RefCon
 * stays in range. Add, Set and Remove change records under the exclusive lock; Find and
 * BeginDelivery take no lock and rely on the one their caller holds.
 */
#include "broker_host/twain/TwainCallbackRegistry.h"

uint32_t TwainCallbackRegistry::Add(TwainCallbackTarget* target, uint64_t clientData1, uint64_t clientData2) {
  TwainExclusiveHold hold(lock_);
  // With record 0 removed but one delivery pending and record 1 in use, the search ends at 2 and a
  // record is appended.
  size_t index = 0;
  while (index < records_.size() && (records_[index].target || records_[index].deliveries)) ++index;
  if (index == records_.size()) records_.emplace_back();
  records_[index] = {target, clientData2, clientData1, 0};
  return static_cast<uint32_t>(index);
}

uint32_t TwainCallbackRegistry::Set(TwainCallbackTarget* target, uint64_t clientData1, uint64_t clientData2) {
  {
    TwainExclusiveHold hold(lock_);
    for (size_t index = 0; index < records_.size(); ++index) {
      if (records_[index].target != target) continue;
      records_[index] = {target, clientData2, clientData1};
      return static_cast<uint32_t>(index);
    }
  }
  // Add takes the same lock itself, so the block above has to end its hold first.
  return Add(target, clientData1, clientData2);
}

void TwainCallbackRegistry::Remove(TwainCallbackTarget* target) {
  TwainExclusiveHold hold(lock_);
  for (TwainCallbackRecord& record : records_) {
    // The loop has no early exit because Add can give one target several records.
    if (record.target != target) continue;
    record.target = nullptr;  // deliveries under way still end on this record
    record.clientData1 = record.clientData2 = 0;
  }
}

void TwainCallbackRegistry::BeginDelivery(uint32_t refCon) {
  if (refCon < records_.size()) InterlockedIncrement(&records_[refCon].deliveries);
}

void TwainCallbackRegistry::EndDelivery(uint32_t refCon) {
  TwainSharedHold hold(lock_);
  if (refCon < records_.size()) InterlockedDecrement(&records_[refCon].deliveries);
}

uint32_t TwainCallbackRegistry::DeliveriesOf(const TwainCallbackTarget* target) {
  TwainSharedHold hold(lock_);
  uint32_t under = 0;
  for (TwainCallbackRecord& record : records_) {
    // Exchanging 0 for 0 changes nothing and reads the count atomically.
    if (record.target == target) under += static_cast<uint32_t>(InterlockedCompareExchange(&record.deliveries, 0, 0));
  }
  return under;
}

const TwainCallbackRecord* TwainCallbackRegistry::Find(uint32_t refCon) const {
  if (refCon >= records_.size()) return nullptr;
  const TwainCallbackRecord& record = records_[refCon];
  return record.target ? &record : nullptr;
}

TwainCallbackRegistry& TwainCallbackRegistry::Process() {
  static TwainCallbackRegistry registry;
  return registry;
}
