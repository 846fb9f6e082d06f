// Random sequences of writes, seeks, reads, size changes, trims, copies and clones over streams
// of every kind, driven through several clones of one body (directly, or through either IStream
// adapter), and checked against a plain byte array after every step: the content, the size and
// every clone's position. A file is compared with the array once more on disk after the close.
// The seeds are fixed and the sizes bounded, so that a sequence replays exactly.
#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kmrt/KMFileStream.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStreamAdapters.h"
#include "tests/kmrt/StreamKinds.h"

namespace orvn::test {
namespace {

enum class ModelKind { Memory, Buffer, File, TempFile, IStreamOnStream, ComStreamAdapter };

struct ModelCase {
  ModelKind kind;
  const char* name;
};

bool IsFile(ModelKind kind) { return kind != ModelKind::Memory && kind != ModelKind::Buffer; }

// The most bytes the model's data reaches; sizes stay below it so that a run stays quick.
constexpr int64_t kMaxData = 400000;
constexpr uint32_t kSourceSize = 300000;

// One clone of the body as the model drives it: a KMStream of its own, or an IStream adapter
// over one.
struct ModelHandle {
  KMUniqueStream stream;     // direct kinds
  KMComRef<IStream> istream;  // adapters
  int64_t position = 0;      // where the model says it is
};

int64_t ResolveExpected(int origin, int64_t offset, int64_t position, int64_t size, KMResult& result) {
  int64_t base = origin == KMSeekBegin ? 0 : origin == KMSeekCurrent ? position : size;
  if (origin < 0 || origin > 2) {
    result = KMR_E_SEEK_MODE;
    return -1;
  }
  const int64_t absolute = base + offset;
  result = absolute < 0 || absolute > size ? KMR_E_SEEK_POSITION : 0;
  return result == 0 ? absolute : -1;
}

class StreamModel {
 public:
  StreamModel(ModelKind kind, uint32_t seed, const TempFolder& folder)
      : kind_(kind),
        random_(seed),
        sourceBytes_(PatternBytes(kSourceSize, (uint8_t)seed)),
        source_(StreamKind::Memory, sourceBytes_, folder) {
    const std::vector<uint8_t> initial = PatternBytes(Pick(0, 3) == 0 ? 0 : (size_t)Pick(1, 200000), (uint8_t)(seed * 3));
    data_ = initial;
    switch (kind) {
      case ModelKind::Memory: {
        auto* stream = KMNewStream<KMMemoryStream>();
        original_.Reset(stream);
        EXPECT_EQ(stream->Create(0, 0), 0);
        Fill(initial);
        break;
      }
      case ModelKind::Buffer: {
        buffer_ = initial;
        buffer_.resize(std::max<size_t>(buffer_.size(), 1000));
        data_ = buffer_;
        auto* stream = KMNewStream<KMBufferStream>();
        original_.Reset(stream);
        EXPECT_EQ(stream->Attach(buffer_.data(), (uint32_t)buffer_.size(), KMStreamReadWrite), 0);
        break;
      }
      case ModelKind::File:
      case ModelKind::IStreamOnStream:
      case ModelKind::ComStreamAdapter: {
        path_ = folder.File(UniqueName(L"model") + L".bin");
        EXPECT_TRUE(WriteFileBytes(path_, initial.data(), initial.size()));
        auto* stream = KMNewStream<KMFileStream>();
        original_.Reset(stream);
        EXPECT_EQ(stream->Open(path_.c_str(), OPEN_EXISTING, KMStreamReadWrite, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL), 0);
        break;
      }
      case ModelKind::TempFile: {
        auto* stream = KMNewStream<KMTempFileStream>();
        original_.Reset(stream);
        EXPECT_EQ(stream->Create(nullptr, folder.Path().c_str(), true), 0);
        path_ = stream->GetBody()->name.Text();
        Fill(initial);
        break;
      }
    }
    if (IsFile(kind)) {
      // The content as the file holds it, read apart from the streams and their views.
      reader_.Reset(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(reader_);
    }
    handles_.push_back(MakeFirstHandle());
  }

  // Runs `steps` random operations, checking the whole state after each.
  void Run(int steps) {
    for (step_ = 0; step_ < steps && !::testing::Test::HasFatalFailure() && !::testing::Test::HasFailure(); ++step_) {
      const int op = (int)Pick(0, 99);
      const size_t h = (size_t)Pick(0, (int64_t)handles_.size() - 1);
      if (op < 22) Write(h);
      else if (op < 36) Seek(h);
      else if (op < 48) Read(h);
      else if (op < 56) ReadAt(h);
      else if (op < 68) SetSize(h);
      else if (op < 76) Trim(h);
      else if (op < 80) Flush(h);
      else if (op < 88) WriteFrom(h);
      else if (op < 95) Clone(h);
      else Drop(h);
      Check();
    }
  }

  // Releases every clone and closes the stream; the file on disk then holds exactly the data
  // (a temporary file is gone).
  void Finish() {
    if (kind_ == ModelKind::TempFile) {
      // Settled, the file on disk holds the data; closed, it is gone.
      ASSERT_EQ(original_->Trim(), 0);
      ExpectData(ReadFileBytes(path_));
    }
    handles_.clear();
    reader_.Reset();
    EXPECT_GE(original_->Close(), 0);
    original_.Reset();
    if (kind_ == ModelKind::TempFile) {
      EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
    } else if (IsFile(kind_)) {
      ExpectData(ReadFileBytes(path_));
    }
  }

 private:
  int64_t Pick(int64_t low, int64_t high) { return std::uniform_int_distribution<int64_t>(low, high)(random_); }
  int64_t Size() const { return (int64_t)data_.size(); }
  bool Grows() const { return kind_ != ModelKind::Buffer; }
  std::string Where() const { return "step " + std::to_string(step_); }

  // A count of bytes: mostly small, sometimes across a window or two.
  uint32_t PickCount() {
    const int64_t shape = Pick(0, 9);
    if (shape == 0) return 0;
    if (shape < 6) return (uint32_t)Pick(1, 64);
    if (shape < 9) return (uint32_t)Pick(65, 9000);
    return (uint32_t)Pick(9001, 140000);
  }
  std::vector<uint8_t> RandomBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = (uint8_t)Pick(1, 255);
    return bytes;
  }

