#include "broker_host/ApartmentSpy.h"

#include <memory>
#include <vector>

namespace {

class ApartmentNode;

// The spy object; named Impl after its role inside the node.
class Impl final : public IInitializeSpy {
 public:
  explicit Impl(ApartmentNode* node) : node_(node) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IInitializeSpy) return E_NOINTERFACE;
    *object = static_cast<IInitializeSpy*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT hrCoInit, DWORD, DWORD) override { return hrCoInit; }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD newApartmentRefs) override;

  ULARGE_INTEGER cookie{};
  ApartmentNode* node_;

 private:
  ~Impl() = default;
  LONG refs_ = 0;
};

class ApartmentNode {
 public:
  ApartmentNode(ApartmentEndCallback callback, int apartmentType)
      : callback_(callback), apartmentType_(apartmentType) {}
  ~ApartmentNode() {
    if (spy_ == nullptr) return;
    spy_->node_ = nullptr;
    if (registered_) CoRevokeInitializeSpy(spy_->cookie);
    spy_->Release();
  }
  ApartmentNode(const ApartmentNode&) = delete;
  ApartmentNode& operator=(const ApartmentNode&) = delete;

  HRESULT Start() {
    spy_ = new (std::nothrow) Impl(this);
    if (spy_ == nullptr) return E_OUTOFMEMORY;
    spy_->AddRef();
    const HRESULT hr = CoRegisterInitializeSpy(spy_, &spy_->cookie);
    registered_ = SUCCEEDED(hr);
    return hr;
  }

  // Calls the callback once, with the apartment type recorded when the node was made.
  void Fire() {
    ApartmentEndCallback callback = callback_;
    callback_ = nullptr;
    if (callback != nullptr) callback(apartmentType_);
  }

 private:
  ApartmentEndCallback callback_;
  int apartmentType_;
  Impl* spy_ = nullptr;
  bool registered_ = false;
};

HRESULT STDMETHODCALLTYPE Impl::PostUninitialize(DWORD newApartmentRefs) {
  if (newApartmentRefs == 0 && node_ != nullptr) {
    ApartmentNode* node = node_;
    node_ = nullptr;
    node->Fire();
  }
  return S_OK;
}

// The calling thread's nodes; destroyed (spies revoked) when the thread ends.
std::vector<std::unique_ptr<ApartmentNode>>& ThreadNodes() {
  thread_local std::vector<std::unique_ptr<ApartmentNode>> nodes;
  return nodes;
}

}  // namespace

HRESULT WatchApartmentEnd(ApartmentEndCallback callback, int apartmentType) {
  auto node = std::make_unique<ApartmentNode>(callback, apartmentType);
  const HRESULT hr = node->Start();
  if (FAILED(hr)) return hr;
  auto& nodes = ThreadNodes();
  for (auto& place : nodes) {
    if (!place) {
      place = std::move(node);
      return hr;
    }
  }
  nodes.push_back(std::move(node));
  return hr;
}

size_t ApartmentSpyCount() {
  size_t count = 0;
  for (const auto& place : ThreadNodes()) count += place ? 1 : 0;
  return count;
}
