/*
 * Implements a positional list of texts and a sorted set of unique texts, both storing their own
 * BSTR copies in a TextElements. The list inserts at a clamped position; the set finds the place
 * by binary search, so its order must hold before each search and each insertion must keep it.
 * Copying between collections first resolves the interface to an object of the same class, then
 * reads its elements directly.
 */
#include "helper_objects/TextCollections.h"

#include <cstring>

#include "kmrt/KMErrorPolicy.h"

namespace helper_objects {

// ---- StringArray ----

HRESULT StringArray::RemoveRange(LONG start, LONG count) {
  // The callback sends the freeing through FreeRange; the set's version of this also runs
  // AfterChange.
  return elements_.RemoveRange(start, count, [this](uint32_t first, uint32_t n) { FreeRange(first, n); });
}

HRESULT StringArray::Insert(BSTR text, LONG position) {
  // The BSTR is passed on as a plain terminated text, so InsertN copies it only up to its first
  // NUL.
  const wchar_t* texts[] = {text};
  return InsertN(texts, 1, position);
}

HRESULT StringArray::InsertFrom(IStringArray* other, LONG start, LONG count, LONG position) {
  StringArray* source = OwnObject<StringArray>::From(other);
  uint32_t first = 0, n = 0;
  const HRESULT checked = elements_.RangeToCopyFrom(source ? &source->elements_ : nullptr, start, count, first, n);
  if (checked != S_OK) return checked;
  const uint32_t at = ClampPosition(position, elements_.Size());
  // The source order is kept: with first 4, n 3 and at 2, elements 4, 5 and 6 land at 2, 3 and 4.
  // A failed copy leaves the earlier ones inserted.
  for (uint32_t i = 0; i < n; ++i)
    if (!elements_.InsertCopy(at + i, source->elements_.Items()[first + i])) return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT StringArray::CopyFrom(IStringArray* other) {
  StringArray* source = OwnObject<StringArray>::From(other);
  if (source == nullptr || source == this) return E_INVALIDARG;
  if (elements_.Locked()) return E_FAIL;
  return elements_.CopyAll(source->elements_);
}

HRESULT StringArray::SetAt(uint32_t index, const wchar_t* text) {
  if (index >= elements_.Size()) return E_INVALIDARG;
  // The copy is made before the old text is freed, so a failure leaves the element as it was, and
  // `text` may be that very element.
  BSTR copy = CopyText(text);
  if (copy == nullptr) return E_OUTOFMEMORY;
  SysFreeString(elements_.Items()[index]);
  elements_.Items()[index] = copy;
  return S_OK;
}

HRESULT StringArray::InsertN(const wchar_t* const* texts, LONG count, LONG position) {
  if (texts == nullptr) return E_INVALIDARG;
  if (count <= 0) return S_FALSE;
  if (elements_.Locked()) return E_FAIL;
  // Room for the whole batch is made first, since the loop does not check InsertAt for failure.
  if (!elements_.MakeRoom(static_cast<uint32_t>(count))) return E_OUTOFMEMORY;
  const uint32_t at = ClampPosition(position, elements_.Size());
  // Each text goes in once its copy exists, so a failed copy leaves exactly the texts copied
  // before it.
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    const wchar_t* text = texts[i];
    // CopyIn replaces the local pointer with a new BSTR, which the array then owns; the caller's
    // array is not changed.
    KM_RETURN_IF_FAILED(CopyIn(&text, FALSE));
    elements_.Items().InsertAt(at + i, const_cast<BSTR>(text));
  }
  return S_OK;
}

HRESULT StringArray::CopyIn(const wchar_t** text, BOOL isBstr) {
  BSTR copy = isBstr ? CopyBstr(const_cast<BSTR>(*text)) : CopyText(*text);
  if (copy == nullptr) return E_OUTOFMEMORY;
  *text = copy;
  return S_OK;
}

// ---- StringSet ----

int CompareTextBytes(const wchar_t* a, uint32_t lengthA, const wchar_t* b, uint32_t lengthB) {
  const uint32_t common = lengthA < lengthB ? lengthA : lengthB;
  // Bytes are compared in memory order, not by character value: on little-endian Windows U+0100
  // (00 01) sorts before "a" (61 00).
  const int bytes = common > 0 ? std::memcmp(a, b, static_cast<size_t>(common) * sizeof(wchar_t)) : 0;
  if (bytes != 0) return bytes;
  return lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
}

// In {"a", "c"}, a search for "b" tries index 1 and sets high to 1, then index 0 and sets low to
// 1, and returns ~1, which is -2. The complement keeps "insert at 0" (-1) apart from "found at 0".
LONG StringSet::Search(const wchar_t* text, uint32_t length) {
  uint32_t low = 0;
  uint32_t high = elements_.Size();  // the answer lies in [low, high]
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    BSTR element = elements_.Items()[middle];
    const int order = CompareTextBytes(text, length, element, SysStringLen(element));
    if (order == 0) return static_cast<LONG>(middle);
    if (order < 0) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return ~static_cast<LONG>(low);
}

HRESULT StringSet::Clear() {
  const bool had = elements_.Size() > 0;
  const HRESULT hr = elements_.Clear();
  if (had && hr == S_OK) AfterChange();
  return hr;
}

void StringSet::FreeRange(uint32_t start, uint32_t count) {
  elements_.FreeRange(start, count);
  AfterChange();
}

HRESULT StringSet::RemoveRange(LONG start, LONG count) {
  return elements_.RemoveRange(start, count, [this](uint32_t first, uint32_t n) { FreeRange(first, n); });
}

HRESULT StringSet::Add(BSTR text) {
  if (elements_.Locked()) return E_FAIL;
  // Room is made before the search, so when none can be had even a text already present gives
  // E_OUTOFMEMORY rather than S_FALSE.
  if (!elements_.MakeRoom(1)) return E_OUTOFMEMORY;
  const LONG found = Search(text != nullptr ? text : L"", SysStringLen(text));
  if (found >= 0) return S_FALSE;
  // Inserting at the complement of the search result keeps the set sorted; a null text is placed
  // as an empty one.
  return elements_.InsertCopy(static_cast<uint32_t>(~found), text) ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringSet::Find(BSTR text, LONG* index) {
  if (index == nullptr) return E_POINTER;
  *index = Search(text != nullptr ? text : L"", SysStringLen(text));
  return S_OK;
}

HRESULT StringSet::AddFrom(IStringSet* other, LONG start, LONG count) {
  StringSet* source = OwnObject<StringSet>::From(other);
  uint32_t first = 0, n = 0;
  const HRESULT checked = elements_.RangeToCopyFrom(source ? &source->elements_ : nullptr, start, count, first, n);
  if (checked != S_OK) return checked;
  if (n == 0) return S_FALSE;
  uint32_t added = 0;
  // Each text goes through Add, which finds its place and skips duplicates: adding {"a", "b"} to
  // {"b"} counts one, and doing it again counts none and gives S_FALSE. AfterChange then runs once
  // for the batch.
  for (uint32_t i = 0; i < n; ++i)
    if (Add(source->elements_.Items()[first + i]) == S_OK) ++added;
  if (added == 0) return S_FALSE;
  AfterChange();
  return S_OK;
}

HRESULT StringSet::CopyFrom(IStringSet* other) {
  StringSet* source = OwnObject<StringSet>::From(other);
  if (source == nullptr || source == this) return E_INVALIDARG;
  if (elements_.Locked()) return E_FAIL;
  // The other set is already in order: its texts are taken as they stand.
  const HRESULT hr = elements_.CopyAll(source->elements_);
  // Runs whatever CopyAll returned, so an override cannot take the call as proof of success.
  AfterChange();
  return hr;
}

HRESULT CreateStringArray(IStringArray** out) { return StringArray::CreateInstance(out); }
HRESULT CreateStringSet(IStringSet** out) { return StringSet::CreateInstance(out); }

}  // namespace helper_objects
