/*
 * Presents a KMStream to COM callers as an IStream, in two variants that differ in what they
 * support and how they report results. Each adapter works on its own clone, so it shares the
 * source's data but moves a separate position, and it destroys that clone when its last reference
 * goes. KMIStreamOnStream can exist without a stream, in which case its data calls return E_FAIL;
 * KMComStreamAdapter needs a clone from the start and holds a lock on AppModule while it lives.
 * Stream results travel back as HRESULT values, with some of them translated on the way.
 */
#include "kmrt/KMStreamAdapters.h"

#include <algorithm>
#include <new>

#include "kmrt/KMErrorPolicy.h"
#include "platform/appmodule/AppModule.h"

namespace {

constexpr ULONG kCopyPiece = 4096;

// Only the type and size are filled in. The rest stays zero, including the name pointer, so the
// caller has no name to free whatever flags it passed to Stat.
HRESULT FillStat(STATSTG* stat, int64_t size) noexcept {
  if (stat == nullptr) return E_POINTER;
  *stat = STATSTG{};
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = (uint64_t)size;
  return S_OK;
}

// A clone of `stream` placed where `stream` is (IStream::Clone starts at the original's
// position); null when it cannot be made.
KMStream* ClonePlaced(KMStream* stream) noexcept {
  KMStream* clone = stream->Clone(nullptr);
  // Needed because a fresh clone starts at position 0, not at the original's.
  if (clone) clone->Seek(KMSeekBegin, stream->GetPosition());
  return clone;
}

// IStream::Write through the stream's Write: the count written and the stream's result.
HRESULT WriteThrough(KMStream* stream, const void* pv, ULONG cb, ULONG* pcbWritten) noexcept {
  if (pcbWritten) *pcbWritten = 0;
  if (pv == nullptr) return E_POINTER;
  uint32_t written = 0;
  const KMResult result = stream->Write(pv, cb, &written);
  // The count is passed on even when the write failed, so the caller learns how much went through
  // before the failure.
  if (pcbWritten) *pcbWritten = written;
  return result;
}

// `sequential` says whether IID_ISequentialStream is answered too: KMIStreamOnStream passes true,
// KMComStreamAdapter false. An interface handed out carries a reference that the caller must
// release.
HRESULT AnswerFor(IStream* self, REFIID iid, void** object, bool sequential) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IStream && !(sequential && iid == IID_ISequentialStream))
    return E_NOINTERFACE;
  *object = self;
  self->AddRef();
  return S_OK;
}

}  // namespace

// KMIStreamOnStream -----------------------------------------------------------------------------

KMIStreamOnStream::KMIStreamOnStream(KMStream* source) noexcept : stream_(source ? source->Clone(nullptr) : nullptr) {}

KMIStreamOnStream::~KMIStreamOnStream() {
  if (stream_) stream_->Destroy();
}

KMIStreamOnStream* KMIStreamOnStream::Create(KMStream* source) noexcept {
  // Returns null when memory runs out, and adds no reference of its own; Clone calls AddRef on the
  // result before handing it out.
  return new (std::nothrow) KMIStreamOnStream(source);
}

void KMIStreamOnStream::DeleteThis() noexcept { delete this; }

HRESULT KMIStreamOnStream::QueryInterface(REFIID iid, void** object) { return AnswerFor(this, iid, object, true); }

ULONG KMIStreamOnStream::AddRef() { return (ULONG)InterlockedIncrement(&refs_); }

ULONG KMIStreamOnStream::Release() {
  // The count is kept in a local because the object, and `refs_` with it, is gone after
  // DeleteThis.
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) DeleteThis();
  return (ULONG)left;
}

