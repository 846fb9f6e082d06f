#pragma once
// Guards the process's shutdown: if it takes longer than five seconds from the watchdog's
// start, the process ends with exit code -1. The process's watchdog starts before the core's
// final call (which may block as well as the core's unloading) or, when there is no core
// object, at the start of the entry function's shutdown.
#include <windows.h>

#include "kmrt/KMUnique.h"

constexpr DWORD kShutdownLimitMs = 5000;

class ShutdownWatchdog {
 public:
  ShutdownWatchdog() = default;
  ShutdownWatchdog(const ShutdownWatchdog&) = delete;
  ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;
  ~ShutdownWatchdog() { Finish(); }

  // Creates the shutdown event and starts the watchdog thread; returns once that thread runs
  // (bounded), so that no step of the shutdown can block before it watches. Nothing when it
  // already runs.
  void Start(DWORD limitMs = kShutdownLimitMs);
  // Sets the shutdown event, waits up to 100 ms for the thread, and closes both handles.
  void Finish();
  bool Running() const { return static_cast<bool>(thread_); }

 private:
  static unsigned __stdcall Watch(void* context);


  KMUniqueHandle shutdownEvent_;
  KMUniqueHandle startedEvent_;
  KMUniqueHandle thread_;
};

namespace orvn::launcher {

// The watchdog of the process's shutdown.
ShutdownWatchdog& ProcessShutdownWatchdog();

}  // namespace orvn::launcher
