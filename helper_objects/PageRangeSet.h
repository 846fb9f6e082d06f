#pragma once
// PageRangeSet: which pages of a document a caller takes (all, first or last, odd or even, ranges
// typed as text, an explicit list, the current or a custom page), each optionally filtered to
// odd or even page numbers and optionally walked backwards. A plain value: no COM, no locking.
// It knows the document's page count, counts the selection (cached), walks it page by page,
// renders it into a bit array or a list, and repairs itself when the page count or the current
// page changes. Page numbers are 0-based everywhere except in the range text, which is 1-based.
//
// Arithmetic: page numbers and counts are 32-bit. A range text is read in 64 bits (a digit run
// of any length keeps a value past every 32-bit page number), '^n', start, end and the drop
// rule are computed there, and an item is narrowed only when it is kept; counts stop at
// 0x7FFFFFFF, so no text and no page count wraps a number. The text form of every selection
// reads back to the same pages at the same page count.
#include <algorithm>
#include <cstdint>

#include "kmrt/KMArray.h"
#include "kmrt/KMBitArray.h"
#include "kmrt/KMString.h"

namespace helper_objects {

// One range item; `first` > `last` runs downwards, `last` -1 is the open end. Compared with
// the page count and with each other as unsigned numbers, so -1 (and any negative value) lies
// beyond every page.
struct PageRangeItem {
  int32_t first;
  int32_t last;
  uint32_t flags;  // kPageRangeOpenStart
};

// The item was typed without a first number ('-5'): `first` is 0 and the text form leaves it out.
constexpr uint32_t kPageRangeOpenStart = 0x1;

// What is selected.
enum PageRangeKind : int32_t {
  kPageRangeNothing = 0,
  kPageRangeAll = 1,
  kPageRangeFirst = 2,
  kPageRangeLast = 3,
  kPageRangeOddNumbers = 4,   // 0-based 0, 2, 4 ...
  kPageRangeEvenNumbers = 5,  // 0-based 1, 3, 5 ...
  kPageRangeRanges = 6,
  kPageRangeList = 7,
  kPageRangeCurrent = 8,
  kPageRangeCurrentRect = 9,
  kPageRangeCustom = 10,
};

// Filters (1-based page numbers as the user counts them).
enum PageRangeFilter : int32_t { kPageFilterEvery = 1, kPageFilterOdd = 4, kPageFilterEven = 5 };

// A rectangle as the value stores it: left, top, right, bottom (y grows upward).
struct PageRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  // right - left > 0 and top - bottom > 0.
  bool Usable() const { return right - left > 0 && top - bottom > 0; }
};

// Whether a page lies inside a document of `pageCount` pages (unsigned: -1 never does).
inline bool IsPageInside(int32_t page, int32_t pageCount) {
  return static_cast<uint32_t>(page) < static_cast<uint32_t>(pageCount);
}

class PageRangeSet {
 public:
  PageRangeSet() noexcept { Init(); }
  ~PageRangeSet() { Destroy(); }
  PageRangeSet(const PageRangeSet&) = delete;
  PageRangeSet& operator=(const PageRangeSet&) = delete;

  // Every field to its first state: nothing selected, filter 1, no page count.
  void Init() noexcept;
  // Reset, then the text buffer and the ranges array are freed.
  void Destroy() noexcept;
  // Clears everything but the kind and the filter.
  void Reset() noexcept;
  // Empties the text (its buffer stays) and frees every item.
  void ClearRanges() noexcept;

  void SetKind(int32_t kind) noexcept;      // -1 becomes 1
  void SetFilter(int32_t filter) noexcept;  // -1 becomes 1; only 1, 4, 5 are taken
  void SetReversed(bool reversed) noexcept { this->reversed = reversed ? 1 : 0; }
  // A copy of n page numbers (null or n <= 0: no list; no memory: no list). Entries outside
  // the document are walked as they are, except -1, which would read as the end of the walk and
  // is passed over (and not counted).
  void SetPageArray(const int32_t* pages, int32_t n) noexcept;

