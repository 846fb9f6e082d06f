/*
 * Makes streams of every kind over given bytes, so that one test body can run against them all. A
 * test walks the table of kinds, builds a MadeStream from an entry's kind and some content, then
 * drives it through the KMStream interface. PatternBytes supplies content and ReadAll takes it
 * back for comparison. Failed steps are recorded with EXPECT, so construction carries on after
 * one.
 */
#include "tests/kmrt/StreamKinds.h"

#include <gtest/gtest.h>

#include "kmrt/KMFileStream.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStreamOnIStream.h"

namespace orvn::test {

const std::vector<StreamKindInfo>& AllStreamKinds() {
  // File and TempFile share one type value, so tests tell them apart by kind or name.
  static const std::vector<StreamKindInfo> kinds = {
      {StreamKind::Buffer, "Buffer", KMStreamTypeBuffer, false, true, false, false, false},
      {StreamKind::Memory, "Memory", KMStreamTypeMemory, true, true, false, true, false},
      {StreamKind::File, "File", KMStreamTypeFile, true, false, true, false, true},
      {StreamKind::TempFile, "TempFile", KMStreamTypeFile, true, false, true, false, true},
      {StreamKind::IStreamOnHGlobal, "IStreamOnHGlobal", KMStreamTypeIStream, true, false, true, true, false},
  };
  return kinds;
}

std::vector<uint8_t> PatternBytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  // Values stay in 0 to 250 and repeat every 251 bytes, out of step with power-of-two blocks, so a
  // shifted block shows. With seed 0, byte 36 is 252 % 251 = 1.
  for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)((i * 7 + seed) % 251);
  return bytes;
}

std::vector<uint8_t> ReadAll(KMStream* stream) {
  std::vector<uint8_t> bytes((size_t)stream->GetSize());
  EXPECT_EQ(stream->Seek(KMSeekBegin, 0), 0);
  uint32_t done = 0;
  // data() of an empty vector may be null, so an empty stream is never read and done stays 0.
  if (!bytes.empty()) {
    EXPECT_EQ(stream->Read(bytes.data(), (uint32_t)bytes.size(), &done), 0);
  }
  // A short read shortens the result instead of leaving zeros that could pass for content.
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
      // The stream works on this copy, so writes never reach the caller's content. Declared before
      // stream_, buffer_ is destroyed after it.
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
    case StreamKind::File: {
      path_ = folder.File(UniqueName(L"stream") + L".bin");
      // OPEN_EXISTING needs the file in place first.
      EXPECT_TRUE(WriteFileBytes(path_, content.data(), content.size()));
      auto* stream = KMNewStream<KMFileStream>();
      stream_.Reset(stream);
      EXPECT_EQ(stream->Open(path_.c_str(), OPEN_EXISTING, KMStreamReadWrite, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL), 0);
      break;
    }
    case StreamKind::TempFile: {
      auto* stream = KMNewStream<KMTempFileStream>();
      stream_.Reset(stream);
      EXPECT_EQ(stream->Create(nullptr, folder.Path().c_str(), false), 0);
      // Create picks the name, so the path is known only afterwards.
      path_ = stream->GetBody()->name.Text();
      Fill(stream, content);
      break;
    }
    case StreamKind::IStreamOnHGlobal: {
      IStream* source = nullptr;
      EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &source), S_OK);
      ULONG written = 0;
      if (!content.empty()) source->Write(content.data(), (ULONG)content.size(), &written);
      auto* stream = KMNewStream<KMStreamOnIStream>();
      stream_.Reset(stream);
      EXPECT_EQ(stream->Attach(source, KMStreamReadWrite), 0);
      // Drops the creation reference; the attached stream's own then keeps the IStream and its
      // HGlobal alive.
      source->Release();
      break;
    }
  }
}

}  // namespace orvn::test
