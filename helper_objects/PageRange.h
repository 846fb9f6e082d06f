#pragma once
// PageRangeObject: a page range (PageRangeSet) for automation clients through IPageRange, with
// its persistence in settings items (Load and Save, PageRangeStore.h).
//
// Rectangles cross the interface as left, bottom, right, top (HelperRect) and are kept by the
// value as left, top, right, bottom; every method converts. The objects that SetPageArray,
// ToBitSet, ToPageList and CopyFrom read directly, and the items that Load and Save take, must
// be this program's own (recognised by their vtable); any other object gets E_INVALIDARG.
#include <windows.h>
#include <oaidl.h>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "com_framework/OwnObject.h"
#include "helper_objects/PageRangeSet.h"

namespace helper_objects {

class PageRangeObject final : public ComObject<PageRangeObject, IPageRange> {
 public:
  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IPageRange>(); }

  PageRangeObject() { OwnObject<PageRangeObject>::Note(this); }

  PageRangeSet& Value() { return value_; }

  HRESULT STDMETHODCALLTYPE Type(LONG* kind) override;
  HRESULT STDMETHODCALLTYPE SetType(LONG kind) override;
  HRESULT STDMETHODCALLTYPE Filter(LONG* filter) override;
  HRESULT STDMETHODCALLTYPE SetFilter(LONG filter) override;
  HRESULT STDMETHODCALLTYPE HasRanges(VARIANT_BOOL* has) override;
  HRESULT STDMETHODCALLTYPE Text(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE SetText(BSTR text) override;
  HRESULT STDMETHODCALLTYPE StoredText(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE HasPageArray(VARIANT_BOOL* has) override;
  HRESULT STDMETHODCALLTYPE GetPageArray(IIntArray* pages) override;
  HRESULT STDMETHODCALLTYPE SetPageArray(IIntArray* pages) override;
  HRESULT STDMETHODCALLTYPE Current(LONG* page) override;
  HRESULT STDMETHODCALLTYPE SetCurrent(LONG page) override;
  HRESULT STDMETHODCALLTYPE CurrentRect(HelperRect* rect) override;
  HRESULT STDMETHODCALLTYPE SetCurrentRect(HelperRect* rect) override;
  HRESULT STDMETHODCALLTYPE CurrentValid(VARIANT_BOOL* valid) override;
  HRESULT STDMETHODCALLTYPE CurrentRectUsable(VARIANT_BOOL* usable) override;
  HRESULT STDMETHODCALLTYPE SetCustom(LONG page, HelperRect* rect) override;
  HRESULT STDMETHODCALLTYPE GetCustom(LONG* page, HelperRect* rect) override;
  HRESULT STDMETHODCALLTYPE CustomRectUsable(VARIANT_BOOL* usable) override;
  HRESULT STDMETHODCALLTYPE SetReversed(VARIANT_BOOL reversed) override;
  HRESULT STDMETHODCALLTYPE Reversed(VARIANT_BOOL* reversed) override;
  HRESULT STDMETHODCALLTYPE PageCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE SetPageCount(LONG count) override;
  HRESULT STDMETHODCALLTYPE Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Validate(LONG allowAll) override;
  HRESULT STDMETHODCALLTYPE SetRange(LONG first, LONG last) override;
  HRESULT STDMETHODCALLTYPE ToBitSet(IBitSet* bits) override;
  HRESULT STDMETHODCALLTYPE ToPageList(IIntArray* list, VARIANT_BOOL sorted) override;
  HRESULT STDMETHODCALLTYPE Next(VARIANT_BOOL restart, LONG* page, VARIANT_BOOL* newRun, VARIANT_BOOL* found) override;
  HRESULT STDMETHODCALLTYPE Load(ICabItem* node, LONG flags) override;
  HRESULT STDMETHODCALLTYPE Save(ICabItem* node) override;
  HRESULT STDMETHODCALLTYPE CopyFrom(IPageRange* other) override;

 private:
  bool CurrentIsValid() const;
  bool CustomIsValid() const;

  PageRangeSet value_;
};

// The root's creator: a page range that selects nothing (kind 0, no page count), with the
// caller's reference; E_POINTER, E_OUTOFMEMORY.
HRESULT CreatePageRange(IPageRange** out);

}  // namespace helper_objects
