#pragma once
// The elements of the two pointer collections and the steps their methods share: one reference
// per element, released in index order; the class-specific parts (how an element is taken in,
// which notifications are called) are passed in by the class.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "helper_objects/CollectionSupport.h"
#include "kmrt/KMArray.h"

namespace helper_objects {

template <class T>
class PointerElements {
 public:
  static constexpr uint32_t kMaximum = 0x1FFFFFFF;

  PointerElements() = default;
  PointerElements(const PointerElements&) = delete;
  PointerElements& operator=(const PointerElements&) = delete;
  ~PointerElements() { ReleaseAll(); }

  KMArray<T*>& Items() { return items_; }
  uint32_t Size() const { return items_.Count(); }
  CollectionLock& Lock() { return lock_; }
  bool Locked() const { return lock_.Locked(); }

  HRESULT Item(LONG index, T** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (static_cast<uint32_t>(index) >= items_.Count()) return E_INVALIDARG;
    *out = items_[static_cast<uint32_t>(index)];
    (*out)->AddRef();
    return S_OK;
  }
  HRESULT Count(LONG* out) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<LONG>(items_.Count());
    return S_OK;
  }
  // Index of the first element equal to the pointer, or -1.
  LONG Find(const T* item) const {
    for (uint32_t i = 0; i < items_.Count(); ++i)
      if (items_[i] == item) return static_cast<LONG>(i);
    return -1;
  }
  // IndexOf: index out (when given) -1 first; a null item or no elements S_FALSE.
  HRESULT IndexOf(const T* item, LONG* index) {
    if (index != nullptr) *index = -1;
    if (item == nullptr || items_.Count() == 0) return S_FALSE;
    const LONG found = Find(item);
    if (index != nullptr) *index = found;
    return found >= 0 ? S_OK : S_FALSE;
  }
  // Room for n more elements within the maximum.
  bool MakeRoom(uint32_t n) { return !PastMaximum(items_.Count(), n, kMaximum) && items_.Grow(n); }

  // Inserts the elements of `source` that `take` accepts (it adds the reference) at `at`,
  // keeping their order; room must have been made. Null elements are skipped. Returns how many.
  template <class Take>
  uint32_t TakeInto(uint32_t at, T* const* source, uint32_t n, Take take) {
    uint32_t taken = 0;
    for (uint32_t i = 0; i < n; ++i) {
      T* element = source[i];
      if (element == nullptr || FAILED(take(element))) continue;
      items_.InsertAt(at + taken, element);
      ++taken;
    }
    return taken;
  }

  // InsertFrom's checks against `source`, another array of the class: [first, first + n) of
  // it, clipped to its size, with room made here. S_OK; E_INVALIDARG for no source, this array
  // itself, a start past its end or nothing to take; E_FAIL while this array is locked;
  // E_OUTOFMEMORY.
  HRESULT RangeToInsertFrom(const PointerElements* source, LONG start, LONG count, uint32_t& first, uint32_t& n) {
    if (source == nullptr || source == this) return E_INVALIDARG;
    if (Locked()) return E_FAIL;
    first = static_cast<uint32_t>(start);
    if (first >= source->Size()) return E_INVALIDARG;
    n = ClipCount(count, first, source->Size());
    if (n == 0) return E_INVALIDARG;
    return MakeRoom(n) ? S_OK : E_OUTOFMEMORY;
  }

  // CopyFrom's checks and copy: S_OK with the elements of `source` that `take` accepts (it adds
  // the reference) in `copy`, in order; S_FALSE when the source is empty (the caller clears);
  // E_INVALIDARG for no source, this array itself or when `take` accepted none; E_FAIL while
  // this array is locked; E_OUTOFMEMORY.
  template <class Take>
  HRESULT CopyOf(const PointerElements* source, Take take, KMArray<T*>& copy) {
    if (source == nullptr || source == this) return E_INVALIDARG;
    if (Locked()) return E_FAIL;
    if (source->Size() == 0) return S_FALSE;
    if (!copy.Reserve(source->Size())) return E_OUTOFMEMORY;
    for (uint32_t i = 0; i < source->Size(); ++i) {
      T* element = source->items_[i];
      if (SUCCEEDED(take(element))) copy.Push(element);
    }
    return copy.Count() != 0 ? S_OK : E_INVALIDARG;
  }

  // Moves [start, start + n) behind the remaining elements and drops them from the count; the
  // returned pointer reaches them (in their order) until the array changes again.
  T** TakeOut(uint32_t start, uint32_t n) {
    T** base = items_.Items();
    std::rotate(base + start, base + start + n, base + items_.Count());
    const uint32_t kept = items_.Count() - n;
    items_.EraseRange(kept, n);
    return items_.Items() + kept;
  }

  // Takes every element and the buffer out, leaving the array empty.
  KMArray<T*> TakeAll() { return std::move(items_); }

  static void ReleaseInOrder(T** elements, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) elements[i]->Release();
  }
  // Releases every element in index order and frees the buffer (the lock count is cleared).
  void ReleaseAll() {
    lock_.Unlock();
    KMArray<T*> taken = TakeAll();
    ReleaseInOrder(taken.Items(), taken.Count());
  }

 private:
  KMArray<T*> items_;
  CollectionLock lock_;
};

}  // namespace helper_objects
