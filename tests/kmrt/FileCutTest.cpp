// File streams whose mapping changes under a clone: clones past a size that another clone
// lowered and trimmed, files cut from outside while mapped (a real fault of the view), sizes no
// mapping can have, settling and closing while other clones hold views, and bytes that a shrink
// deleted.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmrt/KMFileStream.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStreamAdapters.h"
#include "kmrt/KMSystem.h"
#include "tests/kmrt/StreamKinds.h"
#include "tests/support/WineDivergence.h"

namespace orvn::test {
namespace {

constexpr int64_t G = 65536;

// Cuts a file to `size` bytes from the host's side, as another program of the host would while
// the file is mapped here. Windows refuses to change the size of a mapped file; the host's file
// system does not, and Wine runs this program on the host's processor, so the host's own
// truncate call is one instruction away. False where that is not so.
bool CutFromHost(const std::wstring& path, int64_t size) {
  using UnixName = char* (*)(const wchar_t*);
  auto unixName = KMGetProcAs<UnixName>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (!unixName) return false;
  char* name = unixName(path.c_str());
  if (name == nullptr) return false;
  long result;
#if defined(__x86_64__)
  constexpr long kTruncate = 76;
  __asm__ volatile("syscall" : "=a"(result) : "0"(kTruncate), "D"(name), "S"((long)size) : "rcx", "r11", "memory");
#else
  constexpr long kTruncate = 92;
  __asm__ volatile("int $0x80" : "=a"(result) : "0"(kTruncate), "b"(name), "c"((long)size) : "memory");
#endif
  HeapFree(GetProcessHeap(), 0, name);
  return result == 0;
}

// Where the host cannot cut a mapped file (Windows), the copy that touches the view meets the
// in-page error that a lost page gives there.
struct SimulatedLoss {
  static inline bool armed = false;
  static void Hook(void* view, uint32_t viewLength, bool write) {
    if (!armed) return;
    const ULONG_PTR arguments[3] = {write ? 1u : 0u, (ULONG_PTR)view + viewLength - 1, (ULONG_PTR)0xC000009DL};
    RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, arguments);
  }
};

class FileCutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KMGetAllocationGranularity(), (uint32_t)G); }
  void TearDown() override {
    SimulatedLoss::armed = false;
    KMSetFileStreamSeamsForTesting(nullptr);
  }

  std::wstring NewFile(const std::vector<uint8_t>& content) {
    const std::wstring path = folder_.File(UniqueName(L"cut") + L".bin");
    EXPECT_TRUE(WriteFileBytes(path, content.data(), content.size()));
    return path;
  }
  static KMResult Open(KMFileStream& stream, const std::wstring& path, uint32_t mode = KMStreamReadWrite) {
    return stream.Open(path.c_str(), OPEN_EXISTING, mode, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL);
  }
  // The file loses everything past `size` while the stream has it mapped.
  void LoseTail(const std::wstring& path, int64_t size) {
    if (ORVN_WINE_DIVERGES("the host cuts a mapped file; the next touch of a lost page faults")) {
      ASSERT_TRUE(CutFromHost(path, size));
      ASSERT_EQ(FileSizeOnDisk(path), size);
    } else {
      KMFileStreamSeams seams;
      seams.copyHook = SimulatedLoss::Hook;
      KMSetFileStreamSeamsForTesting(&seams);
      SimulatedLoss::armed = true;
    }
  }

  TempFolder folder_;
};

// The file of 300,000 bytes loses all but its first 1,000 while a view of its end is mapped:
// every access to the lost pages is reported, none takes the process down, and closing
// settles the file at its logical size. One row per access, each in a test of its own (a row
// that fails may end the process).
enum class Access { Read, Write, WriteFrom, Close };
struct CutCase {
  const char* name;
  Access access;
  KMResult result;
};

