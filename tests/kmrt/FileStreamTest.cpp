// File streams on real files: the mapping's capacity, the windows and their edges, growth and
// settling, clones, temporary files, reopening, renaming with retries, flushing at close, and a
// sparse file above 4 GB.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmrt/KMFileStream.h"
#include "kmrt/KMFiles.h"
#include "kmrt/KMFolders.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMSystem.h"
#include "tests/kmrt/StreamKinds.h"
#include "tests/support/WineDivergence.h"

namespace orvn::test {
namespace {

// One granule, the unit in which views start and capacities grow. The plain numbers in the tables
// below are multiples of it: 131072 is 2 * G and 196608 is 3 * G. It is 64 bits wide so that sums
// with sizes above 4 GB do not wrap.
constexpr int64_t G = 65536;

// A failed attribute query of whatever kind counts as absent, not just a missing file.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// gtest builds a fresh fixture for each test, so fixed names such as new.bin cannot collide
// between tests. Streams and handles declared in a test body are destroyed before folder_, so they
// let go of their files first.
class FileStreamTest : public ::testing::Test {
 protected:
  // The expected numbers hold for 64 KB granules only; a fatal failure here keeps the test body
  // from running against another size.
  void SetUp() override { ASSERT_EQ(KMGetAllocationGranularity(), (uint32_t)G); }

  // Checks with EXPECT because gtest's ASSERT macros return without a value and cannot be used in
  // a function that returns a path.
  std::wstring NewFile(const std::vector<uint8_t>& content) {
    const std::wstring path = folder_.File(UniqueName(L"file") + L".bin");
    EXPECT_TRUE(WriteFileBytes(path, content.data(), content.size()));
    return path;
  }
  // The default share mode lets other handles read but not write while the stream is open; the
  // trim test passes a wider one.
  KMResult Open(KMFileStream& stream, const std::wstring& path, uint32_t mode, DWORD share = FILE_SHARE_READ) {
    return stream.Open(path.c_str(), OPEN_EXISTING, mode, share, FILE_ATTRIBUTE_NORMAL);
  }

