#pragma once
// The log hub: clients register sinks with a level, and every post (level, text, four numbers,
// two objects) is handed as a pooled LogEntry to each sink whose level admits it. Levels are
// unsigned, lower is more severe (1 error, 2 warning, 3 information); a negative sink level
// admits every post. Sinks are the host's objects, called through their first method after
// IUnknown with (level, entry) and without the hub's lock held, so a sink may post again or
// add and remove sinks; removals asked for while any post runs are carried out when the
// outermost post ends.
#include <windows.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "helper_objects/RefCountedBase.h"
#include "kmrt/KMArray.h"
#include "kmrt/KMCriticalSection.h"
#include "kmrt/KMString.h"

// A host's sink as the hub calls it.
struct LogSinkCall : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnLog(ULONG level, ILogEntry* entry) = 0;
};

// One post's contents, handed to the sinks; the hub reuses it for a later post once no sink
// holds it any longer.
class LogEntry : public ComObject<LogEntry, ILogEntry> {
 public:
  ~LogEntry();
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<ILogEntry>(); }

  HRESULT STDMETHODCALLTYPE Level(LONG* level) override;
  HRESULT STDMETHODCALLTYPE P1(LONG* value) override;
  HRESULT STDMETHODCALLTYPE P2(LONG* value) override;
  HRESULT STDMETHODCALLTYPE P3(LONG* value) override;
  HRESULT STDMETHODCALLTYPE P4(LONG* value) override;
  HRESULT STDMETHODCALLTYPE Text(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE ObjectA(IUnknown** object) override;
  HRESULT STDMETHODCALLTYPE ObjectB(IUnknown** object) override;

 private:
  friend class LogHub;
  ULONG level_ = 0;
  LONG p1_ = 0, p2_ = 0, p3_ = 0, p4_ = 0;
  KMString text_;
  IUnknown* objectB_ = nullptr;
  IUnknown* objectA_ = nullptr;
  BYTE busy_ = 0;
};

// A sink with its level; holds the sink.
class SinkRegistration : public RefCounted<SinkRegistration> {
 public:
  ~SinkRegistration() {
    if (sink != nullptr) sink->Release();
  }
  ULONG level = 0xFFFFFFFFu;
  IUnknown* sink = nullptr;
};

// A registration's place in the hub's list.
struct SinkEntry {
  SinkRegistration* registration;  // one reference
  LONG refCount;                   // 1 while in the list
  LONG removed;
};

class LogHub : public ComObject<LogHub, ILogHub> {
 public:
  ~LogHub();
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<ILogHub>(); }

  static HRESULT Create(ILogHub** out) { return CreateInstance(out); }

  // For tests: the pool's size and the highest level of a live sink.
  uint32_t PoolSize();
  ULONG MaximumLevel() const { return static_cast<ULONG>(maxLevel_); }

  HRESULT STDMETHODCALLTYPE AddSink(IUnknown* sink, LONG level) override;
  HRESULT STDMETHODCALLTYPE RemoveSink(IUnknown* sink) override;
  HRESULT STDMETHODCALLTYPE SetSinkLevel(IUnknown* sink, LONG level) override;
  HRESULT STDMETHODCALLTYPE Post(LONG level, BSTR text, LONG p1, LONG p2, LONG p3, IUnknown* objectA, LONG p4,
                                 IUnknown* objectB) override;
  HRESULT STDMETHODCALLTYPE PostText(LONG level, BSTR text, LONG p1, LONG p2) override;
  HRESULT STDMETHODCALLTYPE PostResult(LONG code, LONG p) override;

 private:
  // Under the lock: the highest level of the live entries (0 for none).
  void RecomputeMaximumLocked();
  // Under the lock: takes the entries marked removed out of the list into `out`.
  void TakeRemovedLocked(KMArray<SinkEntry*>& out);
  // Claims a free pool entry (or makes one) under the lock; null when memory ran out.
  LogEntry* ClaimEntryLocked();

  KMCriticalSection lock_;
  volatile LONG maxLevel_ = static_cast<LONG>(0xFFFFFFFFu);
  KMArray<LogEntry*> pool_;
  KMArray<SinkEntry*> sinks_;
  LONG postDepth_ = 0;
  LONG sinkCountAtStart_ = 0;
  LONG removalDeferred_ = 0;
};
