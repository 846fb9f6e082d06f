/*
 * Gives streams their common behaviour: seeking inside the body, reading at a place without
 * moving, closing, sharing a body and comparing content. The work rests on two pieces of state:
 * the position, which belongs to one stream, and the counted body, which its clones share. Reading
 * and resizing go through the virtual Read and SetSize of the derived class. A copy into a stream
 * is bracketed by MakeRoomToWriteFrom before and DropUndelivered after, with the same `oldSize`
 * and `grows`.
 */
#include "kmrt/KMStream.h"

#include <algorithm>
#include <cstring>

#include "kmrt/KMErrorPolicy.h"

KMResult KMStream::ResolvePosition(int origin, int64_t offset, int64_t position, int64_t size, int64_t& out) noexcept {
  int64_t base;
  switch (origin) {
    case KMSeekBegin: base = 0; break;
    case KMSeekCurrent: base = position; break;
    case KMSeekEnd: base = size; break;
    default: return KMR_E_SEEK_MODE;
  }
  int64_t absolute;
  // A wrapped sum could pass for a valid position, hence the checked addition. With size 100,
  // KMSeekEnd and -10 give 90, while KMSeekEnd and 1 give 101 and fail; `out` is written only on
  // success.
  if (__builtin_add_overflow(base, offset, &absolute) || absolute < 0 || absolute > size) return KMR_E_SEEK_POSITION;
  out = absolute;
  return 0;
}

// Call it only with a body in place. With size 100, position 80 and count 50 the end is 130, so
// `grows` becomes true and the body is set to 130 before the copy starts.
KMResult KMStream::MakeRoomToWriteFrom(int64_t count, int64_t& oldSize, bool& grows) noexcept {
  oldSize = body_->size;
  grows = false;
  int64_t end;
  if (__builtin_add_overflow(position_, count, &end)) return KMR_E_INVALID_ARGUMENT;
  grows = end > oldSize;
  return grows ? SetSize(end) : 0;
}

void KMStream::DropUndelivered(int64_t oldSize, bool grows) noexcept {
  // In that example, a source that delivers 30 of the 50 bytes leaves the position at 110 and the
  // body shrinks from 130 to 110. After only 10 bytes the position is 90 and the old size of 100
  // wins, so earlier data is not cut off.
  if (grows && HasValidBody() && body_->size > position_) SetSize(std::max(oldSize, position_));
}

int64_t KMStream::GetPosition() noexcept { return position_; }
int64_t KMStream::GetCapacity() noexcept { return HasValidBody() ? body_->capacity : 0; }
int64_t KMStream::GetSize() noexcept { return HasValidBody() ? body_->size : 0; }

KMResult KMStream::Seek(int origin, int64_t offset) noexcept {
  if (!HasValidBody()) return KMR_E_NOT_OPEN;
  int64_t absolute;
  KM_RETURN_IF_FAILED(ResolvePosition(origin, offset, position_, body_->size, absolute));
  position_ = absolute;
  return 0;
}

KMResult KMStream::ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept {
  // Cleared up front so that a failed Seek also reports 0 bytes.
  if (done) *done = 0;
  const int64_t remembered = GetPosition();
  KM_RETURN_IF_FAILED(Seek(origin, offset));
  const KMResult result = Read(buffer, n, done);
  // Back directly: the remembered place may lie past a size that another clone lowered, where
  // no Seek goes.
  position_ = remembered;
  return result;
}

KMResult KMStream::Reserved() noexcept { return 0; }
uint8_t* KMStream::GetBuffer() noexcept { return nullptr; }
bool KMStream::IsOpen() noexcept { return HasValidBody(); }
KMResult KMStream::SetMode(uint32_t) noexcept { return KMR_E_UNSUPPORTED; }

KMResult KMStream::Close() noexcept {
  // The body stays attached and its reference is kept, so clones that share it find it closed too.
  const KMResult rewound = Rewind();
  return body_ ? body_->Close() : rewound;
}

