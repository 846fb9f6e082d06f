#include "kmrt/KMMemoryStreams.h"

#include <algorithm>
#include <cstring>

#include "kmrt/KMErrorPolicy.h"

namespace {

// The most bytes one Read of a source delivers into the buffer.
constexpr int64_t kCopyPiece = 0x40000000;

int64_t RoundUp(int64_t n, int64_t step) noexcept { return (n + step - 1) / step * step; }

}  // namespace

// Bodies ----------------------------------------------------------------------------------------

KMResult KMMemoryBody::Close() noexcept {
  capacity = 0;
  size = 0;
  buffer = nullptr;
  return 0;
}

KMResult KMOwnedMemoryBody::Close() noexcept {
  KMFree(buffer);
  return KMMemoryBody::Close();
}

// What both streams share -----------------------------------------------------------------------

uint32_t KMMemoryBackedStream::GetMode() noexcept { return body_ ? MemoryBody()->mode : 0; }

uint8_t* KMMemoryBackedStream::GetBuffer() noexcept { return body_ ? MemoryBody()->buffer : nullptr; }

KMResult KMMemoryBackedStream::ReadBytes(void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (n == 0) return 0;
  const int64_t remaining = body_->size - position_;
  if (remaining <= 0) return KMR_E_END_OF_DATA;
  const uint32_t count = (uint32_t)std::min<int64_t>(n, remaining);
  std::memcpy(buffer, MemoryBody()->buffer + position_, count);
  position_ += count;
  if (done) *done = count;
  return 0;
}

KMResult KMMemoryBackedStream::ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  int64_t absolute;
  KM_RETURN_IF_FAILED(ResolvePosition(origin, offset, position_, body_->size, absolute));
  const uint32_t count = (uint32_t)std::min<int64_t>(n, body_->size - absolute);
  std::memcpy(buffer, MemoryBody()->buffer + absolute, count);
  if (done) *done = count;
  return 0;
}

KMResult KMMemoryBackedStream::CheckWritable() noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  return (GetMode() & KMStreamWrite) ? 0 : KMR_E_ACCESS_MODE;
}

KMResult KMMemoryBackedStream::CopyFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count,
                                        uint64_t* done) noexcept {
  KMResult result;
  KM_RETURN_IF_FAILED(result = source->Seek(origin, sourceOffset));
  while (count > 0) {
    const uint32_t piece = (uint32_t)std::min(count, kCopyPiece);
    uint32_t got = 0;
    result = source->Read(MemoryBody()->buffer + position_, piece, &got);
    position_ += got;
    if (done) *done += got;
    count -= got;
    if (KMFailed(result) || got == 0) break;
  }
  return result;
}

// KMBufferStream --------------------------------------------------------------------------------

KMResult KMBufferStream::Attach(void* buffer, uint32_t size, uint32_t mode) noexcept {
  Close();
  mode &= KMStreamReadWrite;
  if (mode == 0) return KMR_E_ACCESS_MODE;
  if (!body_ && (body_ = KMNewObject<KMMemoryBody>()) == nullptr) return KMR_F_OUT_OF_MEMORY;
  KMMemoryBody* body = MemoryBody();
  body->capacity = body->size = size;
  body->mode = mode;
  body->buffer = static_cast<uint8_t*>(buffer);
  return 0;
}

KMResult KMBufferStream::Read(void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (!(GetMode() & KMStreamRead)) return KMR_E_ACCESS_MODE;
  return ReadBytes(buffer, n, done);
}

KMResult KMBufferStream::Write(const void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  KM_RETURN_IF_FAILED(CheckWritable());
  if (n == 0) return 0;
  const int64_t room = body_->size - position_;
  if (room <= 0) return KMR_E_END_OF_DATA;
  const uint32_t count = (uint32_t)std::min<int64_t>(n, room);
  std::memcpy(MemoryBody()->buffer + position_, buffer, count);
  position_ += count;
  if (done) *done = count;
  return 0;
}

KMResult KMBufferStream::ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (HasValidBody() && !(GetMode() & KMStreamRead)) return KMR_E_ACCESS_MODE;
  return KMMemoryBackedStream::ReadAt(buffer, n, origin, offset, done);
}

KMResult KMBufferStream::WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count,
                                   uint64_t* done) noexcept {
  if (done) *done = 0;
  KM_RETURN_IF_FAILED(CheckWritable());
  if (source == nullptr) return KMR_E_INVALID_ARGUMENT;
  if (count <= 0) return 0;
  count = std::min(count, std::max<int64_t>(body_->size - position_, 0));
  return CopyFrom(source, origin, sourceOffset, count, done);
}

KMResult KMBufferStream::SetSize(int64_t) noexcept { return KMR_E_UNSUPPORTED; }

