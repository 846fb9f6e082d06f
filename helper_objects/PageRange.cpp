/*
 * Exposes one page-range value, value_, through a COM interface. Getters check their output
 * pointer and copy from the value; setters either call a method of the value or write its fields
 * and then set cachedCount to -1 themselves. Page lists, bit sets and other page ranges passed in
 * are mostly turned back into this library's own objects through OwnObject, and foreign ones are
 * refused with E_INVALIDARG. Load and Save work on a settings item and go through WithStoreItem,
 * which holds the item's store and lock around the work.
 */
#include "helper_objects/PageRange.h"

#include <cwchar>

#include "helper_objects/BitSet.h"
#include "helper_objects/NumberArrays.h"
#include "helper_objects/PageRangeStore.h"
#include "helper_objects/VariantBool.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMString.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/items/LockedRootProxy.h"

namespace helper_objects {

namespace {

// The interface's order (left, bottom, right, top) and the value's (left, top, right, bottom).
HelperRect ToInterface(const PageRect& rect) { return {rect.left, rect.bottom, rect.right, rect.top}; }
// A null rectangle becomes a default PageRect, so passing null to SetCurrentRect or SetCustom
// resets the stored one. Fields are copied by name because the two structures order them
// differently.
PageRect FromInterface(const HelperRect* rect) {
  if (rect == nullptr) return PageRect{};
  PageRect value;
  value.left = rect->left;
  value.top = rect->top;
  value.right = rect->right;
  value.bottom = rect->bottom;
  return value;
}

// An empty text gives an empty BSTR, not a null one, so a null result means that memory ran out.
HRESULT NewBstr(const KMString& text, BSTR* out) {
  *out = SysAllocStringLen(text.Text(), text.Length());
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Runs `work` on the data item of a settings item object of the store, under the store's lock
// (taken again by the work itself: the lock is recursive). The item object holds its store
// before anything reads the item, so the store cannot be destroyed under the work, and the
// item is looked up a second time under the lock, so an item that store-wide work destroyed in
// between is not touched.
template <class Work>
HRESULT WithStoreItem(ICabItem* node, Work work) {
  if (node == nullptr) return E_POINTER;
  AUX::CAB::ItemObject* object = AUX::CAB::ItemObject::FromInterface(node);
  if (object == nullptr) return E_INVALIDARG;
  // Must outlive the work. Locals are destroyed in reverse order, so the lock proxy below goes
  // first and this one after it.
  const AUX::CAB::ItemInUse used(*object);
  AUX::CAB::DataItemT* item = used;
  if (item == nullptr) return E_INVALIDARG;
  // An item outside a heap store has no store to hold: its context (if any) is its lock.
  AUX::CAB::LockedRootProxy hold(used.Root() != nullptr ? used.Root() : item->Target()->GetContext());
  if (AUX::CAB::UnwrapItem(object) != item) return E_INVALIDARG;
  return work(item);
}

}  // namespace

// Judged anew against the present page count on each call. SetPageCount can therefore hide a
// stored rectangle or bring it back without touching it.
bool PageRangeObject::CurrentIsValid() const { return IsPageInside(value_.current, value_.pageCount); }
bool PageRangeObject::CustomIsValid() const { return IsPageInside(value_.custom, value_.pageCount); }

HRESULT PageRangeObject::Type(LONG* kind) {
  if (kind == nullptr) return E_POINTER;
  *kind = value_.kind;
  return S_OK;
}

HRESULT PageRangeObject::SetType(LONG kind) {
  value_.SetKind(kind);
  return S_OK;
}

HRESULT PageRangeObject::Filter(LONG* filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = value_.filter;
  return S_OK;
}

HRESULT PageRangeObject::SetFilter(LONG filter) {
  value_.SetFilter(filter);
  return S_OK;
}

HRESULT PageRangeObject::HasRanges(VARIANT_BOOL* has) {
  if (has == nullptr) return E_POINTER;
  *has = Flag(value_.ranges.Count() > 0);
  return S_OK;
}

// Renders the text from the present value, while StoredText returns the text member as it stands.
HRESULT PageRangeObject::Text(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  KMString rendered;
  if (!value_.ToText(rendered)) return E_OUTOFMEMORY;
  return NewBstr(rendered, text);
}

HRESULT PageRangeObject::SetText(BSTR text) {
  // The length runs to the first null character, so anything after one inside the BSTR is ignored.
  // A null BSTR counts as length 0.
  const int32_t length = text != nullptr ? static_cast<int32_t>(std::wcslen(text)) : 0;
  // S_FALSE is a success code, so a caller using SUCCEEDED does not notice a refused text and has
  // to compare with S_OK.
  return value_.SetText(text, length) ? S_OK : S_FALSE;
}

HRESULT PageRangeObject::StoredText(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  return NewBstr(value_.text, text);
}

HRESULT PageRangeObject::HasPageArray(VARIANT_BOOL* has) {
  if (has == nullptr) return E_POINTER;
  *has = Flag(value_.pageListCount > 0);
  return S_OK;
}

// Works through the interface alone, so unlike SetPageArray it does not need one of our own
// IntArray objects. Without a page list the collection is left empty.
HRESULT PageRangeObject::GetPageArray(IIntArray* pages) {
  if (pages == nullptr) return E_POINTER;
  // A collection that refuses to be emptied is not filled either: its failure is the result.
  KM_RETURN_IF_FAILED(pages->Clear());
  if (value_.pageListCount == 0) return S_OK;
  static_assert(sizeof(LONG) == sizeof(int32_t), "page numbers cross as 32-bit LONGs");
  // The collection has just been emptied, so in our IntArray the position is limited to the count
  // of 0, whatever is passed.
  return pages->InsertArray(reinterpret_cast<LONG*>(value_.pages), value_.pageListCount, -1);
}

HRESULT PageRangeObject::SetPageArray(IIntArray* pages) {
  // Null is a valid argument here and sets an empty page list.
  if (pages == nullptr) {
    value_.SetPageArray(nullptr, 0);
    return S_OK;
  }
  IntArray* own = OwnObject<IntArray>::From(pages);
  if (own == nullptr) return E_INVALIDARG;
  KMArray<LONG>& items = own->Items();
  value_.SetPageArray(reinterpret_cast<const int32_t*>(items.Items()), static_cast<int32_t>(items.Count()));
  return S_OK;
}

HRESULT PageRangeObject::Current(LONG* page) {
  if (page == nullptr) return E_POINTER;
  *page = value_.current;
  return S_OK;
}

HRESULT PageRangeObject::SetCurrent(LONG page) {
  // The rectangle belonged to the page before; it survives only when that page was valid.
  if (!CurrentIsValid()) value_.currentRect = PageRect{};
  // Assigned only after the test above, which has to see the page before.
  value_.current = page;
  value_.cachedCount = -1;
  return S_OK;
}

// For a page that is not valid the caller gets a default rectangle with S_OK; the stored one is
// left alone. CurrentValid tells the cases apart.
HRESULT PageRangeObject::CurrentRect(HelperRect* rect) {
  if (rect == nullptr) return E_POINTER;
  *rect = ToInterface(CurrentIsValid() ? value_.currentRect : PageRect{});
  return S_OK;
}

HRESULT PageRangeObject::SetCurrentRect(HelperRect* rect) {
  value_.currentRect = FromInterface(rect);
  value_.cachedCount = -1;
  return S_OK;
}

HRESULT PageRangeObject::CurrentValid(VARIANT_BOOL* valid) {
  if (valid == nullptr) return E_POINTER;
  *valid = Flag(CurrentIsValid());
  return S_OK;
}

HRESULT PageRangeObject::CurrentRectUsable(VARIANT_BOOL* usable) {
  if (usable == nullptr) return E_POINTER;
  *usable = Flag(CurrentIsValid() && value_.currentRect.Usable());
  return S_OK;
}

// Page and rectangle are replaced together, so a rectangle from an earlier custom page never
// carries over as it can in SetCurrent.
HRESULT PageRangeObject::SetCustom(LONG page, HelperRect* rect) {
  value_.custom = page;
  value_.customRect = FromInterface(rect);
  value_.cachedCount = -1;
  return S_OK;
}

// Both outputs are optional. The page is returned as stored even when it is outside the page
// count; only the rectangle depends on its validity.
HRESULT PageRangeObject::GetCustom(LONG* page, HelperRect* rect) {
  if (page != nullptr) *page = value_.custom;
  if (rect != nullptr) *rect = ToInterface(CustomIsValid() ? value_.customRect : PageRect{});
  return S_OK;
}

HRESULT PageRangeObject::CustomRectUsable(VARIANT_BOOL* usable) {
  if (usable == nullptr) return E_POINTER;
  *usable = Flag(CustomIsValid() && value_.customRect.Usable());
  return S_OK;
}

HRESULT PageRangeObject::SetReversed(VARIANT_BOOL reversed) {
  value_.SetReversed(IsSetArgument(reversed));
  return S_OK;
}

HRESULT PageRangeObject::Reversed(VARIANT_BOOL* reversed) {
  if (reversed == nullptr) return E_POINTER;
  *reversed = Flag(value_.reversed != 0);
  return S_OK;
}

HRESULT PageRangeObject::PageCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = value_.pageCount;
  return S_OK;
}

// The current and custom pages are not adjusted to the new count; their validity is tested when
// they are read.
HRESULT PageRangeObject::SetPageCount(LONG count) {
  value_.pageCount = count;
  value_.cachedCount = -1;
  return S_OK;
}

HRESULT PageRangeObject::Count(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = static_cast<LONG>(value_.Count());
  return S_OK;
}

HRESULT PageRangeObject::IsEmpty(VARIANT_BOOL* empty) {
  if (empty == nullptr) return E_POINTER;
  *empty = Flag(value_.IsEmpty());
  return S_OK;
}

HRESULT PageRangeObject::Reset() {
  value_.Reset();
  return S_OK;
}

HRESULT PageRangeObject::Validate(LONG allowAll) {
  value_.Validate(allowAll != 0);
  return S_OK;
}

HRESULT PageRangeObject::SetRange(LONG first, LONG last) {
  value_.SetSingleRange(first, last);
  return S_OK;
}

HRESULT PageRangeObject::ToBitSet(IBitSet* bits) {
  if (bits == nullptr) return E_POINTER;
  BitSet* own = OwnObject<BitSet>::From(bits);
  if (own == nullptr) return E_INVALIDARG;
  // The value writes straight into the bit set's own storage, and its only reported failure is
  // taken as lack of memory.
  return value_.ToBitArray(own->Bits(), nullptr) ? S_OK : E_OUTOFMEMORY;
}

HRESULT PageRangeObject::ToPageList(IIntArray* list, VARIANT_BOOL sorted) {
  if (list == nullptr) return E_POINTER;
  IntArray* own = OwnObject<IntArray>::From(list);
  if (own == nullptr) return E_INVALIDARG;
  // Goes to the list's storage directly and so past the lock test that InsertArray would make.
  return value_.ToPageList(own->Items(), IsSetArgument(sorted)) ? S_OK : E_OUTOFMEMORY;
}

// The position of the walk is kept in the value, so two loops over the same object disturb each
// other. A caller starts with restart set and goes on until S_FALSE. All three outputs are
// optional.
HRESULT PageRangeObject::Next(VARIANT_BOOL restart, LONG* page, VARIANT_BOOL* newRun, VARIANT_BOOL* found) {
  uint32_t run = 0;
  const int32_t next = value_.Next(&run, IsSetArgument(restart));
  // The value marks the end with -1; the caller then gets page 0, both flags false and S_FALSE.
  const bool any = next != -1;
  if (page != nullptr) *page = any ? next : 0;
  if (newRun != nullptr) *newRun = Flag(any && run != 0);
  if (found != nullptr) *found = Flag(any);
  return any ? S_OK : S_FALSE;
}

// If the item cannot be resolved, the error comes back before the work runs and the value is
// unchanged. The work finishes before this call returns, so capturing this is enough.
HRESULT PageRangeObject::Load(ICabItem* node, LONG flags) {
  return WithStoreItem(node, [this, flags](AUX::CAB::DataItemT* item) {
    return LoadPageRange(value_, item, 0, static_cast<uint32_t>(flags));
  });
}

HRESULT PageRangeObject::Save(ICabItem* node) {
  return WithStoreItem(node, [this](AUX::CAB::DataItemT* item) { return SavePageRange(value_, item, -1); });
}

HRESULT PageRangeObject::CopyFrom(IPageRange* other) {
  // Null is answered with E_INVALIDARG here, like a foreign object, and not with E_POINTER as for
  // output pointers.
  if (other == nullptr) return E_INVALIDARG;
  PageRangeObject* source = OwnObject<PageRangeObject>::From(other);
  if (source == nullptr) return E_INVALIDARG;
  value_.CopyFrom(source->value_);  // onto itself: nothing to do
  return S_OK;
}

HRESULT CreatePageRange(IPageRange** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  PageRangeObject* object = PageRangeObject::New();
  if (object == nullptr) return E_OUTOFMEMORY;
  // This is the caller's reference; the caller gives it back with Release.
  object->AddRef();
  *out = object;
  return S_OK;
}

}  // namespace helper_objects
