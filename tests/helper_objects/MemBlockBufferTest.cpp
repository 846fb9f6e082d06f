// The memory block's buffer: steps of 1024 bytes, exact sizes, zero fill, compaction, reads and
// writes, sizes beyond 31 bits, and copies from the block into itself while it moves.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "helper_objects/MemBlockBuffer.h"

using helper_objects::MemBlockBuffer;

namespace {

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(MemBlockBuffer, ReserveRoundsUpToSteps) {
  struct {
    // 1 and 1024 need one step, 1025 needs a second one, and 5000 needs five, which makes 5120.
    // Zero bytes take no memory at all.
    uint64_t n;
    uint32_t capacity;
  } const rows[] = {{0, 0}, {1, 1024}, {1024, 1024}, {1025, 2048}, {5000, 5120}};
  for (const auto& row : rows) {
    MemBlockBuffer block;
    EXPECT_EQ(block.Reserve(row.n), S_OK) << row.n;
    EXPECT_EQ(block.Capacity(), row.capacity) << row.n;
    // Reserving changes the capacity only; the block still holds no bytes.
    EXPECT_EQ(block.Size(), 0u);
  }
  MemBlockBuffer block;
  ASSERT_EQ(block.Reserve(3000), S_OK);
  EXPECT_EQ(block.Reserve(10), S_OK);  // never shrinks
  // 3000 bytes had been rounded up to three steps, 3072, and the smaller request leaves that
  // alone.
  EXPECT_EQ(block.Capacity(), 3072u);
}

TEST(MemBlockBuffer, SizesBeyond31BitsRunOutOfMemoryAndKeepTheBlock) {
  MemBlockBuffer block;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(block.Assign(bytes, 4), S_OK);
  // 0xFFFFFC01 would round to 0 in 32 bits; in 64 bits it is past 31 bits.
  for (uint64_t n : {uint64_t(0xFFFFFC01u), uint64_t(0xFFFFFFFFu), uint64_t(0x80000000u), uint64_t(0x7FFFFC01u)}) {
    // 0x7FFFFC01 itself fits in 31 bits, but the next multiple of 1024 is 0x80000000, which does
    // not. The limit applies to the rounded size.
    EXPECT_EQ(block.Reserve(n), E_OUTOFMEMORY) << n;
    EXPECT_EQ(block.SetSize(uint32_t(n), false), E_OUTOFMEMORY) << n;
  }
  EXPECT_EQ(block.SetSize(0x80000000u, true), E_OUTOFMEMORY);
  // The block holds 4 bytes, and 4 + 0xFFFFFFFF would wrap to 3 in 32 bits and seem to fit. The
  // sum has to be made in more bits.
  EXPECT_EQ(block.EnsureExtra(0xFFFFFFFFu), E_OUTOFMEMORY);
  // An end past 31 bits: offset + n does not wrap.
  EXPECT_EQ(block.Write(0x7FFFFFFF, bytes, 0x7FFFFFFF), E_OUTOFMEMORY);
  EXPECT_EQ(block.Write(0x7FFFFFFF, bytes, 2), E_OUTOFMEMORY);
  // After this row of failures the size, the capacity and the bytes must be those of the first
  // Assign.
  ASSERT_EQ(block.Size(), 4u);
  EXPECT_EQ(block.Capacity(), 1024u);
  EXPECT_EQ(std::memcmp(block.Data(), bytes, 4), 0);
}

TEST(MemBlockBuffer, SetSizeZeroFillsOrSizesExactly) {
  MemBlockBuffer block;
  ASSERT_EQ(block.SetSize(10, false), S_OK);
  EXPECT_EQ(block.Size(), 10u);
  EXPECT_EQ(block.Capacity(), 1024u);
  EXPECT_TRUE(AllZero(block.Data(), 10));

  // Fills the block with a visible value, so that bytes left over from before the shrink cannot
  // pass for cleared ones.
  std::memset(block.Data(), 0xAB, 10);
  ASSERT_EQ(block.SetSize(4, false), S_OK);  // shrinking keeps the capacity
  EXPECT_EQ(block.Capacity(), 1024u);
  ASSERT_EQ(block.SetSize(8, false), S_OK);  // growing again clears the new bytes
  EXPECT_EQ(block.Data()[3], 0xAB);
  EXPECT_TRUE(AllZero(block.Data() + 4, 4));

  // With true the capacity becomes the size itself, 10 instead of a step of 1024, and the existing
  // bytes are kept.
  ASSERT_EQ(block.SetSize(10, true), S_OK);
  EXPECT_EQ(block.Size(), 10u);
  EXPECT_EQ(block.Capacity(), 10u);
  EXPECT_EQ(block.Data()[3], 0xAB);
  // An exact size of 0 gives the memory back, unlike shrinking with false, which keeps it.
  ASSERT_EQ(block.SetSize(0, true), S_OK);
  EXPECT_EQ(block.Data(), nullptr);
  EXPECT_EQ(block.Capacity(), 0u);
}

TEST(MemBlockBuffer, CompactAndClear) {
  MemBlockBuffer block;
  ASSERT_EQ(block.SetSize(100, false), S_OK);
  // Marks the last byte, the first to be lost if compacting copied too little.
  block.Data()[99] = 7;
  ASSERT_EQ(block.Compact(), S_OK);
  EXPECT_EQ(block.Capacity(), 100u);
  EXPECT_EQ(block.Data()[99], 7);
  // Leaves size 0 with the memory still there, so it is Compact that has to let it go.
  ASSERT_EQ(block.SetSize(0, false), S_OK);
  ASSERT_EQ(block.Compact(), S_OK);
  EXPECT_EQ(block.Data(), nullptr);
  EXPECT_EQ(block.Capacity(), 0u);
  ASSERT_EQ(block.SetSize(5, false), S_OK);
  block.Clear();
  EXPECT_EQ(block.Size(), 0u);
  EXPECT_EQ(block.Capacity(), 0u);
}

TEST(MemBlockBuffer, AppendAndAssign) {
  MemBlockBuffer block;
  EXPECT_EQ(block.Append(nullptr, 0), S_OK);
  // Append refuses null with a count, whereas Assign takes null as an empty content whatever the
  // count says.
  EXPECT_EQ(block.Append(nullptr, 3), E_INVALIDARG);
  EXPECT_EQ(block.Assign(nullptr, 5), S_OK);  // null bytes count as nothing
  EXPECT_EQ(block.Size(), 0u);
  EXPECT_EQ(block.Data(), nullptr);

  ASSERT_EQ(block.Append("abc", 3), S_OK);
  ASSERT_EQ(block.Append("de", 2), S_OK);
  EXPECT_EQ(block.Size(), 5u);
  EXPECT_EQ(std::memcmp(block.Data(), "abcde", 5), 0);
  ASSERT_EQ(block.Assign("xy", 2), S_OK);
  EXPECT_EQ(block.Size(), 2u);
  // Two bytes replace five in the memory already there, so one step of 1024 remains.
  EXPECT_EQ(block.Capacity(), 1024u);
  EXPECT_EQ(std::memcmp(block.Data(), "xy", 2), 0);
}

TEST(MemBlockBuffer, ReadShortensAtTheEnd) {
  MemBlockBuffer block;
  ASSERT_EQ(block.Assign("0123456789", 10), S_OK);
  char out[16] = {};
  int32_t read = -1;
  // Only 10 - 7 = 3 bytes are left, so a read of 8 succeeds with 3 and reports that count.
  EXPECT_EQ(block.Read(7, out, 8, &read), S_OK);
  EXPECT_EQ(read, 3);
  EXPECT_EQ(std::memcmp(out, "789", 3), 0);
  // Offset 10 is the end: a valid place with nothing to read, hence S_FALSE and a count of 0
  // rather than an error.
  EXPECT_EQ(block.Read(10, out, 1, &read), S_FALSE);
  EXPECT_EQ(read, 0);
  EXPECT_EQ(block.Read(-1, out, 1, &read), E_INVALIDARG);
  EXPECT_EQ(block.Read(0, nullptr, 1, &read), E_INVALIDARG);
  EXPECT_EQ(block.Read(0, out, 0, &read), E_INVALIDARG);
  EXPECT_EQ(block.Read(0, out, 2, nullptr), S_OK);  // the count is optional
}

TEST(MemBlockBuffer, WriteGrowsTheSizeToTheEnd) {
  MemBlockBuffer block;
  // The end is 2048 + 3 = 2051, which becomes the size and is rounded up to three steps, 3072.
  EXPECT_EQ(block.Write(2048, "abc", 3), S_OK);
  EXPECT_EQ(block.Size(), 2051u);
  EXPECT_EQ(block.Capacity(), 3072u);
  EXPECT_EQ(std::memcmp(block.Data() + 2048, "abc", 3), 0);
  EXPECT_EQ(block.Write(0, "Z", 1), S_OK);  // inside: the size stays
  EXPECT_EQ(block.Size(), 2051u);
  EXPECT_EQ(block.Write(-1, "Z", 1), E_INVALIDARG);
  EXPECT_EQ(block.Write(0, nullptr, 1), E_INVALIDARG);
  // Writing nothing is an error here, while appending nothing succeeds.
  EXPECT_EQ(block.Write(0, "Z", 0), E_INVALIDARG);
}

// Each copy reads from the block's own bytes while the block has to grow (and may move).
TEST(MemBlockBuffer, CopiesFromInsideTheBlockSurviveItsMove) {
  std::vector<uint8_t> pattern(1000);
  // Counts up from 1 and wraps after 255, so neighbouring bytes differ and a copy from a slightly
  // wrong place is noticed.
  std::iota(pattern.begin(), pattern.end(), uint8_t(1));

  MemBlockBuffer appended;
  // The exact size leaves no spare room, so appending 1000 more bytes has to grow the block. The
  // source pointer was taken before that and would point into the old memory.
  ASSERT_EQ(appended.SetSize(1000, true), S_OK);
  std::memcpy(appended.Data(), pattern.data(), 1000);
  ASSERT_EQ(appended.Append(appended.Data(), 1000), S_OK);
  ASSERT_EQ(appended.Size(), 2000u);
  EXPECT_EQ(std::memcmp(appended.Data() + 1000, pattern.data(), 1000), 0);

  MemBlockBuffer written;
  ASSERT_EQ(written.SetSize(1000, true), S_OK);
  std::memcpy(written.Data(), pattern.data(), 1000);
  // The write ends at 5900, far past the 1000 bytes held, so the block grows while the source is
  // still the old bytes 10 to 909.
  ASSERT_EQ(written.Write(5000, written.Data() + 10, 900), S_OK);
  EXPECT_EQ(std::memcmp(written.Data() + 5000, pattern.data() + 10, 900), 0);

  MemBlockBuffer assigned;
  ASSERT_EQ(assigned.SetSize(600, true), S_OK);
  std::memcpy(assigned.Data(), pattern.data(), 600);
  // 500 bytes fit into the 600, so here the danger is overlap: bytes 100 to 599 go to 0 to 499 and
  // must not be overwritten before they are read.
  ASSERT_EQ(assigned.Assign(assigned.Data() + 100, 500), S_OK);
  EXPECT_EQ(assigned.Size(), 500u);
  EXPECT_EQ(std::memcmp(assigned.Data(), pattern.data() + 100, 500), 0);
}

}  // namespace
