#pragma once
// UnknownArray and DispatchArray: collections of interface pointers, one reference held per
// element.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "com_framework/OwnObject.h"
#include "helper_objects/PointerElements.h"
#include "helper_objects/VariantEnumerator.h"

namespace helper_objects {

// UnknownArray's class operations after the framework's three. Accept takes an element in (in
// this program: AddRef and S_OK); the four notifications do nothing here and are called at the
// points the methods name.
class UnknownArraySlots : public ComObjectSlots<IUnknownArray> {
 public:
  virtual HRESULT SetAt(uint32_t index, IUnknown* item) = 0;
  virtual HRESULT InsertN(IUnknown* const* items, LONG count, LONG position) = 0;
  virtual HRESULT Accept(IUnknown* item, LONG flag) = 0;
  virtual void AfterInsert(IUnknown** first, uint32_t count) = 0;
  virtual void BeforeRemove(uint32_t start, uint32_t count) = 0;
  virtual void AfterRemove(IUnknown** elements, uint32_t count) = 0;
  virtual void Replaced(uint32_t index, IUnknown* old) = 0;
};

class UnknownArray : public ComObject<UnknownArray, IUnknownArray, UnknownArraySlots> {
 public:
  using Enumerator = VariantEnumerator<IUnknownArray, IUnknown*, VT_UNKNOWN>;
  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IUnknownArray>(); }

  UnknownArray() { OwnObject<UnknownArray>::Note(this); }
  // The elements are released in index order with the members.
  ~UnknownArray() = default;

  KMArray<IUnknown*>& Items() { return elements_.Items(); }
  LONG& LockCountForTests() { return elements_.Lock().Count(); }

  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE Item(LONG index, IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE Count(LONG* out) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE RemoveRange(LONG start, LONG count) override;
  HRESULT STDMETHODCALLTYPE Remove(IUnknown* item) override;
  HRESULT STDMETHODCALLTYPE Insert(IUnknown* item, LONG position) override;
  HRESULT STDMETHODCALLTYPE IndexOf(IUnknown* item, LONG* index) override;
  HRESULT STDMETHODCALLTYPE InsertFrom(IUnknownArray* other, LONG start, LONG count, LONG position) override;
  HRESULT STDMETHODCALLTYPE CopyFrom(IUnknownArray* other) override;

  HRESULT SetAt(uint32_t index, IUnknown* item) override;
  HRESULT InsertN(IUnknown* const* items, LONG count, LONG position) override;
  HRESULT Accept(IUnknown* item, LONG flag) override;
  void AfterInsert(IUnknown** first, uint32_t count) override;
  void BeforeRemove(uint32_t start, uint32_t count) override;
  void AfterRemove(IUnknown** elements, uint32_t count) override;
  void Replaced(uint32_t index, IUnknown* old) override;

 private:
  // Inserts the elements Accept takes at min(position, count) and reports them with
  // AfterInsert; room must have been made. E_INVALIDARG when none was taken.
  HRESULT AcceptBlock(IUnknown* const* source, uint32_t count, LONG position);

  PointerElements<IUnknown> elements_;
};

// DispatchArray's class operations after the framework's three: the operations its interface
// leaves out, Accept, and four notifications that do nothing (the removal one is called before
// the elements go).
class DispatchArraySlots : public ComObjectSlots<IDispatchArray> {
 public:
  virtual HRESULT SetAt(uint32_t index, IDispatch* item) = 0;
  virtual HRESULT Remove(IDispatch* item) = 0;
  virtual HRESULT InsertN(IDispatch* const* items, LONG count, LONG position) = 0;
  virtual HRESULT IndexOf(IDispatch* item, LONG* index) = 0;
  virtual HRESULT InsertFrom(IDispatchArray* other, LONG start, LONG count, LONG position) = 0;
  virtual HRESULT CopyFrom(IDispatchArray* other) = 0;
  virtual HRESULT Accept(IDispatch* item, LONG flag) = 0;
  virtual void NotifyInserted(IDispatch** first, uint32_t count) = 0;
  virtual void NotifyRemoving(uint32_t start, uint32_t count) = 0;
  virtual void NotifyRemoved(IDispatch** elements, uint32_t count) = 0;
  virtual void NotifyReplaced(uint32_t index, IDispatch* old) = 0;
};

class DispatchArray : public ComObject<DispatchArray, IDispatchArray, DispatchArraySlots> {
 public:
  using Enumerator = VariantEnumerator<IDispatchArray, IDispatch*, VT_DISPATCH>;
  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IDispatchArray>(); }

  DispatchArray() { OwnObject<DispatchArray>::Note(this); }
  ~DispatchArray() = default;

  KMArray<IDispatch*>& Items() { return elements_.Items(); }
  LONG& LockCountForTests() { return elements_.Lock().Count(); }

  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE Item(LONG index, IDispatch** out) override;
  HRESULT STDMETHODCALLTYPE Count(LONG* out) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE RemoveRange(LONG start, LONG count) override;
  HRESULT STDMETHODCALLTYPE Insert(IDispatch* item, LONG position) override;
  HRESULT STDMETHODCALLTYPE FindByKey(LONG key, LONG* index, IDispatch** item) override;
  HRESULT STDMETHODCALLTYPE ForEach(LONG argument) override;

  HRESULT SetAt(uint32_t index, IDispatch* item) override;
  HRESULT Remove(IDispatch* item) override;
  HRESULT InsertN(IDispatch* const* items, LONG count, LONG position) override;
  HRESULT IndexOf(IDispatch* item, LONG* index) override;
  HRESULT InsertFrom(IDispatchArray* other, LONG start, LONG count, LONG position) override;
  HRESULT CopyFrom(IDispatchArray* other) override;
  HRESULT Accept(IDispatch* item, LONG flag) override;
  void NotifyInserted(IDispatch**, uint32_t) override {}
  void NotifyRemoving(uint32_t, uint32_t) override {}
  void NotifyRemoved(IDispatch**, uint32_t) override {}
  void NotifyReplaced(uint32_t, IDispatch*) override {}

 private:
  HRESULT AddRefBlock(IDispatch* const* source, uint32_t count, LONG position);

  PointerElements<IDispatch> elements_;
};

HRESULT CreateUnknownArray(IUnknownArray** out);
HRESULT CreateDispatchArray(IDispatchArray** out);

}  // namespace helper_objects
