/*
 * Keeps a list of owned BSTRs apart from its callers' strings: Item hands out a new copy and
 * InsertCopy stores one. Removal takes two steps, freeing the strings and then erasing their
 * slots, after the range has been checked and clipped to the size.
 */
#include "helper_objects/TextElements.h"

namespace helper_objects {

TextElements::~TextElements() {
  lock_.Unlock();
  FreeRange(0, items_.Count());
}

HRESULT TextElements::Item(LONG index, BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The cast turns a negative index into a large unsigned one, so a single comparison refuses both
  // ends: -1 becomes 4294967295.
  if (static_cast<uint32_t>(index) >= items_.Count()) return E_INVALIDARG;
  BSTR copy = items_[static_cast<uint32_t>(index)];
  // Dup replaces only the local pointer, so the list keeps its own string and *out stays null on
  // failure.
  const HRESULT hr = Dup(&copy);
  if (SUCCEEDED(hr)) *out = copy;
  return hr;
}

HRESULT TextElements::Count(LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = static_cast<LONG>(items_.Count());
  return S_OK;
}

HRESULT TextElements::Clear() {
  if (items_.Count() == 0) return S_OK;
  if (Locked()) return E_FAIL;
  FreeRange(0, items_.Count());
  items_.EraseRange(0, items_.Count());
  return S_OK;
}

void TextElements::FreeRange(uint32_t start, uint32_t n) {
  for (uint32_t i = start; i < start + n; ++i) {
    SysFreeString(items_[i]);
    // SysFreeString ignores null, so freeing an emptied slot again before it is erased does
    // nothing.
    items_[i] = nullptr;
  }
}

HRESULT TextElements::RemoveRangeChecks(LONG start, LONG count, uint32_t* first, uint32_t* n) const {
  if (Locked()) return E_FAIL;
  // A zero count is answered before the start is looked at, so even a start past the end gives
  // S_FALSE.
  if (count == 0) return S_FALSE;
  *first = static_cast<uint32_t>(start);
  if (*first >= items_.Count()) return E_INVALIDARG;
  *n = ClipCount(count, *first, items_.Count());
  return S_OK;
}

HRESULT TextElements::RangeToCopyFrom(const TextElements* source, LONG start, LONG count, uint32_t& first,
                                      uint32_t& n) {
  if (source == nullptr || source == this) return E_INVALIDARG;
  if (Locked()) return E_FAIL;
  first = static_cast<uint32_t>(start);
  if (first >= source->Size()) return E_INVALIDARG;
  n = ClipCount(count, first, source->Size());
  return MakeRoom(n) ? S_OK : E_OUTOFMEMORY;
}

bool TextElements::InsertCopy(uint32_t at, BSTR text) {
  BSTR copy = CopyBstr(text);
  if (copy == nullptr) return false;
  items_.InsertAt(at, copy);
  return true;
}

HRESULT TextElements::CopyAll(TextElements& other) {
  Clear();
  if (!items_.Reserve(other.items_.Count())) return E_OUTOFMEMORY;
  for (BSTR text : other.items_)
    if (!InsertCopy(items_.Count(), text)) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT TextElements::Dup(BSTR* text) {
  BSTR copy = CopyBstr(*text);
  if (copy == nullptr) return E_OUTOFMEMORY;
  *text = copy;
  return S_OK;
}

}  // namespace helper_objects
