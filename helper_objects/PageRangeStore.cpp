#include "helper_objects/PageRangeStore.h"

#include <cwchar>
#include <new>

#include "kmrt/KMArray.h"
#include "kmrt/KMString.h"
#include "settings_store/items/CabTypes.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemReference.h"
#include "settings_store/items/LockedRootProxy.h"

namespace helper_objects {

namespace {

using AUX::CAB::DataItemT;
using AUX::CAB::ItemKeyRef;

// A key reference to one child of an item, built on the stack and released when it goes.
class ChildRef {
 public:
  ChildRef(DataItemT* parent, const wchar_t* key) noexcept
      : ref_(DataItemT::MakeKeyRef(parent, storage_, key)) {}
  ~ChildRef() { ref_->~ItemKeyRef(); }
  ChildRef(const ChildRef&) = delete;
  ChildRef& operator=(const ChildRef&) = delete;

  ItemKeyRef* operator->() const noexcept { return ref_; }

  // The child as it is, without creating it: null when it does not exist (type 0).
  DataItemT* Existing() const noexcept { return ref_->ResolveForRead(0); }
  bool Exists() const noexcept { return Existing() != nullptr; }
  // The child's integer: false (and 0) when it is missing or cannot be read as one.
  bool ReadInt(int32_t& value) const noexcept {
    int32_t converted = 0;
    const int32_t* read = ref_->GetInt(&converted);
    value = read != nullptr ? *read : 0;
    return read != nullptr;
  }
  int32_t Int() const noexcept {
    int32_t value;
    ReadInt(value);
    return value;
  }
  bool Bool() const noexcept {
    bool converted = false;
    const bool* read = ref_->GetBool(&converted);
    return read != nullptr && *read;
  }
  double Double() const noexcept {
    double converted = 0.0;
    const double* read = ref_->GetDouble(&converted);
    return read != nullptr ? *read : 0.0;
  }

 private:
  alignas(ItemKeyRef) unsigned char storage_[sizeof(ItemKeyRef)];
  ItemKeyRef* ref_;
};

// The lock of the store that holds `node` (none for an item outside a store), held while the
// guard lives; the store's own proxy takes and gives it back. The caller keeps the node's store
// alive (the page-range object holds it through the item object before it reads the node).
class StoreLock {
 public:
  explicit StoreLock(DataItemT* node) noexcept : proxy_(node->Target()->GetContext()) {}

