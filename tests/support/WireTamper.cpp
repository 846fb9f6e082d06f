#include "tests/support/WireTamper.h"

#include <cstring>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMSimpleComObject.h"

namespace orvn::test {

namespace {

// The real channel of one proxy, with the tamper before every send.
class TamperingChannel final : public KMSimpleComObject<TamperingChannel, IRpcChannelBuffer, IID_IRpcChannelBuffer> {
 public:
  TamperingChannel(WireTamper& owner, IRpcChannelBuffer* real)
      : KMSimpleComObject(1), owner_(owner), real_(KMComRef<IRpcChannelBuffer>::Share(real)) {}
  HRESULT STDMETHODCALLTYPE GetBuffer(RPCOLEMESSAGE* message, REFIID riid) override {
    return real_->GetBuffer(message, riid);
  }
  HRESULT STDMETHODCALLTYPE SendReceive(RPCOLEMESSAGE* message, ULONG* status) override {
    owner_.Apply(message->iMethod, static_cast<unsigned char*>(message->Buffer), message->cbBuffer);
    return real_->SendReceive(message, status);
  }
  HRESULT STDMETHODCALLTYPE FreeBuffer(RPCOLEMESSAGE* message) override { return real_->FreeBuffer(message); }
  HRESULT STDMETHODCALLTYPE GetDestCtx(DWORD* context, void** reserved) override {
    return real_->GetDestCtx(context, reserved);
  }
  HRESULT STDMETHODCALLTYPE IsConnected() override { return real_->IsConnected(); }

 private:
  friend KMSimpleComObject;
  ~TamperingChannel() = default;
  WireTamper& owner_;
  KMComRef<IRpcChannelBuffer> real_;
};

// The real proxy buffer, connected through a tampering channel.
class TamperingProxyBuffer final
    : public KMSimpleComObject<TamperingProxyBuffer, IRpcProxyBuffer, IID_IRpcProxyBuffer> {
 public:
  TamperingProxyBuffer(WireTamper& owner, IRpcProxyBuffer* real)
      : KMSimpleComObject(1), owner_(owner), real_(KMComRef<IRpcProxyBuffer>::Share(real)) {}
  HRESULT STDMETHODCALLTYPE Connect(IRpcChannelBuffer* channel) override {
    if (!channel) return real_->Connect(channel);
    const auto wrapped = KMComRef<IRpcChannelBuffer>::Adopt(new TamperingChannel(owner_, channel));
    return real_->Connect(wrapped.Get());
  }
  void STDMETHODCALLTYPE Disconnect() override { real_->Disconnect(); }

 private:
  friend KMSimpleComObject;
  ~TamperingProxyBuffer() = default;
  WireTamper& owner_;
  KMComRef<IRpcProxyBuffer> real_;
};

}  // namespace

class WireTamper::Factory final : public KMSimpleComObject<WireTamper::Factory, IPSFactoryBuffer, IID_IPSFactoryBuffer> {
 public:
  Factory(WireTamper& owner, IPSFactoryBuffer* real)
      : KMSimpleComObject(1), owner_(owner), real_(KMComRef<IPSFactoryBuffer>::Share(real)) {}
  HRESULT STDMETHODCALLTYPE CreateProxy(IUnknown* outer, REFIID riid, IRpcProxyBuffer** proxy, void** object) override {
    KMComRef<IRpcProxyBuffer> real;
    const HRESULT hr = real_->CreateProxy(outer, riid, real.Receive(), object);
    KM_RETURN_IF_FAILED(hr);
    *proxy = new TamperingProxyBuffer(owner_, real.Get());
    return hr;
  }
  HRESULT STDMETHODCALLTYPE CreateStub(REFIID riid, IUnknown* server, IRpcStubBuffer** stub) override {
    return real_->CreateStub(riid, server, stub);
  }

 private:
  friend KMSimpleComObject;
  ~Factory() = default;
  WireTamper& owner_;
  KMComRef<IPSFactoryBuffer> real_;
};

HRESULT WireTamper::Install(std::initializer_list<IID> iids) {
  CLSID real{};
  KM_RETURN_IF_FAILED(CoGetPSClsid(*iids.begin(), &real));
  KMComRef<IPSFactoryBuffer> realFactory;
  KM_RETURN_IF_FAILED(
      CoGetClassObject(real, CLSCTX_INPROC_SERVER, nullptr, IID_IPSFactoryBuffer, realFactory.ReceiveVoid()));
  factory_ = new Factory(*this, realFactory.Get());
  CLSID own{};
  HRESULT hr = CoCreateGuid(&own);
  if (SUCCEEDED(hr)) {
    hr = CoRegisterClassObject(own, static_cast<IPSFactoryBuffer*>(factory_), CLSCTX_INPROC_SERVER,
                               REGCLS_MULTIPLEUSE, &cookie_);
  }
  for (const IID& iid : iids) {
    if (FAILED(hr)) break;
    CLSID original{};
    hr = CoGetPSClsid(iid, &original);
    if (SUCCEEDED(hr)) hr = CoRegisterPSClsid(iid, own);
    if (SUCCEEDED(hr)) {
      iids_.push_back(iid);
      originals_.push_back(original);
    }
  }
  return hr;
}

WireTamper::~WireTamper() {
  for (size_t i = 0; i < iids_.size(); ++i) CoRegisterPSClsid(iids_[i], originals_[i]);
  if (cookie_) CoRevokeClassObject(cookie_);
  if (factory_) factory_->Release();
}

void WireTamper::Set(Tamper tamper) { tamper_ = std::move(tamper); }

void WireTamper::Apply(ULONG method, unsigned char* buffer, ULONG& size) {
  if (!tamper_ || !buffer) return;
  std::vector<unsigned char> request(buffer, buffer + size);
  tamper_(method, request);
  if (request.size() > size) request.resize(size);  // the channel's buffer does not grow
  std::memcpy(buffer, request.data(), request.size());
  size = static_cast<ULONG>(request.size());
}

size_t FindBytes(const std::vector<unsigned char>& request, const void* bytes, size_t size, size_t from) {
  if (size == 0 || request.size() < size) return SIZE_MAX;
  for (size_t at = from; at + size <= request.size(); ++at) {
    if (std::memcmp(request.data() + at, bytes, size) == 0) return at;
  }
  return SIZE_MAX;
}

uint32_t ReadU32(const std::vector<unsigned char>& request, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= request.size()) std::memcpy(&value, request.data() + at, 4);
  return value;
}

void WriteU32(std::vector<unsigned char>& request, size_t at, uint32_t value) {
  if (at + 4 <= request.size()) std::memcpy(request.data() + at, &value, 4);
}

}  // namespace orvn::test
