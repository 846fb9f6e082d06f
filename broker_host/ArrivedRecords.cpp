#include "broker_host/ArrivedRecords.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace broker_host {

namespace {

struct Noted {
  const void* record;
  uint64_t order;  // consecutive for the elements of one array
};

// The unmarshalling routines and the method they feed run in the same thread.
thread_local std::vector<Noted> t_noted;
thread_local uint64_t t_nextOrder = 0;

const Noted* Find(const void* record) {
  const auto at = std::find_if(t_noted.begin(), t_noted.end(), [record](const Noted& n) { return n.record == record; });
  return at == t_noted.end() ? nullptr : &*at;
}

}  // namespace

void NoteArrivedRecord(const void* record) noexcept {
  try {
    t_noted.push_back({record, t_nextOrder++});
  } catch (const std::bad_alloc&) {
    // Not noted: the host refuses the call as if the record had not arrived.
  }
}

bool ForgetArrivedRecord(const void* record) noexcept {
  const auto at = std::find_if(t_noted.begin(), t_noted.end(), [record](const Noted& n) { return n.record == record; });
  if (at == t_noted.end()) return false;
  t_noted.erase(at);
  return true;
}

size_t ArrivedRun(const void* first, size_t stride) noexcept {
  const Noted* previous = Find(first);
  if (!previous) return 0;
  size_t run = 1;
  const auto* bytes = static_cast<const unsigned char*>(first);
  for (;; ++run) {
    const Noted* next = Find(bytes + run * stride);
    if (!next || next->order != previous->order + 1) return run;
    previous = next;
  }
}

}  // namespace broker_host
