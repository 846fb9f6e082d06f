#pragma once
// The COM object of a store: its vtable is ICabStore. It holds a reference on its store root;
// its ICabItem is the root item's own item object (answered by a small delegate). The store
// object's lock interface is left out: nothing in the system connects it.
#include <windows.h>

#include "CabInterfaces.h"
#include "settings_store/objects/CabComObject.h"

namespace AUX::CAB {

class StoreRoot;

class StoreObject final : public CabComObject<StoreObject, ICabStore> {
 public:
  // A new object for the store root (it takes a reference on the root), or null.
  static StoreObject* Create(StoreRoot* root) noexcept;
  // Takes the store root out of the object in one atomic step and releases it.
  void Detach() noexcept;
  StoreRoot* Root() const noexcept;
  // The object behind an ICabStore that is known to be one of ours.
  static StoreObject* FromInterfaceForTesting(ICabStore* face) noexcept { return static_cast<StoreObject*>(face); }

  // ICabStore, IDispatch and IUnknown, and ICabItem: the root item's own object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE GetRoot(ICabItem **root) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE LoadFrom(IStream *stream, ULONG flags) override;
  HRESULT STDMETHODCALLTYPE SaveTo(IStream *stream) override;
  HRESULT STDMETHODCALLTYPE LoadFromRegistry(LPCWSTR path, ULONG_PTR root) override;
  HRESULT STDMETHODCALLTYPE SaveToRegistry(LPCWSTR path, ULONG_PTR root) override;
  HRESULT STDMETHODCALLTYPE GetChangeCount(LONG *count) override;
  HRESULT STDMETHODCALLTYPE Unsupported1(LONG first, LONG second, LONG third) override;
  HRESULT STDMETHODCALLTYPE Unsupported2(LONG first, LONG second) override;
  HRESULT STDMETHODCALLTYPE LoadFromJson(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE SaveToJson(ULONG flags, BSTR *text) override;
  HRESULT STDMETHODCALLTYPE SaveToRegistryEx(LPCWSTR path, ULONG_PTR root, ULONG flags) override;
  // After the interface's methods, two slots of the object's own: Self, then the deleting
  // destructor (bit 0 of flags: frees the memory); an explicit operation, as a C++ virtual
  // destructor would take two slots.
  virtual StoreObject* Self() noexcept { return this; }
  virtual void DeleteThis(unsigned flags) noexcept;

  static TypeInfoHolder& TypeInfo();
  void Destroy() noexcept { DeleteThis(1); }

 private:
  friend class CabComObject<StoreObject, ICabStore>;
  StoreObject() noexcept = default;
  ~StoreObject() = default;
  // The store object's ICabItem: the root item's own object, E_FAIL without store root or
  // root item.
  HRESULT QueryRootItem(REFIID iid, void** out) noexcept;

  StoreRoot* volatile root_ = nullptr;
};

}  // namespace AUX::CAB
