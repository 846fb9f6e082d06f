#pragma once
// The COM object of one settings item: its vtable is ICabItem. One object per item is cached in
// the item (published by compare-and-swap); a path reference gets a new object each time, which
// owns the reference. When the item is destroyed the object lets go of it, and every method of
// a client's remaining reference answers E_FAIL. (An item object has no lock object: nothing in
// the system would supply one.)
#include <windows.h>

#include "CabInterfaces.h"
#include "settings_store/objects/CabComObject.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/StoreLife.h"

namespace AUX::CAB {

class ItemObject final : public CabComObject<ItemObject, ICabItem>, public ItemWrapper {
 public:
  // A new object for the item (no references yet), or null.
  static ItemObject* Create(DataItemT* item) noexcept;
  // The object an item keeps in its wrapper field.
  static ItemObject* FromWrapper(ItemWrapper* wrapper) noexcept { return static_cast<ItemObject*>(wrapper); }

  // Takes the item out of the object in one atomic step; a free-standing reference (ownership
  // mark 0) is destroyed.
  void Detach() noexcept;
  // The wrapped item, or null once it has gone. A call that uses the item reads it through an
  // ItemInUse, which holds the store first.
  DataItemT* Item() const noexcept;
  // The block through which the object holds its store (null outside a heap store).
  StoreLife* Life() const noexcept { return life_; }

  // The item is being destroyed: let go of it and drop the reference the item held.
  void ItemGone() noexcept override;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return QueryOwnInterface(iid, out); }

