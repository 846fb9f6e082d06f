// The log hub's registrations, pool and posts.
#include "helper_objects/LogHub.h"

#include "kmrt/KMErrorText.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMUnique.h"

#include <utility>

namespace {

// Delivers each post to the registered sinks synchronously, on the posting thread. Post claims a
// pooled entry, fills it, walks the sink list and then gives the entry back; PostText and
// PostResult only prepare its arguments. The lock guards the list, the pool and the post depth but
// is left before a sink's OnLog runs, so sinks may call back into the hub. While the depth is
// above zero, list entries are only marked as removed, which keeps the indices of running walks
// valid. maxLevel_ is an upper bound that lets Post drop unwanted levels early.
constexpr HRESULT kAlreadyRegistered = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);  // 0x800700B7

// Levels compare as unsigned, so -1 becomes 0xFFFFFFFF and no post level exceeds it.
ULONG SinkLevel(LONG level) { return level < 0 ? 0xFFFFFFFFu : static_cast<ULONG>(level); }

void ReleaseSinkEntry(SinkEntry* entry) {
  if (InterlockedDecrement(&entry->refCount) != 0) return;
  // This drops the list's reference only; a post that is calling the sink holds its own, so the
  // sink is released when the last of them goes.
  entry->registration->Release();
  KMFree(entry);
}

void ReleaseAll(KMArray<SinkEntry*>& entries) {
  for (SinkEntry* entry : entries) ReleaseSinkEntry(entry);
  entries.Free();
}

HRESULT Answer(LONG value, LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT AnswerObject(IUnknown* object, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  // The caller receives its own reference and must release it; a null object is answered as null
  // with S_OK.
  if (object != nullptr) object->AddRef();
  *out = object;
  return S_OK;
}

}  // namespace

// ---- LogEntry

LogEntry::~LogEntry() {
  if (objectA_ != nullptr) objectA_->Release();
  if (objectB_ != nullptr) objectB_->Release();
}

HRESULT LogEntry::Level(LONG* level) { return Answer(static_cast<LONG>(level_), level); }
HRESULT LogEntry::P1(LONG* value) { return Answer(p1_, value); }
HRESULT LogEntry::P2(LONG* value) { return Answer(p2_, value); }
HRESULT LogEntry::P3(LONG* value) { return Answer(p3_, value); }
HRESULT LogEntry::P4(LONG* value) { return Answer(p4_, value); }