HRESULT KMIStreamOnStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!stream_) return E_FAIL;
  if (pv == nullptr) return E_POINTER;
  const int64_t remaining = stream_->GetSize() - stream_->GetPosition();
  // Tested before the zero-length case, so at the end even a request for 0 bytes gets S_FALSE.
  if (remaining <= 0) return S_FALSE;
  if (cb == 0) return S_OK;
  // With 100 bytes left, a request for 4096 becomes one for 100. From 4 GiB upwards no cut is
  // needed, as a 32-bit `cb` cannot exceed what remains, and the cast stays in range.
  if (remaining < 0x100000000LL) cb = (ULONG)std::min<int64_t>(cb, remaining);
  uint32_t got = 0;
  const KMResult result = stream_->Read(pv, cb, &got);
  if (pcbRead) *pcbRead = got;
  KM_RETURN_IF_FAILED(result);
  // `cb` is the reduced count here: a read that delivers all of the last 100 bytes is a full read,
  // and S_FALSE follows on the next call.
  return got < cb ? S_FALSE : result;
}

HRESULT KMIStreamOnStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (!stream_) {
    if (pcbWritten) *pcbWritten = 0;
    return E_FAIL;
  }
  return WriteThrough(stream_, pv, cb, pcbWritten);
}

HRESULT KMIStreamOnStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) {
  if (!stream_) return E_FAIL;
  const KMResult result = stream_->Seek((int)origin, move.QuadPart);
  // Reported after a failed Seek as well, so the caller sees where the stream really stands.
  if (newPos) newPos->QuadPart = (uint64_t)stream_->GetPosition();
  return result;
}

HRESULT KMIStreamOnStream::SetSize(ULARGE_INTEGER size) {
  if (!stream_) return E_FAIL;
  return stream_->SetSize((int64_t)size.QuadPart);
}

HRESULT KMIStreamOnStream::CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                  ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!stream_) return E_FAIL;
  if (target == nullptr) return E_POINTER;
  KMUniqueBlock<uint8_t> piece(static_cast<uint8_t*>(KMAlloc(kCopyPiece)));
  if (!piece) return E_OUTOFMEMORY;
  uint64_t left = cb.QuadPart, read = 0, written = 0;
  HRESULT hr = S_OK;
  // Copies from the current position and moves it along. With `cb` 10000 and 5000 bytes left in
  // the source, the pieces are 4096 and 904; the third Read gets nothing and ends the loop with
  // 5000 read.
  while (left > 0) {
    ULONG got = 0;
    hr = Read(piece.Get(), (ULONG)std::min<uint64_t>(left, kCopyPiece), &got);
    if (FAILED(hr)) break;
    // Turns the S_FALSE of a short or empty read into success: reaching the end early is not a
    // failure of the copy.
    hr = S_OK;
    if (got == 0) break;
    read += got;
    ULONG put = 0;
    hr = target->Write(piece.Get(), got, &put);
    written += put;
    if (FAILED(hr)) break;
    left -= got;
  }
  // Both totals are stored on the failure paths out of the loop too.
  if (pcbRead) pcbRead->QuadPart = read;
  if (pcbWritten) pcbWritten->QuadPart = written;
  return hr;
}

HRESULT KMIStreamOnStream::Commit(DWORD) {
  if (!stream_) return E_FAIL;
  const KMResult result = stream_->Trim();
  // A Trim refused with KMR_E_ACCESS_MODE still counts as a successful commit; other failures are
  // returned.
  return KMFailed(result) && result != KMR_E_ACCESS_MODE ? result : S_OK;
}

HRESULT KMIStreamOnStream::Revert() { return S_OK; }
HRESULT KMIStreamOnStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return S_OK; }
HRESULT KMIStreamOnStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return S_OK; }

HRESULT KMIStreamOnStream::Stat(STATSTG* stat, DWORD) {
  if (!stream_) return E_FAIL;
  return FillStat(stat, stream_->GetSize());
}

HRESULT KMIStreamOnStream::Clone(IStream** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  auto* copy = Create(stream_);
  if (copy == nullptr) return E_OUTOFMEMORY;
  // Create clones the stream at position 0, while IStream::Clone has to start at the original's
  // place.
  if (stream_ && copy->stream_) copy->stream_->Seek(KMSeekBegin, stream_->GetPosition());
  copy->AddRef();
  *clone = copy;
  return S_OK;
}

