#include "launcher/ShutdownWatchdog.h"

#include <process.h>

#include <new>

using namespace orvn::launcher;

namespace {

constexpr DWORD kStartWaitMs = 2000;
constexpr DWORD kFinishWaitMs = 100;

// What the thread uses, owned by the thread: it may outlive the watchdog object when it
// starts or ends late.
struct WatchContext {
  KMUniqueHandle shutdown;
  KMUniqueHandle started;
  DWORD limitMs;
};

HANDLE Duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

unsigned __stdcall ShutdownWatchdog::Watch(void* context) {
  auto* watch = static_cast<WatchContext*>(context);
  SetEvent(watch->started.Get());
  if (WaitForSingleObject(watch->shutdown.Get(), watch->limitMs) == WAIT_TIMEOUT)
    TerminateProcess(GetCurrentProcess(), UINT(-1));
  delete watch;
  return 0;
}

ShutdownWatchdog& orvn::launcher::ProcessShutdownWatchdog() {
  static ShutdownWatchdog watchdog;
  return watchdog;
}

void ShutdownWatchdog::Start(DWORD limitMs) {
  if (thread_) return;
  shutdownEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  startedEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!shutdownEvent_ || !startedEvent_) return;
  auto* watch = new (std::nothrow) WatchContext{KMUniqueHandle(Duplicate(shutdownEvent_.Get())),
                                                KMUniqueHandle(Duplicate(startedEvent_.Get())), limitMs};
  if (!watch || !watch->shutdown || !watch->started) {
    delete watch;
    return;
  }
  thread_.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Watch, watch, 0, nullptr)));
  if (!thread_) {
    delete watch;
    return;
  }
  WaitForSingleObject(startedEvent_.Get(), kStartWaitMs);
}

void ShutdownWatchdog::Finish() {
  if (shutdownEvent_) SetEvent(shutdownEvent_.Get());
  if (thread_) WaitForSingleObject(thread_.Get(), kFinishWaitMs);
  thread_.Reset();
  shutdownEvent_.Reset();
  startedEvent_.Reset();
}
