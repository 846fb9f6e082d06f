// The operations of KMStream over every kind of body: buffer, memory, file, temporary file and
// an IStream from CreateStreamOnHGlobal. Where the kinds share a contract they get the same
// expectations; where a kind differs, its row in AllStreamKinds says how.
#include <gtest/gtest.h>

#include <cstring>

#include "kmrt/KMFileStream.h"
#include "kmrt/KMMemoryStreams.h"
#include "tests/kmrt/StreamKinds.h"

namespace orvn::test {
namespace {

// Puts the same KMStream expectations to each kind of stream in AllStreamKinds and pins the slot
// numbers of the virtual tables. The fixture builds a stream of the current kind from known bytes.
// The tests then act through the KMStream interface and check result, count, position and size
// together, because a call that fails must still leave a defined state for the next one. Flags in
// the parameter row, such as grows or setsMode, choose the expected outcome where kinds differ.
// Counts are often preset to kUntouched, so a call that forgets to report one is noticed.
constexpr uint32_t kUntouched = 0xDEADBEEF;

class StreamContractTest : public ::testing::TestWithParam<StreamKindInfo> {
 protected:
  // The parameter decides the kind, so a test body gives only the content. The folder is passed
  // along whatever the kind.
  MadeStream Make(const std::vector<uint8_t>& content) { return MadeStream(GetParam().kind, content, folder_); }
  MadeStream Make(size_t n) { return Make(PatternBytes(n)); }

