#include "broker_host/ApartmentSpy.h"

#include <memory>
#include <vector>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMThreadSlots.h"
#include "kmrt/KMUnique.h"

namespace {

class ApartmentNode;

// The spy object; named Impl after its role inside the node.
class Impl final : public KMSimpleComObject<Impl, IInitializeSpy, IID_IInitializeSpy> {
 public:
  explicit Impl(ApartmentNode* node) : KMSimpleComObject(0), node_(node) {}

  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT hrCoInit, DWORD, DWORD) override { return hrCoInit; }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD newApartmentRefs) override;

  ULARGE_INTEGER cookie{};
  ApartmentNode* node_;

 private:
  friend KMSimpleComObject;
  ~Impl() = default;
};

class ApartmentNode {
 public:
  ApartmentNode(ApartmentEndCallback callback, int apartmentType)
      : callback_(callback), apartmentType_(apartmentType) {}
  ~ApartmentNode() {
    if (!spy_) return;
    spy_->node_ = nullptr;
    if (registered_) CoRevokeInitializeSpy(spy_->cookie);
  }
  ApartmentNode(const ApartmentNode&) = delete;
  ApartmentNode& operator=(const ApartmentNode&) = delete;

  HRESULT Start() {
    spy_ = KMComRef<Impl>::Share(new (std::nothrow) Impl(this));
    if (!spy_) return E_OUTOFMEMORY;
    const HRESULT hr = CoRegisterInitializeSpy(spy_.Get(), &spy_->cookie);
    registered_ = SUCCEEDED(hr);
    return hr;
  }

  // Calls the callback once, with the apartment type recorded when the node was armed.
  void Fire() {
    ApartmentEndCallback callback = callback_;
    callback_ = nullptr;
    if (callback != nullptr) callback(apartmentType_);
  }

  // A node whose spy is registered and has fired: it can watch the next apartment.
  bool Spent() const { return registered_ && spy_ && spy_->node_ == nullptr; }
  // Watches the next apartment end with this callback; the spy stays registered.
  void Rearm(ApartmentEndCallback callback, int apartmentType) {
    callback_ = callback;
    apartmentType_ = apartmentType;
    spy_->node_ = this;
  }

 private:
  ApartmentEndCallback callback_;
  int apartmentType_;
  KMComRef<Impl> spy_;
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

// The calling thread's nodes; destroyed (spies revoked) when the thread ends. They live in a
// runtime thread slot, not in a thread_local: mingw runs thread_local destructors from a
// thread-exit key that can come after the one that frees the thread's emulated storage, and the
// destructor then walked freed memory.
using NodeList = std::vector<std::unique_ptr<ApartmentNode>>;

class NodeListDestructor final : public KMThreadSlotDestructor {
 public:
  void Destroy(void* value) override { delete static_cast<NodeList*>(value); }
};

uint32_t NodeSlot() {
  static NodeListDestructor destructor;
  static const uint32_t slot = KMAllocThreadSlot(&destructor);
  return slot;
}

// The thread's list, made on first use when `create`; null when none exists or none can be made.
NodeList* ThreadNodes(bool create) {
  const uint32_t slot = NodeSlot();
  if (slot == KMNoThreadSlot) return nullptr;
  auto* nodes = static_cast<NodeList*>(KMGetThreadSlot(slot));
  if (nodes == nullptr && create) {
    nodes = new (std::nothrow) NodeList();
    if (nodes != nullptr && !KMSetThreadSlot(slot, nodes)) {
      delete nodes;
      nodes = nullptr;
    }
  }
  return nodes;
}

}  // namespace

HRESULT WatchApartmentEnd(ApartmentEndCallback callback, int apartmentType) {
  if (NodeList* nodes = ThreadNodes(false)) {
    for (auto& place : *nodes) {
      if (place && place->Spent()) {
        place->Rearm(callback, apartmentType);
        return S_OK;
      }
    }
  }
  auto node = std::make_unique<ApartmentNode>(callback, apartmentType);
  const HRESULT hr = node->Start();
  KM_RETURN_IF_FAILED(hr);
  NodeList* nodes = ThreadNodes(true);
  if (nodes == nullptr) return E_OUTOFMEMORY;
  for (auto& place : *nodes) {
    if (!place) {
      place = std::move(node);
      return hr;
    }
  }
  nodes->push_back(std::move(node));
  return hr;
}

size_t ApartmentSpyCount() {
  size_t count = 0;
  if (const NodeList* nodes = ThreadNodes(false)) {
    for (const auto& place : *nodes) count += place ? 1 : 0;
  }
  return count;
}