class FileCutFromOutsideTest : public FileCutTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FileCutFromOutsideTest, FailsCleanly) {
  const CutCase& c = GetParam();
  const std::vector<uint8_t> content = PatternBytes(300000);
  MadeStream source(StreamKind::Memory, PatternBytes(1000, 9), folder_);
  const std::wstring path = NewFile(content);
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path), 0);
  uint8_t byte;
  ASSERT_EQ(stream.Seek(KMSeekBegin, 250000), 0);
  ASSERT_EQ(stream.Read(&byte, 1, nullptr), 0);  // the view of the file's end is mapped
  ASSERT_TRUE(stream.HasView());
  LoseTail(path, 1000);
  uint8_t bytes[100] = {};
  uint32_t done = 0xDEAD;
  uint64_t copied = 0xDEAD;
  switch (c.access) {
    case Access::Read:
      EXPECT_EQ(stream.Read(bytes, 100, &done), c.result);
      EXPECT_EQ(done, 0u);
      break;
    case Access::Write:
      EXPECT_EQ(stream.Write(bytes, 100, &done), c.result);
      EXPECT_EQ(done, 0u);
      break;
    case Access::WriteFrom:
      EXPECT_EQ(stream.WriteFrom(source.Get(), KMSeekBegin, 0, 100, &copied), c.result);
      EXPECT_EQ(copied, 0u);
      break;
    case Access::Close:
      break;
  }
  EXPECT_EQ(stream.Close(), 0);
  EXPECT_EQ(FileSizeOnDisk(path), 300000);
  const std::vector<uint8_t> kept = ReadFileBytes(path);
  ASSERT_EQ(kept.size(), content.size());
  EXPECT_TRUE(std::equal(content.begin(), content.begin() + 1000, kept.begin()));
}