  // Outlives the streams, which are locals of the test bodies, so they are destroyed before the
  // folder is.
  TempFolder folder_;
};

TEST_P(StreamContractTest, SeeksByOriginWithinTheData) {
  MadeStream s = Make(10);
  struct Case {
    int origin;
    int64_t offset;
    KMResult result;
    int64_t position;  // after the seek (the position before it is 4)
  };
  // Each row starts from position 4 in 10 bytes: 3 on from there is 7, 4 back is 0, and 5 back
  // would be -1 and is refused. The end itself, 10, is a valid place, while 11 is not. Adding
  // INT64_MAX to 4 does not fit in 64 bits, so that row demands a refusal and not a wrapped
  // position.
  const Case cases[] = {
      {KMSeekBegin, 0, 0, 0},   {KMSeekBegin, 10, 0, 10}, {KMSeekBegin, 11, KMR_E_SEEK_POSITION, 4},
      {KMSeekBegin, -1, KMR_E_SEEK_POSITION, 4},          {KMSeekCurrent, 3, 0, 7},
      {KMSeekCurrent, -4, 0, 0}, {KMSeekCurrent, -5, KMR_E_SEEK_POSITION, 4},
      {KMSeekEnd, 0, 0, 10},    {KMSeekEnd, 1, KMR_E_SEEK_POSITION, 4}, {KMSeekEnd, -10, 0, 0},
      {3, 0, KMR_E_SEEK_MODE, 4}, {KMSeekCurrent, INT64_MAX, KMR_E_SEEK_POSITION, 4},
  };
  for (const Case& c : cases) {
    // Set anew for each row, since the rows before it may have moved the stream and the refused
    // seeks are expected to leave it at 4.
    ASSERT_EQ(s->Seek(KMSeekBegin, 4), 0);
    EXPECT_EQ(s->Seek(c.origin, c.offset), c.result) << c.origin << " " << c.offset;
    EXPECT_EQ(s->GetPosition(), c.position) << c.origin << " " << c.offset;
  }
}

TEST_P(StreamContractTest, ReadsWhatIsThereAndEndsWithEndOfData) {
  const std::vector<uint8_t> content = PatternBytes(10);
  MadeStream s = Make(content);
  uint8_t bytes[16] = {};
  uint32_t done = kUntouched;
  // Asking for nothing succeeds and still writes the count.
  EXPECT_EQ(s->Read(bytes, 0, &done), 0);
  EXPECT_EQ(done, 0u);
  ASSERT_EQ(s->Seek(KMSeekBegin, 6), 0);
  // From 6 only 4 of the 16 bytes exist. A partial read is a success with a smaller count; end of
  // data is reported only by the next read, which gets nothing.
  EXPECT_EQ(s->Read(bytes, 16, &done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::memcmp(bytes, content.data() + 6, 4), 0);
  EXPECT_EQ(s->GetPosition(), 10);
  done = kUntouched;
  EXPECT_EQ(s->Read(bytes, 16, &done), KMR_E_END_OF_DATA);
  EXPECT_EQ(done, 0u);
}

TEST_P(StreamContractTest, ReadAtKeepsThePosition) {
  const std::vector<uint8_t> content = PatternBytes(10);
  MadeStream s = Make(content);
  ASSERT_EQ(s->Seek(KMSeekBegin, 2), 0);
  uint8_t bytes[4] = {};
  uint32_t done = kUntouched;
  // Three before the end is byte 7, so 3 of the 4 bytes wanted are there. The position stays at 2
  // throughout, after the refused place too.
  EXPECT_EQ(s->ReadAt(bytes, 4, KMSeekEnd, -3, &done), 0);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::memcmp(bytes, content.data() + 7, 3), 0);
  EXPECT_EQ(s->GetPosition(), 2);
  done = kUntouched;
  // Exactly at the end the place is valid but empty. Kinds differ in whether that is an error,
  // though the count is 0 either way. One byte further is a bad place for all of them.
  EXPECT_EQ(s->ReadAt(bytes, 4, KMSeekEnd, 0, &done), GetParam().readAtEndIsEnd ? KMR_E_END_OF_DATA : 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(s->ReadAt(bytes, 4, KMSeekEnd, 1, &done), KMR_E_SEEK_POSITION);
  EXPECT_EQ(s->GetPosition(), 2);
}

TEST_P(StreamContractTest, WritesOverTheDataAndGrowsWhereTheKindGrows) {
  MadeStream s = Make(10);
  const uint8_t fresh[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(s->Seek(KMSeekBegin, 8), 0);
  uint32_t done = kUntouched;
  EXPECT_EQ(s->Write(fresh, 5, &done), 0);
  // From 8, two bytes replace old ones and three lie past the end, which gives a size of 13 where
  // the kind can grow.
  if (GetParam().grows) {
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(s->GetSize(), 13);
  } else {
    // A buffer stream never grows: the write is clamped to the room left.
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(s->GetSize(), 10);
    done = kUntouched;
    EXPECT_EQ(s->Write(fresh, 5, &done), KMR_E_END_OF_DATA);
    EXPECT_EQ(done, 0u);
  }
  std::vector<uint8_t> expected = PatternBytes(10);
  expected.resize(8);
  // Eight old bytes remain, followed by all five new ones or by the two that fitted.
  expected.insert(expected.end(), fresh, fresh + (GetParam().grows ? 5 : 2));
  EXPECT_EQ(ReadAll(s.Get()), expected);
}

TEST_P(StreamContractTest, SetSizeCutsAndLowersThePosition) {
  MadeStream s = Make(10);
  // Standing at 10 makes the cut to 4 leave the position past the data, so SetSize has to lower
  // it.
  ASSERT_EQ(s->Seek(KMSeekEnd, 0), 0);
  if (!GetParam().grows) {
    EXPECT_EQ(s->SetSize(4), KMR_E_UNSUPPORTED);
    return;
  }
  EXPECT_EQ(s->SetSize(4), 0);
  EXPECT_EQ(s->GetSize(), 4);
  EXPECT_EQ(s->GetPosition(), 4);
  // Growing leaves the position where it is, the IStream's own included.
  ASSERT_EQ(s->Seek(KMSeekBegin, 1), 0);
  EXPECT_EQ(s->SetSize(6), 0);
  EXPECT_EQ(s->GetSize(), 6);
  EXPECT_EQ(s->GetPosition(), 1);
  uint8_t next = 0;
  // GetPosition could be right while the data comes from elsewhere. Reading byte 1 shows that the
  // place really used agrees with it.
  EXPECT_EQ(s->Read(&next, 1, nullptr), 0);
  EXPECT_EQ(next, PatternBytes(4)[1]);
  std::vector<uint8_t> expected = PatternBytes(4);
  const std::vector<uint8_t> all = ReadAll(s.Get());
  // An ASSERT, because the lines below index up to 5 and must not run on a shorter vector.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), all.begin()));
  // The bytes between an old, smaller size and a new size read as zeros: what was cut off
  // does not come back.
  EXPECT_EQ(all[4], 0);
  EXPECT_EQ(all[5], 0);
}

TEST_P(StreamContractTest, WriteFromCopiesARangeOfAnotherStream) {
  MadeStream s = Make(10);
  KMMemoryStream source;
  ASSERT_EQ(source.Create(0, 0), 0);
  const std::vector<uint8_t> sourceBytes = PatternBytes(20, 99);
  ASSERT_EQ(source.Write(sourceBytes.data(), 20, nullptr), 0);
  ASSERT_EQ(s->Seek(KMSeekBegin, 2), 0);
  uint64_t done = kUntouched;
  // Bytes 5 to 10 of the source go to places 2 to 7. The range ends inside the existing 10 bytes,
  // so kinds that cannot grow pass as well.
  EXPECT_EQ(s->WriteFrom(&source, KMSeekBegin, 5, 6, &done), 0);
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(s->GetPosition(), 8);
  std::vector<uint8_t> expected = PatternBytes(10);
  std::copy(sourceBytes.begin() + 5, sourceBytes.begin() + 11, expected.begin() + 2);
  EXPECT_EQ(ReadAll(s.Get()), expected);
  // Nothing asked, nothing done; a bad place in the source is the source's failure.
  done = kUntouched;
  EXPECT_EQ(s->WriteFrom(&source, KMSeekBegin, 0, 0, &done), 0);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(s->Seek(KMSeekBegin, 0), 0);
  // The source holds 20 bytes, so 20 would be its end and 21 is outside. The refusal is reported
  // with a count of 0.
  EXPECT_EQ(s->WriteFrom(&source, KMSeekBegin, 21, 2, &done), KMR_E_SEEK_POSITION);
  EXPECT_EQ(done, 0u);
}

TEST_P(StreamContractTest, WriteFromASourceThatEndsEarlyLeavesTheSizeAtThePositionReached) {
  MadeStream s = Make(10);
  KMMemoryStream source;
  ASSERT_EQ(source.Create(0, 0), 0);
  ASSERT_EQ(source.Write(PatternBytes(3).data(), 3, nullptr), 0);
  // Starting at 8, the three bytes available lead to 11, past the old size of 10 but far short of
  // the 108 that the full count would need.
  ASSERT_EQ(s->Seek(KMSeekEnd, -2), 0);
  uint64_t done = 0;
  if (!GetParam().grows) {
    // The buffer stream asks only for the room it has.
    EXPECT_EQ(s->WriteFrom(&source, KMSeekBegin, 0, 100, &done), 0);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(s->GetSize(), 10);
    return;
  }
  // A source that runs dry is an error even though 3 bytes were written, so callers need the count
  // to know how far it got.
  EXPECT_EQ(s->WriteFrom(&source, KMSeekBegin, 0, 100, &done), KMR_E_END_OF_DATA);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(s->GetPosition(), 11);
  // The room made for the whole count is given back.
  EXPECT_EQ(s->GetSize(), 11);
  EXPECT_EQ(ReadAll(s.Get()).size(), 11u);
}

TEST_P(StreamContractTest, ClonesShareTheBodyAndKeepTheirOwnPositions) {
  MadeStream s = Make(10);
  // Starts as something other than 0, so the check below proves that Clone reported its success.
  KMResult result = kUntouched;
  KMUniqueStream clone(s->Clone(&result));
  ASSERT_TRUE(clone);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(s->IsSameBody(clone.Get()));
  EXPECT_FALSE(s->IsSameBody(nullptr));
  EXPECT_EQ(clone->GetPosition(), 0);
  ASSERT_EQ(s->Seek(KMSeekBegin, 3), 0);
  // A byte written through one stream must be seen through the other. Only the writer moves, from
  // 3 to 4.
  const uint8_t byte = 0xAB;
  ASSERT_EQ(s->Write(&byte, 1, nullptr), 0);
  uint8_t seen[4] = {};
  EXPECT_EQ(clone->ReadAt(seen, 1, KMSeekBegin, 3, nullptr), 0);
  EXPECT_EQ(seen[0], 0xAB);
  EXPECT_EQ(clone->GetPosition(), 0);
  EXPECT_EQ(s->GetPosition(), 4);
}

TEST_P(StreamContractTest, AClonePastASizeAnotherCloneLoweredReadsEndOfData) {
  MadeStream s = Make(10);
  KMUniqueStream clone(s->Clone(nullptr));
  ASSERT_TRUE(clone);
  // Placed at 8 before the other stream cuts the data to 4, which leaves this clone standing past
  // the end without having been told.
  ASSERT_EQ(clone->Seek(KMSeekBegin, 8), 0);
  if (!GetParam().grows) {
    EXPECT_EQ(s->SetSize(4), KMR_E_UNSUPPORTED);
    return;
  }
  ASSERT_EQ(s->SetSize(4), 0);
  // Each IStream stream keeps its own size; the others share the body's.
  EXPECT_EQ(clone->GetSize(), GetParam().kind == StreamKind::IStreamOnHGlobal ? 10 : 4);
  uint8_t bytes[4];
  uint32_t done = kUntouched;
  // Reading at a place works from there and leaves the clone where it was.
  EXPECT_EQ(clone->ReadAt(bytes, 4, KMSeekBegin, 1, &done), 0);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(std::memcmp(bytes, PatternBytes(4).data() + 1, 3), 0);
  EXPECT_EQ(clone->GetPosition(), 8);
  done = kUntouched;
  if (GetParam().kind == StreamKind::IStreamOnHGlobal) {
    // What a read past a shrunk IStream gives is the IStream's affair.
    EXPECT_EQ(clone->Read(bytes, 4, &done) == 0, done > 0);
    return;
  }
  EXPECT_EQ(clone->Read(bytes, 4, &done), KMR_E_END_OF_DATA);
  EXPECT_EQ(done, 0u);
}

TEST_P(StreamContractTest, ACloseKeepsTheBodyButEndsTheData) {
  MadeStream s = Make(10);
  KMUniqueStream clone(s->Clone(nullptr));
  ASSERT_TRUE(clone);
  EXPECT_TRUE(s->IsOpen());
  // Accepts any result that is not negative, not just 0.
  EXPECT_GE(s->Close(), 0);
  // After a close the stream still has its body, and its calls answer that it is not open.
  // Release, tested below, is what lets the body go.
  EXPECT_NE(s->Body(), nullptr);
  EXPECT_FALSE(s->IsOpen());
  EXPECT_EQ(s->GetSize(), 0);
  EXPECT_EQ(s->GetCapacity(), 0);
  uint8_t bytes[4];
  uint32_t done = kUntouched;
  EXPECT_EQ(s->Read(bytes, 4, &done), KMR_E_NOT_OPEN);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(s->Write(bytes, 4, &done), KMR_E_NOT_OPEN);
  EXPECT_EQ(s->Seek(KMSeekBegin, 0), KMR_E_NOT_OPEN);
  // For the IStream kind nothing is expected of the clone after the close.
  if (GetParam().kind != StreamKind::IStreamOnHGlobal) {
    // The clone shares the body that was closed.
    EXPECT_FALSE(clone->IsOpen());
    EXPECT_EQ(clone->Read(bytes, 4, &done), KMR_E_NOT_OPEN);
  }
}

TEST_P(StreamContractTest, ReleaseDropsTheBodyReference) {
  MadeStream s = Make(10);
  KMUniqueStream clone(s->Clone(nullptr));
  ASSERT_TRUE(clone);
  EXPECT_EQ(s->Body()->RefCount(), 2);
  // Gives up this clone's reference only: the count goes from 2 to 1 and the other stream stays
  // open.
  EXPECT_GE(clone->Release(), 0);
  EXPECT_EQ(clone->Body(), nullptr);
  EXPECT_EQ(s->Body()->RefCount(), 1);
  EXPECT_TRUE(s->IsOpen());
  // The buffer is null on purpose: the missing body has to be noticed before the buffer is
  // touched.
  EXPECT_EQ(clone->Read(nullptr, 1, nullptr), KMR_E_NOT_OPEN);
}

TEST_P(StreamContractTest, ReportsItsKindAndItsData) {
  MadeStream s = Make(10);
  EXPECT_EQ(s->GetType(), GetParam().type);
  EXPECT_EQ(s->GetKind(), GetParam().type);
  EXPECT_EQ(s->Reserved(), 0);
  EXPECT_EQ(s->Flush(), 0);
  EXPECT_EQ(s->Trim(), 0);
  EXPECT_EQ(s->GetMode(), KMStreamReadWrite);
  EXPECT_EQ(s->GetBuffer() != nullptr, GetParam().keepsBuffer);
  KMStreamFileIdentity identity;
  EXPECT_EQ(s->GetFileIdentity(&identity), GetParam().isFile);
  if (GetParam().setsMode) {
    // The extra bit 0x10 is dropped, and the mode reads back as plain KMStreamRead.
    EXPECT_EQ(s->SetMode(KMStreamRead | 0x10), 0);
    EXPECT_EQ(s->GetMode(), KMStreamRead);
    // A memory stream still takes writes after being set to read mode, while the other kinds that
    // can set a mode refuse them.
    EXPECT_EQ(s->Write("x", 1, nullptr), GetParam().kind == StreamKind::Memory ? 0 : KMR_E_ACCESS_MODE);
  } else {
    EXPECT_EQ(s->SetMode(KMStreamRead), KMR_E_UNSUPPORTED);
  }
  ASSERT_EQ(s->Seek(KMSeekBegin, 5), 0);
  EXPECT_EQ(s->Rewind(), 0);
  EXPECT_EQ(s->GetPosition(), 0);
}

TEST_P(StreamContractTest, ComparesContentWithEveryOtherKind) {
  const std::vector<uint8_t> content = PatternBytes(9000);
  MadeStream s = Make(content);
  for (const StreamKindInfo& otherKind : AllStreamKinds()) {
    SCOPED_TRACE(otherKind.name);
    MadeStream same(otherKind.kind, content, folder_);
    EXPECT_EQ(KMCompareStreams(s.Get(), same.Get()), KMStreamEqual);
    // Comparing moves the stream: after an equal result it stands at its end.
    EXPECT_EQ(s->GetPosition(), 9000);
    std::vector<uint8_t> changed = content;
    // One byte in the middle is raised by one, so everything before and after it is equal. This
    // relies on that byte being below 255, as 255 would wrap to 0 and turn the expected order
    // round.
    changed[5000] = (uint8_t)(changed[5000] + 1);
    MadeStream larger(otherKind.kind, changed, folder_);
    EXPECT_EQ(KMCompareStreams(s.Get(), larger.Get()), KMStreamSmaller);
    EXPECT_EQ(KMCompareStreams(larger.Get(), s.Get()), KMStreamLarger);
    // Sizes decide before content: the shorter stream is the smaller whatever its bytes.
    MadeStream shorter(otherKind.kind, std::vector<uint8_t>(8999, 0xFF), folder_);
    EXPECT_EQ(KMCompareStreams(shorter.Get(), s.Get()), KMStreamSmaller);
    EXPECT_EQ(KMCompareStreams(s.Get(), shorter.Get()), KMStreamLarger);
  }
  EXPECT_EQ(KMCompareStreams(s.Get(), nullptr), KMR_E_INVALID_ARGUMENT);
}

TEST_P(StreamContractTest, ComparesRangesAndReportsShortData) {
  std::vector<uint8_t> content = PatternBytes(100);
  // Makes bytes 50 to 59 a copy of 0 to 9, which gives the test two equal ranges inside one
  // stream.
  std::copy(content.begin(), content.begin() + 10, content.begin() + 50);
  MadeStream s = Make(content);
  MadeStream other(StreamKind::Memory, content, folder_);
  // The arguments are the length, this stream's start, the other stream and its start. Both
  // streams end just past their ranges, at 10 and 60.
  EXPECT_EQ(s->CompareContent(10, 0, other.Get(), 50), KMStreamEqual);
  EXPECT_EQ(s->GetPosition(), 10);
  EXPECT_EQ(other->GetPosition(), 60);
  // With a length of 0 nothing is compared, so different starts still count as equal.
  EXPECT_EQ(s->CompareContent(0, 0, other.Get(), 1), KMStreamEqual);
  // From 90 only 10 of the 20 bytes exist, which is short data. A start of 101 lies outside the
  // 100 bytes and fails as a seek.
  EXPECT_EQ(s->CompareContent(20, 90, other.Get(), 0), KMR_E_SHORT_DATA);
  EXPECT_EQ(s->CompareContent(10, 101, other.Get(), 0), KMR_E_SEEK_POSITION);
  EXPECT_EQ(s->CompareContent(1, 0, nullptr, 0), KMR_E_INVALID_ARGUMENT);
  // With itself: both ranges are read in turn from the one position.
  EXPECT_EQ(s->CompareContent(10, 0, s.Get(), 50), KMStreamEqual);
  // [1, 11) and [51, 61) agree up to their last bytes, 70 and 169.
  ASSERT_LT(content[10], content[60]);
  EXPECT_EQ(s->CompareContent(10, 1, s.Get(), 51), KMStreamSmaller);
  EXPECT_EQ(s->CompareContent(10, 51, s.Get(), 1), KMStreamLarger);
  EXPECT_EQ(s->CompareContent(100, 0, s.Get(), 0), KMStreamEqual);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StreamContractTest, ::testing::ValuesIn(AllStreamKinds()),
                         [](const ::testing::TestParamInfo<StreamKindInfo>& info) { return info.param.name; });

// The virtual tables keep their slot order: code built apart from the runtime calls through them.
TEST(StreamLayoutTest, OperationsKeepTheirSlots) {
  // Each row pairs the slot a method has with the slot it must have. KMStream fills 0 to 25 and
  // KMFileStream goes on from 26. The bodies have a table of their own, so counting starts again
  // at 0, with KMFileBody adding 3 and 4. A virtual inserted in the middle would move every later
  // one.
  const std::pair<size_t, size_t> slots[] = {
      {SlotOf(&KMStream::Destroy), 0},       {SlotOf(&KMStream::GetPosition), 1},  {SlotOf(&KMStream::GetCapacity), 2},
      {SlotOf(&KMStream::GetSize), 3},       {SlotOf(&KMStream::GetMode), 4},      {SlotOf(&KMStream::Seek), 5},
      {SlotOf(&KMStream::Read), 6},          {SlotOf(&KMStream::Write), 7},        {SlotOf(&KMStream::ReadAt), 8},
      {SlotOf(&KMStream::WriteFrom), 9},     {SlotOf(&KMStream::SetSize), 10},     {SlotOf(&KMStream::Trim), 11},
      {SlotOf(&KMStream::Flush), 12},        {SlotOf(&KMStream::Reserved), 13},    {SlotOf(&KMStream::GetBuffer), 14},
      {SlotOf(&KMStream::IsOpen), 15},       {SlotOf(&KMStream::SetMode), 16},     {SlotOf(&KMStream::Close), 17},
      {SlotOf(&KMStream::Release), 18},      {SlotOf(&KMStream::GetType), 19},     {SlotOf(&KMStream::GetKind), 20},
      {SlotOf(&KMStream::Clone), 21},        {SlotOf(&KMStream::IsSameBody), 22},  {SlotOf(&KMStream::GetFileIdentity), 23},
      {SlotOf(&KMStream::CompareContent), 24}, {SlotOf(&KMStream::Rewind), 25},
      {SlotOf(&KMFileStream::ReopenReadWrite), 26}, {SlotOf(&KMFileStream::ReopenReadOnly), 27},
      {SlotOf(&KMFileStream::Rename), 28},   {SlotOf(&KMFileStream::GetBody), 29}, {SlotOf(&KMFileStream::Unmap), 30},
      {SlotOf(&KMStreamBody::Destroy), 0},   {SlotOf(&KMStreamBody::IsValid), 1}, {SlotOf(&KMStreamBody::Close), 2},
      {SlotOf(&KMFileBody::CreateMapping), 3}, {SlotOf(&KMFileBody::CloseMapping), 4},
  };
  // The row number is needed to find a failure, because the values alone do not name the method:
  // row 31 is KMStreamBody::Destroy, again at slot 0.
  for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i].first, slots[i].second) << "row " << i;
}

}  // namespace
}  // namespace orvn::test
