#pragma once
// The system loader's lock as seen from the calling thread. A load refused from inside a
// loader notification can leave the lock held by the refusing thread (measured under Wine:
// no thread can start afterwards); the launcher gives back what the refused load kept.

namespace orvn::launcher {

// How often the calling thread holds the loader lock now (0 when another thread or none does).
long LoaderLockDepth();
// Leaves the loader lock until the calling thread holds it `depth` times.
void ReleaseLoaderLockTo(long depth);

}  // namespace orvn::launcher
