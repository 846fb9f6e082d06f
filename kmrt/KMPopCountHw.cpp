// The POPCNT routine. Only this function is compiled for the instruction, so the rest of the
// runtime still runs on processors without it.
#include <cstring>

#include "kmrt/KMPopCount.h"

__attribute__((target("popcnt"))) uint32_t KMPopCountArrayHw(const uint32_t* words, uint32_t count) noexcept {
  uint32_t total = 0;
  uint32_t i = 0;
#if defined(__x86_64__)
  for (; i + 2 <= count; i += 2) {
    uint64_t pair;
    std::memcpy(&pair, words + i, sizeof pair);
    total += uint32_t(__builtin_popcountll(pair));
  }
#endif
  for (; i < count; ++i) total += uint32_t(__builtin_popcount(words[i]));
  return total;
}