 private:
  AUX::CAB::LockedRootProxy proxy_;
};

const PageRect kNoRect{};

// The rectangle of the child `key` of node (zeros when it is missing).
PageRect RectAt(DataItemT* node, const wchar_t* key) {
  PageRect rect;
  ChildRef child(node, key);
  DataItemT* item = child.Existing();
  LoadRect(item != nullptr ? item : AUX::CAB::GetNullItem(), rect);
  return rect;
}

// The pages of the "Array" child that lie below pageCount, in order, as the value's explicit
// list; an absent child (or one of another type) leaves the list empty.
void LoadPageArray(PageRangeSet& value, DataItemT* node, int32_t pageCount) {
  ChildRef child(node, L"Array");
  DataItemT* array = child.Existing();
  if (array == nullptr || array->GetType() != AUX::CAB::ItemTypeArray) return;
  AUX::CAB::ArrayAccess* elements = array->AsArray(0);
  const uint32_t count = elements != nullptr ? elements->GetCount() : 0;
  KMArray<int32_t> pages;
  if (!pages.Reserve(count)) {
    value.SetPageArray(nullptr, 0);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    int32_t converted = 0;
    DataItemT* element = elements->GetAt(i);
    const int32_t* page = element != nullptr ? element->GetInt(&converted) : nullptr;
    const int32_t number = page != nullptr ? *page : 0;
    if (IsPageInside(number, pageCount)) pages.Push(number);
  }
  value.SetPageArray(pages.Items(), static_cast<int32_t>(pages.Count()));
}

// The kind a load falls back to when the stored one cannot be taken.
int32_t DerivedKind(const PageRangeSet& value, uint32_t flags, bool currentValid) {
  if (flags & kLoadAllowAll) return kPageRangeAll;
  if (value.pageListCount > 0) return kPageRangeList;
  if ((flags & kLoadCurrent) && currentValid) return kPageRangeCurrent;
  return kPageRangeRanges;
}

// The kind for the stored "Type" (read: whether it could be read as an integer); *taken tells
// whether it is the stored kind itself.
int32_t ChooseKind(const PageRangeSet& value, bool read, int32_t stored, uint32_t flags, bool* taken) {
  const bool currentValid = IsPageInside(value.current, value.pageCount);
  const bool customValid = IsPageInside(value.custom, value.pageCount);
  const bool bothCurrentFlags = (flags & kLoadCurrent) && (flags & kLoadCurrentRect);
  bool keep = false;
  *taken = true;
  if (!read || stored < 0 || stored > kPageRangeCustom) return DerivedKind(value, flags, currentValid);
  switch (stored) {
    case kPageRangeNothing:
    case kPageRangeRanges:
      return stored;
    case kPageRangeAll:
      keep = (flags & kLoadAllowAll) != 0;
      break;
    case kPageRangeFirst:
    case kPageRangeLast:
      keep = (flags & kLoadNoFirstLast) == 0;
      break;
    case kPageRangeList:
      keep = value.pageListCount > 0;
      break;
    case kPageRangeCurrent:
      keep = (flags & kLoadCurrent) == 0 || currentValid;
      break;
    case kPageRangeCurrentRect:
      keep = !bothCurrentFlags || (currentValid && value.currentRect.Usable());
      break;
    case kPageRangeCustom:
      keep = customValid && value.customRect.Usable();
      break;
    default:  // the odd and even kinds are never taken back
      break;
  }
  if (keep) return stored;
  *taken = false;
  return DerivedKind(value, flags, currentValid);
}

HRESULT LoadLocked(PageRangeSet& value, DataItemT* node, int32_t pageCountOverride, uint32_t flags) {
  if (node->GetType() == AUX::CAB::ItemTypeNone) return E_INVALIDARG;
  const int32_t pc = pageCountOverride != 0 ? pageCountOverride : value.pageCount;
  value.Reset();
  value.pageCount = pc;
  value.cachedCount = -1;
  int32_t custom = -1, current = -1;
  PageRect customRect, currentRect;

  if (flags & kLoadCustom) {
    ChildRef page(node, L"Custom"), rect(node, L"CustomRect");
    if (page.Exists() && rect.Exists()) {
      custom = page.Int();
      if (IsPageInside(custom, pc)) {
        LoadRect(rect.Existing(), customRect);
        if (!customRect.Usable()) {
          customRect = kNoRect;
          custom = -1;
        }
      } else {
        custom = -1;
      }
    }
  }
  if (flags & kLoadCurrent) {
    ChildRef page(node, L"Current");
    if (page.Exists()) {
      current = page.Int();
      if (!IsPageInside(current, pc)) current = -1;
    }
    if (current != -1 && (flags & kLoadCurrentRect)) {
      currentRect = RectAt(node, L"CurrentRect");
      if (!currentRect.Usable()) currentRect = kNoRect;
    }
  }
  if (flags & kLoadArray) LoadPageArray(value, node, pc);
  {
    ChildRef text(node, L"Text");
    KMString stored;
    DataItemT* item = text.Existing();
    if (item != nullptr && item->GetType() == AUX::CAB::ItemTypeString) item->GetText(stored);
    // Up to the first NUL, as a text the user typed.
    value.SetText(stored.Text(), static_cast<int32_t>(std::wcslen(stored.Text())));
  }
  value.current = current;
  value.custom = custom;
  value.currentRect = currentRect;
  value.customRect = customRect;
  value.cachedCount = -1;
  if (flags & kLoadReversed) value.SetReversed(ChildRef(node, L"Reversed").Bool());

  int32_t stored = 0;
  const bool read = ChildRef(node, L"Type").ReadInt(stored);
  bool taken = true;
  const int32_t kind = ChooseKind(value, read, stored, flags, &taken);
  HRESULT result = taken ? S_OK : S_FALSE;

  int32_t filter = kPageFilterEvery;
  if (flags & kLoadFilter) {
    const int32_t storedFilter = ChildRef(node, L"Filter").Int();
    if (storedFilter == kPageFilterEvery || storedFilter == kPageFilterOdd || storedFilter == kPageFilterEven)
      filter = storedFilter;
  }
  value.SetKind(kind);
  value.SetFilter(filter);

  // An empty selection where one is not acceptable: all pages, else the current page.
  if ((flags & kLoadNoFirstLast) && pc > 0 && value.First() == -1) {
    if (flags & kLoadAllowAll) {
      value.SetKind(kPageRangeAll);
      if (value.First() != -1) return S_FALSE;
    }
    if ((flags & kLoadCurrent) && IsPageInside(value.current, pc)) {
      value.SetKind(kPageRangeCurrent);
      if (value.First() != -1) result = S_FALSE;
    }
  }
  return result;
}

HRESULT SaveLocked(const PageRangeSet& value, DataItemT* node, int32_t kindOverride) {
  if (node->GetType() == AUX::CAB::ItemTypeNone) return E_INVALIDARG;
  bool written = true;
  const int32_t kind = kindOverride != -1 ? kindOverride : value.kind;
  written &= ChildRef(node, L"Type")->SetInt(&kind, 0);
  written &= ChildRef(node, L"Filter")->SetInt(&value.filter, 0);
  const bool reversed = value.reversed != 0;
  written &= ChildRef(node, L"Reversed")->SetBool(&reversed, 0);
  written &= ChildRef(node, L"Text")->SetText(value.text.Text(), static_cast<int32_t>(value.text.Length()));

  const bool customValid = IsPageInside(value.custom, value.pageCount);
  const bool currentValid = IsPageInside(value.current, value.pageCount);
  {
    ChildRef page(node, L"Custom"), rect(node, L"CustomRect");
    if (page.Exists() && rect.Exists()) {
      written &= page->SetInt(&value.custom, 0);
      written &= SaveRect(customValid ? value.customRect : kNoRect, rect.Existing()) == S_OK;
    }
  }
  {
    ChildRef child(node, L"Array");
    DataItemT* array = child.Existing();
    if (array != nullptr && array->GetType() == AUX::CAB::ItemTypeArray) {
      AUX::CAB::ArrayAccess* elements = array->AsArray(0);
      if (elements == nullptr) {
        written = false;
      } else {
        elements->Clear();
        for (int32_t i = 0; i < value.pageListCount; ++i) {
          DataItemT* element = elements->InsertNew(elements->GetCount(), AUX::CAB::ItemTypeInt);
          if (element == nullptr) {
            written = false;
            break;
          }
          written &= element->SetInt(&value.pages[i], 0);
        }
      }
    }
  }
  {
    ChildRef page(node, L"Current");
    if (page.Exists()) written &= page->SetInt(&value.current, 0);
    ChildRef rect(node, L"CurrentRect");
    if (rect.Exists()) written &= SaveRect(currentValid ? value.currentRect : kNoRect, rect.Existing()) == S_OK;
  }
  return written ? S_OK : E_FAIL;
}

}  // namespace

HRESULT LoadPageRange(PageRangeSet& value, DataItemT* node, int32_t pageCountOverride, uint32_t flags) {
  if (node == nullptr) return E_INVALIDARG;
  StoreLock hold(node);
  return LoadLocked(value, node, pageCountOverride, flags);
}

HRESULT SavePageRange(const PageRangeSet& value, DataItemT* node, int32_t kindOverride) {
  if (node == nullptr) return E_INVALIDARG;
  StoreLock hold(node);
  return SaveLocked(value, node, kindOverride);
}

HRESULT LoadRect(DataItemT* item, PageRect& rect) {
  rect.top = ChildRef(item, L"top").Double();
  rect.bottom = ChildRef(item, L"bottom").Double();
  rect.left = ChildRef(item, L"left").Double();
  rect.right = ChildRef(item, L"right").Double();
  return S_OK;
}

HRESULT SaveRect(const PageRect& rect, DataItemT* item) {
  bool written = ChildRef(item, L"top")->SetDouble(&rect.top, 0);
  written &= ChildRef(item, L"bottom")->SetDouble(&rect.bottom, 0);
  written &= ChildRef(item, L"left")->SetDouble(&rect.left, 0);
  written &= ChildRef(item, L"right")->SetDouble(&rect.right, 0);
  return written ? S_OK : E_FAIL;
}

}  // namespace helper_objects