KMResult KMStream::Release() noexcept {
  // The body's Close result replaces the Rewind result only when this stream held the last
  // reference.
  KMResult result = Rewind();
  DropBody(&result);
  return result;
}

void KMStream::DropBody(KMResult* closeResult) noexcept {
  KMStreamBody* body = std::exchange(body_, nullptr);
  if (!body || body->ReleaseRef() != 0) return;
  // Close has to come before Destroy, which frees the memory without closing.
  const KMResult closed = body->Close();
  if (closeResult) *closeResult = closed;
  body->Destroy();
}

int KMStream::GetKind() noexcept { return GetType(); }

bool KMStream::IsSameBody(KMStream* other) noexcept { return other != nullptr && other->body_ == body_; }

bool KMStream::GetFileIdentity(KMStreamFileIdentity*) noexcept { return false; }

KMResult KMStream::Rewind() noexcept {
  position_ = 0;
  return 0;
}

void KMStream::ShareBodyOf(KMStream& other) noexcept {
  if (other.body_) other.body_->AddRef();
  DropBody(nullptr);
  body_ = other.body_;
}

namespace {

constexpr uint32_t kComparePiece = 4096;

// Reads exactly `n` bytes at the stream's position: a short read is KMR_E_SHORT_DATA.
KMResult ReadExactly(KMStream* stream, uint8_t* buffer, uint32_t n) noexcept {
  uint32_t got = 0;
  KM_RETURN_IF_FAILED(stream->Read(buffer, n, &got));
  return got == n ? 0 : KMR_E_SHORT_DATA;
}

}  // namespace

KMResult KMStream::CompareContent(int64_t count, int64_t offset, KMStream* other, int64_t otherOffset) noexcept {
  if (other == nullptr) return KMR_E_INVALID_ARGUMENT;
  // A stream compared with itself has one position for two ranges: each piece is read from
  // both places in turn.
  const bool self = other == this;
  // One range against itself is equal without reading; Seek still checks the offset.
  if (self && offset == otherOffset) {
    KM_RETURN_IF_FAILED(Seek(KMSeekBegin, offset));
    return KMStreamEqual;
  }
  KM_RETURN_IF_FAILED(Seek(KMSeekBegin, offset));
  KM_RETURN_IF_FAILED(other->Seek(KMSeekBegin, otherOffset));
  KMUniqueBlock<uint8_t> halves(static_cast<uint8_t*>(KMAlloc(2 * kComparePiece)));
  if (!halves) return KMR_F_OUT_OF_MEMORY;
  uint8_t* mine = halves.Get();
  uint8_t* theirs = mine + kComparePiece;
  int64_t compared = 0;
  while (compared < count) {
    // A count of 10000 is read as pieces of 4096, 4096 and 1808 bytes.
    const uint32_t piece = (uint32_t)std::min<int64_t>(count - compared, kComparePiece);
    if (self) KM_RETURN_IF_FAILED(Seek(KMSeekBegin, offset + compared));
    KM_RETURN_IF_FAILED(ReadExactly(this, mine, piece));
    if (self) KM_RETURN_IF_FAILED(Seek(KMSeekBegin, otherOffset + compared));
    KM_RETURN_IF_FAILED(ReadExactly(other, theirs, piece));
    const int order = std::memcmp(mine, theirs, piece);
    // The first differing byte decides, compared as unsigned. KMStreamSmaller is 0, so a caller
    // must test for failure first and then look at the exact value.
    if (order != 0) return order < 0 ? KMStreamSmaller : KMStreamLarger;
    compared += piece;
  }
  return KMStreamEqual;
}

KMResult KMCompareStreams(KMStream* stream, KMStream* other) noexcept {
  if (other == nullptr) return KMR_E_INVALID_ARGUMENT;
  const int64_t size = stream->GetSize();
  const int64_t otherSize = other->GetSize();
  // Size outranks content: 5 bytes are smaller than 6, whatever they hold.
  if (size != otherSize) return size < otherSize ? KMStreamSmaller : KMStreamLarger;
  return stream->CompareContent(size, 0, other, 0);
}