  // ICabItem. GetType is the item's type code; the other methods answer E_FAIL without an
  // item and are otherwise not implemented yet (E_NOTIMPL).
  HRESULT STDMETHODCALLTYPE GetType(LONG *type) override;
  HRESULT STDMETHODCALLTYPE IsType(LONG type) override;
  HRESULT STDMETHODCALLTYPE HasValue(VARIANT_BOOL *has) override;
  HRESULT STDMETHODCALLTYPE GetBool(VARIANT_BOOL *value) override;
  HRESULT STDMETHODCALLTYPE SetBool(VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetInt(LONG *value) override;
  HRESULT STDMETHODCALLTYPE SetInt(LONG value) override;
  HRESULT STDMETHODCALLTYPE GetInt64(hyper *value) override;
  HRESULT STDMETHODCALLTYPE SetInt64(hyper value) override;
  HRESULT STDMETHODCALLTYPE GetDouble(double *value) override;
  HRESULT STDMETHODCALLTYPE SetDouble(double value) override;
  HRESULT STDMETHODCALLTYPE GetString(BSTR *value) override;
  HRESULT STDMETHODCALLTYPE SetString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE GetStream(IStream **value) override;
  HRESULT STDMETHODCALLTYPE SetStream(IStream *value) override;
  HRESULT STDMETHODCALLTYPE GetUnknown(IUnknown **value) override;
  HRESULT STDMETHODCALLTYPE SetUnknown(IUnknown *value) override;
  HRESULT STDMETHODCALLTYPE get_Value(VARIANT *value) override;
  HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) override;
  HRESULT STDMETHODCALLTYPE GetBoolAt(LPCWSTR path, VARIANT_BOOL fallback, VARIANT_BOOL *value) override;
  HRESULT STDMETHODCALLTYPE GetIntAt(LPCWSTR path, LONG fallback, LONG *value) override;
  HRESULT STDMETHODCALLTYPE GetInt64At(LPCWSTR path, hyper fallback, hyper *value) override;
  HRESULT STDMETHODCALLTYPE GetDoubleAt(LPCWSTR path, double fallback, double *value) override;
  HRESULT STDMETHODCALLTYPE GetStringAt(LPCWSTR path, BSTR fallback, BSTR *value) override;
  HRESULT STDMETHODCALLTYPE GetStreamAt(LPCWSTR path, IStream *fallback, IStream **value) override;
  HRESULT STDMETHODCALLTYPE GetUnknownAt(LPCWSTR path, IUnknown *fallback, IUnknown **value) override;
  HRESULT STDMETHODCALLTYPE SetBoolAt(LPCWSTR path, VARIANT_BOOL value) override;
  HRESULT STDMETHODCALLTYPE SetIntAt(LPCWSTR path, LONG value) override;
  HRESULT STDMETHODCALLTYPE SetInt64At(LPCWSTR path, hyper value) override;
  HRESULT STDMETHODCALLTYPE SetDoubleAt(LPCWSTR path, double value) override;
  HRESULT STDMETHODCALLTYPE SetStringAt(LPCWSTR path, LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE SetStreamAt(LPCWSTR path, IStream *value) override;
  HRESULT STDMETHODCALLTYPE SetUnknownAt(LPCWSTR path, IUnknown *value) override;
  HRESULT STDMETHODCALLTYPE Unused(ULONG_PTR value) override;
  HRESULT STDMETHODCALLTYPE Item(VARIANT key, ICabItem **item) override;
  HRESULT STDMETHODCALLTYPE GetCount(LONG *count) override;
  HRESULT STDMETHODCALLTYPE Remove(VARIANT key) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE ItemOfType(VARIANT key, LONG type, ICabItem **item) override;
  HRESULT STDMETHODCALLTYPE Append(LONG type, ICabItem **item) override;
  HRESULT STDMETHODCALLTYPE Assign(ICabItem *from) override;
  HRESULT STDMETHODCALLTYPE MoveRange(LONG from, LONG to, LONG count) override;
  HRESULT STDMETHODCALLTYPE RemoveRange(LONG index, LONG count) override;
  HRESULT STDMETHODCALLTYPE GetLastStatus(LONG *status) override;
  HRESULT STDMETHODCALLTYPE GetFlags(LONG *flags) override;
  HRESULT STDMETHODCALLTYPE SetTemp(LONG flags) override;
  HRESULT STDMETHODCALLTYPE SetSpecFrom(ICabItem *other) override;
  HRESULT STDMETHODCALLTYPE ApplyTemplateText(LPCWSTR text, ULONG byteCount, LPCWSTR rootId) override;
  HRESULT STDMETHODCALLTYPE KeyAt(LONG index, BSTR *key) override;
  HRESULT STDMETHODCALLTYPE SetItem(VARIANT key, VARIANT value, LONG type, LONG unused, ICabItem **item) override;
  HRESULT STDMETHODCALLTYPE ItemTyped(VARIANT key, LONG type, ICabItem **item) override;
  HRESULT STDMETHODCALLTYPE GetStringPtr(ULONG_PTR *address) override;
  HRESULT STDMETHODCALLTYPE HasItem(LPCWSTR path, LONG type, VARIANT_BOOL *has) override;
  HRESULT STDMETHODCALLTYPE Compare(ICabItem *other, LONG flags, VARIANT_BOOL *equal) override;
  HRESULT STDMETHODCALLTYPE ApplyTemplate(IUnknown *source, LPCWSTR rootId) override;
  HRESULT STDMETHODCALLTYPE LoadFromRegistry(LPCWSTR path, ULONG_PTR root) override;
  HRESULT STDMETHODCALLTYPE SaveToRegistry(LPCWSTR path, ULONG_PTR root) override;
  HRESULT STDMETHODCALLTYPE SaveToRegistryEx(LPCWSTR path, ULONG_PTR root, LONG flags) override;
  HRESULT STDMETHODCALLTYPE IsDefault(VARIANT_BOOL *isDefault) override;
  HRESULT STDMETHODCALLTYPE HasSpec(VARIANT_BOOL *hasSpec) override;
  HRESULT STDMETHODCALLTYPE GetValue(VARIANT *value) override;
  HRESULT STDMETHODCALLTYPE SetValue(VARIANT value) override;

  static TypeInfoHolder& TypeInfo();
  void Destroy() noexcept;

 private:
  friend class CabComObject<ItemObject, ICabItem>;
  ItemObject() noexcept = default;
  ~ItemObject() = default;
  // The child lookups of Item and ItemTyped (with `typed`, a member that does not exist yet is
  // made with `type`).
  HRESULT Lookup(VARIANT key, LONG type, bool typed, ICabItem** out) noexcept;

  DataItemT* volatile item_ = nullptr;
  StoreLife* life_ = nullptr;  // one reference, taken when the object is made for its item
};

// An item object's item, read only after the object's store is held, and the hold for the life
// of the guard: store-wide work (the last release of the store among it) cannot destroy the
// store and the item under a call that uses them. No item once the store has gone.
class ItemInUse {
 public:
  explicit ItemInUse(const ItemObject& object) noexcept : ItemInUse(&object) {}
  // The item of another object of this system (null for a foreign or detached one).
  explicit ItemInUse(ICabItem* other) noexcept : ItemInUse(ItemObject::FromInterface(other)) {}
  explicit ItemInUse(const ItemObject* object) noexcept
      : hold_(object ? object->Life() : nullptr), item_(object && !hold_.StoreGone() ? object->Item() : nullptr) {}

  operator DataItemT*() const noexcept { return item_; }
  DataItemT* operator->() const noexcept { return item_; }
  // The store held (null for an item outside a heap store).
  StoreRoot* Root() const noexcept { return hold_.Root(); }

 private:
  StoreHold hold_;
  DataItemT* item_;
};

// The item's object (cached in the item, or new for a path reference) asked for `iid`; E_FAIL
// when no object can be made.
HRESULT QueryItemObject(DataItemT* item, REFIID iid, void** out) noexcept;
// The item of an object's item-facing pointer (null for null).
DataItemT* UnwrapItem(ItemWrapper* wrapper) noexcept;

}  // namespace AUX::CAB