  void Fill(const std::vector<uint8_t>& bytes) {
    uint32_t done = 0;
    if (!bytes.empty()) {
      EXPECT_EQ(original_->Write(bytes.data(), (uint32_t)bytes.size(), &done), 0);
    }
    EXPECT_EQ(original_->Seek(KMSeekBegin, 0), 0);
  }

  ModelHandle MakeFirstHandle() {
    ModelHandle handle;
    if (kind_ == ModelKind::IStreamOnStream) {
      IStream* adapter = KMIStreamOnStream::Create(original_.Get());
      adapter->AddRef();
      handle.istream = KMComRef<IStream>::Adopt(adapter);
    } else if (kind_ == ModelKind::ComStreamAdapter) {
      IStream* adapter = KMCreateComStream(original_.Get());
      adapter->AddRef();
      handle.istream = KMComRef<IStream>::Adopt(adapter);
    } else {
      handle.stream.Reset(original_->Clone(nullptr));
    }
    EXPECT_TRUE(handle.stream || handle.istream);
    return handle;
  }

  // The model's answer to a write of n bytes at `position`: the bytes written (the data grows
  // with zeros up to the position when it starts past the end).
  uint32_t ApplyWrite(int64_t& position, const std::vector<uint8_t>& bytes) {
    uint32_t n = (uint32_t)bytes.size();
    if (!Grows()) n = (uint32_t)std::clamp<int64_t>(Size() - position, 0, n);
    if (position + n > Size()) data_.resize((size_t)(position + n), 0);
    std::copy(bytes.begin(), bytes.begin() + n, data_.begin() + position);
    position += n;
    return n;
  }

  void Write(size_t h) {
    ModelHandle& handle = handles_[h];
    uint32_t n = PickCount();
    if (Grows() && handle.position + n > kMaxData) n = (uint32_t)std::max<int64_t>(0, kMaxData - handle.position);
    std::vector<uint8_t> bytes = RandomBytes(n);
    bytes.reserve(n + 1);  // an empty write still passes a buffer
    SCOPED_TRACE(Where() + ": write " + std::to_string(n) + " at " + std::to_string(handle.position));
    int64_t position = handle.position;
    KMResult expected = 0;
    uint32_t expectedDone = 0;
    if (n > 0) {
      if (!Grows() && position >= Size()) expected = KMR_E_END_OF_DATA;
      else expectedDone = ApplyWrite(position, bytes);
    }
    uint32_t done = 0xDEAD;
    KMResult result;
    if (handle.istream) {
      ULONG written = 0xDEAD;
      result = handle.istream->Write(bytes.data(), n, &written);
      done = written;
    } else {
      result = handle.stream->Write(bytes.data(), n, &done);
    }
    EXPECT_EQ(result, expected) << std::hex << result;
    EXPECT_EQ(done, expectedDone);
    handle.position = position;
  }

