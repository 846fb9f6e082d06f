/*
 * Implements both number collections once, as a template that the two final classes fill in with
 * interface, element type, maximum count and VARIANT type. Insert and InsertArray end in InsertN,
 * and SetItem ends in SetAt. InsertFrom and CopyFrom recover another collection of the same class
 * from its interface pointer through OwnObject and read its items directly. Calls that would add
 * or remove elements fail with E_FAIL while the collection is locked; overwriting an element stays
 * possible.
 */
#pragma once
// IntArray and DoubleArray: collections of numbers held by value.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "helper_objects/CollectionSupport.h"
#include "helper_objects/HelperTypeInfo.h"
#include "com_framework/OwnObject.h"
#include "helper_objects/VariantEnumerator.h"
#include "kmrt/KMArray.h"

namespace helper_objects {

// The class operations after the framework's three.
template <class Interface, class T>
class NumberArraySlots : public ComObjectSlots<Interface> {
 public:
  // Stores *value at index (below the count, else E_INVALIDARG); the lock count is not looked at.
  virtual HRESULT SetAt(uint32_t index, const T* value) = 0;
  // Inserts `count` values as a block at min(position, count) (InsertArray).
  virtual HRESULT InsertN(const T* values, LONG count, LONG position) = 0;
  // Hooks kept for their slots; they do nothing.
  virtual LONG HookA() = 0;
  virtual LONG HookB() = 0;
  virtual LONG HookC() = 0;
  virtual LONG HookD() = 0;
  virtual LONG HookE() = 0;
};

// Derived is the final class itself: OwnObject<Derived> needs it to turn an interface pointer back
// into an object whose items_ can be reached.
template <class Derived, class Interface, class T, uint32_t kMaxCount, VARTYPE kVarType>
class NumberArray : public ComObject<Derived, Interface, NumberArraySlots<Interface, T>> {
 public:
  using Enumerator = VariantEnumerator<Interface, T, kVarType>;
  static constexpr uint32_t kMaximum = kMaxCount;

  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<Interface>(); }

  // Hands out the storage itself without a lock test; PageRangeObject passes page lists to and
  // from its value this way.
  KMArray<T>& Items() { return items_; }
  LONG& LockCountForTests() { return lock_.Count(); }

  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** out) override {
    return Enumerator::CreateUnknown(static_cast<Interface*>(this), out);
  }
  HRESULT STDMETHODCALLTYPE Item(LONG index, T* out) override {
    if (out == nullptr) return E_POINTER;
    // The cast lets one comparison refuse both ends: index -1 becomes 0xFFFFFFFF, which is above
    // every possible count.
    if (static_cast<uint32_t>(index) >= items_.Count()) return E_INVALIDARG;
    *out = items_[static_cast<uint32_t>(index)];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetItem(LONG index, T value) override { return SetAt(static_cast<uint32_t>(index), &value); }
  HRESULT STDMETHODCALLTYPE Count(LONG* out) override {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<LONG>(items_.Count());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear() override {
    // Clearing an empty collection succeeds even while it is locked, because nothing would change.
    if (items_.Count() == 0) return S_OK;
    if (Locked()) return E_FAIL;
    items_.EraseRange(0, items_.Count());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveRange(LONG start, LONG count) override {
    if (Locked()) return E_FAIL;
    // Tested before start, so a zero count answers S_FALSE even when start is out of range.
    if (count == 0) return S_FALSE;
    const uint32_t first = static_cast<uint32_t>(start);
    if (first >= items_.Count()) return E_INVALIDARG;
    items_.EraseRange(first, ClipCount(count, first, items_.Count()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Insert(T value, LONG position) override { return InsertArray(&value, 1, position); }
  HRESULT STDMETHODCALLTYPE InsertArray(T* values, LONG count, LONG position) override {
    return InsertN(values, count, position);
  }
  HRESULT STDMETHODCALLTYPE InsertFrom(Interface* other, LONG start, LONG count, LONG position) override {
    Derived* source = OwnObject<Derived>::From(other);
    // A null result means the argument is not one of our collections of this class; a collection
    // is not inserted into itself either.
    if (source == nullptr || source == this) return E_INVALIDARG;
    if (Locked()) return E_FAIL;
    const uint32_t first = static_cast<uint32_t>(start);
    if (first >= source->items_.Count()) return E_INVALIDARG;
    const uint32_t n = ClipCount(count, first, source->items_.Count());
    // The maximum is checked before any memory is asked for. Room is made before the insert
    // pointer is taken, because a pointer from Items() would not survive a move of the storage.
    if (PastMaximum(items_.Count(), n, kMaxCount) || !items_.Grow(n)) return E_OUTOFMEMORY;
    T* at = items_.Items() + ClampPosition(position, items_.Count());
    return items_.InsertRange(at, source->items_.Items() + first, n) ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE CopyFrom(Interface* other) override {
    Derived* source = OwnObject<Derived>::From(other);
    if (source == nullptr || source == this) return E_INVALIDARG;
    if (Locked()) return E_FAIL;
    // Room first, so that a failure leaves this collection as it was.
    if (!items_.Reserve(source->items_.Count())) return E_OUTOFMEMORY;
    items_.CopyFrom(source->items_);
    return S_OK;
  }

  HRESULT SetAt(uint32_t index, const T* value) override {
    if (index >= items_.Count()) return E_INVALIDARG;
    items_[index] = *value;
    return S_OK;
  }
  HRESULT InsertN(const T* values, LONG count, LONG position) override {
    if (values == nullptr) return E_INVALIDARG;
    // A count of 0 or less answers S_FALSE even while locked, but a null pointer is refused first,
    // whatever the count.
    if (count <= 0) return S_FALSE;
    if (Locked()) return E_FAIL;
    const uint32_t n = static_cast<uint32_t>(count);
    if (PastMaximum(items_.Count(), n, kMaxCount) || !items_.Grow(n)) return E_OUTOFMEMORY;
    items_.InsertRange(items_.Items() + ClampPosition(position, items_.Count()), values, n);
    return S_OK;
  }
  LONG HookA() override { return 0; }
  LONG HookB() override { return 0; }
  LONG HookC() override { return 0; }
  LONG HookD() override { return 0; }
  LONG HookE() override { return 0; }

 protected:
  NumberArray() = default;
  ~NumberArray() { lock_.Unlock(); }

 private:
  bool Locked() const { return lock_.Locked(); }

  KMArray<T> items_;
  CollectionLock lock_;
};

// At the maximum count the 4-byte elements take 0x1FFFFFFF * 4 = 0x7FFFFFFC bytes, which still
// fits a signed 32-bit size. VT_I4 has to go with LONG, as the enumerator is built from both.
class IntArray final : public NumberArray<IntArray, IIntArray, LONG, 0x1FFFFFFF, VT_I4> {
 public:
  IntArray() { OwnObject<IntArray>::Note(this); }
};

// The maximum is half that of IntArray because the elements are 8 bytes: 0x0FFFFFFF * 8 =
// 0x7FFFFFF8 bytes.
class DoubleArray final : public NumberArray<DoubleArray, IDoubleArray, double, 0x0FFFFFFF, VT_R8> {
 public:
  DoubleArray() { OwnObject<DoubleArray>::Note(this); }
};

// The root's creators: an empty collection with the caller's reference.
HRESULT CreateIntArray(IIntArray** out);
HRESULT CreateDoubleArray(IDoubleArray** out);

}  // namespace helper_objects
