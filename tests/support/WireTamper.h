#pragma once
// A client whose requests are changed on the wire after the real generated proxy has written them
// and before they leave for the server process: the proxies of the chosen interfaces that this
// apartment makes are the real ones, connected to the real channel through a channel of the
// test's own, which hands each request to the test first. The request may shrink, never grow.
#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "kmrt/KMUnique.h"

namespace orvn::test {

class WireTamper {
 public:
  // Changes a request (its method number and bytes) before it is sent.
  using Tamper = std::function<void(ULONG method, std::vector<unsigned char>& request)>;

  WireTamper() = default;
  ~WireTamper();
  WireTamper(const WireTamper&) = delete;
  WireTamper& operator=(const WireTamper&) = delete;

  // From now on the proxies of `iids` made in this apartment pass their requests through the
  // tamper. The interfaces' real proxy/stub code must already be registered here.
  HRESULT Install(std::initializer_list<IID> iids);
  void Set(Tamper tamper);

  // The request's bytes as the tamper sees them (the channel calls it).
  void Apply(ULONG method, unsigned char* buffer, ULONG& size);

 private:
  class Factory;
  Tamper tamper_;
  std::vector<IID> iids_;
  std::vector<CLSID> originals_;
  DWORD cookie_ = 0;
  Factory* factory_ = nullptr;
};

// The stub's answer to a request that it refuses to read.
inline constexpr HRESULT kBadStubData = HRESULT_FROM_WIN32(RPC_X_BAD_STUB_DATA);
// No request, served or refused, may hold the host's thread longer than this.
inline constexpr ULONGLONG kRequestBoundMs = 1000;

// Helpers for finding the parts of a request.
// The offset of the first occurrence of `bytes`, or SIZE_MAX.
size_t FindBytes(const std::vector<unsigned char>& request, const void* bytes, size_t size, size_t from = 0);
uint32_t ReadU32(const std::vector<unsigned char>& request, size_t at);
void WriteU32(std::vector<unsigned char>& request, size_t at, uint32_t value);

}  // namespace orvn::test
