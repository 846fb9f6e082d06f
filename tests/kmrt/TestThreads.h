#pragma once
// Threads for the runtime's tests, made with CreateThread (not by the C runtime), so that the
// thread-exit steps are seen to run for such threads too.
//
// The work given to these threads lives on the caller's frame. A thread that does not finish
// within its bound would go on using that frame after the caller returned, so a thread that
// overruns ends the test program at once, with a line that says which wait ran out: the test
// fails plainly instead of corrupting what runs after it.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <utility>

#include "kmrt/KMUnique.h"

namespace orvn::test {

// Waits for `object`; past `timeoutMs` the program ends (see above).
inline void WaitForTestThread(HANDLE object, DWORD timeoutMs, const char* what) {
  if (WaitForSingleObject(object, timeoutMs) == WAIT_OBJECT_0) return;
  std::fprintf(stderr, "A test thread did not finish within %lu ms (%s); ending the test program.\n",
               (unsigned long)timeoutMs, what);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
}

// Runs `body` on a new thread and waits for the thread's end (bounded, see above); false when
// the thread could not be made.
inline bool RunOnPlainThread(std::function<void()> body, DWORD timeoutMs = 30000) {
  struct Call {
    static DWORD WINAPI Main(void* arg) {
      (*(std::function<void()>*)arg)();
      return 0;
    }
  };
  KMUniqueHandle thread(CreateThread(nullptr, 0, Call::Main, &body, 0, nullptr));
  if (!thread) return false;
  WaitForTestThread(thread.Get(), timeoutMs, "RunOnPlainThread");
  return true;
}

// A thread that runs `setUp`, then `Do` calls one at a time, and stays alive until Finish().
class ParkedThread {
 public:
  explicit ParkedThread(std::function<void()> setUp = [] {})
      : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    work_ = std::move(setUp);
    thread_.Reset(CreateThread(nullptr, 0, Main, this, 0, &id_));
    if (thread_) WaitForTestThread(done_.Get(), 30000, "ParkedThread set-up");
  }
  ~ParkedThread() { Finish(); }
  ParkedThread(const ParkedThread&) = delete;
  ParkedThread& operator=(const ParkedThread&) = delete;

  // Runs `work` on the parked thread and waits for it.
  bool Do(std::function<void()> work) {
    if (!thread_) return false;
    work_ = std::move(work);
    SetEvent(wake_.Get());
    WaitForTestThread(done_.Get(), 30000, "ParkedThread::Do");
    return true;
  }
  // Lets the thread end and waits for its end (its exit steps included).
  bool Finish() {
    if (!thread_) return true;
    finish_ = true;
    SetEvent(wake_.Get());
    WaitForTestThread(thread_.Get(), 30000, "ParkedThread::Finish");
    thread_.Reset();
    return true;
  }
  DWORD Id() const { return id_; }

 private:
  static DWORD WINAPI Main(void* arg) {
    auto* self = (ParkedThread*)arg;
    for (;;) {
      self->work_();
      SetEvent(self->done_.Get());
      // Parked without a bound: the test's own waits bound the thread's life.
      if (WaitForSingleObject(self->wake_.Get(), INFINITE) != WAIT_OBJECT_0 || self->finish_) return 0;
    }
  }
  std::function<void()> work_;
  KMUniqueHandle wake_, done_, thread_;
  DWORD id_ = 0;
  volatile bool finish_ = false;
};

}  // namespace orvn::test
