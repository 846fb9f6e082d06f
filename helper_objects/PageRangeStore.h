#pragma once
// A page range and its rectangles in settings items.
//
// A page range is a dictionary item with the children "Type" (Int, the kind), "Filter" (Int),
// "Reversed" (Bool), "Text" (String, the range text as stored), and, when the store keeps them,
// "Custom" (Int) with "CustomRect", "Array" (Array of Int: the explicit list) and "Current"
// (Int) with "CurrentRect". A rectangle is a dictionary of the Double children "top", "bottom",
// "left" and "right", written and read in that order. Pages are 0-based, -1 meaning none.
//
// Children are reached through key references to the node: reads never create (a missing or
// unreadable child reads as 0, false or 0.0), writes create the child with the type written.
// Loading and saving hold the store root's lock for their whole work, so store-wide work on
// another thread never sees half a page range nor changes one under them.
#include <windows.h>

#include <cstdint>

#include "helper_objects/PageRangeSet.h"

namespace AUX::CAB {
class DataItemT;
}

namespace helper_objects {

// Flags of LoadPageRange.
enum PageRangeLoadFlags : uint32_t {
  kLoadReversed = 0x1,
  kLoadCurrent = 0x2,
  kLoadCurrentRect = 0x4,  // together with kLoadCurrent
  kLoadCustom = 0x8,
  kLoadArray = 0x10,
  kLoadFilter = 0x20,        // without it the filter becomes 1
  kLoadAllowAll = 0x40,      // the all-pages kind is acceptable: the fallback kind is 1
  kLoadNoFirstLast = 0x80000000,  // no first- or last-page kind, and an empty selection is replaced
};

// Loads the page range from `node` ("Type" and "Text" always, the rest as the flags say) with
// the page count `pageCountOverride` (0: the value's own). S_OK; S_FALSE when the stored kind
// could not be taken as it was; E_INVALIDARG for a missing node (the value then unchanged).
HRESULT LoadPageRange(PageRangeSet& value, AUX::CAB::DataItemT* node, int32_t pageCountOverride, uint32_t flags);

// Saves the page range into `node` with the kind `kindOverride` (-1: the stored kind): "Type",
// "Filter", "Reversed" and "Text" always; "Custom" with "CustomRect", "Array", "Current" and
// "CurrentRect" only where the node already has them. S_OK; E_INVALIDARG for a missing node;
// E_FAIL when a child could not be written (what could be written stays).
HRESULT SavePageRange(const PageRangeSet& value, AUX::CAB::DataItemT* node, int32_t kindOverride);

// The rectangle of `item` (missing children read as 0.0).
HRESULT LoadRect(AUX::CAB::DataItemT* item, PageRect& rect);
// Writes the rectangle into `item`, creating its children; E_FAIL when one could not be written.
HRESULT SaveRect(const PageRect& rect, AUX::CAB::DataItemT* item);

}  // namespace helper_objects
