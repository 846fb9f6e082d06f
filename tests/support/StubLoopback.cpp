#include "tests/support/StubLoopback.h"

#include <cstring>

#include "kmrt/KMErrorPolicy.h"

namespace orvn::test {

// Both ends' channel: buffers from the task allocator, a remote destination (handles cross as
// their data), and requests handed to the loopback.
class StubLoopback::Channel final : public IRpcChannelBuffer {
 public:
  explicit Channel(StubLoopback& loopback) : loopback_(loopback) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown && riid != IID_IRpcChannelBuffer) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the loopback
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetBuffer(RPCOLEMESSAGE* message, REFIID) override {
    message->Buffer = CoTaskMemAlloc(message->cbBuffer ? message->cbBuffer : 1);
    return message->Buffer ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SendReceive(RPCOLEMESSAGE* message, ULONG* status) override {
    if (status) *status = 0;
    return loopback_.Exchange(message);
  }
  HRESULT STDMETHODCALLTYPE FreeBuffer(RPCOLEMESSAGE* message) override {
    CoTaskMemFree(message->Buffer);
    message->Buffer = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDestCtx(DWORD* context, void** reserved) override {
    *context = MSHCTX_LOCAL;
    if (reserved) *reserved = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsConnected() override { return S_OK; }

 private:
  StubLoopback& loopback_;
};

// The controlling unknown of the proxy.
class StubLoopback::Outer final : public IUnknown {
 public:
  explicit Outer(StubLoopback& loopback) : loopback_(loopback) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    *object = nullptr;
    if (riid == IID_IUnknown) {
      *object = this;
    } else if (riid == loopback_.iid_ && loopback_.proxy_) {
      *object = loopback_.proxy_;
    } else {
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

 private:
  StubLoopback& loopback_;
};

StubLoopback::StubLoopback() : channel_(new Channel(*this)), outer_(new Outer(*this)) {}

StubLoopback::~StubLoopback() {
  if (proxyBuffer_) proxyBuffer_->Disconnect();
  proxyBuffer_.Reset();
  // The proxy's interface counts on the outer object, which holds no count.
  if (stub_) stub_->Disconnect();
  stub_.Reset();
  delete outer_;
  delete channel_;
}

HRESULT StubLoopback::Connect(REFIID iid, IUnknown* server) {
  iid_ = iid;
  CLSID psClass;
  KM_RETURN_IF_FAILED(CoGetPSClsid(iid, &psClass));
  KMComRef<IPSFactoryBuffer> factory;
  KM_RETURN_IF_FAILED(
      CoGetClassObject(psClass, CLSCTX_INPROC_SERVER, nullptr, IID_IPSFactoryBuffer, factory.ReceiveVoid()));
  KM_RETURN_IF_FAILED(factory->CreateStub(iid, server, stub_.Receive()));
  KM_RETURN_IF_FAILED(factory->CreateProxy(outer_, iid, proxyBuffer_.Receive(), &proxy_));
  return proxyBuffer_->Connect(channel_);
}

HRESULT StubLoopback::Exchange(RPCOLEMESSAGE* message) {
  const auto* bytes = static_cast<const unsigned char*>(message->Buffer);
  std::vector<unsigned char> request(bytes, bytes + message->cbBuffer);
  channel_->FreeBuffer(message);
  if (tamper_) tamper_(message->iMethod & ~RPC_FLAGS_VALID_BIT, request);

  RPCOLEMESSAGE server = *message;
  server.iMethod &= ~RPC_FLAGS_VALID_BIT;  // the client side's mark; a channel passes the number only
  server.Buffer = request.data();
  server.cbBuffer = static_cast<ULONG>(request.size());
  KM_RETURN_IF_FAILED(lastStubResult_ = stub_->Invoke(&server, channel_));
  message->Buffer = server.Buffer;  // the reply, from the channel's GetBuffer
  message->cbBuffer = server.cbBuffer;
  return S_OK;
}

bool StubLoopback::ReplaceAfter(std::vector<unsigned char>& request, uint32_t marker, size_t slots, uint32_t value) {
  for (size_t at = 0; at + 4 <= request.size(); at += 4) {
    uint32_t word;
    std::memcpy(&word, &request[at], 4);
    if (word != marker) continue;
    const size_t target = at + 4 * slots;
    if (target + 4 > request.size()) return false;
    std::memcpy(&request[target], &value, 4);
    return true;
  }
  return false;
}

}  // namespace orvn::test
