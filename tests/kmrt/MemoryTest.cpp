// Large blocks of the memory functions: kinds, capacities, boundaries and the resize keep rules.
// (These run without the shared small-block state in a process where it is not joined; the
// small-block cases live with the heaps' own tests.)
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "kmrt/KMBlockHeader.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMMemoryFaults.h"
#include "kmrt/KMSmallBlocks.h"

namespace {

constexpr size_t kHeader = kmrt::block::kHeaderSize;

void Fill(void* p, size_t n, uint8_t seed) {
  auto* b = (uint8_t*)p;
  for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)(seed + i * 7);
}
bool Holds(const void* p, size_t n, uint8_t seed) {
  auto* b = (const uint8_t*)p;
  for (size_t i = 0; i < n; ++i)
    if (b[i] != (uint8_t)(seed + i * 7)) return false;
  return true;
}

TEST(KMAlloc, RefusesZeroAndNegativeSizes) {
  EXPECT_EQ(KMAlloc(0), nullptr);
  EXPECT_EQ(KMAlloc(0x80000000u), nullptr);
  EXPECT_EQ(KMRealloc(nullptr, 0x80000000u), nullptr);
}

struct AllocCase {
  size_t size;
  KMBlockKind kind;
  size_t capacity;
};

class LargeAlloc : public ::testing::TestWithParam<AllocCase> {};

TEST_P(LargeAlloc, KindAndCapacity) {
  if (kmrt::small::SmallHeapsActive() && GetParam().size <= KMSmallLimit) GTEST_SKIP();
  void* p = KMAlloc(GetParam().size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(KMBlockKindOf(p), GetParam().kind);
  EXPECT_EQ(KMBlockCapacity(p), GetParam().capacity);
  EXPECT_EQ((uintptr_t)p % 8, 0u);
  Fill(p, GetParam().size, 3);
  EXPECT_TRUE(Holds(p, GetParam().size, 3));
  KMFree(p);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, LargeAlloc,
    ::testing::Values(AllocCase{1, KMBlockProcessHeap, 16}, AllocCase{1052, KMBlockProcessHeap, 1056},
                      AllocCase{1053, KMBlockProcessHeap, 1056}, AllocCase{2000, KMBlockProcessHeap, 2000},
                      AllocCase{0xFFFF0, KMBlockProcessHeap, 0xFFFF0},
                      AllocCase{0x100000, KMBlockVirtual, 0x110000 - kHeader},
                      AllocCase{3 << 20, KMBlockVirtual, (3 << 20) + 0x10000 - kHeader}));

TEST(KMAlloc, VirtualRegionIsWholeGranules) {
  void* p = KMAlloc(0x100000);
  ASSERT_NE(p, nullptr);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(p, &info, sizeof info), 0u);
  EXPECT_EQ(info.AllocationBase, (void*)((uint8_t*)p - kHeader));
  EXPECT_EQ(info.RegionSize, 0x110000u);
  KMFree(p);
}

TEST(KMFree, IgnoresNullAndForeignKinds) {
  KMFree(nullptr);
  // A header with the marker and an unknown kind is left alone: no byte of it changes, and it
  // still reads as that kind.
  alignas(16) uint8_t fake[64] = {};
  void* block = kmrt::block::Stamp(fake, 32, 7);
  Fill(block, 32, 3);
  uint8_t before[sizeof fake];
  std::memcpy(before, fake, sizeof fake);
  KMFree(block);
  EXPECT_EQ(std::memcmp(before, fake, sizeof fake), 0);
  EXPECT_EQ((int)KMBlockKindOf(block), 7);
}

struct ResizeCase {
  const char* name;
  size_t from, to;
  bool resize;          // KMResize (true) or KMRealloc (false)
  bool same;            // the same block comes back
  KMBlockKind kind;     // kind afterwards
  size_t capacity;      // capacity afterwards
};