HRESULT LogEntry::Text(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = SysAllocStringLen(text_.Text(), text_.Length());
  return *text == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT LogEntry::ObjectA(IUnknown** object) { return AnswerObject(objectA_, object); }
HRESULT LogEntry::ObjectB(IUnknown** object) { return AnswerObject(objectB_, object); }

// ---- LogHub

LogHub::~LogHub() {
  ReleaseAll(sinks_);
  // Entries that a sink still holds outlive the hub, because only the pool's reference is dropped
  // here.
  for (uint32_t i = pool_.Count(); i > 0; --i) pool_[i - 1]->Release();
  pool_.Free();
}

uint32_t LogHub::PoolSize() {
  KMCriticalSectionLock hold(lock_);
  return pool_.Count();
}

void LogHub::RecomputeMaximumLocked() {
  ULONG highest = 0;
  for (SinkEntry* entry : sinks_) {
    if (entry->removed) continue;
    if (entry->registration->level > highest) highest = entry->registration->level;
    // No level can be higher, so the search may stop.
    if (highest == 0xFFFFFFFFu) break;
  }
  InterlockedExchange(&maxLevel_, static_cast<LONG>(highest));
}

void LogHub::TakeRemovedLocked(KMArray<SinkEntry*>& out) {
  // Walking from the end keeps the indices still to be visited valid after an erase.
  for (uint32_t i = sinks_.Count(); i > 0; --i) {
    SinkEntry* entry = sinks_[i - 1];
    if (!entry->removed) continue;
    sinks_.EraseRange(i - 1, 1);
    if (!out.Push(entry)) ReleaseSinkEntry(entry);  // no room to defer: released here
  }
}

HRESULT LogHub::AddSink(IUnknown* sink, LONG level) {
  if (sink == nullptr) return E_INVALIDARG;
  SinkRegistration* registration = SinkRegistration::New();
  if (registration == nullptr) return E_OUTOFMEMORY;
  registration->AddRef();
  // Declared before the lock, so it is destroyed after it: on a failed or duplicate add, the
  // registration's last release, and with it the sink's, happens outside the lock.
  const auto local = KMComRef<SinkRegistration>::Adopt(registration);  // released on every way out
  KMCriticalSectionLock hold(lock_);
  registration->level = SinkLevel(level);
  sink->AddRef();
  registration->sink = sink;
  for (SinkEntry* entry : sinks_) {
    // Sinks are matched by pointer. An entry marked removed does not count, so a sink taken out
    // during a post can be added again before that post ends.
    if (!entry->removed && entry->registration->sink == sink) return kAlreadyRegistered;
  }
  auto* entry = static_cast<SinkEntry*>(KMAlloc(sizeof(SinkEntry)));
  if (entry == nullptr) return E_OUTOFMEMORY;
  *entry = SinkEntry{registration, 1, 0};
  if (!sinks_.Push(entry)) {
    KMFree(entry);
    return E_OUTOFMEMORY;
  }
  // The list's reference is taken only once the push has succeeded, which is why the failure path
  // above frees the entry without releasing the registration.
  registration->AddRef();
  if (registration->level > static_cast<ULONG>(maxLevel_)) InterlockedExchange(&maxLevel_, static_cast<LONG>(registration->level));
  return S_OK;
}

HRESULT LogHub::RemoveSink(IUnknown* sink) {
  if (sink == nullptr) return E_INVALIDARG;
  SinkEntry* released = nullptr;
  {
    KMCriticalSectionLock hold(lock_);
    uint32_t i = sinks_.Count();
    while (i > 0 && (sinks_[i - 1]->removed || sinks_[i - 1]->registration->sink != sink)) --i;
    if (i == 0) return S_FALSE;
    SinkEntry* entry = sinks_[i - 1];
    entry->removed = 1;
    // The depth counts posts on all threads, so another thread's post also delays the erase.
    if (postDepth_ > 0) {
      removalDeferred_ = 1;
    } else {
      sinks_.EraseRange(i - 1, 1);
      released = entry;
    }
    RecomputeMaximumLocked();
  }
  // The sink's own Release runs outside the lock.
  if (released != nullptr) ReleaseSinkEntry(released);
  return S_OK;
}

HRESULT LogHub::SetSinkLevel(IUnknown* sink, LONG level) {
  if (sink == nullptr) return E_INVALIDARG;
  KMCriticalSectionLock hold(lock_);
  for (SinkEntry* entry : sinks_) {
    if (entry->removed || entry->registration->sink != sink) continue;
    const ULONG wanted = SinkLevel(level);
    // A changed level also affects posts under way, since their walk reads it anew for each sink.
    if (entry->registration->level != wanted) {
      entry->registration->level = wanted;
      RecomputeMaximumLocked();
    }
    return S_OK;
  }
  return E_INVALIDARG;
}

LogEntry* LogHub::ClaimEntryLocked() {
  // A free entry that no sink still holds (the pool's reference is its only one).
  for (LogEntry* entry : pool_) {
    // `busy_` covers the post that is filling the entry, and the count covers sinks that kept it;
    // either one makes the entry unusable, and the pool grows by one if none is free.
    if (entry->busy_ || entry->RefCount() != 1) continue;
    entry->busy_ = 1;
    entry->AddRef();
    return entry;
  }
  LogEntry* made = LogEntry::New();
  if (made == nullptr) return nullptr;
  made->AddRef();  // the pool's
  if (!pool_.Push(made)) {
    made->Release();
    return nullptr;
  }
  made->busy_ = 1;
  made->AddRef();  // this post's
  return made;
}

HRESULT LogHub::Post(LONG level, BSTR text, LONG p1, LONG p2, LONG p3, IUnknown* objectA, LONG p4, IUnknown* objectB) {
  const ULONG postLevel = static_cast<ULONG>(level);
  // Checked without the lock to keep unwanted posts cheap: with a bound of 2, a level 3 post ends
  // here. The walk still tests each sink's own level, as the bound may be higher than some of
  // them.
  if (static_cast<ULONG>(maxLevel_) < postLevel) return S_OK;
  LogEntry* entry;
  {
    KMCriticalSectionLock hold(lock_);
    if (sinks_.Count() == 0) return S_OK;
    if (postDepth_ == 0) sinkCountAtStart_ = static_cast<LONG>(sinks_.Count());
    ++postDepth_;
    entry = ClaimEntryLocked();
    if (entry == nullptr) {
      // The depth is undone within the same hold of the lock, so no removal can have been deferred
      // on account of this post.
      --postDepth_;
      return E_OUTOFMEMORY;
    }
  }

  // The entry is this post's alone: filled without the lock.
  entry->level_ = postLevel;
  entry->p1_ = p1, entry->p2_ = p2, entry->p3_ = p3, entry->p4_ = p4;
  // When the text cannot be stored, the post goes on with an empty one and not with the text of an
  // earlier post.
  if (!entry->text_.Assign(text)) entry->text_.Free();
  if (objectA != nullptr) objectA->AddRef();
  if (objectB != nullptr) objectB->AddRef();
  if (entry->objectA_ != nullptr) entry->objectA_->Release();
  if (entry->objectB_ != nullptr) entry->objectB_->Release();
  entry->objectA_ = objectA;
  entry->objectB_ = objectB;

  // Sinks added during the walk are not called. Each list entry is read under the lock and its
  // registration kept referenced while its sink runs; entries do not move while a post runs
  // (removals wait for the outermost post's end, additions go to the end).
  uint32_t walkCount;
  {
    KMCriticalSectionLock hold(lock_);
    walkCount = sinks_.Count();
  }
  for (uint32_t i = 0; i < walkCount; ++i) {
    SinkRegistration* registration = nullptr;
    {
      KMCriticalSectionLock hold(lock_);
      SinkEntry* sinkEntry = sinks_[i];
      if (sinkEntry->removed || sinkEntry->registration->level < postLevel) continue;
      registration = sinkEntry->registration;
      registration->AddRef();
    }
    // The sink's result is ignored, so a failing sink does not keep the post from the others.
    static_cast<LogSinkCall*>(registration->sink)->OnLog(postLevel, entry);
    registration->Release();
  }

  KMArray<SinkEntry*> removed;
  IUnknown* releasedA;
  IUnknown* releasedB;
  {
    KMCriticalSectionLock hold(lock_);
    if (--postDepth_ == 0) {
      if (removalDeferred_) {
        removalDeferred_ = 0;
        TakeRemovedLocked(removed);
      }
      // Additions and erased removals both show up as a changed count, and the bound is then
      // worked out again.
      if (static_cast<LONG>(sinks_.Count()) != sinkCountAtStart_) RecomputeMaximumLocked();
    }
    entry->busy_ = 0;
    // The pool must not keep the caller's objects alive. A sink that holds on to the entry finds
    // both objects null from here on, while level, numbers and text stay until the entry is
    // reused.
    releasedA = std::exchange(entry->objectA_, nullptr);
    releasedB = std::exchange(entry->objectB_, nullptr);
  }
  // Objects and sinks are released once the lock is left.
  if (releasedA != nullptr) releasedA->Release();
  if (releasedB != nullptr) releasedB->Release();
  ReleaseAll(removed);
  // Until this release the count is above 1, so ClaimEntryLocked passes over the entry although
  // `busy_` is already 0.
  entry->Release();
  return S_OK;
}

HRESULT LogHub::PostText(LONG level, BSTR text, LONG p1, LONG p2) {
  return Post(level, text, p1, p2, 0, nullptr, 0, nullptr);
}

HRESULT LogHub::PostResult(LONG code, LONG p) {
  KMString text;
  KMGetErrorText(code, text, true);
  if (text.IsEmpty()) return S_FALSE;
  // Failures post at level 1, codes from 0x40000000 up at 2 and the rest at 3: 0x80004005 gives 1,
  // 0x40000001 gives 2 and S_OK gives 3. The code itself travels as P2 and `p` as P1.
  const LONG level = code < 0 ? 1 : (static_cast<ULONG>(code) < 0x40000000u ? 3 : 2);
  return Post(level, text.Buffer(), p, code, 0, nullptr, 0, nullptr);
}
