#pragma once
// A seam for tests of out-of-memory paths: once armed on a thread, KMAlloc, KMRealloc and
// KMResize called on that thread succeed `successesFirst` more times and then fail (return
// null) until the seam is disarmed. Other threads are not affected. Nothing in the programs arms
// it, so it costs one relaxed load per allocation.
#include <cstdint>

// Arms the seam on the calling thread (replacing any earlier arming) and clears the count of
// failures made.
void KMArmMemoryFaults(uint32_t successesFirst) noexcept;
// Disarms the seam.
void KMDisarmMemoryFaults() noexcept;
// How many calls the seam has failed since it was last armed.
uint32_t KMMemoryFaultsMade() noexcept;

namespace kmrt::faults {
// True when the seam makes the current allocation fail (used by the memory functions).
bool Fires() noexcept;
}  // namespace kmrt::faults