  void Seek(size_t h) {
    ModelHandle& handle = handles_[h];
    const int origin = Pick(0, 19) == 0 ? 3 : (int)Pick(0, 2);
    int64_t offset = Pick(-Size() - 8, Size() + 8);
    if (Pick(0, 2) == 0) offset = origin == KMSeekEnd ? 0 : Size();  // the end is a favourite place
    SCOPED_TRACE(Where() + ": seek " + std::to_string(origin) + " " + std::to_string(offset));
    KMResult expected;
    const int64_t absolute = ResolveExpected(origin, offset, handle.position, Size(), expected);
    KMResult result;
    if (handle.istream) {
      LARGE_INTEGER move;
      move.QuadPart = offset;
      ULARGE_INTEGER at{};
      result = handle.istream->Seek(move, (DWORD)origin, &at);
      if (origin == 3 && kind_ == ModelKind::ComStreamAdapter) expected = E_INVALIDARG;
    } else {
      result = handle.stream->Seek(origin, offset);
    }
    EXPECT_EQ(result, expected) << std::hex << result;
    if (expected == 0) handle.position = absolute;
  }

  void Read(size_t h) {
    ModelHandle& handle = handles_[h];
    const uint32_t n = PickCount();
    SCOPED_TRACE(Where() + ": read " + std::to_string(n) + " at " + std::to_string(handle.position));
    const int64_t left = Size() - handle.position;
    const uint32_t count = (uint32_t)std::clamp<int64_t>(left, 0, n);
    KMResult expected = 0;
    if (n > 0 && left <= 0) expected = KMR_E_END_OF_DATA;
    std::vector<uint8_t> bytes(n + 1, 0xEE);
    uint32_t done = 0xDEAD;
    KMResult result;
    if (handle.istream) {
      ULONG read = 0xDEAD;
      result = handle.istream->Read(bytes.data(), n, &read);
      done = read;
      // Both adapters answer the end with S_FALSE; the fuller one also when nothing is left
      // and nothing was asked.
      if (expected == KMR_E_END_OF_DATA || (left <= 0 && kind_ == ModelKind::IStreamOnStream)) expected = S_FALSE;
    } else {
      result = handle.stream->Read(bytes.data(), n, &done);
    }
    EXPECT_EQ(result, expected) << std::hex << result;
    ASSERT_EQ(done, count);
    if (count) {
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + count, data_.begin() + handle.position));
    }
    handle.position += count;
  }