KMResult KMBufferStream::Trim() noexcept { return HasValidBody() ? 0 : KMR_E_NOT_OPEN; }

KMResult KMBufferStream::Close() noexcept {
  const KMResult result = KMStream::Close();
  if (body_) MemoryBody()->mode = 0;
  return result;
}

KMStream* KMBufferStream::Clone(KMResult* result) noexcept { return CloneAs<KMBufferStream>(result); }

// KMMemoryStream --------------------------------------------------------------------------------

KMResult KMMemoryStream::Create(uint32_t n, int32_t step) noexcept {
  Close();
  if (n > kMaxSize) return KMR_E_INVALID_ARGUMENT;
  if (!body_ && (body_ = KMNewObject<KMOwnedMemoryBody>()) == nullptr) return KMR_F_OUT_OF_MEMORY;
  KMOwnedMemoryBody* body = OwnedBody();
  body->mode = KMStreamReadWrite;
  body->step = step == 0 ? -2 : std::max(step, -4);
  int64_t capacity;
  if (n == 0) capacity = body->step > 0 ? body->step : kDefaultCapacity;
  else capacity = body->step > 0 ? RoundUp(n, body->step) : n;
  capacity = std::min(capacity, kMaxSize);
  body->buffer = static_cast<uint8_t*>(KMAlloc((size_t)capacity));
  if (!body->buffer) {
    Close();
    return KMR_F_OUT_OF_MEMORY;
  }
  // New bytes read as zero: callers that mean to fill them write over them.
  std::memset(body->buffer, 0, n);
  body->capacity = capacity;
  body->size = n;
  return 0;
}

KMResult KMMemoryStream::Read(void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  return ReadBytes(buffer, n, done);
}

KMResult KMMemoryStream::Write(const void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (n == 0) return 0;
  const int64_t end = position_ + n;
  if (end > body_->size) KM_RETURN_IF_FAILED(SetSize(end));
  std::memcpy(MemoryBody()->buffer + position_, buffer, n);
  position_ = end;
  if (done) *done = n;
  return 0;
}

KMResult KMMemoryStream::WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count,
                                   uint64_t* done) noexcept {
  if (done) *done = 0;
  KM_RETURN_IF_FAILED(CheckWritable());
  if (source == nullptr) return KMR_E_INVALID_ARGUMENT;
  if (count <= 0) return 0;
  int64_t oldSize;
  bool grows;
  KM_RETURN_IF_FAILED(MakeRoomToWriteFrom(count, oldSize, grows));
  const KMResult result = CopyFrom(source, origin, sourceOffset, count, done);
  DropUndelivered(oldSize, grows);
  return result;
}

KMResult KMMemoryStream::SetSize(int64_t n) noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  if (n < 0 || n > kMaxSize) return KMR_E_INVALID_ARGUMENT;
  KMOwnedMemoryBody* body = OwnedBody();
  if (n > body->capacity) {
    int64_t capacity;
    if (body->step > 0) {
      capacity = RoundUp(n, body->step);
    } else {
      capacity = body->capacity <= kDefaultCapacity ? 2 * kDefaultCapacity : body->capacity + body->capacity / -body->step;
      if (capacity < n) capacity = RoundUp(n, kDefaultCapacity);
    }
    capacity = std::min(capacity, kMaxSize);
    void* grown = KMResize(body->buffer, (size_t)capacity);
    if (!grown) return KMR_F_OUT_OF_MEMORY;
    body->buffer = static_cast<uint8_t*>(grown);
    body->capacity = capacity;
  }
  if (n > body->size) std::memset(body->buffer + body->size, 0, (size_t)(n - body->size));
  body->size = n;
  if (position_ > n) position_ = n;
  return 0;
}

KMResult KMMemoryStream::Trim() noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  KMOwnedMemoryBody* body = OwnedBody();
  if (body->size >= body->capacity) return 0;
  const int64_t capacity = std::max<int64_t>(body->size, 4);
  void* trimmed = KMRealloc(body->buffer, (size_t)capacity);
  if (!trimmed) return KMR_F_OUT_OF_MEMORY;
  body->buffer = static_cast<uint8_t*>(trimmed);
  body->capacity = capacity;
  return 0;
}

KMResult KMMemoryStream::SetMode(uint32_t bits) noexcept {
  if (!body_) return KMR_E_NOT_OPEN;
  MemoryBody()->mode = (MemoryBody()->mode & ~KMStreamReadWrite) | (bits & KMStreamReadWrite);
  return 0;
}

KMStream* KMMemoryStream::Clone(KMResult* result) noexcept { return CloneAs<KMMemoryStream>(result); }
