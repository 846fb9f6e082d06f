#pragma once
// The streams whose data lies in memory: KMBufferStream over a fixed buffer that the caller
// owns (it never grows), and KMMemoryStream over a growable buffer that its body owns.
#include "kmrt/KMStream.h"

// Body over a buffer: the caller's (KMMemoryBody) or its own (KMOwnedMemoryBody).
class KMMemoryBody : public KMStreamBody {
 public:
  void Destroy() noexcept override { KMDeleteObject(this); }
  bool IsValid() noexcept override { return buffer != nullptr; }
  // Clears capacity, size and the buffer pointer (the caller's buffer is not freed); the mode
  // stays.
  KMResult Close() noexcept override;

  uint8_t* buffer = nullptr;
  uint32_t mode = 0;
};

class KMOwnedMemoryBody final : public KMMemoryBody {
 public:
  void Destroy() noexcept override { KMDeleteObject(this); }
  // Frees the buffer, then clears as KMMemoryBody does.
  KMResult Close() noexcept override;

  int32_t step = -2;  // growth step: positive a fixed multiple, -k grows by capacity / k
};

// What the two in-memory streams share: reading, reading at a place and copying from another
// stream into the buffer. It adds nothing to the virtual table.
class KMMemoryBackedStream : public KMStream {
 public:
  uint32_t GetMode() noexcept override;
  KMResult ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept override;
  KMResult Flush() noexcept override { return 0; }
  uint8_t* GetBuffer() noexcept override;

 protected:
  KMMemoryBackedStream() noexcept = default;
  ~KMMemoryBackedStream() = default;

  KMMemoryBody* MemoryBody() const noexcept { return static_cast<KMMemoryBody*>(body_); }
  KMResult ReadBytes(void* buffer, uint32_t n, uint32_t* done) noexcept;
  // The checks that WriteFrom starts with: open, the write bit.
  KMResult CheckWritable() noexcept;
  // Copies `count` bytes of the source, placed at (origin, sourceOffset), straight into the
  // buffer at the position, which must have room for them.
  KMResult CopyFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count, uint64_t* done) noexcept;
};

class KMBufferStream final : public KMMemoryBackedStream {
 public:
  KMBufferStream() noexcept = default;
  ~KMBufferStream() { Release(); }

  // Opens the stream over `buffer` (size bytes, which must outlive every clone) with the
  // given mode bits: neither read nor write KMR_E_ACCESS_MODE; no memory KMR_F_OUT_OF_MEMORY.
  KMResult Attach(void* buffer, uint32_t size, uint32_t mode) noexcept;

  void Destroy() noexcept override { KMDeleteObject(this); }
  KMResult Read(void* buffer, uint32_t n, uint32_t* done) noexcept override;
  KMResult Write(const void* buffer, uint32_t n, uint32_t* done) noexcept override;
  KMResult ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept override;
  KMResult SetSize(int64_t n) noexcept override;
  KMResult Trim() noexcept override;
  KMResult Close() noexcept override;
  int GetType() noexcept override { return KMStreamTypeBuffer; }
  KMStream* Clone(KMResult* result) noexcept override;
  KMResult WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count, uint64_t* done) noexcept override;
};

class KMMemoryStream final : public KMMemoryBackedStream {
 public:
  // Capacity of a new stream without a positive step, and the rounding of large growth.
  static constexpr int64_t kDefaultCapacity = 4096;
  static constexpr int64_t kMaxSize = 0x7FFFFFFF;

  KMMemoryStream() noexcept = default;
  ~KMMemoryStream() { Release(); }

  // Opens the stream with `n` zero bytes (mode read/write). `step` is the growth step: positive
  // a multiple that capacities round up to, 0 taken as -2, below -4 taken as -4; -k grows by
  // capacity / k. n above 0x7FFFFFFF KMR_E_INVALID_ARGUMENT; no memory KMR_F_OUT_OF_MEMORY
  // (the stream closed).
  KMResult Create(uint32_t n, int32_t step) noexcept;

  void Destroy() noexcept override { KMDeleteObject(this); }
  KMResult Read(void* buffer, uint32_t n, uint32_t* done) noexcept override;
  KMResult Write(const void* buffer, uint32_t n, uint32_t* done) noexcept override;
  // Grows (new bytes zero) or shrinks; this stream's position is lowered to n when it lay
  // beyond (other clones keep theirs).
  KMResult SetSize(int64_t n) noexcept override;
  // Gives spare capacity back (at least 4 bytes stay).
  KMResult Trim() noexcept override;
  KMResult SetMode(uint32_t bits) noexcept override;
  int GetType() noexcept override { return KMStreamTypeMemory; }
  KMStream* Clone(KMResult* result) noexcept override;
  // Grows the stream when the data does not fit; when the source gives less than asked, the
  // size ends at the position reached.
  KMResult WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count, uint64_t* done) noexcept override;

 private:
  KMOwnedMemoryBody* OwnedBody() const noexcept { return static_cast<KMOwnedMemoryBody*>(body_); }
};
