#pragma once
// What the six collections share: positions clamped to the end, ranges clipped to the elements
// (in unsigned 32-bit arithmetic, so no range wraps), the lock count and its results.
#include <windows.h>

#include <cstdint>

namespace helper_objects {

// A position at or above the count (so -1 too) means the end.
inline uint32_t ClampPosition(LONG position, uint32_t count) {
  const uint32_t at = static_cast<uint32_t>(position);
  return at < count ? at : count;
}

// `count` elements from `start` (below `total`), clipped to the end.
inline uint32_t ClipCount(LONG count, uint32_t start, uint32_t total) {
  const uint32_t wanted = static_cast<uint32_t>(count);
  const uint32_t rest = total - start;
  return wanted < rest ? wanted : rest;
}

// True when `count` more elements would pass the class's maximum.
inline bool PastMaximum(uint32_t held, uint32_t more, uint32_t maximum) { return more > maximum || held > maximum - more; }

// The lock count of a collection (the field after its elements): while it is above 0 the
// mutating methods (all but SetItem and SetAt) answer E_FAIL. Nothing in the program raises it;
// tests do, through the collection's LockCountForTests.
class CollectionLock {
 public:
  bool Locked() const { return count_ > 0; }
  LONG& Count() { return count_; }
  void Unlock() { count_ = 0; }

 private:
  LONG count_ = 0;
};

}  // namespace helper_objects
