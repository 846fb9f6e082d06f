#pragma once
// Out-of-memory tests over the runtime's fault seam (kmrt/KMMemoryFaults.h).
//
//   orvn::test::ForEachMemoryFault([&](bool faulted) { ... run the operation, check it ... });
//
// runs the body with the seam armed to fail the first allocation, then the second, and so on,
// until a run makes no allocation fail; the body learns after the operation whether a fault was
// made (MemoryFaultScope::Made) and checks the outcome of either case.
#include <cstdint>
#include <functional>

#include "kmrt/KMMemoryFaults.h"

namespace orvn::test {

// Arms the seam on the calling thread for the scope.
class MemoryFaultScope {
 public:
  explicit MemoryFaultScope(uint32_t successesFirst) { KMArmMemoryFaults(successesFirst); }
  ~MemoryFaultScope() { KMDisarmMemoryFaults(); }
  MemoryFaultScope(const MemoryFaultScope&) = delete;
  MemoryFaultScope& operator=(const MemoryFaultScope&) = delete;

  // Disarms early (so the test's own checks allocate freely) and tells whether a fault was made.
  bool Stop() {
    made_ = KMMemoryFaultsMade() > 0;
    KMDisarmMemoryFaults();
    return made_;
  }

 private:
  bool made_ = false;
};

// Runs `body` once per allocation it makes, the n-th run failing the n-th allocation and every
// later one; `operation` runs armed, `check` afterwards unarmed with whether a fault was made.
// Returns the number of runs (at most `limit`).
inline uint32_t ForEachMemoryFault(const std::function<void()>& operation, const std::function<void(bool)>& check,
                                   uint32_t limit = 10000) {
  uint32_t runs = 0;
  for (uint32_t successes = 0; successes < limit; ++successes) {
    bool faulted;
    {
      MemoryFaultScope scope(successes);
      operation();
      faulted = scope.Stop();
    }
    check(faulted);
    ++runs;
    if (!faulted) break;
  }
  return runs;
}

}  // namespace orvn::test