  TempFolder folder_;
};

TEST_F(FileStreamTest, MapsReadOnlyFilesExactlyAndWritableOnesAGranuleAhead) {
  struct Case {
    int64_t size;
    uint32_t mode;
    int64_t capacity;
  };
  // A read-only capacity is the exact size. A writable one is the size rounded down to a granule
  // plus one granule, so an exact multiple still gains a whole one: 100 gives 65536, 65536 gives
  // 131072, and 131072 gives 196608.
  const Case cases[] = {
      {0, KMStreamRead, 0},          {100, KMStreamRead, 100},      {131072, KMStreamRead, 131072},
      {0, KMStreamReadWrite, G},     {100, KMStreamReadWrite, G},   {G, KMStreamReadWrite, 2 * G},
      {131072, KMStreamReadWrite, 196608}, {100, KMStreamWrite, G},
  };
  for (const Case& c : cases) {
    const std::wstring path = NewFile(PatternBytes((size_t)c.size));
    KMFileStream stream;
    ASSERT_EQ(Open(stream, path, c.mode), 0);
    EXPECT_EQ(stream.GetCapacity(), c.capacity) << c.size << " " << c.mode;
    EXPECT_EQ(stream.GetSize(), c.size);
    // Write alone is widened to read/write at open, so the mode read back differs from the one
    // asked for.
    EXPECT_EQ(stream.GetMode(), c.mode == KMStreamWrite ? KMStreamReadWrite : c.mode);
    EXPECT_TRUE(stream.IsOpen());
    // Windows refuses to map an empty file, so a capacity of 0 has to go without a mapping object.
    EXPECT_EQ(stream.GetBody()->mapping != nullptr, c.capacity > 0);
    // Mapping past the end extends the file itself: while a 100-byte file is open for writing it
    // takes up 65536 bytes on disk. Read-only files keep their length.
    EXPECT_EQ(FileSizeOnDisk(path), c.capacity > c.size ? c.capacity : c.size);
  }
}

TEST_F(FileStreamTest, AnEmptyReadOnlyFileIsOpenWithoutAMapping) {
  KMFileStream stream;
  ASSERT_EQ(Open(stream, NewFile({}), KMStreamRead), 0);
  uint8_t byte;
  // Starts at a value no outcome here would give, so the 0 checked below must have been stored by
  // the failing read.
  uint32_t done = 7;
  EXPECT_EQ(stream.Read(&byte, 1, &done), KMR_E_END_OF_DATA);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(stream.Write(&byte, 1, &done), KMR_E_ACCESS_MODE);
  EXPECT_EQ(stream.SetSize(1), KMR_E_ACCESS_MODE);
  EXPECT_EQ(stream.Trim(), KMR_E_ACCESS_MODE);
  EXPECT_EQ(stream.SetMode(3), KMR_E_UNSUPPORTED);
}

TEST_F(FileStreamTest, ASmallWritableFileKeepsItsMappingAndIsCutAtClose) {
  // Only the path is made here, not the file, because CREATE_NEW fails when the file already
  // exists.
  const std::wstring path = folder_.File(L"new.bin");
  KMFileStream stream;
  ASSERT_EQ(stream.Open(path.c_str(), CREATE_NEW, KMStreamReadWrite, 0, FILE_ATTRIBUTE_NORMAL), 0);
  EXPECT_EQ(stream.GetCapacity(), G);
  const std::vector<uint8_t> content = PatternBytes(100);
  uint32_t done = 0;
  ASSERT_EQ(stream.Write(content.data(), 100, &done), 0);
  EXPECT_EQ(done, 100u);
  // The 100 bytes fit in the granule mapped at open, so only the logical size moves. The file
  // stays at 65536 bytes until Close cuts it back to 100.
  EXPECT_EQ(stream.GetCapacity(), G);
  EXPECT_EQ(stream.GetSize(), 100);
  EXPECT_EQ(FileSizeOnDisk(path), G);
  EXPECT_EQ(stream.Close(), 0);
  EXPECT_EQ(ReadFileBytes(path), content);
  EXPECT_EQ(stream.Read(&done, 1, &done), KMR_E_NOT_OPEN);
}

// WindowOf rounds the position down to its granule and takes up to two granules from there,
// clipped to the capacity. When one granule or less remains, it starts a granule earlier if it
// can. Position 131072 in 196608 has only 65536 left, so the window is 65536 to 196608; at 65536
// two full granules remain and no step back is needed.
TEST_F(FileStreamTest, WindowsStartAtTheGranuleAndStepBackInTheLast) {
  struct Case {
    int64_t position;
    int64_t capacity;
    int64_t start;
    uint32_t length;
  };
  // The odd cases are a position at the very end (196608 in 196608, which steps back to 131072), a
  // file shorter than a granule, an empty one, and a last granule of a single byte (65536 in 65537
  // gives the whole file from 0). The 5 GB row would fail if any step dropped to 32 bits.
  const Case cases[] = {
      {0, 196608, 0, 131072},          {65535, 196608, 0, 131072},      {65536, 196608, 65536, 131072},
      {131072, 196608, 65536, 131072}, {196608, 196608, 131072, 65536}, {100, 100, 0, 100},
      {0, 0, 0, 0},                    {65536, 65537, 0, 65537},        {131073, 131073, 65536, 65537},
      {5LL << 30, (5LL << 30) + G, (5LL << 30) - G, 131072},
  };
  for (const Case& c : cases) {
    // No case expects a start of -1, so the function has to write its output even for an empty
    // file.
    int64_t start = -1;
    uint32_t length = 0;
    KMFileStream::WindowOf(c.position, c.capacity, (uint32_t)G, start, length);
    EXPECT_EQ(start, c.start) << c.position << " in " << c.capacity;
    EXPECT_EQ(length, c.length) << c.position << " in " << c.capacity;
  }
}

// Seek only works out the window; the view is mapped by the first access and dropped again by
// Flush. The file of 131072 bytes has a capacity of 196608, so a seek to its end falls in the last
// granule and the window starts at 65536.
TEST_F(FileStreamTest, SeekPlacesTheWindowAndMapsNothing) {
  KMFileStream stream;
  ASSERT_EQ(Open(stream, NewFile(PatternBytes(131072)), KMStreamReadWrite), 0);
  ASSERT_EQ(stream.Seek(KMSeekBegin, 131072), 0);
  EXPECT_EQ(stream.ViewStart(), 65536);
  EXPECT_EQ(stream.ViewLength(), 131072u);
  EXPECT_FALSE(stream.HasView());
  uint8_t byte = 1;
  ASSERT_EQ(stream.Write(&byte, 1, nullptr), 0);
  EXPECT_TRUE(stream.HasView());
  EXPECT_EQ(stream.GetSize(), 131073);
  EXPECT_EQ(stream.GetCapacity(), 196608);  // it fitted the view: no growth
  EXPECT_EQ(stream.Flush(), 0);
  EXPECT_FALSE(stream.HasView());
}

// Reads and writes across every window edge of files around one and two granules.
TEST_F(FileStreamTest, AccessesAcrossEveryWindowEdge) {
  // The sizes are 65535, 65537, 131072, 131073 and 229376: just under and over one granule,
  // exactly two, one byte more, and three and a half.
  for (int64_t size : {G - 1, G + 1, 2 * G, 2 * G + 1, 131072 + 3 * G / 2}) {
    for (uint32_t mode : {KMStreamRead, KMStreamReadWrite}) {
      SCOPED_TRACE(testing::Message() << size << " mode " << mode);
      const std::vector<uint8_t> content = PatternBytes((size_t)size, (uint8_t)size);
      const std::wstring path = NewFile(content);
      KMFileStream stream;
      ASSERT_EQ(Open(stream, path, mode), 0);
      // The whole file in odd pieces, so that pieces straddle the edges.
      std::vector<uint8_t> read((size_t)size);
      uint32_t at = 0;
      // 9973 does not divide a granule, so the seventh piece, from 59838 to 69811, straddles the
      // first edge. Near the end the request is larger than what is left; such a short read must
      // still return 0 and report its smaller count, which is what ends the loop.
      while (at < size) {
        uint32_t done = 0;
        ASSERT_EQ(stream.Read(read.data() + at, 9973, &done), 0);
        at += done;
      }
      EXPECT_EQ(read, content);
      // A few bytes on both sides of every granule edge.
      for (int64_t edge = G; edge < size; edge += G) {
        uint8_t bytes[16];
        uint32_t done = 0;
        ASSERT_EQ(stream.ReadAt(bytes, 16, KMSeekBegin, edge - 8, &done), 0);
        // Near the end fewer than 16 bytes remain: with a size of 65537 the read starts at 65528
        // and gets 9. A size of 65535 has no edge inside it, so this loop does not run.
        ASSERT_EQ(done, (uint32_t)std::min<int64_t>(16, size - (edge - 8)));
        EXPECT_EQ(std::memcmp(bytes, content.data() + edge - 8, done), 0) << edge;
      }
      if (mode == KMStreamRead) continue;
      // Writes across the edges land in the file.
      std::vector<uint8_t> expected = content;
      for (int64_t edge = G; edge < size; edge += G) {
        // The last byte carries the number of the edge, so a mark that lands at the wrong edge
        // does not compare equal.
        const uint8_t mark[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, (uint8_t)(edge / G)};
        ASSERT_EQ(stream.Seek(KMSeekBegin, edge - 3), 0);
        uint32_t done = 0;
        ASSERT_EQ(stream.Write(mark, 6, &done), 0);
        ASSERT_EQ(done, 6u);
        // The last mark can run past the old end and grow the file: with a size of 65537 it covers
        // 65533 to 65539, so both the stream and the expected bytes become 65539 long.
        if ((size_t)(edge + 3) > expected.size()) expected.resize((size_t)(edge + 3));
        std::memcpy(expected.data() + edge - 3, mark, 6);
      }
      EXPECT_EQ(stream.GetSize(), (int64_t)expected.size());
      ASSERT_EQ(stream.Close(), 0);
      EXPECT_EQ(ReadFileBytes(path), expected);
    }
  }
}

TEST_F(FileStreamTest, GrowsWhenAWriteDoesNotFitAndSettlesWithTrim) {
  const std::wstring path = NewFile(PatternBytes(100));
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path, KMStreamReadWrite), 0);
  ASSERT_EQ(stream.Seek(KMSeekEnd, 0), 0);
  // Larger than the 65536 bytes mapped at open, so this one write has to grow the mapping before
  // all of it can be stored.
  const std::vector<uint8_t> big = PatternBytes(200000, 5);
  uint32_t done = 0;
  ASSERT_EQ(stream.Write(big.data(), (uint32_t)big.size(), &done), 0);
  EXPECT_EQ(done, 200000u);
  EXPECT_EQ(stream.GetSize(), 200100);
  // 200100 is three granules and 3492 bytes, so the capacity becomes 196608 + 65536 = 262144, by
  // the same rule as at open.
  EXPECT_EQ(stream.GetCapacity(), 200100 - 200100 % G + G);
  // Trim brings both the mapping and the file on disk down to the logical size while the stream
  // stays open and usable.
  EXPECT_EQ(stream.Trim(), 0);
  EXPECT_EQ(stream.GetCapacity(), 200100);
  EXPECT_EQ(FileSizeOnDisk(path), 200100);
  // It still works after settling: the next write grows it again.
  ASSERT_EQ(stream.Write("x", 1, &done), 0);
  EXPECT_EQ(stream.GetSize(), 200101);
  std::vector<uint8_t> expected = PatternBytes(100);
  expected.insert(expected.end(), big.begin(), big.end());
  expected.push_back('x');
  EXPECT_EQ(ReadAll(&stream), expected);
}