class LargeResize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(LargeResize, KeepRulesAndContents) {
  const ResizeCase& c = GetParam();
  void* p = KMAlloc(c.from);
  ASSERT_NE(p, nullptr);
  Fill(p, c.from, 11);
  uint8_t headerBefore[kHeader];
  std::memcpy(headerBefore, (uint8_t*)p - kHeader, kHeader);
  void* q = c.resize ? KMResize(p, c.to) : KMRealloc(p, c.to);
  ASSERT_NE(q, nullptr);
  if (c.same) {
    EXPECT_EQ(q, p);
  }
  EXPECT_EQ(KMBlockKindOf(q), c.kind);
  EXPECT_EQ(KMBlockCapacity(q), c.capacity);
  EXPECT_TRUE(Holds(q, c.from < c.to ? c.from : c.to, 11));
  if (c.same && q == p) {
    EXPECT_EQ(std::memcmp(headerBefore, (uint8_t*)q - kHeader, kHeader), 0);
  }
  KMFree(q);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LargeResize,
    ::testing::Values(
        ResizeCase{"heap_shrink_little_kept", 2000, 1500, true, true, KMBlockProcessHeap, 2000},
        ResizeCase{"heap_shrink_1024_kept", 2048, 1024, true, true, KMBlockProcessHeap, 2048},
        ResizeCase{"heap_shrink_more_reallocates", 2000, 900, true, false, KMBlockProcessHeap, 912},
        ResizeCase{"heap_realloc_always", 2000, 1500, false, false, KMBlockProcessHeap, 1504},
        ResizeCase{"heap_grow", 2000, 5000, true, false, KMBlockProcessHeap, 5008},
        ResizeCase{"heap_to_region", 4000, 0x100000, true, false, KMBlockVirtual, 0x110000 - kHeader},
        ResizeCase{"region_shrink_kept", 3 << 20, 2 << 20, true, true, KMBlockVirtual, (3 << 20) + 0x10000 - kHeader},
        ResizeCase{"region_shrink_little_kept", 3 << 20, (3 << 20) - 100, true, true, KMBlockVirtual,
                   (3 << 20) + 0x10000 - kHeader},
        ResizeCase{"region_realloc_moves", 3 << 20, 2 << 20, false, false, KMBlockVirtual, (2 << 20) + 0x10000 - kHeader},
        ResizeCase{"region_to_heap", 3 << 20, 500 << 10, true, false, KMBlockProcessHeap, 500 << 10},
        ResizeCase{"region_grow", 2 << 20, 3 << 20, true, false, KMBlockVirtual, (3 << 20) + 0x10000 - kHeader}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KMRealloc, NullBlockIsAlloc) {
  void* p = KMRealloc(nullptr, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(KMBlockCapacity(p), 100u);
  KMFree(p);
}

// The system refuses the memory (the fault seam at the system's calls): the old block comes
// through with its header and contents, and can still be freed.
TEST(KMRealloc, FailureKeepsTheOldBlock) {
  struct Case {
    const char* name;
    size_t from, to;
    bool resize;
  } cases[] = {
      {"process heap grows in place or not at all", 4000, 9000, false},
      {"process heap grows, resized", 4000, 9000, true},
      {"process heap block becomes a region", 4000, 0x100000, false},
      {"region grows", 2 << 20, 3 << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* p = KMAlloc(c.from);
    ASSERT_NE(p, nullptr);
    Fill(p, c.from, 5);
    uint8_t headerBefore[kHeader];
    std::memcpy(headerBefore, (uint8_t*)p - kHeader, kHeader);
    KMArmMemoryFaults(0, KMMemoryFaultPoint::System);
    void* q = c.resize ? KMResize(p, c.to) : KMRealloc(p, c.to);
    const uint32_t faults = KMMemoryFaultsMade();
    KMDisarmMemoryFaults();
    EXPECT_EQ(q, nullptr);
    EXPECT_GE(faults, 1u) << "the system's call was the one that failed";
    EXPECT_EQ(std::memcmp(headerBefore, (uint8_t*)p - kHeader, kHeader), 0);
    EXPECT_TRUE(Holds(p, c.from, 5));
    KMFree(p);
  }
}

// Refused at the call itself, the functions change nothing either.
TEST(KMRealloc, RefusedCallKeepsTheOldBlock) {
  void* p = KMAlloc(4000);
  ASSERT_NE(p, nullptr);
  Fill(p, 4000, 9);
  KMArmMemoryFaults(0);
  EXPECT_EQ(KMRealloc(p, 8000), nullptr);
  EXPECT_EQ(KMResize(p, 8000), nullptr);
  EXPECT_EQ(KMAlloc(10), nullptr);
  EXPECT_EQ(KMMemoryFaultsMade(), 3u);
  KMDisarmMemoryFaults();
  EXPECT_TRUE(Holds(p, 4000, 9));
  KMFree(p);
}

DWORD WINAPI FreeThree(void* arg) {
  for (int i = 0; i < 3; ++i) KMFree(((void**)arg)[i]);
  return 0;
}

TEST(KMFree, BlocksMayBeFreedByAnotherThread) {
  void* blocks[3] = {KMAlloc(100), KMAlloc(5000), KMAlloc(2 << 20)};
  for (void* block : blocks) ASSERT_NE(block, nullptr);
  void* const heapBase = (uint8_t*)blocks[1] - kHeader;
  void* const regionBase = (uint8_t*)blocks[2] - kHeader;
  ASSERT_TRUE(HeapValidate(GetProcessHeap(), 0, heapBase));
  HANDLE t = CreateThread(nullptr, 0, FreeThree, blocks, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  CloseHandle(t);
  // The small block went back to its page: it is the next one of its size here.
  if (kmrt::small::SmallHeapsActive()) {
    void* again = KMAlloc(100);
    EXPECT_EQ(again, blocks[0]);
    KMFree(again);
  }
  EXPECT_FALSE(HeapValidate(GetProcessHeap(), 0, heapBase)) << "the process-heap block was freed";
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(regionBase, &info, sizeof info), 0u);
  EXPECT_EQ(info.State, (DWORD)MEM_FREE) << "the region was released";
}

}  // namespace
