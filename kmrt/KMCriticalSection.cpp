#include "kmrt/KMCriticalSection.h"

#include "kmrt/KMSystem.h"

KMCriticalSection::KMCriticalSection() noexcept {
  // A lock that cannot exist leaves nothing sound to run: end the process at once.
  if (!InitializeCriticalSectionAndSpinCount(&section_, kSpinCount)) KMAbort("KMCriticalSection", 24);
  live_ = true;
}

void KMCriticalSection::Delete() noexcept {
  if (!live_) return;
  live_ = false;
  DeleteCriticalSection(&section_);
}