TEST_F(FileStreamTest, ASizeThatCannotBeMappedKeepsTheOldMapping) {
  KMFileStream stream;
  ASSERT_EQ(Open(stream, NewFile(PatternBytes(1000)), KMStreamReadWrite), 0);
  // 2^60 bytes is more than the file system will hold, so growing fails in the system. The error
  // must carry the operating system's facility, and size, capacity and contents must be as they
  // were before the call.
  const KMResult result = stream.SetSize(1LL << 60);
  EXPECT_TRUE(KMFailed(result));
  EXPECT_EQ(KMFacilityOf(result), KMFacilityOperatingSystem) << std::hex << result;
  EXPECT_EQ(stream.GetSize(), 1000);
  EXPECT_EQ(stream.GetCapacity(), G);
  EXPECT_TRUE(stream.IsOpen());
  EXPECT_EQ(ReadAll(&stream), PatternBytes(1000));
}

// A clone's view does not keep the file from being cut (the body drops its clones' views
// first); a mapping of another handle does.
TEST_F(FileStreamTest, TrimReportsAFileThatCannotBeCut) {
  const std::wstring path = NewFile(PatternBytes(100));
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path, KMStreamReadWrite, FILE_SHARE_READ | FILE_SHARE_WRITE), 0);
  // This handle has to share writing, or it could not be opened next to the stream's own write
  // access.
  KMUniqueHandle other(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
  ASSERT_TRUE(other);
  KMUniqueHandle mapping(CreateFileMappingW(other.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  KMUniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(view);
  // Windows will not shorten a file while a section of it is mapped through another handle. The
  // failed cut leaves the file at its full granule, and the stream must still be able to read its
  // data.
  EXPECT_EQ(stream.Trim(), KMResultFromWin32(ERROR_USER_MAPPED_FILE));
  EXPECT_EQ(FileSizeOnDisk(path), G);
  EXPECT_EQ(ReadAll(&stream), PatternBytes(100));
  // The view and the mapping handle each keep the section alive, so both must go before the second
  // Trim can cut the file.
  view.Reset();
  mapping.Reset();
  EXPECT_EQ(stream.Trim(), 0);
  EXPECT_EQ(FileSizeOnDisk(path), 100);
}

TEST_F(FileStreamTest, WriteFromFillsTheFileAcrossWindows) {
  const std::wstring path = NewFile({});
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path, KMStreamReadWrite), 0);
  MadeStream source(StreamKind::Memory, PatternBytes(300000, 3), folder_);
  uint64_t done = 0;
  // The origin and offset place the read in the source, not in this stream: bytes 1000 to 251000
  // are appended at the stream's own position. 250000 bytes cross several windows and force the
  // mapping to grow on the way.
  EXPECT_EQ(stream.WriteFrom(source.Get(), KMSeekBegin, 1000, 250000, &done), 0);
  EXPECT_EQ(done, 250000u);
  EXPECT_EQ(stream.GetSize(), 250000);
  // A source that ends early leaves the size where the data ended.
  EXPECT_EQ(stream.WriteFrom(source.Get(), KMSeekEnd, -10, 100000, &done), KMR_E_END_OF_DATA);
  // The seek to 10 bytes before the source's end leaves 10 of the 100000 asked for. Those 10 are
  // kept and counted although the call reports the end of data.
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(stream.GetSize(), 250010);
  ASSERT_EQ(stream.Close(), 0);
  std::vector<uint8_t> expected = PatternBytes(300000, 3);
  std::vector<uint8_t> bytes(expected.begin() + 1000, expected.begin() + 251000);
  bytes.insert(bytes.end(), expected.end() - 10, expected.end());
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(FileStreamTest, ClonesShareTheBodyWithTheirOwnViews) {
  KMFileStream stream;
  ASSERT_EQ(Open(stream, NewFile(PatternBytes(300000)), KMStreamReadWrite), 0);
  // Starts as non-zero so that the 0 checked below must have been stored by Clone.
  KMResult result = 1;
  KMUniqueStream clone(stream.Clone(&result));
  ASSERT_TRUE(clone);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(clone->GetType(), KMStreamTypeFile);
  ASSERT_EQ(clone->Seek(KMSeekBegin, 250000), 0);
  uint8_t byte;
  ASSERT_EQ(clone->Read(&byte, 1, nullptr), 0);
  ASSERT_EQ(stream.Read(&byte, 1, nullptr), 0);
  // Position 250000 lies in the fourth granule, which starts at 3 * 65536 = 196608. The capacity
  // of 327680 leaves two full granules from there, so the window does not step back.
  EXPECT_EQ(static_cast<KMFileStream*>(clone.Get())->ViewStart(), 196608);
  EXPECT_EQ(stream.ViewStart(), 0);
  // The size belongs to the shared body, so growing through one stream shows in the other, while
  // the clone's position stays one byte past its last read.
  ASSERT_EQ(stream.SetSize(400000), 0);
  EXPECT_EQ(clone->GetSize(), 400000);
  EXPECT_EQ(clone->GetPosition(), 250001);
}

TEST_F(FileStreamTest, GivesTheFileIdentityFollowedByZeros) {
  const std::wstring path = NewFile(PatternBytes(10));
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path, KMStreamRead), 0);
  KMStreamFileIdentity record;
  // Filled with junk first, so the zeros checked after the identity must have been written by the
  // call.
  std::memset(&record, 0xCC, sizeof record);
  ASSERT_TRUE(stream.GetFileIdentity(&record));
  // Sharing only reading works here because the stream is open read-only; against a writable
  // stream this open would fail with a sharing violation.
  KMUniqueHandle other(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  KMFileIdentity expected;
  ASSERT_TRUE(KMGetFileIdentity(other.Get(), expected));
  EXPECT_EQ(std::memcmp(&record.id, &expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(record.reserved, "\0\0\0\0\0\0\0\0", 8), 0);
  stream.Close();
  EXPECT_FALSE(stream.GetFileIdentity(&record));
}

TEST_F(FileStreamTest, ReopensInAnotherModeAndFallsBackToTheOld) {
  const std::wstring path = NewFile(PatternBytes(10));
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path, KMStreamWrite), 0);
  EXPECT_EQ(stream.ReopenReadWrite(), 0);  // write alone is stored as read/write already
  EXPECT_EQ(stream.ReopenReadOnly(), 0);
  EXPECT_EQ(stream.GetMode(), KMStreamRead);
  EXPECT_EQ(stream.Write("x", 1, nullptr), KMR_E_ACCESS_MODE);
  {
    // Another handle that shares no writing: read/write cannot be had, read-only stays.
    KMUniqueHandle reader(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_EQ(stream.ReopenReadWrite(), KMResultFromWin32(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetMode(), KMStreamRead);
  }
  EXPECT_EQ(stream.ReopenReadWrite(), 0);
  EXPECT_EQ(stream.Write("x", 1, nullptr), 0);
  stream.Close();
  EXPECT_EQ(stream.ReopenReadOnly(), KMR_E_NOT_OPEN);
}

TEST_F(FileStreamTest, TemporaryBodiesCannotBeReopenedOrRenamed) {
  KMTempFileStream temporary;
  ASSERT_EQ(temporary.Create(L"tx", folder_.Path().c_str(), false), 0);
  KMUniqueStream clone(temporary.Clone(nullptr));
  ASSERT_TRUE(clone);
  // The clone is used through the plain file stream type, so the refusal must also hold there and
  // not just on the temporary stream itself.
  auto* file = static_cast<KMFileStream*>(clone.Get());
  EXPECT_EQ(temporary.ReopenReadOnly(), KMR_E_UNSUPPORTED);
  EXPECT_EQ(temporary.Rename(folder_.File(L"elsewhere").c_str()), KMR_E_UNSUPPORTED);
  EXPECT_EQ(file->ReopenReadOnly(), KMR_E_UNSUPPORTED);
  EXPECT_EQ(file->ReopenReadWrite(), KMR_E_UNSUPPORTED);
  EXPECT_EQ(file->Rename(folder_.File(L"elsewhere").c_str()), KMR_E_UNSUPPORTED);
}

// Temporary files go away with their body, by name or by delete-on-close.
TEST_F(FileStreamTest, TemporaryFilesAreGoneAfterCloseAndAfterTheLastRelease) {
  for (bool byName : {true, false}) {
    SCOPED_TRACE(byName ? "deleted by name" : "deleted on close");
    KMTempFileStream closed;
    ASSERT_EQ(closed.Create(nullptr, folder_.Path().c_str(), byName), 0);
    // Copied out of the body so that the path can still be checked once the file is gone.
    const std::wstring closedPath = closed.GetBody()->name.Text();
    EXPECT_EQ(closedPath.substr(folder_.Path().size(), 3), L"tio");
    ASSERT_EQ(closed.Write("data", 4, nullptr), 0);
    EXPECT_TRUE(Exists(closedPath));
    EXPECT_EQ(closed.Close(), 0);
    EXPECT_FALSE(Exists(closedPath));

    auto* released = KMNewStream<KMTempFileStream>();
    ASSERT_EQ(released->Create(nullptr, folder_.Path().c_str(), byName), 0);
    const std::wstring releasedPath = released->GetBody()->name.Text();
    ASSERT_EQ(released->Write(PatternBytes(200000).data(), 200000, nullptr), 0);
    KMUniqueStream clone(released->Clone(nullptr));
    uint8_t byte;
    ASSERT_EQ(clone->ReadAt(&byte, 1, KMSeekBegin, 150000, nullptr), 0);
    // Gives up only this stream's hold on the shared body. The clone, with its own view at 150000,
    // keeps the body and so the file until it is reset.
    released->Destroy();
    EXPECT_TRUE(Exists(releasedPath));
    clone.Reset();
    EXPECT_FALSE(Exists(releasedPath));
  }
}

TEST_F(FileStreamTest, TemporaryNamesTakeThreeCharactersOfPrefix) {
  struct Case {
    const wchar_t* prefix;
    const wchar_t* expected;
  };
  // A missing or empty prefix becomes "tio", and a short one is filled up from the start of "tio":
  // "a" gives "ati" and "ab" gives "abt". Characters after the third are dropped.
  const Case cases[] = {{nullptr, L"tio"}, {L"", L"tio"}, {L"a", L"ati"}, {L"ab", L"abt"}, {L"abc", L"abc"}, {L"abcd", L"abc"}};
  for (const Case& c : cases) {
    KMString name;
    ASSERT_EQ(KMCreateTempFileName(name, c.prefix, folder_.Path().c_str()), 0);
    const std::wstring path = name.Text();
    EXPECT_EQ(path.substr(0, folder_.Path().size()), folder_.Path());
    EXPECT_EQ(path.substr(folder_.Path().size(), 3), c.expected);
    EXPECT_TRUE(Exists(path));
  }
  // No folder: the process's temporary folder, with its separator.
  KMString temp, name;
  ASSERT_TRUE(KMGetTempDir(temp));
  ASSERT_EQ(KMCreateTempFileName(name, L"q", nullptr), 0);
  EXPECT_EQ(std::wstring(name.Text()).substr(0, temp.Length() + 3), std::wstring(temp.Text()) + L"qti");
  // This name was made in the process's temporary folder, outside folder_, so the test has to
  // delete the file itself.
  EXPECT_EQ(KMDeleteFile(name.Text()), 0);
  // A folder without its separator gets one.
  std::wstring bare = folder_.Path();
  bare.pop_back();
  ASSERT_EQ(KMCreateTempFileName(name, L"xyz", bare.c_str()), 0);
  EXPECT_EQ(std::wstring(name.Text()).substr(0, folder_.Path().size() + 3), folder_.Path() + L"xyz");
  EXPECT_EQ(KMCreateTempFileName(name, L"xyz", folder_.File(L"missing\\").c_str()),
            KMResultFromWin32(ERROR_DIRECTORY));
  // The name held a good path from the call before; a failure must empty it rather than leave the
  // old path there.
  EXPECT_TRUE(name.IsEmpty());
}

TEST(FileHelpersTest, VolumeRootsDeletionAndTextComparison) {
  struct RootCase {
    const wchar_t* path;
    const wchar_t* root;  // null: none
  };
  // The drive letter is made upper case, a "\\?\" prefix is dropped and a missing backslash is
  // added, so "Z:" gives "Z:\". Shares, a digit in place of the letter, relative paths and empty
  // text have no root.
  const RootCase roots[] = {{L"c:\\x", L"C:\\"}, {L"\\\\?\\d:\\x", L"D:\\"}, {L"Z:", L"Z:\\"},
                            {L"\\\\server\\share\\x", nullptr}, {L"\\\\?\\UNC\\server\\x", nullptr},
                            {L"1:\\x", nullptr}, {L"relative", nullptr}, {L"", nullptr}};
  for (const RootCase& c : roots) {
    KMString root;
    EXPECT_EQ(KMGetVolumeRoot(c.path, root), c.root != nullptr) << c.path;
    if (c.root) {
      EXPECT_STREQ(root.Text(), c.root);
    }
  }
  EXPECT_EQ(KMDeleteFile(nullptr), E_INVALIDARG);
  EXPECT_EQ(KMDeleteFile(L"c:\\no\\such\\file.bin"), KMResultFromWin32(ERROR_PATH_NOT_FOUND));
  const KMString text(L"abc");
  EXPECT_EQ(text.CompareText(L"abc"), 0);
  EXPECT_LT(text.CompareText(L"abd"), 0);
  EXPECT_GT(text.CompareText(L"ab"), 0);
  // A null text compares like an empty one: below "abc" and equal to an empty string.
  EXPECT_GT(text.CompareText(nullptr), 0);
  EXPECT_EQ(KMString().CompareText(nullptr), 0);
  EXPECT_NE(text.CompareText(L"ABC"), 0);
}

// Rename: the file moves and the stream follows; a held file is tried six times, 500 ms
// apart, and then the old path is opened again.
struct RecordedWaits {
  // The seam is a plain function pointer and cannot carry state, so the waits are kept in a static
  // list that a test clears before each count. Recording instead of sleeping also saves the real
  // delays.
  static inline std::vector<DWORD> waits;
  static void Sleep(DWORD ms) { waits.push_back(ms); }
};

TEST_F(FileStreamTest, RenameMovesTheFileAndRetriesWhileItIsHeld) {
  KMFileStreamSeams seams;
  seams.sleep = RecordedWaits::Sleep;
  KMSetFileStreamSeamsForTesting(&seams);
  const std::wstring source = NewFile(PatternBytes(10));
  const std::wstring target = folder_.File(L"renamed.bin");
  KMFileStream stream;
  ASSERT_EQ(Open(stream, source, KMStreamReadWrite), 0);
  EXPECT_EQ(stream.Rename(source.c_str()), 0);  // the same name: nothing to do
  ASSERT_EQ(stream.Rename(target.c_str()), 0);
  EXPECT_FALSE(Exists(source));
  EXPECT_STREQ(stream.GetBody()->name.Text(), target.c_str());
  EXPECT_EQ(stream.GetMode(), KMStreamReadWrite);
  EXPECT_EQ(ReadAll(&stream), PatternBytes(10));

  struct Case {
    const char* what;
    bool holdSource;
    DWORD error;
  };
  const Case cases[] = {{"source held", true, ERROR_SHARING_VIOLATION}, {"target held", false, ERROR_ACCESS_DENIED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring other = NewFile(PatternBytes(3));
    // The stream already moved to target above, so that path is now its source, and other is the
    // existing file it is asked to replace.
    const std::wstring& held = c.holdSource ? target : other;
    // Shares writing because the stream may have this file open for writing, but not deletion, and
    // that is what makes the move fail.
    KMUniqueHandle holder(CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
    ASSERT_TRUE(holder);
    RecordedWaits::waits.clear();
    EXPECT_EQ(stream.Rename(other.c_str()), KMResultFromWin32(c.error));
    // Waits come only between tries, so six tries leave five of them. The stream must then be open
    // on its old path with its data unchanged.
    EXPECT_EQ(RecordedWaits::waits, std::vector<DWORD>(5, 500));
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_STREQ(stream.GetBody()->name.Text(), target.c_str());
    EXPECT_EQ(ReadAll(&stream), PatternBytes(10));
  }
  KMSetFileStreamSeamsForTesting(nullptr);
}

// Close flushes a writable file where its data may sit elsewhere, with five tries.
struct FlushSeams {
  static inline UINT driveType = DRIVE_FIXED;
  static inline DWORD volumeFlags = 0;
  static inline bool flushWorks = true;
  static inline int flushes = 0;
  static inline std::vector<DWORD> waits;
  static UINT DriveType(const wchar_t*) { return driveType; }
  static bool VolumeFlags(const wchar_t*, DWORD* flags) {
    *flags = volumeFlags;
    return true;
  }
  static BOOL Flush(HANDLE) {
    // Counts every try, failed or not. The error set below is the one Close is expected to turn
    // into its result.
    ++flushes;
    if (flushWorks) return TRUE;
    SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
  }
  static void Sleep(DWORD ms) { waits.push_back(ms); }
};

TEST_F(FileStreamTest, CloseFlushesWhereTheDataMaySitElsewhere) {
  // The members are filled by position, so their order must match the fields of the structure.
  KMFileStreamSeams seams{FlushSeams::DriveType, FlushSeams::VolumeFlags, FlushSeams::Flush, FlushSeams::Sleep, nullptr};
  KMSetFileStreamSeamsForTesting(&seams);
  struct Case {
    UINT driveType;
    DWORD volumeFlags;
    uint32_t mode;
    int flushes;
  };
  // A remote drive is flushed whatever its volume flags, and a fixed one only with flag 0x100; the
  // same flag on a removable drive brings no flush. A read-only stream has nothing to write out
  // and is skipped even on a remote drive.
  const Case cases[] = {
      {DRIVE_FIXED, 0, KMStreamReadWrite, 0},     {DRIVE_REMOTE, 0, KMStreamReadWrite, 1},
      {DRIVE_FIXED, 0x100, KMStreamReadWrite, 1}, {DRIVE_REMOVABLE, 0x100, KMStreamReadWrite, 0},
      {DRIVE_REMOTE, 0, KMStreamRead, 0},
  };
  for (const Case& c : cases) {
    FlushSeams::driveType = c.driveType;
    FlushSeams::volumeFlags = c.volumeFlags;
    FlushSeams::flushWorks = true;
    FlushSeams::flushes = 0;
    KMFileStream stream;
    ASSERT_EQ(Open(stream, NewFile(PatternBytes(10)), c.mode), 0);
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_EQ(FlushSeams::flushes, c.flushes) << c.driveType << " " << c.volumeFlags << " " << c.mode;
  }
  // A flush that fails five times is reported, and the handle is closed all the same.
  FlushSeams::driveType = DRIVE_REMOTE;
  FlushSeams::flushWorks = false;
  FlushSeams::flushes = 0;
  FlushSeams::waits.clear();
  const std::wstring path = NewFile(PatternBytes(10));
  {
    KMFileStream stream;
    ASSERT_EQ(Open(stream, path, KMStreamReadWrite), 0);
    EXPECT_EQ(stream.Close(), KMResultFromWin32(ERROR_NETNAME_DELETED));
    EXPECT_EQ(FlushSeams::flushes, 5);
    // Unlike Rename, a wait follows each failed try, the last included: five flushes and five
    // waits, 1200 ms in all had they been real.
    EXPECT_EQ(FlushSeams::waits, (std::vector<DWORD>{100, 100, 200, 300, 500}));
    EXPECT_EQ(stream.GetBody()->file, INVALID_HANDLE_VALUE);
  }
  // The failed flush must not stop the cut either: the file grew to 65536 bytes at open and is
  // back at 10.
  EXPECT_EQ(FileSizeOnDisk(path), 10);
  // An open that shares nothing succeeds only if no other handle to the file is left, which shows
  // that Close let go of it.
  KMUniqueHandle exclusive(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(exclusive);
  KMSetFileStreamSeamsForTesting(nullptr);
}

// The real path: a name without a drive root is flushed with the system's FlushFileBuffers.
// Under Wine that is a "\\?\unix\" name; elsewhere the administrative share of the drive.
TEST_F(FileStreamTest, APathWithoutADriveRootIsFlushedForReal) {
  const std::wstring path = NewFile(PatternBytes(10));
  std::wstring rootless;
  if (ORVN_WINE_DIVERGES("no administrative shares: a path without a drive root is a \\\\?\\unix name")) {
    using UnixName = char* (*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports this function; linking to it
    // would break the program on Windows.
    auto unixName = KMGetProcAs<UnixName>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    ASSERT_NE(unixName, nullptr);
    char* name = unixName(path.c_str());
    ASSERT_NE(name, nullptr);
    rootless = L"\\\\?\\unix";
    for (const char* c = name; *c; ++c) rootless += (wchar_t)(*c == '/' ? '\\' : *c);
    // Wine allocates the returned name on the process heap and leaves it to the caller to free.
    HeapFree(GetProcessHeap(), 0, name);
  } else {
    // Drops the colon after the drive letter: "C:\a\b.bin" becomes "\\localhost\C$\a\b.bin".
    rootless = L"\\\\localhost\\" + path.substr(0, 1) + L"$" + path.substr(2);
  }
  KMString root;
  // Makes sure the name really has no drive root; with one, the test would take the ordinary path.
  EXPECT_FALSE(KMGetVolumeRoot(rootless.c_str(), root));
  KMFileStream stream;
  ASSERT_EQ(Open(stream, rootless, KMStreamReadWrite), 0);
  ASSERT_EQ(stream.Write("0123456789abc", 13, nullptr), 0);
  EXPECT_EQ(stream.Close(), 0);
  // Measured through the original path, which shows that both names lead to the same file and that
  // the 10 bytes grew to 13.
  EXPECT_EQ(FileSizeOnDisk(path), 13);
}

// Above 4 GB: a sparse file of 5 GB with data written at its far end and across the 4 GB line.
TEST_F(FileStreamTest, WorksAboveFourGigabytesInASparseFile) {
  const std::wstring path = folder_.File(L"sparse.bin");
  {
    // Shares nothing, so it has to be closed at the end of this block before the stream can open
    // the file. The sparse mark is set before the file grows, so that the ranges never written
    // need no disk space.
    KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file);
    DWORD returned = 0;
    DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  }
  constexpr int64_t kFourGB = 1LL << 32;
  constexpr int64_t kFiveGB = 5LL << 30;
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path, KMStreamReadWrite), 0);
  ASSERT_EQ(stream.SetSize(kFiveGB), 0);
  // 5 GB is an exact multiple of the granule, so a writable mapping gets one whole granule more.
  EXPECT_EQ(stream.GetCapacity(), kFiveGB + G);
  const char across[] = "across the four gigabyte line";
  // The text is 30 bytes with its terminator: 10 land below the 4 GB line and 20 above it. The
  // line is also a granule edge.
  ASSERT_EQ(stream.Seek(KMSeekBegin, kFourGB - 10), 0);
  ASSERT_EQ(stream.Write(across, sizeof across, nullptr), 0);
  const char last[] = "the end";
  // The size is made signed before it is negated; an unsigned negation in 32 bits would turn into
  // a large positive offset.
  ASSERT_EQ(stream.Seek(KMSeekEnd, -(int64_t)sizeof last), 0);
  ASSERT_EQ(stream.Write(last, sizeof last, nullptr), 0);
  char read[64] = {};
  ASSERT_EQ(stream.ReadAt(read, sizeof across, KMSeekBegin, kFourGB - 10, nullptr), 0);
  EXPECT_STREQ(read, across);
  // Preset to a non-zero value, so the 0 must come from the range of the sparse file that was
  // never written.
  uint8_t zero = 0xFF;
  ASSERT_EQ(stream.ReadAt(&zero, 1, KMSeekBegin, kFourGB + G * 3, nullptr), 0);
  EXPECT_EQ(zero, 0);
  ASSERT_EQ(stream.Close(), 0);
  EXPECT_EQ(FileSizeOnDisk(path), kFiveGB);
  KMFileStream again;
  ASSERT_EQ(Open(again, path, KMStreamRead), 0);
  ASSERT_EQ(again.ReadAt(read, sizeof last, KMSeekEnd, -(int64_t)sizeof last, nullptr), 0);
  EXPECT_STREQ(read, last);
  // Only the blocks written take room on the disk.
  KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  FILE_STANDARD_INFO info{};
  ASSERT_TRUE(GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &info, sizeof info));
  EXPECT_EQ(info.EndOfFile.QuadPart, kFiveGB);
  // The limit is generous, since only two short texts were written, yet far below the 5 GB a fully
  // allocated file would take.
  EXPECT_LT(info.AllocationSize.QuadPart, 64LL << 20) << info.AllocationSize.QuadPart;
}

}  // namespace
}  // namespace orvn::test
