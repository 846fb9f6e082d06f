#pragma once
// A proxy and the stub of the same interface joined in this thread by a channel of the test's
// own: every request the proxy makes goes to the real stub, which calls the real object. The
// test may change a request's bytes first, as a client that writes its own requests would.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "kmrt/KMUnique.h"

namespace orvn::test {

class StubLoopback {
 public:
  // Changes a request (its method number and bytes) before the stub reads it.
  using Tamper = std::function<void(ULONG method, std::vector<unsigned char>& request)>;

  StubLoopback();
  ~StubLoopback();
  StubLoopback(const StubLoopback&) = delete;
  StubLoopback& operator=(const StubLoopback&) = delete;

  // Makes the proxy and the stub of `iid` (proxy/stub code registered for it in this
  // apartment) with `server` behind the stub.
  HRESULT Connect(REFIID iid, IUnknown* server);
  // The proxy's interface `iid` (no reference added; valid while the loopback lives).
  void* Proxy() const { return proxy_; }
  void SetTamper(Tamper tamper) { tamper_ = std::move(tamper); }
  // What the stub's Invoke answered for the last request.
  HRESULT LastStubResult() const { return lastStubResult_; }

  // Replaces the 32-bit value `slots` places after the first occurrence of `marker`; false when
  // the marker is not in the request.
  static bool ReplaceAfter(std::vector<unsigned char>& request, uint32_t marker, size_t slots, uint32_t value);

 private:
  class Channel;
  class Outer;
  friend class Channel;
  HRESULT Exchange(RPCOLEMESSAGE* message);

  Channel* channel_;
  Outer* outer_;
  KMComRef<IRpcStubBuffer> stub_;
  KMComRef<IRpcProxyBuffer> proxyBuffer_;
  void* proxy_ = nullptr;
  IID iid_{};
  Tamper tamper_;
  HRESULT lastStubResult_ = S_OK;
};

}  // namespace orvn::test
