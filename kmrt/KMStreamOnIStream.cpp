/*
 * Presents a COM IStream as a runtime stream while keeping its own record of position and size.
 * Attach must succeed first: it settles the mode, rewinds the IStream and takes the reference that
 * Detach gives back for both Close and Release. Reads and writes go out in bounded pieces and
 * advance position_ after each, which keeps it in step with the IStream's pointer. Growth runs
 * through Resize, which zeroes any gap in front of the data about to be written. Calls into the
 * IStream run under Guarded, because the public methods are noexcept.
 */
#include "kmrt/KMStreamOnIStream.h"

#include <algorithm>

#include "kmrt/KMErrorPolicy.h"

namespace {

// Runs `work`, which calls into the IStream; an exception that leaves it is E_UNEXPECTED.
template <class Work>
KMResult Guarded(Work work) noexcept {
  // Helpers that are not noexcept, such as SeekSource and ReadBytes, must run inside this; an
  // exception that reached a noexcept method would end the program.
  try {
    return work();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The mode of a stream over an IStream whose Stat reports `grfMode`, compared as a whole.
uint32_t ModeFor(DWORD grfMode, uint32_t requested) noexcept {
  requested &= KMStreamReadWrite;
  // Any extra flag makes both comparisons miss: STGM_READWRITE | STGM_SHARE_EXCLUSIVE falls
  // through to the requested bits, as does STGM_READ.
  if (grfMode == STGM_READWRITE) return KMStreamReadWrite;
  if (grfMode == STGM_WRITE) return KMStreamWrite | (requested & KMStreamRead);
  return requested;
}

}  // namespace

KMResult KMStreamOnIStream::Attach(IStream* source, uint32_t requestedMode) noexcept {
  Close();
  if (source == nullptr) return KMR_F_NO_SOURCE;
  DropBody(nullptr);
  if ((body_ = KMNewObject<KMIStreamBody>()) == nullptr) return KMR_F_OUT_OF_MEMORY;
  return Guarded([&]() -> KMResult {
    STATSTG stat{};
    const HRESULT hr = source->Stat(&stat, STATFLAG_NONAME);
    if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
    if (FAILED(hr)) return hr;
    const uint32_t mode = ModeFor(stat.grfMode, requestedMode);
    if (mode == 0) return KMR_E_ACCESS_MODE;
    LARGE_INTEGER start{};
    ULARGE_INTEGER at{};
    KM_RETURN_IF_FAILED(source->Seek(start, STREAM_SEEK_SET, &at));
    // The reference is taken only after Stat, the mode check and Seek have succeeded, so a failed
    // Attach owes the source no Release and leaves source_ null, which reads as not open.
    source->AddRef();
    source_ = source;
    position_ = (int64_t)at.QuadPart;
    capacity_ = size_ = (int64_t)stat.cbSize.QuadPart;
    mode_ = mode;
    return 0;
  });
}

// Moves the IStream's pointer and records the place it reports, not the one asked for. A failed
// move leaves position_ as it was.
KMResult KMStreamOnIStream::SeekSource(int64_t absolute) {
  LARGE_INTEGER move;
  move.QuadPart = absolute;
  ULARGE_INTEGER at{};
  KM_RETURN_IF_FAILED(source_->Seek(move, STREAM_SEEK_SET, &at));
  position_ = (int64_t)at.QuadPart;
  return 0;
}

KMResult KMStreamOnIStream::Seek(int origin, int64_t offset) noexcept {
  if (!source_) return KMR_E_NOT_OPEN;
  int64_t absolute;
  // The target is resolved against this stream's own size_; when that fails, the IStream is not
  // touched.
  KM_RETURN_IF_FAILED(ResolvePosition(origin, offset, position_, size_, absolute));
  return Guarded([&] { return SeekSource(absolute); });
}

KMResult KMStreamOnIStream::ReadBytes(void* buffer, uint32_t n, uint32_t* done) {
  if (n == 0) return 0;
  uint8_t* into = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < n) {
    // With kPiece at 0x40000000, a read of 0x90000000 bytes goes out as two full pieces and one of
    // 0x10000000.
    const uint32_t piece = std::min(n - total, kPiece);
    ULONG got = 0;
    KM_RETURN_IF_FAILED(source_->Read(into + total, piece, &got));
    // A count larger than the piece is cut down, so total cannot pass n and the buffer pointer
    // stays in range.
    got = std::min<ULONG>(got, piece);
    if (got == 0) break;
    total += got;
    position_ += got;
    if (done) *done = total;
  }
  // A short read is a success; end of data is reported only when not one byte arrived. If a later
  // piece fails, done and position_ still show the pieces before it.
  return total ? 0 : KMR_E_END_OF_DATA;
}

KMResult KMStreamOnIStream::Read(void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!source_) return KMR_E_NOT_OPEN;
  if (!(mode_ & KMStreamRead)) return KMR_E_ACCESS_MODE;
  return Guarded([&] { return ReadBytes(buffer, n, done); });
}