  // Parses a range text ('1-5, 7, 10-', '^2-', '-4'); true when at least one item was kept.
  bool SetText(const wchar_t* text, int32_t length) noexcept;
  // One item from first to last (0-based; kind becomes 6) and its text.
  bool SetSingleRange(int32_t first, int32_t last) noexcept;
  // The items as text ('1-5, 7, 10-').
  bool ToText(KMString& out) const noexcept;

  // The number of selected pages (cached until a change).
  uint32_t Count() noexcept;
  bool IsEmpty() noexcept { return Count() == 0; }
  // The next selected page, -1 at the end; newRun (when given) tells whether the page starts a
  // new run (the first page, the first page of a range item, a list entry that does not follow
  // the one before).
  int32_t Next(uint32_t* newRun, bool restart) noexcept;
  int32_t First() noexcept { return Next(nullptr, true); }
  // A bit per selected page inside the document; *count (when given) is the number of pages the
  // walk yielded (duplicates, and list entries outside the document, included). False when the
  // bits could not be made (the count then stays 0).
  bool ToBitArray(KMBitArray& bits, int32_t* count) noexcept;
  // The selected pages into an array of 32-bit integers (int32_t, or the LONG of an IntArray):
  // in walk order, or sorted without duplicates (descending when reversed; list entries outside
  // the document are left out). False, with an empty list, when memory ran out.
  template <class Int>
  bool ToPageList(KMArray<Int>& list, bool sorted) noexcept;
  // Repairs the selection against the page count; the fallback kind is 1 with allowAll, else 0.
  void Validate(bool allowAll) noexcept;
  // A deep copy of other (copying onto itself does nothing).
  void CopyFrom(const PageRangeSet& other) noexcept;

  // Fields, in their order; the page-range object sets pageCount, current, custom and the
  // rectangles directly (and then cachedCount to -1).
  KMArray<PageRangeItem*> ranges;
  KMString text;
  int32_t* pages;
  int32_t pageCount;
  int32_t cachedCount;
  int32_t pageListCount;
  int32_t current;
  int32_t custom;
  int32_t iterPos;
  int32_t iterInner;
  int32_t lastListed;
  int32_t kind;
  int32_t filter;
  int32_t reversed;
  PageRect currentRect;
  PageRect customRect;

 private:
  // The walk's pages inside the document as bits (false: no memory for them).
  bool SortedPages(KMBitArray& seen) noexcept;
  bool Passes(int64_t page) const noexcept;
  bool AddItem(int32_t first, int32_t last, uint32_t flags) noexcept;
  void FreeList() noexcept;
  uint32_t ComputeCount() const noexcept;
  int32_t NextOfRanges(uint32_t* newRun) noexcept;
  int32_t NextOfList(uint32_t* newRun) noexcept;
  int32_t NextOfAll() noexcept;
  int32_t NextOfParity(int32_t parity) noexcept;
  int32_t Once(int32_t page) noexcept;
};

template <class Int>
bool PageRangeSet::ToPageList(KMArray<Int>& list, bool sorted) noexcept {
  static_assert(sizeof(Int) == sizeof(int32_t) && Int(-1) < Int(0), "a list of signed 32-bit page numbers");
  list.EraseRange(0, list.Count());
  if (pageCount <= 0) return true;
  // Room for every page at once; a walk with duplicates grows past it.
  if (!list.Reserve(static_cast<uint32_t>(pageCount))) return false;
  if (!sorted) {
    for (int32_t page = First(); page != -1; page = Next(nullptr, false)) {
      if (!list.Push(page)) {
        list.EraseRange(0, list.Count());  // no half list
        return false;
      }
    }
    return true;
  }
  KMBitArray seen;
  if (!SortedPages(seen)) return false;
  for (int32_t page = seen.NextSet(-1); page >= 0; page = seen.NextSet(page)) list.Push(page);
  if (reversed) std::reverse(list.begin(), list.end());
  return true;
}

}  // namespace helper_objects
