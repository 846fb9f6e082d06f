#include "broker_host/twain/TwainCallbackRegistry.h"

uint32_t TwainCallbackRegistry::Add(TwainCallbackTarget* target, uint64_t clientData1, uint64_t clientData2) {
  TwainExclusiveHold hold(lock_);
  size_t index = 0;
  while (index < records_.size() && records_[index].target) ++index;
  if (index == records_.size()) records_.emplace_back();
  records_[index] = {target, clientData2, clientData1};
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
  return Add(target, clientData1, clientData2);
}

void TwainCallbackRegistry::Remove(TwainCallbackTarget* target) {
  TwainExclusiveHold hold(lock_);
  for (TwainCallbackRecord& record : records_) {
    if (record.target == target) record = {};
  }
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
