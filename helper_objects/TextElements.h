#pragma once
// The elements of the two text collections and the steps their methods share: each element is
// the collection's own BSTR (never null), freed when it leaves.
#include <windows.h>
#include <oleauto.h>

#include <cstdint>

#include "helper_objects/CollectionSupport.h"
#include "helper_objects/TextCopy.h"
#include "kmrt/KMArray.h"

namespace helper_objects {

class TextElements {
 public:
  static constexpr uint32_t kMaximum = 0x1FFFFFFF;

  TextElements() = default;
  TextElements(const TextElements&) = delete;
  TextElements& operator=(const TextElements&) = delete;
  ~TextElements();

  KMArray<BSTR>& Items() { return items_; }
  uint32_t Size() const { return items_.Count(); }
  CollectionLock& Lock() { return lock_; }
  bool Locked() const { return lock_.Locked(); }

  // Item: a new copy (Dup's failure E_OUTOFMEMORY).
  HRESULT Item(LONG index, BSTR* out);
  HRESULT Count(LONG* out);
  // Frees every text; the count becomes 0, the buffer stays. Empty: S_OK; locked: E_FAIL.
  HRESULT Clear();
  // Frees the texts of [start, start + n).
  void FreeRange(uint32_t start, uint32_t n);
  // Checks and clipping of RemoveRange; on S_OK, *first and *n say what to remove.
  HRESULT RemoveRangeChecks(LONG start, LONG count, uint32_t* first, uint32_t* n) const;
  // RemoveRange of a text collection: the checks, then `freeRange` (the collection's own slot,
  // which a derived object may replace) over the texts, then the places themselves.
  template <class FreeSlot>
  HRESULT RemoveRange(LONG start, LONG count, FreeSlot freeRange) {
    uint32_t first = 0, n = 0;
    const HRESULT checked = RemoveRangeChecks(start, count, &first, &n);
    if (checked != S_OK) return checked;
    freeRange(first, n);
    items_.EraseRange(first, n);
    return S_OK;
  }
  bool MakeRoom(uint32_t n) { return !PastMaximum(items_.Count(), n, kMaximum) && items_.Grow(n); }
  // The checks that a copy from another collection's texts starts with: [first, first + n) of
  // `source`, clipped to its size, with room made here. S_OK; E_INVALIDARG for no source, these
  // elements themselves or a start past the source's end; E_FAIL while locked; E_OUTOFMEMORY.
  HRESULT RangeToCopyFrom(const TextElements* source, LONG start, LONG count, uint32_t& first, uint32_t& n);
  // Places a copy of `text` (with its BSTR length) at `at` (room made before).
  bool InsertCopy(uint32_t at, BSTR text);
  // Replaces the elements by copies of `other`'s in their order: cleared first, then room for
  // them (E_OUTOFMEMORY) and the copies appended (a failed copy: E_OUTOFMEMORY, the copies made
  // so far kept).
  HRESULT CopyAll(TextElements& other);

  // Replaces *text by a new copy of it (an empty BSTR for null); E_OUTOFMEMORY when it cannot.
  static HRESULT Dup(BSTR* text);

 private:
  KMArray<BSTR> items_;
  CollectionLock lock_;
};

}  // namespace helper_objects
