#pragma once
// An object living in a single-threaded apartment of its own thread, reached from the test's
// apartment through the broker interfaces' proxies: the same marshalling as across processes.
// The thread is the test support's apartment thread; this adds the broker interfaces' proxy/stub
// registration in that apartment and the object's marshalling out of it.
#include <windows.h>
#include <objbase.h>

#include <functional>

#include "broker_host/ProxyStubs.h"
#include "kmrt/KMUnique.h"
#include "tests/support/ComApartment.h"

class StaThread {
 public:
  // `make` runs on the new thread after the apartment is entered and the proxy/stubs are
  // registered, and returns the object (one reference); its `iid` interface is marshalled for the
  // test's apartment.
  StaThread(const std::function<IUnknown*()>& make, REFIID iid) : iid_(iid) {
    setUp_ = apartment_.SetUpResult();
    if (FAILED(setUp_)) return;
    const bool ran = apartment_.Run([&] {
      setUp_ = RegisterProxyStubs();
      if (FAILED(setUp_)) return;
      object_ = make();
      setUp_ = CoMarshalInterThreadInterfaceInStream(iid_, object_, &stream_);
    }, kWaitMs);
    if (!ran) setUp_ = E_FAIL;
  }
  ~StaThread() {
    if (stream_ != nullptr) CoReleaseMarshalData(stream_), stream_->Release();
    // The object is released in its own apartment, before the thread leaves it.
    if (object_ != nullptr) apartment_.Run([this] { object_->Release(); }, kWaitMs);
  }
  StaThread(const StaThread&) = delete;
  StaThread& operator=(const StaThread&) = delete;

  HRESULT SetUpResult() const { return setUp_; }
  DWORD ThreadId() const { return apartment_.ThreadId(); }

  // The object's proxy in the calling apartment (once).
  template <class T>
  HRESULT Unmarshal(KMComRef<T>& out) {
    if (stream_ == nullptr) return setUp_;
    const HRESULT hr = CoGetInterfaceAndReleaseStream(stream_, iid_, out.ReceiveVoid());
    stream_ = nullptr;
    return hr;
  }

 private:
  // A bound that holds on a loaded machine; the thread's work itself is short.
  static constexpr DWORD kWaitMs = 60000;

  orvn::test::ApartmentThread apartment_;
  IID iid_;
  HRESULT setUp_ = E_FAIL;
  IUnknown* object_ = nullptr;
  IStream* stream_ = nullptr;
};
