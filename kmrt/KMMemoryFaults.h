#pragma once
// A seam for tests of out-of-memory paths: once armed on a thread, the memory functions called
// on that thread succeed `successesFirst` more times and then fail until the seam is disarmed.
// Other threads are not affected. Nothing in the programs arms it, so it costs one relaxed load
// per allocation.
#include <cstdint>

// Where the armed seam makes an allocation fail.
enum class KMMemoryFaultPoint {
  Call,    // KMAlloc, KMRealloc and KMResize return null at once
  System,  // the system's allocation calls behind them (process heap, regions) return null, so
           // that the memory functions' own failure paths run
};

// Arms the seam on the calling thread (replacing any earlier arming) and clears the count of
// failures made.
void KMArmMemoryFaults(uint32_t successesFirst, KMMemoryFaultPoint point = KMMemoryFaultPoint::Call) noexcept;
// Disarms the seam.
void KMDisarmMemoryFaults() noexcept;
// How many calls the seam has failed since it was last armed.
uint32_t KMMemoryFaultsMade() noexcept;

namespace kmrt::faults {
// True when the seam makes the current allocation fail at `point` (used by the memory
// functions).
bool Fires(KMMemoryFaultPoint point = KMMemoryFaultPoint::Call) noexcept;
}  // namespace kmrt::faults
