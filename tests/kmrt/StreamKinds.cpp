#include "tests/kmrt/StreamKinds.h"

#include <gtest/gtest.h>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStreamOnIStream.h"

namespace orvn::test {

const std::vector<StreamKindInfo>& AllStreamKinds() {
  static const std::vector<StreamKindInfo> kinds = {
      {StreamKind::Buffer, "Buffer", KMStreamTypeBuffer, false, true, false, false, false},
      {StreamKind::Memory, "Memory", KMStreamTypeMemory, true, true, false, true, false},
      {StreamKind::IStreamOnHGlobal, "IStreamOnHGlobal", KMStreamTypeIStream, true, false, true, true, false},
  };
  return kinds;
}

std::vector<uint8_t> PatternBytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)((i * 7 + seed) % 251);
  return bytes;
}

std::vector<uint8_t> ReadAll(KMStream* stream) {
  std::vector<uint8_t> bytes((size_t)stream->GetSize());
  EXPECT_EQ(stream->Seek(KMSeekBegin, 0), 0);
  uint32_t done = 0;
  if (!bytes.empty()) {
    EXPECT_EQ(stream->Read(bytes.data(), (uint32_t)bytes.size(), &done), 0);
  }
  bytes.resize(done);
  return bytes;
}

namespace {

// Writes the content through the stream's own Write and goes back to the start.
void Fill(KMStream* stream, const std::vector<uint8_t>& content) {
  uint32_t done = 0;
  if (!content.empty()) {
    EXPECT_EQ(stream->Write(content.data(), (uint32_t)content.size(), &done), 0);
  }
  EXPECT_EQ(done, content.size());
  EXPECT_EQ(stream->Seek(KMSeekBegin, 0), 0);
}

}  // namespace

MadeStream::MadeStream(StreamKind kind, const std::vector<uint8_t>& content, const TempFolder& folder) {
  switch (kind) {
    case StreamKind::Buffer: {
      buffer_ = content;
      auto* stream = KMNewStream<KMBufferStream>();
      stream_.Reset(stream);
      EXPECT_EQ(stream->Attach(buffer_.data(), (uint32_t)buffer_.size(), KMStreamReadWrite), 0);
      break;
    }
    case StreamKind::Memory: {
      auto* stream = KMNewStream<KMMemoryStream>();
      stream_.Reset(stream);
      EXPECT_EQ(stream->Create(0, 0), 0);
      Fill(stream, content);
      break;
    }
    case StreamKind::File:
    case StreamKind::TempFile:
      ADD_FAILURE() << "no file streams yet in " << folder.Path().size();
      break;
    case StreamKind::IStreamOnHGlobal: {
      IStream* source = nullptr;
      EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &source), S_OK);
      ULONG written = 0;
      if (!content.empty()) source->Write(content.data(), (ULONG)content.size(), &written);
      auto* stream = KMNewStream<KMStreamOnIStream>();
      stream_.Reset(stream);
      EXPECT_EQ(stream->Attach(source, KMStreamReadWrite), 0);
      source->Release();
      break;
    }
  }
}

}  // namespace orvn::test