INSTANTIATE_TEST_SUITE_P(EveryAccess, FileCutFromOutsideTest,
                         ::testing::Values(CutCase{"Read", Access::Read, KMR_F_READ_FAULT},
                                           CutCase{"Write", Access::Write, KMR_F_WRITE_FAULT},
                                           CutCase{"WriteFrom", Access::WriteFrom, KMR_F_WRITE_FAULT},
                                           CutCase{"Close", Access::Close, 0}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// A clone placed at the end of 200,000 bytes, then the size lowered to 150,000 and the file
// settled by another clone: the capacity now lies below the clone's position. Its write fills
// the gap with zeros and lands behind it, inside a view of its own.
TEST_F(FileCutTest, AClonePastASizeAnotherCloneLoweredAndSettledWritesInsideItsView) {
  const std::wstring path = NewFile({});
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path), 0);
  const std::vector<uint8_t> content = PatternBytes(200000);
  ASSERT_EQ(stream.Write(content.data(), 200000, nullptr), 0);
  KMUniqueStream clone(stream.Clone(nullptr));
  ASSERT_TRUE(clone);
  ASSERT_EQ(clone->Seek(KMSeekBegin, 200000), 0);
  ASSERT_EQ(stream.SetSize(150000), 0);
  ASSERT_EQ(stream.Trim(), 0);
  EXPECT_EQ(stream.GetCapacity(), 150000);
  const std::vector<uint8_t> fresh = PatternBytes(4000, 77);
  uint32_t done = 0;
  EXPECT_EQ(clone->Write(fresh.data(), 4000, &done), 0);
  EXPECT_EQ(done, 4000u);
  EXPECT_EQ(clone->GetPosition(), 204000);
  EXPECT_EQ(stream.GetSize(), 204000);
  // Through WriteFrom too, after the same steps once more.
  ASSERT_EQ(stream.SetSize(100000), 0);
  ASSERT_EQ(stream.Trim(), 0);
  MadeStream source(StreamKind::Memory, fresh, folder_);
  uint64_t copied = 0;
  EXPECT_EQ(clone->WriteFrom(source.Get(), KMSeekBegin, 0, 4000, &copied), 0);
  EXPECT_EQ(copied, 4000u);
  clone.Reset();
  ASSERT_EQ(stream.Close(), 0);
  std::vector<uint8_t> expected(content.begin(), content.begin() + 100000);
  expected.resize(204000, 0);
  expected.insert(expected.end(), fresh.begin(), fresh.end());
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// Sizes whose mapping would lie beyond 2^63 are refused before the mapping is touched: the
// stream keeps working and the file is settled at its logical size. The same through the
// adapter.
TEST_F(FileCutTest, SizesNearTwoToTheSixtyThirdAreRefused) {
  // From 2^63 - G on, the mapping one granule ahead of the data would lie past 2^63.
  const int64_t sizes[] = {INT64_MAX, INT64_MAX - G + 1, INT64_MAX - G / 2};
  for (int64_t size : sizes) {
    SCOPED_TRACE(size);
    const std::wstring path = NewFile(PatternBytes(100));
    KMFileStream stream;
    ASSERT_EQ(Open(stream, path), 0);
    EXPECT_EQ(stream.SetSize(size), KMR_E_INVALID_ARGUMENT);
    EXPECT_EQ(stream.GetSize(), 100);
    EXPECT_EQ(stream.GetCapacity(), G);
    ASSERT_EQ(stream.Seek(KMSeekEnd, 0), 0);
    EXPECT_EQ(stream.Write("tail", 4, nullptr), 0);
    KMComRef<IStream> adapter = KMComRef<IStream>::Share(KMIStreamOnStream::Create(&stream));
    ULARGE_INTEGER huge;
    huge.QuadPart = (uint64_t)size;
    EXPECT_EQ(adapter->SetSize(huge), KMR_E_INVALID_ARGUMENT);
    STATSTG stat{};
    ASSERT_EQ(adapter->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 104u);
    adapter = {};
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_EQ(FileSizeOnDisk(path), 104);
  }
}

// Closing, reopening or renaming while another clone still holds a view: the views go first, so
// that the file is cut to its logical size; the other clone maps again at its next access.
TEST_F(FileCutTest, OperationsThatCutTheFileDoSoWhileAnotherCloneHoldsAView) {
  enum class Operation { Close, ReopenReadOnly, ReopenReadWrite, Rename, Trim };
  struct Case {
    const char* what;
    Operation operation;
    uint32_t mode;
  };
  const Case cases[] = {
      {"close", Operation::Close, KMStreamReadWrite},
      {"reopen read-only", Operation::ReopenReadOnly, KMStreamReadWrite},
      {"reopen read/write", Operation::ReopenReadWrite, KMStreamWrite | 0x10},
      {"rename", Operation::Rename, KMStreamReadWrite},
      {"trim", Operation::Trim, KMStreamReadWrite},
  };
  const std::vector<uint8_t> content = PatternBytes(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring path = NewFile(content);
    KMFileStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), OPEN_EXISTING, KMStreamReadWrite, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL), 0);
    if (c.operation == Operation::ReopenReadWrite) {
      ASSERT_EQ(stream.ReopenReadOnly(), 0);
    }
    KMUniqueStream clone(stream.Clone(nullptr));
    ASSERT_TRUE(clone);
    uint8_t byte;
    ASSERT_EQ(clone->Read(&byte, 1, nullptr), 0);  // the clone holds a view
    ASSERT_EQ(stream.Write("x", 1, nullptr), c.operation == Operation::ReopenReadWrite ? KMR_E_ACCESS_MODE : 0);
    KMResult result = 0;
    switch (c.operation) {
      case Operation::Close: result = stream.Close(); break;
      case Operation::ReopenReadOnly: result = stream.ReopenReadOnly(); break;
      case Operation::ReopenReadWrite: result = stream.ReopenReadWrite(); break;
      case Operation::Rename:
        path = folder_.File(UniqueName(L"renamed") + L".bin");
        result = stream.Rename(path.c_str());
        break;
      case Operation::Trim: result = stream.Trim(); break;
    }
    EXPECT_EQ(result, 0) << std::hex << result;
    // Reopened or renamed for writing, the file is mapped one granule ahead again.
    const bool writableAfter = c.operation == Operation::ReopenReadWrite || c.operation == Operation::Rename;
    if (!writableAfter) {
      EXPECT_EQ(FileSizeOnDisk(path), 100);
    }
    if (c.operation != Operation::Close) {
      // The clone reads on, from a view of the file as it now is.
      EXPECT_TRUE(clone->IsOpen());
      uint8_t bytes[99];
      uint32_t done = 0;
      EXPECT_EQ(clone->Read(bytes, 99, &done), 0);
      EXPECT_EQ(done, 99u);
      EXPECT_EQ(std::memcmp(bytes, content.data() + 1, 99), 0);
    }
    clone.Reset();
    stream.Close();
    std::vector<uint8_t> expected = content;
    if (c.operation != Operation::ReopenReadWrite) expected[0] = 'x';
    EXPECT_EQ(ReadFileBytes(path), expected);
  }
}

