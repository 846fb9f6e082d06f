#pragma once
// Layout of the header in front of every large block.
//   32-bit: {int32 capacity, int16 marker -1, int16 kind}                         (8 bytes)
//   64-bit: {4 bytes not written, int64 capacity, int16 marker -1, int16 kind}    (16 bytes)
// A small block has a 4-byte prefix whose first 16-bit word is never -1, so the word 4 bytes in
// front of any block tells the two apart.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kmrt::block {

constexpr size_t kHeaderSize = sizeof(void*) == 8 ? 16 : 8;
constexpr size_t kCapacityOffset = sizeof(void*) == 8 ? 4 : 0;
constexpr int16_t kMarker = -1;
// A process-heap block while the rounded size plus the header stays within 1 MB.
constexpr size_t kHeapBlockLimit = 0x100000;
constexpr size_t kRegionGranule = 0x10000;
constexpr size_t kHeapShrinkSlack = 1024;
constexpr size_t kRegionShrinkSlack = 65536;

inline uint8_t* HeaderOf(const void* block) { return (uint8_t*)block - kHeaderSize; }

inline int16_t MarkerOf(const void* block) {
  int16_t v;
  std::memcpy(&v, (const uint8_t*)block - 4, sizeof v);
  return v;
}
inline int16_t KindOf(const void* block) {
  int16_t v;
  std::memcpy(&v, (const uint8_t*)block - 2, sizeof v);
  return v;
}
inline size_t CapacityOf(const void* block) {
  const uint8_t* h = HeaderOf(block) + kCapacityOffset;
  if constexpr (sizeof(void*) == 8) {
    int64_t c; std::memcpy(&c, h, sizeof c); return (size_t)c;
  } else {
    int32_t c; std::memcpy(&c, h, sizeof c); return (size_t)(uint32_t)c;
  }
}
// Writes the header at `base` and returns the caller's block behind it.
inline void* Stamp(void* base, size_t capacity, int16_t kind) {
  uint8_t* h = (uint8_t*)base;
  if constexpr (sizeof(void*) == 8) {
    int64_t c = (int64_t)capacity; std::memcpy(h + kCapacityOffset, &c, sizeof c);
  } else {
    int32_t c = (int32_t)capacity; std::memcpy(h + kCapacityOffset, &c, sizeof c);
  }
  std::memcpy(h + kHeaderSize - 4, &kMarker, 2);
  std::memcpy(h + kHeaderSize - 2, &kind, 2);
  return h + kHeaderSize;
}

}  // namespace kmrt::block
