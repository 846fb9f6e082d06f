/*
 * Implements two parallel collections of COM pointers on top of PointerElements, which does the
 * storage, lookup and lock work. Insertions take a reference for the array before an element
 * counts as stored, and removals detach elements from the array before releasing them, because a
 * release can run foreign code that calls back in. Block insertions meet in AcceptBlock or
 * AddRefBlock, which need room made beforehand. UnknownArray takes elements through its virtual
 * Accept and reports changes to its hooks, while DispatchArray calls AddRef directly and can also
 * call methods on its elements.
 */
#include "helper_objects/PointerArrays.h"

#include "kmrt/KMErrorPolicy.h"

namespace helper_objects {

namespace {

// The host's element methods called by FindByKey (slot 7: one 32-bit out value) and ForEach
// (slot 10: one argument): the elements are the host's objects, so they are called through
// their vtables as the host laid them out, without asking them for an interface of ours.
using KeyMethod = HRESULT(STDMETHODCALLTYPE*)(IDispatch* self, LONG* key);
using EachMethod = HRESULT(STDMETHODCALLTYPE*)(IDispatch* self, LONG argument);

// A COM object begins with a pointer to its method table, so this reads that pointer and picks an
// entry. IDispatch fills slots 0 to 6, which makes 7 an element's first own method and 10 its
// fourth. Nothing checks the element's type: the caller must know that the slot exists and has the
// signature of Method.
template <class Method>
Method VtableMethod(IDispatch* object, size_t slot) {
  return reinterpret_cast<Method>((*reinterpret_cast<void* const* const*>(object))[slot]);
}

}  // namespace

// ---- UnknownArray ----

HRESULT UnknownArray::_NewEnum(IUnknown** out) { return Enumerator::CreateUnknown(this, out); }
HRESULT UnknownArray::Item(LONG index, IUnknown** out) { return elements_.Item(index, out); }
HRESULT UnknownArray::Count(LONG* out) { return elements_.Count(out); }

HRESULT UnknownArray::Clear() {
  // Tested before the lock, so clearing an empty array succeeds even while it is locked.
  if (elements_.Size() == 0) return S_OK;
  if (elements_.Locked()) return E_FAIL;
  // The elements leave the array first; AfterRemove still sees them alive, and only then are their
  // references dropped.
  KMArray<IUnknown*> taken = elements_.TakeAll();
  AfterRemove(taken.Items(), taken.Count());
  PointerElements<IUnknown>::ReleaseInOrder(taken.Items(), taken.Count());
  return S_OK;
}

HRESULT UnknownArray::RemoveRange(LONG start, LONG count) {
  if (elements_.Locked()) return E_FAIL;
  // A zero count is answered before the start is looked at, so it gives S_FALSE even with a start
  // out of range.
  if (count == 0) return S_FALSE;
  // The cast lets one comparison reject negative starts too: -1 becomes 4294967295, which is not
  // below the size.
  const uint32_t first = static_cast<uint32_t>(start);
  if (first >= elements_.Size()) return E_INVALIDARG;
  const uint32_t n = ClipCount(count, first, elements_.Size());
  BeforeRemove(first, n);
  IUnknown** taken = elements_.TakeOut(first, n);
  AfterRemove(taken, n);
  PointerElements<IUnknown>::ReleaseInOrder(taken, n);
  return S_OK;
}

HRESULT UnknownArray::Remove(IUnknown* item) {
  if (item == nullptr) return E_INVALIDARG;
  if (elements_.Locked()) return E_FAIL;
  const LONG index = elements_.Find(item);
  // Takes out one occurrence per call; an item that is not in the array gives S_FALSE, not an
  // error.
  return index >= 0 ? RemoveRange(index, 1) : S_FALSE;
}

HRESULT UnknownArray::Insert(IUnknown* item, LONG position) {
  if (item == nullptr) return E_INVALIDARG;
  if (elements_.Locked()) return E_FAIL;
  KM_RETURN_IF_FAILED(Accept(item, 0));
  // Accept has already taken a reference at this point, so a failure to make room must give it
  // back.
  if (!elements_.MakeRoom(1)) {
    item->Release();
    return E_OUTOFMEMORY;
  }
  // A position past the end appends: position 10 in an array of 3 becomes 3.
  const uint32_t at = ClampPosition(position, elements_.Size());
  elements_.Items().InsertAt(at, item);
  AfterInsert(elements_.Items().Items() + at, 1);
  return S_OK;
}

HRESULT UnknownArray::IndexOf(IUnknown* item, LONG* index) { return elements_.IndexOf(item, index); }

// The block may be taken in part: the result is S_OK as soon as one element was accepted, and
// AfterInsert reports the number taken, not the number offered.
HRESULT UnknownArray::AcceptBlock(IUnknown* const* source, uint32_t count, LONG position) {
  const uint32_t at = ClampPosition(position, elements_.Size());
  const uint32_t taken = elements_.TakeInto(at, source, count, [this](IUnknown* e) { return Accept(e, 0); });
  if (taken == 0) return E_INVALIDARG;
  AfterInsert(elements_.Items().Items() + at, taken);
  return S_OK;
}

HRESULT UnknownArray::InsertFrom(IUnknownArray* other, LONG start, LONG count, LONG position) {
  UnknownArray* source = OwnObject<UnknownArray>::From(other);
  uint32_t first = 0, n = 0;
  // RangeToInsertFrom must fail for a null source, since the next line dereferences it. The
  // pointer to the source elements is read only after this call, so it stays right if the call
  // moves the storage of an array inserted into itself.
  KM_RETURN_IF_FAILED(elements_.RangeToInsertFrom(source ? &source->elements_ : nullptr, start, count, first, n));
  return AcceptBlock(source->elements_.Items().Items() + first, n, position);
}

HRESULT UnknownArray::CopyFrom(IUnknownArray* other) {
  UnknownArray* source = OwnObject<UnknownArray>::From(other);
  KMArray<IUnknown*> copy;
  const HRESULT hr = elements_.CopyOf(source ? &source->elements_ : nullptr,
                                      [this](IUnknown* e) { return Accept(e, 0); }, copy);
  // S_FALSE means there is nothing to copy, and the array is just emptied. A failure returns with
  // the old elements still in place.
  if (hr != S_OK) return hr == S_FALSE ? Clear() : hr;
  // The copy already holds its own references, so an element found in both the old and the new
  // contents survives this release.
  Clear();
  elements_.Items() = std::move(copy);
  AfterInsert(elements_.Items().Items(), elements_.Size());
  return S_OK;
}

HRESULT UnknownArray::SetAt(uint32_t index, IUnknown* item) {
  if (index >= elements_.Size() || item == nullptr) return E_INVALIDARG;
  IUnknown* const old = elements_.Items()[index];
  // Storing the same pointer again changes no reference count and calls no hook.
  if (old == item) return S_OK;
  KM_RETURN_IF_FAILED(Accept(item, 0));
  elements_.Items()[index] = item;
  // The old element is still referenced here, so the hook may use it; the release comes last.
  Replaced(index, old);
  old->Release();
  return S_OK;
}

HRESULT UnknownArray::InsertN(IUnknown* const* items, LONG count, LONG position) {
  // The count is checked while still signed; cast first, -1 would ask for room for 4294967295
  // elements.
  if (items == nullptr || count <= 0) return E_INVALIDARG;
  if (elements_.Locked()) return E_FAIL;
  if (!elements_.MakeRoom(static_cast<uint32_t>(count))) return E_OUTOFMEMORY;
  return AcceptBlock(items, static_cast<uint32_t>(count), position);
}

// The reference added here belongs to the array and is the one its removals release. An override
// that returns success must add one as well.
HRESULT UnknownArray::Accept(IUnknown* item, LONG) {
  item->AddRef();
  return S_OK;
}
// Clear calls AfterRemove without BeforeRemove; RemoveRange calls both, one on each side of taking
// the elements out.
void UnknownArray::AfterInsert(IUnknown**, uint32_t) {}
void UnknownArray::BeforeRemove(uint32_t, uint32_t) {}
void UnknownArray::AfterRemove(IUnknown**, uint32_t) {}
void UnknownArray::Replaced(uint32_t, IUnknown*) {}

// ---- DispatchArray ----

HRESULT DispatchArray::_NewEnum(IUnknown** out) { return Enumerator::CreateUnknown(this, out); }
HRESULT DispatchArray::Item(LONG index, IDispatch** out) { return elements_.Item(index, out); }
HRESULT DispatchArray::Count(LONG* out) { return elements_.Count(out); }

HRESULT DispatchArray::Clear() {
  if (elements_.Size() == 0) return S_OK;
  if (elements_.Locked()) return E_FAIL;
  KMArray<IDispatch*> taken = elements_.TakeAll();
  PointerElements<IDispatch>::ReleaseInOrder(taken.Items(), taken.Count());
  return S_OK;
}

HRESULT DispatchArray::RemoveRange(LONG start, LONG count) {
  if (elements_.Locked()) return E_FAIL;
  if (count == 0) return S_FALSE;
  const uint32_t first = static_cast<uint32_t>(start);
  if (first >= elements_.Size()) return E_INVALIDARG;
  const uint32_t n = ClipCount(count, first, elements_.Size());
  // Called while the elements are still in the array, so start and count are valid indexes into
  // it.
  NotifyRemoving(first, n);
  PointerElements<IDispatch>::ReleaseInOrder(elements_.TakeOut(first, n), n);
  return S_OK;
}

HRESULT DispatchArray::Insert(IDispatch* item, LONG position) {
  if (item == nullptr) return E_INVALIDARG;
  if (elements_.Locked()) return E_FAIL;
  item->AddRef();
  if (!elements_.MakeRoom(1)) {
    item->Release();
    return E_OUTOFMEMORY;
  }
  elements_.Items().InsertAt(ClampPosition(position, elements_.Size()), item);
  return S_OK;
}

HRESULT DispatchArray::FindByKey(LONG key, LONG* index, IDispatch** item) {
  // Both results are optional and are reset first, so a miss leaves -1 and null.
  if (index != nullptr) *index = -1;
  if (item != nullptr) *item = nullptr;
  for (uint32_t i = 0; i < elements_.Size(); ++i) {
    IDispatch* element = elements_.Items()[i];
    LONG value = 0;
    // An element whose method fails is skipped like one with another key; the first match in index
    // order ends the search.
    if (FAILED(VtableMethod<KeyMethod>(element, 7)(element, &value)) || value != key) continue;
    if (index != nullptr) *index = static_cast<LONG>(i);
    if (item != nullptr) {
      // The caller gets its own reference and must release it.
      element->AddRef();
      *item = element;
    }
    return S_OK;
  }
  return S_FALSE;
}

HRESULT DispatchArray::ForEach(LONG argument) {
  if (elements_.Size() == 0) return S_FALSE;
  // The walk runs over its own references, so elements added or removed by the calls do not
  // change it.
  KMArray<IDispatch*> walk;
  // Reserved before the first AddRef, so running out of memory leaves no references to undo.
  if (!walk.Reserve(elements_.Size())) return E_OUTOFMEMORY;
  for (IDispatch* element : elements_.Items()) {
    element->AddRef();
    walk.Push(element);
  }
  // The results of the calls are dropped: a failing element does not stop the walk, and the method
  // still returns S_OK.
  for (IDispatch* element : walk) VtableMethod<EachMethod>(element, 10)(element, argument);
  PointerElements<IDispatch>::ReleaseInOrder(walk.Items(), walk.Count());
  return S_OK;
}

HRESULT DispatchArray::SetAt(uint32_t index, IDispatch* item) {
  if (index >= elements_.Size() || item == nullptr) return E_INVALIDARG;
  IDispatch* const old = elements_.Items()[index];
  if (old == item) return S_OK;
  item->AddRef();
  elements_.Items()[index] = item;
  NotifyReplaced(index, old);
  old->Release();
  return S_OK;
}

HRESULT DispatchArray::Remove(IDispatch* item) {
  if (item == nullptr) return E_INVALIDARG;
  if (elements_.Locked()) return E_FAIL;
  const LONG index = elements_.Find(item);
  return index >= 0 ? RemoveRange(index, 1) : S_FALSE;
}

HRESULT DispatchArray::AddRefBlock(IDispatch* const* source, uint32_t count, LONG position) {
  const uint32_t at = ClampPosition(position, elements_.Size());
  // AddRef returns a count, not an HRESULT, so the comma expression discards it and reports S_OK
  // to TakeInto.
  const uint32_t taken = elements_.TakeInto(at, source, count, [](IDispatch* e) { return e->AddRef(), S_OK; });
  if (taken == 0) return E_INVALIDARG;
  NotifyInserted(elements_.Items().Items() + at, taken);
  return S_OK;
}

HRESULT DispatchArray::InsertN(IDispatch* const* items, LONG count, LONG position) {
  if (items == nullptr || count <= 0) return E_INVALIDARG;
  if (elements_.Locked()) return E_FAIL;
  // AddRefBlock makes no room itself, so this has to come first.
  if (!elements_.MakeRoom(static_cast<uint32_t>(count))) return E_OUTOFMEMORY;
  return AddRefBlock(items, static_cast<uint32_t>(count), position);
}

HRESULT DispatchArray::IndexOf(IDispatch* item, LONG* index) { return elements_.IndexOf(item, index); }

HRESULT DispatchArray::InsertFrom(IDispatchArray* other, LONG start, LONG count, LONG position) {
  DispatchArray* source = OwnObject<DispatchArray>::From(other);
  uint32_t first = 0, n = 0;
  KM_RETURN_IF_FAILED(elements_.RangeToInsertFrom(source ? &source->elements_ : nullptr, start, count, first, n));
  return AddRefBlock(source->elements_.Items().Items() + first, n, position);
}

HRESULT DispatchArray::CopyFrom(IDispatchArray* other) {
  DispatchArray* source = OwnObject<DispatchArray>::From(other);
  KMArray<IDispatch*> copy;
  const HRESULT hr = elements_.CopyOf(source ? &source->elements_ : nullptr,
                                      [](IDispatch* e) { return e->AddRef(), S_OK; }, copy);
  if (hr != S_OK) return hr == S_FALSE ? Clear() : hr;
  // As in UnknownArray, the new references are held before the old ones are released.
  Clear();
  elements_.Items() = std::move(copy);
  NotifyInserted(elements_.Items().Items(), elements_.Size());
  return S_OK;
}

HRESULT DispatchArray::Accept(IDispatch* item, LONG) {
  item->AddRef();
  return S_OK;
}

HRESULT CreateUnknownArray(IUnknownArray** out) { return UnknownArray::CreateInstance(out); }
HRESULT CreateDispatchArray(IDispatchArray** out) { return DispatchArray::CreateInstance(out); }

}  // namespace helper_objects