// KMComStreamAdapter ----------------------------------------------------------------------------

KMComStreamAdapter::KMComStreamAdapter(KMStream* clone) noexcept : stream_(clone) { AppModule::Instance().Lock(); }

// Undoes the constructor: the adapter owns the clone it was given, and its Lock on AppModule is
// paired with this Unlock.
KMComStreamAdapter::~KMComStreamAdapter() {
  stream_->Destroy();
  AppModule::Instance().Unlock();
}

KMComStreamAdapter* KMCreateComStream(KMStream* stream) noexcept {
  if (stream == nullptr) return nullptr;
  KMStream* clone = stream->Clone(nullptr);
  if (clone == nullptr) return nullptr;
  auto* adapter = new (std::nothrow) KMComStreamAdapter(clone);
  // Without an adapter nobody else owns the clone, so it is destroyed here. On success the adapter
  // is returned with no reference added, unlike the one from Clone.
  if (adapter == nullptr) clone->Destroy();
  return adapter;
}

void KMComStreamAdapter::DeleteThis() noexcept { delete this; }

HRESULT KMComStreamAdapter::QueryInterface(REFIID iid, void** object) { return AnswerFor(this, iid, object, false); }

ULONG KMComStreamAdapter::AddRef() { return (ULONG)++refs_; }

ULONG KMComStreamAdapter::Release() {
  const LONG left = --refs_;
  if (left == 0) DeleteThis();
  return (ULONG)left;
}

HRESULT KMComStreamAdapter::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (pv == nullptr) return E_POINTER;
  uint32_t got = 0;
  const KMResult result = stream_->Read(pv, cb, &got);
  if (pcbRead) *pcbRead = got;
  // End of data is S_FALSE to a COM caller, not an error. The size is not consulted beforehand as
  // in KMIStreamOnStream::Read; the stream's own result decides.
  return result == KMR_E_END_OF_DATA ? S_FALSE : result;
}

HRESULT KMComStreamAdapter::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  return WriteThrough(stream_, pv, cb, pcbWritten);
}

HRESULT KMComStreamAdapter::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) {
  // Rejected before the stream is touched, and `newPos` is left unwritten in this case.
  if (origin > STREAM_SEEK_END) return E_INVALIDARG;
  const KMResult result = stream_->Seek((int)origin, move.QuadPart);
  if (newPos) newPos->QuadPart = (uint64_t)stream_->GetPosition();
  // Success codes are folded into plain S_OK here and in SetSize, whereas KMIStreamOnStream passes
  // them through.
  return KMFailed(result) ? result : S_OK;
}

HRESULT KMComStreamAdapter::SetSize(ULARGE_INTEGER size) {
  const KMResult result = stream_->SetSize((int64_t)size.QuadPart);
  return KMFailed(result) ? result : S_OK;
}

HRESULT KMComStreamAdapter::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) { return E_NOTIMPL; }
// Reports success without calling the stream; KMIStreamOnStream trims here instead.
HRESULT KMComStreamAdapter::Commit(DWORD) { return S_OK; }
HRESULT KMComStreamAdapter::Revert() { return E_NOTIMPL; }
HRESULT KMComStreamAdapter::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT KMComStreamAdapter::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT KMComStreamAdapter::Stat(STATSTG* stat, DWORD) { return FillStat(stat, stream_->GetSize()); }

HRESULT KMComStreamAdapter::Clone(IStream** clone) {
  if (clone == nullptr) return E_POINTER;
  *clone = nullptr;
  KMStream* copy = ClonePlaced(stream_);
  if (copy == nullptr) return E_FAIL;
  auto* adapter = new (std::nothrow) KMComStreamAdapter(copy);
  if (adapter == nullptr) {
    // The copy has no adapter to own it yet, so it must be destroyed by hand.
    copy->Destroy();
    return E_FAIL;
  }
  adapter->AddRef();
  *clone = adapter;
  return S_OK;
}
