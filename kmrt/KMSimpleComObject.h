#pragma once
// IUnknown of a simple COM object made with new that implements one interface (and IUnknown),
// or a few more faces listed as KMComFace<Interface, iid>: QueryInterface answers IUnknown (with
// the first interface), the first interface and every further face, the count changes with
// interlocked operations, and the last Release deletes the object as `Derived`. The derived
// class keeps its destructor private or protected and names this base a friend.
//
// A class that must act when its count moves (the host object locks its module while a client
// holds it) declares `void OnCountChanged(LONG count, bool added)`; the base calls it after
// every AddRef and Release that leaves the object alive.
//
// KMEmbeddedComObject is the same face table for an object that lives inside another and shares
// its count (a connection point in its container): its identity is its own, AddRef and Release
// are the owner's.
#include <windows.h>
#include <unknwn.h>

#include <climits>

// A further interface of a KMSimpleComObject and the id that asks for it.
template <class Interface, const IID& kIid>
struct KMComFace {
  using Type = Interface;
  static const IID& Iid() { return kIid; }
};

namespace km_com_detail {

// The faces of an object: the first answers IUnknown as well.
template <class Interface, const IID& kIid, class... Faces>
class FaceTable : public Interface, public Faces::Type... {
 protected:
  FaceTable() = default;
  ~FaceTable() = default;

  // The face that `riid` names, or null.
  void* FindFace(REFIID riid) {
    if (riid == IID_IUnknown || riid == kIid) return static_cast<Interface*>(this);
    void* face = nullptr;
    ((face == nullptr && riid == Faces::Iid() ? face = static_cast<typename Faces::Type*>(this) : nullptr), ...);
    return face;
  }
  // QueryInterface without the reference: the face in *object, or E_NOINTERFACE.
  HRESULT QueryFace(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = FindFace(riid);
    return *object != nullptr ? S_OK : E_NOINTERFACE;
  }
};

}  // namespace km_com_detail

template <class Derived, class Interface, const IID& kIid, class... Faces>
class KMSimpleComObject : public km_com_detail::FaceTable<Interface, kIid, Faces...> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    const HRESULT hr = this->QueryFace(riid, object);
    if (SUCCEEDED(hr)) AddRef();
    return hr;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    const LONG count = InterlockedIncrement(&refs_);
    static_cast<Derived*>(this)->OnCountChanged(count, true);
    return static_cast<ULONG>(count);
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      // A destructor may give up references that lead back here (a table that held the object
      // releases it while being revoked): keep the count far from 0 so that none destroys twice.
      refs_ = LONG_MAX / 2;
      delete static_cast<Derived*>(this);
    } else {
      static_cast<Derived*>(this)->OnCountChanged(left, false);
    }
    return static_cast<ULONG>(left);
  }

 protected:
  // `initialRefs` is 1 when the creator holds the first reference, 0 when it AddRefs.
  explicit KMSimpleComObject(LONG initialRefs) noexcept : refs_(initialRefs) {}
  ~KMSimpleComObject() = default;

  void OnCountChanged(LONG /*count*/, bool /*added*/) {}

 private:
  volatile LONG refs_;
};

template <class Interface, const IID& kIid>
class KMEmbeddedComObject : public km_com_detail::FaceTable<Interface, kIid> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    const HRESULT hr = this->QueryFace(riid, object);
    if (SUCCEEDED(hr)) AddRef();
    return hr;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }

 protected:
  // `owner` carries the count and outlives this object.
  explicit KMEmbeddedComObject(IUnknown* owner) noexcept : owner_(owner) {}
  ~KMEmbeddedComObject() = default;

 private:
  IUnknown* owner_;
};
