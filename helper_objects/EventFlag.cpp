/*
 * Wraps a Win32 event as a COM flag. CreateEventFlag makes the event through a replaceable maker
 * and moves the handle into a new EventFlag, which then polls, sets, resets or lends it. The maker
 * is process-wide and atomic; it is read once per creation, so replacing it affects only later
 * flags.
 */
#include "helper_objects/EventFlag.h"

#include <atomic>
#include <utility>

namespace helper_objects {

namespace {

HANDLE MakeSystemEvent(BOOL initiallySet) { return CreateEventW(nullptr, TRUE, initiallySet, nullptr); }

std::atomic<EventMaker> g_eventMaker{MakeSystemEvent};

HRESULT LastError() {
  const DWORD error = GetLastError();
  // Error 0 would map to S_OK and hide the failure, so it becomes E_FAIL.
  return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

void SetEventMakerForTests(EventMaker maker) { g_eventMaker.store(maker != nullptr ? maker : MakeSystemEvent); }

HRESULT EventFlag::IsSet(VARIANT_BOOL* set) {
  if (set == nullptr) return E_POINTER;
  // The zero timeout polls without blocking, and a manual-reset event stays signalled after the
  // wait.
  const bool signalled = event_ && WaitForSingleObject(event_.Get(), 0) == WAIT_OBJECT_0;
  *set = signalled ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT EventFlag::Set(VARIANT_BOOL value) {
  const BOOL done = static_cast<uint16_t>(value) != 0 ? SetEvent(event_.Get()) : ResetEvent(event_.Get());
  return done ? S_OK : LastError();
}

HRESULT EventFlag::Handle(ULONG_PTR* handle) {
  // The handle is lent, not duplicated: event_ still owns it, so the caller must not close it.
  if (handle == nullptr) return E_POINTER;
  *handle = reinterpret_cast<ULONG_PTR>(event_.Get());
  return S_OK;
}

HRESULT CreateEventFlag(BOOL initiallySet, IEventFlag** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  KMUniqueHandle event(g_eventMaker.load()(initiallySet));
  if (!event) return LastError();
  EventFlag* flag = EventFlag::New(std::move(event));  // on failure the event is still ours and closes
  if (flag == nullptr) return E_OUTOFMEMORY;
  flag->AddRef();
  *out = flag;
  return S_OK;
}

}  // namespace helper_objects
