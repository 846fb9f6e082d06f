#pragma once
// COM apartments for tests: the calling thread's for a scope, or a thread of its own that keeps
// a single-threaded apartment (with the message loop that apartment needs) and runs work in it.
#include <windows.h>
#include <objbase.h>

#include <functional>

#include "kmrt/KMUnique.h"

namespace orvn::test {

// Enters an apartment on the calling thread and leaves it when the scope ends (only when
// entering succeeded: S_OK, or S_FALSE when the thread was already in one of that kind).
class ComApartment {
 public:
  explicit ComApartment(DWORD model = COINIT_APARTMENTTHREADED) : result_(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// A thread in an apartment of its own; `Run` executes work on it and waits for it. A
// single-threaded apartment's thread pumps messages between work items, so calls from other
// apartments into its objects are served.
class ApartmentThread {
 public:
  explicit ApartmentThread(DWORD model = COINIT_APARTMENTTHREADED);
  ~ApartmentThread();
  ApartmentThread(const ApartmentThread&) = delete;
  ApartmentThread& operator=(const ApartmentThread&) = delete;

  // What entering the apartment answered on the thread.
  HRESULT SetUpResult() const { return setUp_; }
  DWORD ThreadId() const { return threadId_; }
  // Runs `work` on the thread; false when the thread is not there or did not finish it within
  // `timeoutMs`.
  bool Run(const std::function<void()>& work, DWORD timeoutMs = 10000);

 private:
  static DWORD WINAPI Main(void* self);

  DWORD model_;
  HRESULT setUp_ = E_FAIL;
  DWORD threadId_ = 0;
  KMUniqueHandle ready_;
  KMUniqueHandle thread_;
};

}  // namespace orvn::test
