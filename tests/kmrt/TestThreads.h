#pragma once
// Threads for the runtime's tests, made with CreateThread (not by the C runtime), so that the
// thread-exit steps are seen to run for such threads too.
#include <windows.h>

#include <functional>
#include <utility>

namespace orvn::test {

// Runs `body` on a new thread and waits (bounded) for the thread's end; false on time-out.
inline bool RunOnPlainThread(std::function<void()> body, DWORD timeoutMs = 30000) {
  struct Call {
    static DWORD WINAPI Main(void* arg) {
      (*(std::function<void()>*)arg)();
      return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, 0, Call::Main, &body, 0, nullptr);
  if (!thread) return false;
  const bool ended = WaitForSingleObject(thread, timeoutMs) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

// A thread that runs `setUp`, then `Do` calls one at a time, and stays alive until Finish().
class ParkedThread {
 public:
  explicit ParkedThread(std::function<void()> setUp = [] {}) {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    work_ = std::move(setUp);
    thread_ = CreateThread(nullptr, 0, Main, this, 0, &id_);
    WaitForSingleObject(done_, 30000);
  }
  ~ParkedThread() {
    Finish();
    CloseHandle(wake_);
    CloseHandle(done_);
  }
  ParkedThread(const ParkedThread&) = delete;
  ParkedThread& operator=(const ParkedThread&) = delete;

  // Runs `work` on the parked thread and waits for it.
  bool Do(std::function<void()> work) {
    if (!thread_) return false;
    work_ = std::move(work);
    SetEvent(wake_);
    return WaitForSingleObject(done_, 30000) == WAIT_OBJECT_0;
  }
  // Lets the thread end and waits for its end (its exit steps included).
  bool Finish() {
    if (!thread_) return true;
    finish_ = true;
    SetEvent(wake_);
    const bool ended = WaitForSingleObject(thread_, 30000) == WAIT_OBJECT_0;
    CloseHandle(thread_);
    thread_ = nullptr;
    return ended;
  }
  DWORD Id() const { return id_; }

 private:
  static DWORD WINAPI Main(void* arg) {
    auto* self = (ParkedThread*)arg;
    for (;;) {
      self->work_();
      SetEvent(self->done_);
      if (WaitForSingleObject(self->wake_, 60000) != WAIT_OBJECT_0 || self->finish_) return 0;
    }
  }
  std::function<void()> work_;
  HANDLE wake_, done_, thread_ = nullptr;
  DWORD id_ = 0;
  volatile bool finish_ = false;
};

}  // namespace orvn::test
