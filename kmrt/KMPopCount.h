#pragma once
// Counting set bits: one word with the SWAR steps, and arrays of words through a routine
// chosen once by processor feature.
#include <cstdint>

constexpr uint32_t KMPopCount(uint32_t x) noexcept {
  x = (x & 0x55555555u) + ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x & 0x0F0F0F0Fu) + ((x >> 4) & 0x0F0F0F0Fu);
  x = (x & 0x00FF00FFu) + ((x >> 8) & 0x00FF00FFu);
  return (x & 0xFFFFu) + (x >> 16);
}

using KMPopCountRoutine = uint32_t (*)(const uint32_t* words, uint32_t count) noexcept;

// The portable routine (KMPopCount over each word).
uint32_t KMPopCountArraySwar(const uint32_t* words, uint32_t count) noexcept;
// The processor's POPCNT instruction; only for processors that report it.
uint32_t KMPopCountArrayHw(const uint32_t* words, uint32_t count) noexcept;

// The routine in use. It starts as the portable routine, so a program that makes no choice
// (OrvnHost, the tests) counts correctly on every processor.
extern KMPopCountRoutine KMPopCountArray;

// The routine that a CPU feature word calls for.
KMPopCountRoutine KMPopCountRoutineFor(uint32_t cpuFeatures) noexcept;
// Sets KMPopCountArray from the feature word that KMDetectCpu filled.
void KMChoosePopCountRoutine() noexcept;
// Tests only: puts `routine` in place and returns the one it replaced.
KMPopCountRoutine KMForcePopCountRoutine(KMPopCountRoutine routine) noexcept;
