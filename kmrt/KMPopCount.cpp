#include "kmrt/KMPopCount.h"

#include "kmrt/KMSystem.h"

uint32_t KMPopCountArraySwar(const uint32_t* words, uint32_t count) noexcept {
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += KMPopCount(words[i]);
  return total;
}

constinit KMPopCountRoutine KMPopCountArray = KMPopCountArraySwar;

KMPopCountRoutine KMPopCountRoutineFor(uint32_t cpuFeatures) noexcept {
  return (cpuFeatures & KMCpuPopcnt) ? KMPopCountArrayHw : KMPopCountArraySwar;
}

void KMChoosePopCountRoutine() noexcept { KMPopCountArray = KMPopCountRoutineFor(KMGetCpuFeatures()); }

KMPopCountRoutine KMForcePopCountRoutine(KMPopCountRoutine routine) noexcept {
  const KMPopCountRoutine previous = KMPopCountArray;
  KMPopCountArray = routine;
  return previous;
}
