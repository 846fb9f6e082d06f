// KMStreamOnIStream over a fake IStream whose answers a test sets (grfMode, SetSize, Clone,
// short reads, exceptions), and over the platform's own IStreams.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStreamOnIStream.h"
#include "tests/kmrt/StreamKinds.h"

namespace orvn::test {
namespace {

// An IStream over a vector, with the faults the tests ask for.
class FakeStream : public IStream {
 public:
  // The members are public so that a test can set the answers before a call and inspect what
  // arrived after it.
  std::vector<uint8_t> data;
  ULONGLONG position = 0;
  DWORD grfMode = STGM_READWRITE;
  HRESULT setSizeResult = S_OK;
  HRESULT cloneResult = S_OK;
  bool cloneGivesNothing = false;
  ULONG readLimit = 0xFFFFFFFF;  // most bytes one Read gives
  bool throwOnRead = false;
  bool throwOnRelease = false;
  ULONG writeLimit = 0xFFFFFFFF;
  // Starts at 1 for the test's own reference. The fake lives on the test's frame, so reaching 0
  // deletes nothing and the count serves only for checks.
  LONG refs = 1;
  int reads = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Throws before the decrement, so refs stays as it was when a release fails this way.
    if (throwOnRelease) throw std::runtime_error("release");
    return --refs;
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    ++reads;
    if (throwOnRead) throw std::runtime_error("read");
    // Takes the least of the request, the limit and what is left: a request for 16 with limit 3 at
    // position 9 of 10 bytes gives 1. The comparison comes before the subtraction because the
    // values are unsigned, and a position past the end would wrap to a huge count.
    const ULONG n = (ULONG)std::min<ULONGLONG>({cb, readLimit, data.size() > position ? data.size() - position : 0});
    std::memcpy(pv, data.data() + position, n);
    position += n;
    if (read) *read = n;
    // S_FALSE is still a success code, so a caller has to look at the count to notice a short
    // read.
    return n < cb ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* written) override {
    const ULONG n = std::min(cb, writeLimit);
    // Growth here does not consult setSizeResult, so a fake that refuses SetSize can still be
    // extended by writing: 3 bytes at position 4 of 4 make 7.
    if (position + n > data.size()) data.resize(position + n);
    std::memcpy(data.data() + position, pv, n);
    position += n;
    if (written) *written = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* at) override {
    // The base is the start, the current position or the end. A zero move from STREAM_SEEK_CUR
    // therefore just reports the position.
    const LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? (LONGLONG)position : (LONGLONG)data.size();
    position = (ULONGLONG)(base + move.QuadPart);
    if (at) at->QuadPart = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    // A refusal comes before the resize, leaving data untouched.
    if (FAILED(setSizeResult)) return setSizeResult;
    data.resize((size_t)size.QuadPart);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    *stat = STATSTG{};
    // The structure was zeroed first, so the name pointer stays null and the caller has no name to
    // free.
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = data.size();
    stat->grfMode = grfMode;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
    *clone = nullptr;
    // There are three outcomes: a failure code, success with a null pointer (cloneGivesNothing),
    // or success with this same object and one more reference. The output is null in the first
    // two.
    if (FAILED(cloneResult)) return cloneResult;
    if (!cloneGivesNothing) {
      *clone = this;  // shares the data and, unlike a real clone, the position
      AddRef();
    }
    return S_OK;
  }
};

TEST(StreamOnIStreamTest, TakesItsModeFromTheWholeGrfMode) {
  struct Case {
    DWORD grfMode;
    uint32_t requested;
    KMResult result;
    uint32_t mode;
  };
  // The expected modes follow one rule: the requested bits masked with 3, joined with 3 when
  // grfMode equals STGM_READWRITE exactly or with 2 when it equals STGM_WRITE. So STGM_WRITE with
  // 3 gives 3, and STGM_READ with 7 gives 7 & 3 = 3. A result of no bits at all is refused.
  const Case cases[] = {
      {STGM_READWRITE, 0, 0, 3},
      {STGM_READWRITE, 1, 0, 3},
      {STGM_WRITE, 0, 0, 2},
      {STGM_WRITE, 3, 0, 3},
      {STGM_READ, 2, 0, 2},  // STGM_READ is 0: the requested bits
      {STGM_READ, 0, KMR_E_ACCESS_MODE, 0},
      {STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 1, 0, 1},  // combined flags count as any other value
      {STGM_READ, 7, 0, 3},
  };
  for (const Case& c : cases) {
    FakeStream fake;
    fake.grfMode = c.grfMode;
    fake.data = {1, 2, 3};
    // Starts away from 0 so that the check below proves Attach rewinds the IStream.
    fake.position = 2;
    KMStreamOnIStream stream;
    EXPECT_EQ(stream.Attach(&fake, c.requested), c.result) << std::hex << c.grfMode << " " << c.requested;
    EXPECT_EQ(stream.GetMode(), c.mode);
    if (c.result == 0) {
      // One reference is the test's and the other was taken by Attach.
      EXPECT_EQ(fake.refs, 2);
      EXPECT_EQ(fake.position, 0u);
      EXPECT_EQ(stream.GetSize(), 3);
      EXPECT_EQ(stream.GetCapacity(), 3);
    }
    stream.Close();
    // Holds for the refused case too: a failed Attach followed by Close leaves no reference
    // behind.
    EXPECT_EQ(fake.refs, 1);
  }
  KMStreamOnIStream stream;
  EXPECT_EQ(stream.Attach(nullptr, 3), KMR_F_NO_SOURCE);
}

TEST(StreamOnIStreamTest, ReadsAcrossShortReadsUntilNothingComes) {
  FakeStream fake;
  fake.data = PatternBytes(10);
  fake.grfMode = STGM_READ;
  // The 10 bytes arrive as 3, 3, 3 and 1, so one Read of the stream has to call the IStream
  // repeatedly and stop when a call gives nothing.
  fake.readLimit = 3;
  KMStreamOnIStream stream;
  ASSERT_EQ(stream.Attach(&fake, KMStreamRead), 0);
  uint8_t bytes[16];
  uint32_t done = 0;
  // Getting fewer bytes than asked is a success as long as some came. Only the next Read, which
  // gets none, reports the end of the data.
  EXPECT_EQ(stream.Read(bytes, 16, &done), 0);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(stream.GetPosition(), 10);
  EXPECT_EQ(std::memcmp(bytes, fake.data.data(), 10), 0);
  EXPECT_EQ(stream.Read(bytes, 16, &done), KMR_E_END_OF_DATA);
  EXPECT_EQ(done, 0u);
  // STGM_READ adds no bits to the requested read mode, so changes are refused.
  EXPECT_EQ(stream.Write(bytes, 1, &done), KMR_E_ACCESS_MODE);
  EXPECT_EQ(stream.SetSize(1), KMR_E_ACCESS_MODE);
}

TEST(StreamOnIStreamTest, AnExceptionInTheIStreamIsUnexpected) {
  FakeStream fake;
  fake.data = PatternBytes(10);
  {
    KMStreamOnIStream stream;
    ASSERT_EQ(stream.Attach(&fake, KMStreamReadWrite), 0);
    fake.throwOnRead = true;
    uint8_t byte;
    // A nonzero start shows that the failing Read itself sets the count to 0.
    uint32_t done = 9;
    EXPECT_EQ(stream.Read(&byte, 1, &done), E_UNEXPECTED);
    EXPECT_EQ(done, 0u);
    // Close swallows it.
    fake.throwOnRelease = true;
    EXPECT_EQ(stream.Close(), 1);
    // The stream counts as closed although Release threw. Its destructor then runs at the end of
    // this scope with throwOnRelease still set, so it must not let an exception out either.
    EXPECT_FALSE(stream.IsOpen());
  }
  fake.throwOnRelease = false;
}

TEST(StreamOnIStreamTest, SetSizeFailuresAndNotImplemented) {
  FakeStream fake;
  fake.data = PatternBytes(4);
  KMStreamOnIStream stream;
  ASSERT_EQ(stream.Attach(&fake, KMStreamReadWrite), 0);
  fake.setSizeResult = E_ACCESSDENIED;
  uint32_t done = 0;
  // At the end of the data, any write needs the stream to grow, which brings SetSize into play.
  ASSERT_EQ(stream.Seek(KMSeekEnd, 0), 0);
  // A real SetSize failure stops the write before any byte moves. E_NOTIMPL, tried next, is the
  // code that does not.
  EXPECT_EQ(stream.Write("abc", 3, &done), E_ACCESSDENIED);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(stream.GetSize(), 4);
  // An IStream that cannot change its size is grown by writing.
  fake.setSizeResult = E_NOTIMPL;
  // Asked for directly, the missing support is still reported; only writes work around it.
  EXPECT_EQ(stream.SetSize(100), E_NOTIMPL);
  EXPECT_EQ(stream.Write("abc", 3, &done), 0);
  EXPECT_EQ(done, 3u);
  // The refused write left the position at 4, so 4 + 3 = 7.
  EXPECT_EQ(stream.GetSize(), 7);
  EXPECT_EQ(fake.data.size(), 7u);
  KMMemoryStream source;
  ASSERT_EQ(source.Create(5, 0), 0);
  uint64_t copied = 0;
  EXPECT_EQ(stream.WriteFrom(&source, KMSeekBegin, 0, 5, &copied), 0);
  EXPECT_EQ(copied, 5u);
  // WriteFrom grows the IStream by writing as well: 7 + 5 = 12.
  EXPECT_EQ(stream.GetSize(), 12);
}

TEST(StreamOnIStreamTest, AWriteThatMovesNothingFails) {
  FakeStream fake;
  KMStreamOnIStream stream;
  ASSERT_EQ(stream.Attach(&fake, KMStreamReadWrite), 0);
  // The fake now answers S_OK with a count of 0, so the failure must be recognised from the count.
  // A loop that trusted the result alone would never finish.
  fake.writeLimit = 0;
  uint32_t done = 5;
  EXPECT_EQ(stream.Write("abc", 3, &done), KMR_F_NOTHING_WRITTEN);
  EXPECT_EQ(done, 0u);
}

TEST(StreamOnIStreamTest, CloneFailuresAreReported) {
  FakeStream fake;
  fake.data = PatternBytes(4);
  KMStreamOnIStream stream;
  ASSERT_EQ(stream.Attach(&fake, KMStreamReadWrite), 0);
  KMResult result = 0;
  fake.cloneResult = STG_E_INSUFFICIENTMEMORY;
  EXPECT_EQ(stream.Clone(&result), nullptr);
  EXPECT_EQ(result, STG_E_INSUFFICIENTMEMORY);
  fake.cloneResult = S_OK;
  fake.cloneGivesNothing = true;
  EXPECT_EQ(stream.Clone(&result), nullptr);
  // Success without an object has no failure code to pass on, so the stream supplies its own.
  EXPECT_EQ(result, KMR_E_UNSUPPORTED);
  fake.cloneGivesNothing = false;
  {
    KMUniqueStream clone(stream.Clone(&result));
    ASSERT_TRUE(clone);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(clone->IsSameBody(&stream));
    // The clone shares the body of the original, yet holds its own reference to the IStream, as
    // the next check shows.
    EXPECT_EQ(stream.Body()->RefCount(), 2);
    EXPECT_EQ(fake.refs, 3);  // ours, the stream's and the clone's
  }
  // Destroying the clone gave back its reference, leaving the test's and the stream's.
  EXPECT_EQ(fake.refs, 2);
  stream.Close();
  EXPECT_EQ(stream.Clone(&result), nullptr);
  EXPECT_EQ(result, KMR_E_NOT_OPEN);
}

TEST(StreamOnIStreamTest, ReadAtRestoresThePositionOfTheIStream) {
  FakeStream fake;
  fake.data = PatternBytes(10);
  KMStreamOnIStream stream;
  ASSERT_EQ(stream.Attach(&fake, KMStreamRead), 0);
  ASSERT_EQ(stream.Seek(KMSeekBegin, 3), 0);
  uint8_t bytes[2];
  uint32_t done = 0;
  EXPECT_EQ(stream.ReadAt(bytes, 2, KMSeekBegin, 7, &done), 0);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(bytes[0], fake.data[7]);
  EXPECT_EQ(stream.GetPosition(), 3);
  // The IStream's own position is checked as well as the stream's, since later sequential reads on
  // the IStream start from it.
  EXPECT_EQ(fake.position, 3u);
}

TEST(StreamOnIStreamTest, WorksOverThePlatformsMemoryAndFileStreams) {
  TempFolder folder;
  const std::vector<uint8_t> content = PatternBytes(5000);
  IStream* memory = SHCreateMemStream(content.data(), (UINT)content.size());
  ASSERT_NE(memory, nullptr);
  const std::wstring path = folder.File(L"shell.bin");
  ASSERT_TRUE(WriteFileBytes(path, content.data(), content.size()));
  IStream* file = nullptr;
  // FALSE means the file is not created: the one just written is opened.
  ASSERT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_READWRITE, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &file), S_OK);
  for (IStream* source : {memory, file}) {
    KMStreamOnIStream stream;
    ASSERT_EQ(stream.Attach(source, KMStreamReadWrite), 0);
    EXPECT_EQ(stream.GetSize(), 5000);
    EXPECT_EQ(ReadAll(&stream), content);
    ASSERT_EQ(stream.Seek(KMSeekEnd, 0), 0);
    // The count pointer is optional.
    EXPECT_EQ(stream.Write("tail", 4, nullptr), 0);
    EXPECT_EQ(stream.GetSize(), 5004);
    // Builds the expected content, 5000 bytes and then the tail, in a separate memory stream to
    // compare against.
    MadeStream copy(StreamKind::Memory, content, folder);
    ASSERT_EQ(copy->Seek(KMSeekEnd, 0), 0);
    ASSERT_EQ(copy->Write("tail", 4, nullptr), 0);
    EXPECT_EQ(KMCompareStreams(&stream, copy.Get()), KMStreamEqual);
    // A clone is what the IStream's own Clone allows.
    KMComRef<IStream> direct;
    // Whether a platform stream can be cloned is not assumed. Its own answer is taken first, and
    // the wrapper must return the same HRESULT.
    const HRESULT cloned = source->Clone(direct.Receive());
    KMResult result = 0;
    KMUniqueStream clone(stream.Clone(&result));
    EXPECT_EQ(result, cloned);
    if (SUCCEEDED(cloned)) {
      ASSERT_TRUE(clone);
      // The clone starts at the beginning, and its size includes the four appended bytes.
      EXPECT_EQ(clone->GetPosition(), 0);
      EXPECT_EQ(clone->GetSize(), 5004);
    }
  }
  // Gives back the references from creation; the wrappers dropped theirs at the end of each pass.
  memory->Release();
  file->Release();
}

}  // namespace
}  // namespace orvn::test
