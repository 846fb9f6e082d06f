#pragma once
// An object living in a single-threaded apartment of its own thread, reached from the test's
// apartment through the broker interfaces' proxies: the same marshalling as across processes.
#include <windows.h>
#include <objbase.h>

#include <functional>

#include "broker_host/ProxyStubs.h"
#include "kmrt/KMUnique.h"

class StaThread {
 public:
  // `make` runs on the new thread after CoInitialize and RegisterProxyStubs and returns the
  // object (one reference); its `iid` interface is marshalled for the test's apartment.
  StaThread(std::function<IUnknown*()> make, REFIID iid) : make_(std::move(make)), iid_(iid) {
    ready_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_.Reset(CreateThread(nullptr, 0, &Main, this, 0, &threadId_));
    WaitForSingleObject(ready_.Get(), 10000);
  }
  ~StaThread() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_.Get(), 10000);
    if (stream_ != nullptr) CoReleaseMarshalData(stream_), stream_->Release();
  }
  StaThread(const StaThread&) = delete;
  StaThread& operator=(const StaThread&) = delete;

  HRESULT SetUpResult() const { return setUp_; }
  DWORD ThreadId() const { return threadId_; }

  // The object's proxy in the calling apartment (once).
  template <class T>
  HRESULT Unmarshal(KMComRef<T>& out) {
    if (stream_ == nullptr) return setUp_;
    const HRESULT hr = CoGetInterfaceAndReleaseStream(stream_, iid_, out.ReceiveVoid());
    stream_ = nullptr;
    return hr;
  }

 private:
  static DWORD WINAPI Main(void* argument) {
    auto* self = static_cast<StaThread*>(argument);
    self->setUp_ = CoInitialize(nullptr);
    IUnknown* object = nullptr;
    if (SUCCEEDED(self->setUp_)) self->setUp_ = RegisterProxyStubs();
    if (SUCCEEDED(self->setUp_)) {
      object = self->make_();
      self->setUp_ = CoMarshalInterThreadInterfaceInStream(self->iid_, object, &self->stream_);
    }
    SetEvent(self->ready_.Get());
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    if (object != nullptr) object->Release();
    CoUninitialize();
    return 0;
  }

  std::function<IUnknown*()> make_;
  IID iid_;
  KMUniqueHandle ready_;
  KMUniqueHandle thread_;
  DWORD threadId_ = 0;
  HRESULT setUp_ = E_FAIL;
  IStream* stream_ = nullptr;
};