// A mapping that is not the stream's own keeps the file from being cut: Close refuses and
// leaves the stream open rather than leaving the file at its mapped size for good; once that
// mapping is gone, Close cuts.
TEST_F(FileCutTest, ACloseThatCannotCutLeavesTheFileOpen) {
  const std::wstring path = NewFile(PatternBytes(100));
  KMFileStream stream;
  ASSERT_EQ(Open(stream, path), 0);
  ASSERT_EQ(stream.Write("abc", 3, nullptr), 0);
  KMUniqueHandle other(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
  ASSERT_TRUE(other);
  KMUniqueHandle mapping(CreateFileMappingW(other.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  ASSERT_TRUE(mapping);
  KMUniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(view);
  EXPECT_EQ(stream.Close(), KMResultFromWin32(ERROR_USER_MAPPED_FILE));
  EXPECT_TRUE(stream.IsOpen());
  EXPECT_EQ(stream.GetSize(), 100);
  EXPECT_EQ(stream.ReadAt(nullptr, 0, KMSeekBegin, 0, nullptr), 0);
  uint8_t bytes[3];
  ASSERT_EQ(stream.ReadAt(bytes, 3, KMSeekBegin, 0, nullptr), 0);
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
  view.Reset();
  mapping.Reset();
  EXPECT_EQ(stream.Close(), 0);
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(FileSizeOnDisk(path), 100);
}

// Bytes that a shrink deleted never come back, whether the file grows by SetSize or by a write
// that starts past the size; neither in the stream nor on disk.
TEST_F(FileCutTest, BytesAShrinkDeletedStayDeleted) {
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary file" : "file");
    KMFileStream file;
    KMTempFileStream temp;
    KMFileStream& stream = temporary ? static_cast<KMFileStream&>(temp) : file;
    std::wstring path;
    if (temporary) {
      ASSERT_EQ(temp.Create(nullptr, folder_.Path().c_str(), true), 0);
      path = temp.GetBody()->name.Text();
    } else {
      path = NewFile({});
      ASSERT_EQ(Open(file, path), 0);
    }
    ASSERT_EQ(stream.Write("SECRETSECRET", 12, nullptr), 0);
    ASSERT_EQ(stream.SetSize(0), 0);
    ASSERT_EQ(stream.SetSize(12), 0);
    uint8_t bytes[12];
    ASSERT_EQ(stream.ReadAt(bytes, 12, KMSeekBegin, 0, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), std::vector<uint8_t>(12, 0));
    // A clone left at the old end writes past a lowered size.
    ASSERT_EQ(stream.Seek(KMSeekBegin, 0), 0);
    ASSERT_EQ(stream.Write("SECRETSECRET", 12, nullptr), 0);
    KMUniqueStream clone(stream.Clone(nullptr));
    ASSERT_EQ(clone->Seek(KMSeekEnd, 0), 0);
    ASSERT_EQ(stream.SetSize(2), 0);
    ASSERT_EQ(clone->Write("!", 1, nullptr), 0);
    ASSERT_EQ(stream.GetSize(), 13);
    uint8_t all[13];
    ASSERT_EQ(stream.ReadAt(all, 13, KMSeekBegin, 0, nullptr), 0);
    const uint8_t expected[13] = {'S', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '!'};
    EXPECT_EQ(std::memcmp(all, expected, 13), 0);
    clone.Reset();
    ASSERT_EQ(stream.Trim(), 0);
    EXPECT_EQ(ReadFileBytes(path), std::vector<uint8_t>(expected, expected + 13));
  }
}

}  // namespace
}  // namespace orvn::test
