#pragma once
// KMStreamOnIStream: a KMStream that passes every operation to a COM IStream. Its own
// capacity, size and mode are its only state besides the position; the body only carries the
// sharing of clones. A C++ exception that leaves the IStream makes the operation return
// E_UNEXPECTED (in Close it is swallowed).
#include <objidl.h>

#include "kmrt/KMStream.h"

// The body of IStream streams: no data of its own, always valid.
class KMIStreamBody final : public KMStreamBody {
 public:
  void Destroy() noexcept override { KMDeleteObject(this); }
  bool IsValid() noexcept override { return true; }
  KMResult Close() noexcept override { return 1; }
};

class KMStreamOnIStream final : public KMStream {
 public:
  // The most bytes one call of IStream::Read or Write moves, and the piece of WriteFrom.
  static constexpr uint32_t kPiece = 0x40000000;
  static constexpr uint32_t kCopyPiece = 16384;

  KMStreamOnIStream() noexcept = default;
  ~KMStreamOnIStream() { Release(); }

  // Opens the stream over `source` (one reference kept), positioned at its start. The mode is
  // taken from the IStream's grfMode as a whole: STGM_READWRITE gives read/write, STGM_WRITE
  // write plus the requested read bit, any other value the requested bits; no bit left is
  // KMR_E_ACCESS_MODE. No source KMR_F_NO_SOURCE; Stat's and Seek's failures are returned.
  KMResult Attach(IStream* source, uint32_t requestedMode) noexcept;
  IStream* Source() const noexcept { return source_; }

  void Destroy() noexcept override { KMDeleteObject(this); }
  int64_t GetCapacity() noexcept override { return capacity_; }
  int64_t GetSize() noexcept override { return size_; }
  uint32_t GetMode() noexcept override { return mode_; }
  KMResult Seek(int origin, int64_t offset) noexcept override;
  KMResult Read(void* buffer, uint32_t n, uint32_t* done) noexcept override;
  KMResult Write(const void* buffer, uint32_t n, uint32_t* done) noexcept override;
  KMResult ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept override;
  // When the source gives less than asked, the room made for the rest is given back.
  KMResult WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count, uint64_t* done) noexcept override;
  // The bytes between the IStream's old end and a larger n are written as zeros.
  KMResult SetSize(int64_t n) noexcept override;
  KMResult Trim() noexcept override { return 0; }
  KMResult Flush() noexcept override { return 0; }
  bool IsOpen() noexcept override { return source_ != nullptr; }
  KMResult SetMode(uint32_t bits) noexcept override;
  KMResult Close() noexcept override;
  KMResult Release() noexcept override;
  int GetType() noexcept override { return KMStreamTypeIStream; }
  KMStream* Clone(KMResult* result) noexcept override;

 private:
  // Gives the IStream back and clears the stream's own fields.
  void Detach() noexcept;
  // Grows the IStream so that `end` bytes fit, clearing its new bytes below `dataStart` (those
  // from there on are about to be written). An IStream that cannot change its size
  // (E_NOTIMPL) grows by being written.
  KMResult GrowTo(int64_t end, int64_t dataStart) noexcept;
  // SetSize, with the new bytes from `zeroUntil` on left as the IStream gives them.
  KMResult Resize(int64_t n, int64_t zeroUntil) noexcept;
  // Writes zeros over [from, to) of the IStream and goes back to the position.
  KMResult WriteZeros(int64_t from, int64_t to);
  KMResult WriteBytes(const void* buffer, uint32_t n, uint32_t* done);
  KMResult ReadBytes(void* buffer, uint32_t n, uint32_t* done);
  KMResult SeekSource(int64_t absolute);

  IStream* source_ = nullptr;
  int64_t capacity_ = 0;
  int64_t size_ = 0;
  uint32_t mode_ = 0;
};