  // Reading at a place without moving: the streams' ReadAt; through the fuller adapter, CopyTo
  // into an HGlobal stream; through the plainer one, Stat.
  void ReadAt(size_t h) {
    ModelHandle& handle = handles_[h];
    if (kind_ == ModelKind::ComStreamAdapter) {
      STATSTG stat{};
      ASSERT_EQ(handle.istream->Stat(&stat, STATFLAG_NONAME), S_OK);
      EXPECT_EQ((int64_t)stat.cbSize.QuadPart, Size());
      return;
    }
    const uint32_t n = PickCount();
    if (kind_ == ModelKind::IStreamOnStream) {
      SCOPED_TRACE(Where() + ": copy " + std::to_string(n) + " from " + std::to_string(handle.position));
      KMComRef<IStream> target;
      ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.Receive()), S_OK);
      ULARGE_INTEGER cb, read{}, written{};
      cb.QuadPart = n;
      EXPECT_EQ(handle.istream->CopyTo(target.Get(), cb, &read, &written), S_OK);
      const uint32_t count = (uint32_t)std::clamp<int64_t>(Size() - handle.position, 0, n);
      EXPECT_EQ(read.QuadPart, count);
      EXPECT_EQ(written.QuadPart, count);
      std::vector<uint8_t> copied(count);
      LARGE_INTEGER start{};
      target->Seek(start, STREAM_SEEK_SET, nullptr);
      ULONG got = 0;
      if (count) target->Read(copied.data(), count, &got);
      if (count) {
        EXPECT_TRUE(std::equal(copied.begin(), copied.end(), data_.begin() + handle.position));
      }
      handle.position += count;
      return;
    }
    const int origin = (int)Pick(0, 2);
    const int64_t offset = Pick(-Size() - 4, Size() + 4);
    SCOPED_TRACE(Where() + ": read " + std::to_string(n) + " at " + std::to_string(origin) + " " + std::to_string(offset) +
                 " from " + std::to_string(handle.position));
    KMResult expected;
    const int64_t absolute = ResolveExpected(origin, offset, handle.position, Size(), expected);
    uint32_t count = 0;
    if (expected == 0) {
      count = (uint32_t)std::clamp<int64_t>(Size() - absolute, 0, n);
      // A file stream reads through its Read: nothing left at the end is the end of data.
      if (IsFile(kind_) && n > 0 && count == 0) expected = KMR_E_END_OF_DATA;
    }
    std::vector<uint8_t> bytes(n + 1, 0xEE);
    uint32_t done = 0xDEAD;
    EXPECT_EQ(handle.stream->ReadAt(bytes.data(), n, origin, offset, &done), expected);
    ASSERT_EQ(done, count);
    if (count) {
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + count, data_.begin() + absolute));
    }
  }

  void SetSize(size_t h) {
    ModelHandle& handle = handles_[h];
    const int64_t shape = Pick(0, 19);
    int64_t n;
    if (shape < 8) n = Pick(0, Size());                          // shorter
    else if (shape < 16) n = Pick(Size(), std::min<int64_t>(kMaxData, Size() + 150000));  // longer
    else if (shape < 18) n = Pick(0, 100);                       // almost nothing
    else if (shape < 19) n = -Pick(1, 10);                       // below 0
    else n = INT64_MAX - Pick(0, 65535);                         // no mapping can be that large
    SCOPED_TRACE(Where() + ": set size " + std::to_string(n) + " from " + std::to_string(Size()));
    KMResult expected = 0;
    if (!Grows()) expected = kind_ == ModelKind::Buffer ? KMR_E_UNSUPPORTED : 0;
    else if (n < 0 || n > (kind_ == ModelKind::Memory ? 0x7FFFFFFF : INT64_MAX)) expected = KMR_E_INVALID_ARGUMENT;
    else if (n > kMaxData) expected = KMR_E_INVALID_ARGUMENT;  // only sizes near 2^63 come this far
    KMResult result;
    if (handle.istream) {
      ULARGE_INTEGER size;
      size.QuadPart = (uint64_t)n;
      result = handle.istream->SetSize(size);
    } else {
      result = handle.stream->SetSize(n);
    }
    EXPECT_EQ(result, expected) << std::hex << result;
    if (expected != 0) return;
    data_.resize((size_t)n, 0);
    if (handle.position > n) handle.position = n;
  }

  void Trim(size_t h) {
    ModelHandle& handle = handles_[h];
    SCOPED_TRACE(Where() + ": trim");
    if (handle.istream) {
      EXPECT_EQ(handle.istream->Commit(STGC_DEFAULT), S_OK);
    } else {
      EXPECT_EQ(handle.stream->Trim(), 0);
    }
    // Settled, a file ends at its logical size on disk (the plainer adapter's Commit does not
    // settle).
    if (IsFile(kind_) && kind_ != ModelKind::ComStreamAdapter) {
      EXPECT_EQ(FileSizeOnDisk(path_), Size());
    }
  }

  void Flush(size_t h) {
    if (handles_[h].istream) return;
    SCOPED_TRACE(Where() + ": flush");
    EXPECT_EQ(handles_[h].stream->Flush(), 0);
  }

  void WriteFrom(size_t h) {
    ModelHandle& handle = handles_[h];
    if (handle.istream) return Write(h);
    int64_t count = PickCount();
    if (Grows() && handle.position + count > kMaxData) count = std::max<int64_t>(0, kMaxData - handle.position);
    const int64_t offset = Pick(0, kSourceSize + 10);
    SCOPED_TRACE(Where() + ": copy " + std::to_string(count) + " from " + std::to_string(offset) + " to " +
                 std::to_string(handle.position));
    KMResult expected = 0;
    uint64_t expectedDone = 0;
    if (count > 0) {
      const int64_t oldSize = Size();
      int64_t asked = count;
      if (!Grows()) asked = std::clamp<int64_t>(Size() - handle.position, 0, count);
      const bool grows = Grows() && handle.position + count > oldSize;
      if (grows) data_.resize((size_t)(handle.position + count), 0);
      if (offset > kSourceSize) {
        expected = KMR_E_SEEK_POSITION;
      } else if (asked > 0) {
        const int64_t delivered = std::min<int64_t>(asked, kSourceSize - offset);
        std::copy(sourceBytes_.begin() + offset, sourceBytes_.begin() + offset + delivered, data_.begin() + handle.position);
        if (delivered < asked) expected = KMR_E_END_OF_DATA;
        expectedDone = (uint64_t)delivered;
      }
      const int64_t reached = handle.position + (int64_t)expectedDone;
      // Bytes the source did not deliver are not data.
      if (grows) data_.resize((size_t)std::max(oldSize, reached));
    }
    uint64_t done = 0xDEAD;
    EXPECT_EQ(handle.stream->WriteFrom(source_.Get(), KMSeekBegin, offset, count, &done), expected);
    EXPECT_EQ(done, expectedDone);
    handle.position += (int64_t)expectedDone;
    if (handle.position > Size()) handle.position = Size();
  }

  void Clone(size_t h) {
    if (handles_.size() >= 4) return Drop(h);
    ModelHandle& handle = handles_[h];
    SCOPED_TRACE(Where() + ": clone");
    ModelHandle clone;
    if (handle.istream) {
      ASSERT_EQ(handle.istream->Clone(clone.istream.Receive()), S_OK);
      // An IStream's clone starts where the original is, when that is a place it can have.
      clone.position = handle.position <= Size() ? handle.position : 0;
    } else {
      KMResult result = 1;
      clone.stream.Reset(handle.stream->Clone(&result));
      ASSERT_EQ(result, 0);
    }
    handles_.push_back(std::move(clone));
  }

  void Drop(size_t h) {
    if (handles_.size() <= 1) return;
    handles_.erase(handles_.begin() + (std::ptrdiff_t)h);
  }

  // The whole state against the model: the size seen by every clone, their positions, and
  // the content: the buffer of a memory stream, the bytes of a file as another handle reads
  // them (the streams' own reading is checked by the steps that read).
  void Check() {
    SCOPED_TRACE(Where() + ": check");
    for (size_t i = 0; i < handles_.size(); ++i) {
      ModelHandle& handle = handles_[i];
      if (handle.istream) {
        STATSTG stat{};
        ASSERT_EQ(handle.istream->Stat(&stat, STATFLAG_NONAME), S_OK);
        ASSERT_EQ((int64_t)stat.cbSize.QuadPart, Size()) << "clone " << i;
        LARGE_INTEGER none{};
        ULARGE_INTEGER at{};
        handle.istream->Seek(none, STREAM_SEEK_CUR, &at);
        ASSERT_EQ((int64_t)at.QuadPart, handle.position) << "clone " << i;
      } else {
        ASSERT_EQ(handle.stream->GetSize(), Size()) << "clone " << i;
        ASSERT_EQ(handle.stream->GetPosition(), handle.position) << "clone " << i;
      }
    }
    std::vector<uint8_t> content((size_t)Size(), 0xEE);
    if (!IsFile(kind_)) {
      const uint8_t* buffer = original_->GetBuffer();
      ASSERT_TRUE(buffer != nullptr || Size() == 0);
      if (Size() > 0) std::memcpy(content.data(), buffer, content.size());
    } else if (Size() > 0) {
      LARGE_INTEGER start{};
      ASSERT_TRUE(SetFilePointerEx(reader_.Get(), start, nullptr, FILE_BEGIN));
      DWORD read = 0;
      ASSERT_TRUE(ReadFile(reader_.Get(), content.data(), (DWORD)content.size(), &read, nullptr));
      content.resize(read);
    }
    ExpectData(content);
  }

  // The bytes against the model's, reporting the first difference rather than both arrays.
  void ExpectData(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(bytes.size(), data_.size());
    const auto differs = std::mismatch(bytes.begin(), bytes.end(), data_.begin());
    EXPECT_TRUE(differs.first == bytes.end()) << "first difference at " << (differs.first - bytes.begin());
  }

  ModelKind kind_;
  std::mt19937 random_;
  std::vector<uint8_t> sourceBytes_;
  MadeStream source_;
  std::vector<uint8_t> buffer_;
  std::wstring path_;
  KMUniqueStream original_;
  KMUniqueHandle reader_;
  std::vector<ModelHandle> handles_;
  std::vector<uint8_t> data_;
  int step_ = 0;
};

class StreamModelTest : public ::testing::TestWithParam<ModelCase> {
 protected:
  TempFolder folder_;
};

// Four fixed seeds of 70 steps each per kind: a bounded amount of work (the data stays below
// kMaxData), so that the whole run takes a few seconds on a busy machine.
TEST_P(StreamModelTest, ClonesAgreeWithAByteArrayAfterEveryStep) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(testing::Message() << GetParam().name << " seed " << seed);
    StreamModel model(GetParam().kind, seed, folder_);
    model.Run(70);
    model.Finish();
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StreamModelTest,
                         ::testing::Values(ModelCase{ModelKind::Memory, "Memory"}, ModelCase{ModelKind::Buffer, "Buffer"},
                                           ModelCase{ModelKind::File, "File"}, ModelCase{ModelKind::TempFile, "TempFile"},
                                           ModelCase{ModelKind::IStreamOnStream, "IStreamOnStream"},
                                           ModelCase{ModelKind::ComStreamAdapter, "ComStreamAdapter"}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvn::test
