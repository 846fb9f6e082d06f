// Streams in the same run as their peers:
// - 16-byte writes and reads, 1 MB in all, through KMMemoryStream and through an IStream from
//   CreateStreamOnHGlobal;
// - a sequential read of a cached 256 MB file in 64 KB reads through KMFileStream, against
//   ReadFile with a 64 KB buffer and against one MapViewOfFile of the whole file read straight
//   through (the best that mapping can do on this platform);
// - the file read's time split into mapping and unmapping the windows, first touch of their
//   pages and the copy.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "kmrt/KMFileStream.h"
#include "kmrt/KMFolders.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"

using orvn::bench::Compare;
using orvn::bench::MedianNsPerOp;
using orvn::bench::Peer;

namespace {

constexpr uint32_t kTotal = 1 << 20;
constexpr uint32_t kSmall = 16;
constexpr int64_t kFileSize = 256LL << 20;
constexpr uint32_t kPiece = 64 << 10;

volatile uint64_t g_sink;
void Sink(uint64_t value) { g_sink = g_sink + value; }

void MemoryStreams() {
  uint8_t piece[kSmall] = {1, 2, 3};
  Compare(
      "16-byte writes, 1 MB", kTotal / kSmall,
      [&] {
        KMMemoryStream stream;
        stream.Create(0, 0);
        for (uint32_t i = 0; i < kTotal / kSmall; ++i) stream.Write(piece, kSmall, nullptr);
        Sink((uint64_t)stream.GetSize());
      },
      {{"HGlobal IStream", [&] {
          IStream* stream = nullptr;
          CreateStreamOnHGlobal(nullptr, TRUE, &stream);
          for (uint32_t i = 0; i < kTotal / kSmall; ++i) stream->Write(piece, kSmall, nullptr);
          stream->Release();
        }}});

  KMMemoryStream ours;
  ours.Create(kTotal, 0);
  IStream* theirs = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &theirs);
  std::vector<uint8_t> zeros(kTotal);
  theirs->Write(zeros.data(), kTotal, nullptr);
  Compare(
      "16-byte reads, 1 MB", kTotal / kSmall,
      [&] {
        ours.Rewind();
        for (uint32_t i = 0; i < kTotal / kSmall; ++i) ours.Read(piece, kSmall, nullptr);
        Sink(piece[0]);
      },
      {{"HGlobal IStream", [&] {
          LARGE_INTEGER start{};
          theirs->Seek(start, STREAM_SEEK_SET, nullptr);
          ULONG read;
          for (uint32_t i = 0; i < kTotal / kSmall; ++i) theirs->Read(piece, kSmall, &read);
          Sink(piece[0]);
        }}});
  theirs->Release();
}

std::wstring MakeBigFile() {
  KMString folder;
  KMGetTempDir(folder);
  std::wstring path = std::wstring(folder.Text()) + L"bench_streams.bin";
  KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  std::vector<uint8_t> chunk(1 << 20);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = (uint8_t)(i * 31);
  for (int64_t written = 0; written < kFileSize; written += chunk.size()) {
    DWORD n;
    WriteFile(file.Get(), chunk.data(), (DWORD)chunk.size(), &n, nullptr);
  }
  return path;
}

void FileStreams() {
  const std::wstring path = MakeBigFile();
  std::vector<uint8_t> buffer(kPiece);
  const double pieces = (double)(kFileSize / kPiece);
  auto ours = [&] {
    KMFileStream stream;
    stream.Open(path.c_str(), OPEN_EXISTING, KMStreamRead, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL);
    uint32_t done = 0;
    while (stream.Read(buffer.data(), kPiece, &done) == 0 && done) Sink(buffer[done - 1]);
  };
  auto readFile = [&] {
    KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    DWORD done = 0;
    while (ReadFile(file.Get(), buffer.data(), kPiece, &done, nullptr) && done) Sink(buffer[done - 1]);
  };
  auto wholeMapping = [&] {
    KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    KMUniqueHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    KMUniqueView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    const uint8_t* bytes = static_cast<const uint8_t*>(view.Get());
    for (int64_t at = 0; at < kFileSize; at += kPiece) {
      std::memcpy(buffer.data(), bytes + at, kPiece);
      Sink(buffer[kPiece - 1]);
    }
  };
  Compare("256 MB file, 64 KB reads", pieces, ours, {{"whole mapping", wholeMapping}, {"ReadFile", readFile}}, 3);

  // Where the stream's time goes: its windows of 2 x 64 KB mapped and unmapped, the first touch
  // of each page of a fresh window, and the copy out of pages already touched.
  KMUniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  KMUniqueHandle mapping(CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  const uint32_t window = 2 * KMGetAllocationGranularity();
  const double windows = (double)(kFileSize / window);
  const double mapNs = MedianNsPerOp(
      [&] {
        for (int64_t at = 0; at < kFileSize; at += window) {
          void* view = MapViewOfFile(mapping.Get(), FILE_MAP_READ, (DWORD)(at >> 32), (DWORD)at, window);
          UnmapViewOfFile(view);
        }
      },
      windows, 3);
  const double touchNs = MedianNsPerOp(
      [&] {
        for (int64_t at = 0; at < kFileSize; at += window) {
          auto* view = static_cast<const volatile uint8_t*>(MapViewOfFile(mapping.Get(), FILE_MAP_READ, (DWORD)(at >> 32), (DWORD)at, window));
          for (uint32_t page = 0; page < window; page += 4096) Sink(view[page]);
          UnmapViewOfFile((const void*)view);
        }
      },
      windows, 3) - mapNs;
  std::vector<uint8_t> touched(window);
  const double copyNs = MedianNsPerOp(
      [&] {
        for (int64_t at = 0; at < kFileSize; at += window) {
          std::memcpy(buffer.data(), touched.data(), kPiece);
          std::memcpy(buffer.data(), touched.data() + kPiece, kPiece);
        }
      },
      windows, 3);
  std::printf("per 128 KB window: map+unmap %.1f us, first touch of its pages %.1f us, copy %.1f us\n", mapNs / 1000,
              touchNs / 1000, copyNs / 1000);
  file.Reset();
  DeleteFileW(path.c_str());
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  MemoryStreams();
  FileStreams();
  CoUninitialize();
  return 0;
}
