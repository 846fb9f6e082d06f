#pragma once
// Two COM objects that present a KMStream as an IStream, so that the runtime's data can be
// handed to COM components. Both work on their own clone of the stream they are given (own
// position, shared body): the caller's stream and its position are never disturbed. The
// stream's result codes pass through unchanged as HRESULTs.
//
// Both vtables follow IStream's slot order and end with the deleting operation (DeleteThis).
#include <objidl.h>

#include "kmrt/KMStream.h"

// The fuller adapter. Its reference count is interlocked, so it may be released on any
// thread; its stream, like every stream, is used by one thread at a time. Every method but
// QueryInterface, AddRef, Release, Clone, Revert, LockRegion and UnlockRegion answers E_FAIL
// when the object has no stream (the source could not be cloned).
class KMIStreamOnStream final : public IStream {
 public:
  // A new object over a clone of `source` (or none), with no references: the creator adds the
  // first. Made with operator new (nothrow); null when memory runs out.
  static KMIStreamOnStream* Create(KMStream* source) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // At the end S_FALSE with 0 bytes; fewer bytes than asked S_FALSE.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // newPos receives the position whatever the result; the stream's result is returned.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  // Copies in pieces of 4096 bytes read with this object's Read.
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  // Settles the data (Trim: a file stream is cut to its logical size). Trim's failure is
  // returned, except KMR_E_ACCESS_MODE (a stream that cannot be written needs no settling).
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override;
  // Type STGTY_STREAM and the size; never a name.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flag) override;
  // A new object over another clone, positioned where this one is.
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override;
  virtual void DeleteThis() noexcept;

  KMStream* Stream() const noexcept { return stream_; }

 private:
  explicit KMIStreamOnStream(KMStream* source) noexcept;
  ~KMIStreamOnStream();

  KMStream* stream_;
  volatile LONG refs_ = 0;
};

// The plainer adapter that the settings store hands out for a stream item's value. Its count
// is a plain counter (it belongs to its apartment's thread), and it holds one lock on the
// program's module object while it lives.
class KMComStreamAdapter final : public IStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // At the end S_FALSE with 0 bytes; otherwise the stream's result.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // Origins 0-2 only (else E_INVALIDARG); newPos receives the position; the stream's result.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flag) override;
  // A new adapter over another clone, positioned where this one is; E_FAIL when it cannot be
  // made.
  HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override;
  virtual void DeleteThis() noexcept;

  KMStream* Stream() const noexcept { return stream_; }

 private:
  friend KMComStreamAdapter* KMCreateComStream(KMStream* stream) noexcept;
  // Takes over `clone` (a stream of its own) and a module lock.
  explicit KMComStreamAdapter(KMStream* clone) noexcept;
  ~KMComStreamAdapter();

  LONG refs_ = 0;
  KMStream* stream_;
};

// An adapter over a clone of `stream`, with no references (the caller adds the first); null
// when the stream cannot be cloned or the adapter cannot be made.
KMComStreamAdapter* KMCreateComStream(KMStream* stream) noexcept;