KMResult KMStreamOnIStream::GrowTo(int64_t end, int64_t dataStart) noexcept {
  const KMResult result = Resize(end, dataStart);
  // On E_NOTIMPL Resize has left size_ alone, and WriteBytes raises it as the bytes go in.
  return result == E_NOTIMPL ? 0 : result;
}

KMResult KMStreamOnIStream::WriteBytes(const void* buffer, uint32_t n, uint32_t* done) {
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < n) {
    const uint32_t piece = std::min(n - total, kPiece);
    ULONG written = 0;
    KM_RETURN_IF_FAILED(source_->Write(from + total, piece, &written));
    written = std::min<ULONG>(written, piece);
    if (written == 0) return KMR_F_NOTHING_WRITTEN;
    total += written;
    position_ += written;
    size_ = std::max(size_, position_);
    if (done) *done = total;
  }
  return 0;
}

KMResult KMStreamOnIStream::Write(const void* buffer, uint32_t n, uint32_t* done) noexcept {
  if (done) *done = 0;
  if (!source_) return KMR_E_NOT_OPEN;
  if (!(mode_ & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  // With size 100 and position 90, writing 30 bytes grows to 120 and zeroes nothing. The
  // difference is negative when the position lies past size_, so even a small write grows then.
  if (n > size_ - position_) KM_RETURN_IF_FAILED(GrowTo(position_ + n, position_));
  return Guarded([&] { return WriteBytes(buffer, n, done); });
}

KMResult KMStreamOnIStream::ReadAt(void* buffer, uint32_t n, int origin, int64_t offset, uint32_t* done) noexcept {
  if (done) *done = 0;
  const int64_t remembered = position_;
  KM_RETURN_IF_FAILED(Seek(origin, offset));
  const KMResult read = Read(buffer, n, done);
  // Back directly: the remembered place may lie past this stream's size (another clone grew
  // the IStream and this one read there), where no Seek goes.
  if (!source_) return read;
  const KMResult restored = Guarded([&] { return SeekSource(remembered); });
  // A failure to return outranks the read's own result, since the position is then no longer the
  // caller's.
  return KMFailed(restored) ? restored : read;
}

KMResult KMStreamOnIStream::WriteFrom(KMStream* source, int origin, int64_t sourceOffset, int64_t count,
                                      uint64_t* done) noexcept {
  if (done) *done = 0;
  if (!source_) return KMR_E_NOT_OPEN;
  if (!(mode_ & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  if (source == nullptr) return KMR_E_INVALID_ARGUMENT;
  if (count <= 0) return 0;
  const int64_t oldSize = size_;
  const bool grows = count > size_ - position_;
  // Room for the whole count is made once, so the writes in the loop normally find it there and do
  // not grow the IStream piece by piece.
  if (grows) KM_RETURN_IF_FAILED(GrowTo(position_ + count, position_));
  // From here failures are kept in result instead of returned, so that the cut at the end still
  // runs.
  KMResult result = source->Seek(origin, sourceOffset);
  const uint32_t pieceSize = (uint32_t)std::min<int64_t>(count, kCopyPiece);
  KMUniqueBlock<uint8_t> piece;
  if (!KMFailed(result)) {
    piece.Reset(static_cast<uint8_t*>(KMAlloc(pieceSize)));
    if (!piece) result = KMR_F_OUT_OF_MEMORY;
  }
  while (!KMFailed(result) && count > 0) {
    uint32_t got = 0;
    result = source->Read(piece.Get(), (uint32_t)std::min<int64_t>(count, pieceSize), &got);
    if (KMFailed(result) || got == 0) break;
    uint32_t written = 0;
    result = Write(piece.Get(), got, &written);
    if (done) *done += written;
    if (KMFailed(result)) break;
    count -= got;
  }
  // Room the source did not fill is not data: the IStream is cut back to what arrived.
  if (grows && source_ && size_ > position_) {
    // With size 100, position 90 and count 50, the stream grows to 140. If only 5 bytes arrive,
    // the position is 95 and the old 100 is kept; if 30 arrive, it is cut to 120.
    const int64_t kept = std::max(oldSize, position_);
    Resize(kept, kept);
  }
  return result;
}

KMResult KMStreamOnIStream::SetSize(int64_t n) noexcept { return Resize(n, n); }

KMResult KMStreamOnIStream::Resize(int64_t n, int64_t zeroUntil) noexcept {
  if (!source_) return KMR_E_NOT_OPEN;
  if (!(mode_ & KMStreamWrite)) return KMR_E_ACCESS_MODE;
  if (n < 0) return KMR_E_INVALID_ARGUMENT;
  KM_RETURN_IF_FAILED(Guarded([&]() -> KMResult {
    // The IStream's own end, which another clone may have moved since this one last looked.
    STATSTG stat{};
    const HRESULT statted = source_->Stat(&stat, STATFLAG_NONAME);
    if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
    const int64_t oldEnd = SUCCEEDED(statted) ? (int64_t)stat.cbSize.QuadPart : size_;
    ULARGE_INTEGER newSize;
    newSize.QuadPart = (uint64_t)n;
    KM_RETURN_IF_FAILED(source_->SetSize(newSize));
    // What an earlier shrink cut off does not come back, whatever the IStream keeps.
    const int64_t zeroEnd = std::min(n, zeroUntil);
    // Only the gap is zeroed. If the IStream ends at 100 and 10 bytes are to be written at 150, n
    // is 160 and zeroUntil 150, so zeros go to 100 up to 150. SetSize passes n for both and clears
    // all the new room.
    return zeroEnd > oldEnd ? WriteZeros(oldEnd, zeroEnd) : 0;
  }));
  size_ = n;
  // A shrink pulls the position back to the new end: from 70 to 40 when n is 40. size_ is set
  // first because Seek resolves against it.
  return position_ > n ? Seek(KMSeekBegin, n) : 0;
}

KMResult KMStreamOnIStream::WriteZeros(int64_t from, int64_t to) {
  static const uint8_t kZeros[4096] = {};
  // position_ serves as the cursor while zeros are written, so the real place is saved here and
  // restored below, also after a failed write.
  const int64_t position = position_;
  KM_RETURN_IF_FAILED(SeekSource(from));
  KMResult result = 0;
  while (position_ < to && !KMFailed(result)) {
    ULONG written = 0;
    const ULONG piece = (ULONG)std::min<int64_t>(to - position_, sizeof kZeros);
    const HRESULT hr = source_->Write(kZeros, piece, &written);
    if (FAILED(hr)) {
      result = hr;
    } else if (written == 0) {
      result = KMR_F_NOTHING_WRITTEN;
    }
    position_ += std::min(written, piece);
  }
  const KMResult back = SeekSource(position);
  return KMFailed(result) ? result : back;
}

KMResult KMStreamOnIStream::SetMode(uint32_t bits) noexcept {
  // Replaces just the read and write bits and keeps the others; the IStream is not asked whether
  // it allows them.
  mode_ = (mode_ & ~KMStreamReadWrite) | (bits & KMStreamReadWrite);
  return 0;
}

void KMStreamOnIStream::Detach() noexcept {
  mode_ = 0;
  capacity_ = size_ = 0;
  // The pointer is cleared before the release, so the stream already counts as closed whatever
  // Release does, and a second Detach finds nothing to give back.
  IStream* source = std::exchange(source_, nullptr);
  if (source) Guarded([&] { return (KMResult)source->Release(); });
}

KMResult KMStreamOnIStream::Close() noexcept {
  Detach();
  return KMStream::Close();
}

KMResult KMStreamOnIStream::Release() noexcept {
  Detach();
  return KMStream::Release();
}

KMStream* KMStreamOnIStream::Clone(KMResult* result) noexcept {
  KMResult outcome = 0;
  KMStreamOnIStream* clone = nullptr;
  IStream* copy = nullptr;
  if (!source_) {
    outcome = KMR_E_NOT_OPEN;
  } else if (KMFailed(outcome = Guarded([&] { return source_->Clone(&copy); }))) {
  } else if (copy == nullptr) {
    outcome = KMR_E_UNSUPPORTED;
  } else if ((clone = KMNewStream<KMStreamOnIStream>()) == nullptr) {
    outcome = KMR_F_OUT_OF_MEMORY;
  } else if (KMFailed(outcome = clone->Attach(copy, mode_))) {
    clone->Destroy();
    clone = nullptr;
  } else {
    clone->ShareBodyOf(*this);
    outcome = 0;
  }
  // The clone keeps the reference that Attach took.
  if (copy) Guarded([&] { return (KMResult)copy->Release(); });
  if (result) *result = outcome;
  return clone;
}
