#include "launcher/ShutdownWatchdog.h"

#include <process.h>

namespace {
constexpr DWORD kStartWaitMs = 2000;
constexpr DWORD kFinishWaitMs = 100;
}  // namespace

unsigned __stdcall ShutdownWatchdog::Watch(void* context) {
  auto* watchdog = static_cast<ShutdownWatchdog*>(context);
  const HANDLE shutdown = watchdog->shutdownEvent_.Get();
  const DWORD limit = watchdog->limitMs_;
  SetEvent(watchdog->startedEvent_.Get());
  if (WaitForSingleObject(shutdown, limit) == WAIT_TIMEOUT) TerminateProcess(GetCurrentProcess(), UINT(-1));
  return 0;
}

void ShutdownWatchdog::Start(DWORD limitMs) {
  limitMs_ = limitMs;
  shutdownEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  startedEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!shutdownEvent_ || !startedEvent_) return;
  thread_.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Watch, this, 0, nullptr)));
  if (thread_) WaitForSingleObject(startedEvent_.Get(), kStartWaitMs);
}

void ShutdownWatchdog::Finish() {
  if (shutdownEvent_) SetEvent(shutdownEvent_.Get());
  if (thread_) WaitForSingleObject(thread_.Get(), kFinishWaitMs);
  thread_.Reset();
  shutdownEvent_.Reset();
  startedEvent_.Reset();
}
