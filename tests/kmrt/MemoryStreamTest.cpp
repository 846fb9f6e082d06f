// What only the in-memory streams do: the buffer stream's fixed buffer and modes, the memory
// stream's capacity, growth step and Trim, and their bodies' closing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kmrt/KMMemoryStreams.h"

namespace {

TEST(MemoryStreamTest, CapacityFollowsTheStep) {
  struct Case {
    uint32_t n;
    int32_t step;
    int64_t capacity;
  };
  const Case cases[] = {
      {0, 0, 4096},   {0, -3, 4096},   {0, 100, 100},  {250, 100, 300}, {300, 100, 300},
      {250, 0, 250},  {250, -9, 250},  {1, 1, 1},      {0, -100, 4096},
  };
  for (const Case& c : cases) {
    KMMemoryStream stream;
    ASSERT_EQ(stream.Create(c.n, c.step), 0);
    EXPECT_EQ(stream.GetCapacity(), c.capacity) << c.n << " " << c.step;
    EXPECT_EQ(stream.GetSize(), c.n);
    EXPECT_EQ(stream.GetMode(), KMStreamReadWrite);
  }
}

TEST(MemoryStreamTest, NewBytesAreZero) {
  KMMemoryStream stream;
  ASSERT_EQ(stream.Create(300, 0), 0);
  std::vector<uint8_t> bytes(300, 0xCC);
  ASSERT_EQ(stream.Read(bytes.data(), 300, nullptr), 0);
  EXPECT_EQ(bytes, std::vector<uint8_t>(300, 0));
}

TEST(MemoryStreamTest, GrowsByTheStepOrByAShareOfTheCapacity) {
  struct Case {
    uint32_t n;       // created with n bytes
    int32_t step;
    int64_t newSize;  // then SetSize
    int64_t capacity;
  };
  const Case cases[] = {
      {0, 0, 5000, 8192},             // at most 4096: 8192
      {100000, -2, 100001, 150000},   // -2 grows by half
      {100000, 0, 100001, 150000},    // 0 is taken as -2
      {100000, -4, 100001, 125000},   // -4 by a quarter
      {100000, -9, 100001, 125000},   // below -4 is taken as -4
      {100000, -2, 400000, 401408},   // still too small: n rounded up to 4096
      {0, 1000, 2500, 3000},          // a positive step rounds up
  };
  for (const Case& c : cases) {
    KMMemoryStream stream;
    ASSERT_EQ(stream.Create(c.n, c.step), 0);
    ASSERT_EQ(stream.SetSize(c.newSize), 0);
    EXPECT_EQ(stream.GetCapacity(), c.capacity) << c.n << " " << c.step << " " << c.newSize;
  }
}

TEST(MemoryStreamTest, WritingPastTheCapacityGrowsIt) {
  KMMemoryStream stream;
  ASSERT_EQ(stream.Create(0, 0), 0);
  std::vector<uint8_t> bytes(5000, 7);
  uint32_t done = 0;
  EXPECT_EQ(stream.Write(bytes.data(), 5000, &done), 0);
  EXPECT_EQ(done, 5000u);
  EXPECT_EQ(stream.GetCapacity(), 8192);
  EXPECT_EQ(stream.GetSize(), 5000);
}

TEST(MemoryStreamTest, RefusesSizesAboveTwoGigabytes) {
  KMMemoryStream stream;
  EXPECT_EQ(stream.SetSize(10), KMR_E_NOT_OPEN);
  EXPECT_EQ(stream.Create(0x80000000u, 0), KMR_E_INVALID_ARGUMENT);
  ASSERT_EQ(stream.Create(0, 0), 0);
  EXPECT_EQ(stream.SetSize(0x80000000LL), KMR_E_INVALID_ARGUMENT);
  EXPECT_EQ(stream.SetSize(-1), KMR_E_INVALID_ARGUMENT);
  EXPECT_EQ(stream.GetSize(), 0);
}

TEST(MemoryStreamTest, TrimGivesSpareCapacityBack) {
  KMMemoryStream stream;
  ASSERT_EQ(stream.Create(0, 0), 0);
  EXPECT_EQ(stream.Trim(), 0);
  EXPECT_EQ(stream.GetCapacity(), 4);  // at least 4 bytes stay
  ASSERT_EQ(stream.Write("abcdefghij", 10, nullptr), 0);
  EXPECT_EQ(stream.Trim(), 0);
  EXPECT_EQ(stream.GetCapacity(), 10);
  char text[11] = {};
  EXPECT_EQ(stream.ReadAt(text, 10, KMSeekBegin, 0, nullptr), 0);
  EXPECT_STREQ(text, "abcdefghij");
  stream.Close();
  EXPECT_EQ(stream.Trim(), KMR_E_NOT_OPEN);
}

TEST(MemoryStreamTest, ClosingOneCloneFreesTheSharedBuffer) {
  KMMemoryStream stream;
  ASSERT_EQ(stream.Create(10, 0), 0);
  KMUniqueStream clone(stream.Clone(nullptr));
  ASSERT_TRUE(clone);
  EXPECT_EQ(stream.Close(), 0);
  EXPECT_EQ(clone->GetBuffer(), nullptr);
  EXPECT_EQ(clone->Read(nullptr, 1, nullptr), KMR_E_NOT_OPEN);
  EXPECT_EQ(clone->SetSize(3), KMR_E_NOT_OPEN);
  // Creating again reuses the body: the clone sees the new data.
  ASSERT_EQ(stream.Create(3, 0), 0);
  EXPECT_EQ(clone->GetSize(), 3);
}

TEST(MemoryStreamTest, ModeBitsOnlyGuardWriteFrom) {
  KMMemoryStream stream;
  EXPECT_EQ(stream.SetMode(KMStreamRead), KMR_E_NOT_OPEN);
  ASSERT_EQ(stream.Create(4, 0), 0);
  KMMemoryStream source;
  ASSERT_EQ(source.Create(4, 0), 0);
  ASSERT_EQ(stream.SetMode(0), 0);
  uint8_t byte = 1;
  EXPECT_EQ(stream.Write(&byte, 1, nullptr), 0);
  EXPECT_EQ(stream.Read(&byte, 1, nullptr), 0);
  uint64_t done = 5;
  EXPECT_EQ(stream.WriteFrom(&source, KMSeekBegin, 0, 2, &done), KMR_E_ACCESS_MODE);
  EXPECT_EQ(done, 0u);
}

TEST(BufferStreamTest, KeepsToTheCallersBufferAndModes) {
  uint8_t buffer[10] = {};
  KMBufferStream stream;
  EXPECT_EQ(stream.Attach(buffer, 10, 0x10), KMR_E_ACCESS_MODE);
  ASSERT_EQ(stream.Attach(buffer, 10, KMStreamRead | 0x10), 0);
  EXPECT_EQ(stream.GetMode(), KMStreamRead);
  EXPECT_EQ(stream.GetBuffer(), buffer);
  uint8_t byte = 0;
  uint32_t done = 9;
  EXPECT_EQ(stream.Write(&byte, 1, &done), KMR_E_ACCESS_MODE);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(stream.Attach(buffer, 10, KMStreamWrite), 0);
  EXPECT_EQ(stream.Read(&byte, 1, &done), KMR_E_ACCESS_MODE);
  EXPECT_EQ(stream.ReadAt(&byte, 1, KMSeekBegin, 0, &done), KMR_E_ACCESS_MODE);
  ASSERT_EQ(stream.Seek(KMSeekBegin, 8), 0);
  EXPECT_EQ(stream.Write("ABCDE", 5, &done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(buffer[8], 'A');
  EXPECT_EQ(buffer[9], 'B');
  EXPECT_EQ(stream.SetMode(KMStreamRead), KMR_E_UNSUPPORTED);
  // Close drops the buffer pointer and the mode; the buffer stays the caller's.
  EXPECT_EQ(stream.Close(), 0);
  EXPECT_EQ(stream.GetBuffer(), nullptr);
  EXPECT_EQ(stream.GetMode(), 0u);
  EXPECT_EQ(buffer[8], 'A');
}

TEST(BufferStreamTest, AnOpenedStreamIsWhatAStreamWithoutBodyIsNot) {
  KMBufferStream stream;
  uint8_t byte;
  uint32_t done = 3;
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(stream.GetMode(), 0u);
  EXPECT_EQ(stream.Read(&byte, 1, &done), KMR_E_NOT_OPEN);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(stream.Seek(KMSeekBegin, 0), KMR_E_NOT_OPEN);
  EXPECT_EQ(stream.Trim(), KMR_E_NOT_OPEN);
  KMResult result = 0;
  EXPECT_EQ(stream.Clone(&result), nullptr);
  EXPECT_EQ(result, KMR_E_NOT_OPEN);
  EXPECT_EQ(stream.Release(), 0);
}

}  // namespace
