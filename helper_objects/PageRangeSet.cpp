/*
 * Parses range text into 0-based items, then counts or walks whatever the kind selects.
 * ComputeCount works by arithmetic where it can, while Next steps page by page through a helper
 * for the kind; both must read items, list and filter by the same unsigned rules, so a change to
 * one belongs in the other too. A value has a single walk position (iterPos, iterInner,
 * lastListed): ToBitArray and SortedPages start it over, which ends a walk that a caller has under
 * way. The page count must be set before SetText, which resolves '^n' against it.
 */
#include "helper_objects/PageRangeSet.h"

#include <algorithm>
#include <cstring>

#include "kmrt/KMMemory.h"

namespace helper_objects {

namespace {

// Both markers are negative because iterPos otherwise holds a page or an index, and iterInner a
// page inside the document, all of them 0 or more.
constexpr int32_t kIterStart = -2;  // iterPos/iterInner before the first step
constexpr int32_t kIterDone = -1;   // iterPos after the last step
constexpr int32_t kNoneListed = -999;
// The highest count that fits cachedCount, where a negative number means not yet counted.
constexpr uint32_t kCountLimit = 0x7FFFFFFF;
// Where a digit run stops growing: far past every 32-bit page number, and small enough that
// the page arithmetic on it stays within 64 bits.
constexpr int64_t kDigitRunLimit = int64_t{1} << 40;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsItemChar(wchar_t c) { return IsDigit(c) || c == L'-' || c == L'^'; }
// '-' is missing here although IsItemChar has it: SkipToNumber must pass over a dash to report it,
// whereas at the start of an item a dash means an open start.
bool StopsSkip(wchar_t c) { return IsDigit(c) || c == L',' || c == L';' || c == L'^'; }

// A number past the 32-bit range becomes INT32_MAX, which is still beyond the document, whose last
// index is at most INT32_MAX - 1.
int32_t Clamp32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// The range text being read: a cursor over [text, text + length).
struct Cursor {
  const wchar_t* text;
  int32_t length;
  int32_t at = 0;

  bool End() const { return at >= length; }
  wchar_t Peek() const { return text[at]; }

  // A run of digits: its value, held in 64 bits and stopping at kDigitRunLimit, so that a
  // run past the 32-bit range still lies past every page (or, after '^', before the first);
  // false when there is no digit here.
  bool Digits(int64_t* value) {
    const int32_t start = at;
    int64_t parsed = 0;
    // The limit is applied at each digit, so the product stays near ten times 2^40 however long
    // the run is.
    for (; !End() && IsDigit(Peek()); ++at) parsed = std::min<int64_t>(parsed * 10 + (Peek() - L'0'), kDigitRunLimit);
    if (at == start) return false;
    *value = parsed;
    return true;
  }

  // Skips to the next digit, ',', ';', '^' or the end; true when a '-' was among the skipped.
  bool SkipToNumber() {
    // In '1 - 5' the blanks and the dash are passed and the cursor stops on 5 with true; in '1 5'
    // it stops there with false, which leaves 5 to be an item of its own.
    bool dash = false;
    while (!End() && !StopsSkip(Peek())) dash |= Peek() == L'-', ++at;
    return dash;
  }
};

}  // namespace

// ---- state ----

void PageRangeSet::Init() noexcept {
  new (&ranges) KMArray<PageRangeItem*>();
  new (&text) KMString();
  // Overwritten without being freed, so Init is for an object that owns nothing yet. On a live
  // object the list and the items would leak; Reset is the call that releases them.
  pages = nullptr;
  pageCount = 0;
  cachedCount = -1;
  pageListCount = 0;
  current = custom = -1;
  iterPos = iterInner = kIterStart;
  lastListed = kNoneListed;
  kind = kPageRangeNothing;
  filter = kPageFilterEvery;
  reversed = 0;
  currentRect = customRect = PageRect{};
}

void PageRangeSet::Destroy() noexcept {
  // Reset goes first because it frees the items through the pointers in ranges, which the last
  // step gives up.
  Reset();
  text.Free();
  ranges.Free();
}

void PageRangeSet::Reset() noexcept {
  currentRect = customRect = PageRect{};
  // The page count goes as well, so a caller that parses again must put it back before SetText, as
  // LoadLocked does.
  pageCount = 0;
  cachedCount = -1;
  current = custom = -1;
  reversed = 0;
  iterPos = iterInner = kIterStart;
  lastListed = kNoneListed;
  ClearRanges();
  FreeList();
}

void PageRangeSet::ClearRanges() noexcept {
  text.SetLength(0);
  // The array holds bare pointers, so the items are freed before their slots are erased.
  // cachedCount is left to the caller.
  for (PageRangeItem* item : ranges) KMFree(item);
  ranges.EraseRange(0, ranges.Count());
}

void PageRangeSet::FreeList() noexcept {
  KMFree(pages);
  pages = nullptr;
  pageListCount = 0;
}

// Apart from -1 the value is taken unchecked; one outside the enumeration counts as 0 pages and
// yields none. The walk position stays, though iterPos is a page for one kind and an index for
// another, so begin the next walk with restart.
void PageRangeSet::SetKind(int32_t value) noexcept {
  if (value == -1) value = kPageRangeAll;
  if (value != kind) cachedCount = -1;
  kind = value;
}

void PageRangeSet::SetFilter(int32_t value) noexcept {
  if (value == -1) value = kPageFilterEvery;
  if (value != kPageFilterEvery && value != kPageFilterOdd && value != kPageFilterEven) return;
  if (value != filter) cachedCount = -1;
  filter = value;
}

void PageRangeSet::SetPageArray(const int32_t* values, int32_t n) noexcept {
  if (kind == kPageRangeList) cachedCount = -1;
  // The old list is freed before the new values are read, so values must not point into pages.
  FreeList();
  if (values == nullptr || n <= 0) return;
  const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(int32_t);
  if (bytes > 0x7FFFFFFF) return;
  pages = static_cast<int32_t*>(KMAlloc(static_cast<size_t>(bytes)));
  if (pages == nullptr) return;
  std::memcpy(pages, values, static_cast<size_t>(bytes));
  // Set last, so that a count above 0 implies an allocated and filled list; the loops over pages
  // rely on that.
  pageListCount = n;
}

bool PageRangeSet::AddItem(int32_t first, int32_t last, uint32_t flags) noexcept {
  // Room is made before the item is allocated, so the Push below needs no memory and the item
  // cannot end up without an owner.
  if (!ranges.Grow(1)) return false;
  auto* item = static_cast<PageRangeItem*>(KMAlloc(sizeof(PageRangeItem)));
  if (item == nullptr) return false;
  *item = {first, last, flags};
  ranges.Push(item);
  return true;
}

// ---- text ----

bool PageRangeSet::SetText(const wchar_t* source, int32_t length) noexcept {
  // Empties text before source is read, so source must not be this value's own text.
  ClearRanges();
  // The other kinds do not count the items, so their cached count still holds.
  if (kind == kPageRangeRanges) cachedCount = -1;
  if (source == nullptr || length <= 0) return false;
  text.Append(source, length);
  Cursor cursor{source, length};
  // The start of the text counts as a separator, which lets '-5' come first.
  bool separated = true;
  bool kept = false;
  for (;;) {
    // 3. Anything that cannot start an item separates items.
    const int32_t before = cursor.at;
    while (!cursor.End() && !IsItemChar(cursor.Peek())) ++cursor.at;
    if (cursor.at != before) separated = true;
    if (cursor.End()) break;

    // The numbers and the arithmetic on them are 64-bit; an item is narrowed only when kept.
    int64_t start = 1;
    int64_t end = 0;
    uint32_t flags = 0;
    bool range = true;
    if (cursor.Peek() == L'-') {
      // 4. No first number: from page 1.
      ++cursor.at;
      cursor.SkipToNumber();
      flags = kPageRangeOpenStart;
    } else {
      // 5. The first number, '^n' counting from the end.
      const bool fromEnd = cursor.Peek() == L'^';
      if (fromEnd) ++cursor.at;
      const int32_t digitsAt = cursor.at;
      // The default of 1 makes '^' alone the last page. With 10 pages '^2' gives 10 - 2 + 1 = 9,
      // still 1-based.
      int64_t n = 1;
      const bool digits = cursor.Digits(&n);
      if (fromEnd) {
        if (digits && n <= 0) {
          cursor.at = digitsAt;  // '^0' reads as a plain 0
          continue;
        }
        start = static_cast<int64_t>(pageCount) - n + 1;
      } else {
        start = n;
      }
      range = cursor.SkipToNumber();
      if (!range) end = start;
    }
    if (range) {
      // 6. The end number; none is the open end.
      const bool fromEnd = !cursor.End() && cursor.Peek() == L'^';
      if (fromEnd) ++cursor.at;
      int64_t n = -1;
      const bool digits = cursor.Digits(&n);
      if (fromEnd) {
        if (!digits || n < 0) n = 1;
        end = static_cast<int64_t>(pageCount) - n + 1;
      } else {
        // In '10-' no digit follows the dash, and -1 marks the open end.
        end = digits ? n : -1;
      }
      if ((flags & kPageRangeOpenStart) != 0 && !separated) {
        ClearRanges();  // '3-5-7': the text as a whole means nothing
        return false;
      }
    }
    // 7. Drop what selects nothing.
    separated = false;
    // Here s is 0-based while b stays 1-based until the item is kept. A typed 0 also gives s = 0,
    // so '0-5' selects the same pages as '1-5', while a lone '0' is dropped below.
    const int64_t s = start > 0 ? start - 1 : start;
    const int64_t b = end;
    if (s < 0 && b < 0) continue;
    if (s == 0 && b == 0) continue;
    // One end inside the document is enough. With 10 pages '20-30' (s = 19, b = 30) is dropped,
    // but '20-5' (s = 19, b = 5) stays and is clipped when walked. Without a page count this test
    // is skipped.
    if (pageCount > 0 && !((s >= 0 && s < pageCount) || (b >= 0 && b <= pageCount))) continue;
    // 8. Keep it.
    if (!AddItem(Clamp32(s), Clamp32(b > 0 ? b - 1 : b), flags)) break;
    kept = true;
  }
  // False here leaves the typed text in place with no items, unlike the '3-5-7' case, which
  // empties both.
  return kept;
}

bool PageRangeSet::SetSingleRange(int32_t first, int32_t last) noexcept {
  ClearRanges();
  kind = kPageRangeRanges;
  cachedCount = -1;
  const int32_t s = first > 0 ? first : 0;
  int32_t e = last;
  // Compared unsigned, so last = -1 is the largest number and stays open, while 2 after a first of
  // 5 is raised to 5.
  if (static_cast<uint32_t>(e) < static_cast<uint32_t>(s)) e = s;
  // Closes an open end once the page count is known: (2, -1) becomes '3-10' with 10 pages and
  // stays '3-' with none.
  if (pageCount > 0 && static_cast<uint32_t>(e) >= static_cast<uint32_t>(pageCount)) e = pageCount - 1;
  if (e < 0) {
    KMFormat(text, L"%u-", static_cast<uint32_t>(s) + 1);
    e = -1;
  } else {
    KMFormat(text, L"%u-%u", static_cast<uint32_t>(s) + 1, static_cast<uint32_t>(e) + 1);
  }
  AddItem(s, e, 0);
  return true;
}

bool PageRangeSet::ToText(KMString& out) const noexcept {
  out.SetLength(0);
  KMString part;
  for (const PageRangeItem* item : ranges) {
    if (out.Length() > 0 && !out.Append(L", ", 2)) return false;
    // Widened before adding 1, since an item narrowed by Clamp32 can hold INT32_MAX.
    const long long first = static_cast<long long>(item->first) + 1;
    const long long last = static_cast<long long>(item->last) + 1;
    bool formatted;
    if (item->first < 0 && (item->flags & kPageRangeOpenStart) == 0) {
      // A start before page 1 (typed as '^n' past the first page) is written in that form,
      // which reads back to the same item at this page count ('^' alone where no count
      // reaches it: such a page count selects nothing either way).
      const long long fromEnd = static_cast<long long>(pageCount) - item->first + 1;
      KMString start;
      // With 10 pages a start of -3 gives 10 + 3 + 1 = 14, and SetText turns '^14' back into 10 -
      // 14 + 1 = -3.
      formatted = fromEnd >= 1 ? KMFormat(start, L"^%lld", fromEnd) : start.Assign(L"^");
      if (formatted) {
        if (item->first == item->last) {
          formatted = part.Assign(start.Text(), static_cast<int32_t>(start.Length()));
        } else {
          formatted = item->last < 0 ? KMFormat(part, L"%s-", start.Text()) : KMFormat(part, L"%s-%lld", start.Text(), last);
        }
      }
    } else if (item->first == item->last) {
      // An open start that ends on page 1 also lands here: '-1' comes out as '1', the same page.
      formatted = KMFormat(part, L"%lld", first);
    } else if ((item->flags & kPageRangeOpenStart) != 0) {
      formatted = item->last < 0 ? KMFormat(part, L"-") : KMFormat(part, L"-%lld", last);
    } else {
      formatted = item->last < 0 ? KMFormat(part, L"%lld-", first) : KMFormat(part, L"%lld-%lld", first, last);
    }
    if (!formatted || !out.Append(part.Text(), static_cast<int32_t>(part.Length()))) return false;
  }
  return true;
}

// ---- counting ----

bool PageRangeSet::Passes(int64_t page) const noexcept {
  switch (filter) {
    case kPageFilterEvery: return true;
    case kPageFilterOdd: return (page & 1) == 0;  // 1, 3, 5 ... as the user counts
    case kPageFilterEven: return (page & 1) != 0;
    default: return false;
  }
}

uint32_t PageRangeSet::Count() noexcept {
  if (cachedCount < 0) cachedCount = static_cast<int32_t>(ComputeCount());
  return static_cast<uint32_t>(cachedCount);
}

// Counts what the walk would yield, so overlapping items count twice: '1-3, 2' is 4.
uint32_t PageRangeSet::ComputeCount() const noexcept {
  if (pageCount <= 0) return 0;
  const uint64_t pc = static_cast<uint32_t>(pageCount);
  const uint64_t odd = (pc + 1) / 2, even = pc / 2;
  switch (kind) {
    case kPageRangeAll: return static_cast<uint32_t>(filter == kPageFilterOdd ? odd : filter == kPageFilterEven ? even : pc);
    case kPageRangeFirst:
    // The filter is not asked for single pages or for the odd and even kinds, just as Next does
    // not ask it for them.
    case kPageRangeLast: return 1;
    case kPageRangeOddNumbers: return static_cast<uint32_t>(odd);
    case kPageRangeEvenNumbers: return static_cast<uint32_t>(even);
    case kPageRangeRanges: {
      uint64_t sum = 0;
      for (const PageRangeItem* item : ranges) {
        const uint32_t a = static_cast<uint32_t>(item->first), b = static_cast<uint32_t>(item->last);
        // An open end is the largest unsigned number and is clipped to the last page: first 2,
        // last -1 with 10 pages gives lo = 2, hi = 9. A downward item is put in order the same
        // way.
        const uint64_t lo = std::min(a, b), hi = std::min<uint64_t>(std::max(a, b), pc - 1);
        // Must come before the subtraction, which would wrap when lo lies past hi.
        if (lo >= pc) continue;
        const uint64_t n = hi - lo + 1;
        if (filter == kPageFilterOdd) {
          // Half the pages, plus one when an odd-sized span starts on a page that passes. Indexes
          // 2 to 6 are pages 3 to 7: 5 / 2 + 1 = 3 odd ones, and 2 even ones.
          sum += n / 2 + ((n & 1) != 0 && (lo & 1) == 0 ? 1 : 0);
        } else if (filter == kPageFilterEven) {
          sum += n / 2 + ((n & 1) != 0 && (lo & 1) != 0 ? 1 : 0);
        } else {
          sum += n;
        }
        if (sum >= kCountLimit) return kCountLimit;
      }
      return static_cast<uint32_t>(sum);
    }
    case kPageRangeList: {
      uint32_t n = 0;
      // The same test as in NextOfList: -1 is left out, but a page beyond the document counts
      // because the walk hands it out.
      for (int32_t i = 0; i < pageListCount; ++i) n += pages[i] != -1 && Passes(pages[i]) ? 1 : 0;
      return n;
    }
    case kPageRangeCurrent:
    case kPageRangeCurrentRect: return static_cast<uint32_t>(current) < pc ? 1 : 0;
    case kPageRangeCustom: return static_cast<uint32_t>(custom) < pc ? 1 : 0;
    default: return 0;
  }
}

// ---- walking ----

int32_t PageRangeSet::Next(uint32_t* newRun, bool restart) noexcept {
  if (restart) {
    iterPos = iterInner = kIterStart;
    lastListed = kNoneListed;
  }
  if (pageCount <= 0) return -1;
  uint32_t run = iterPos == kIterStart ? 1 : 0;
  int32_t page = -1;
  // Once finished, the walk keeps answering -1 until a restart.
  if (iterPos != kIterDone) {
    switch (kind) {
      case kPageRangeAll: page = NextOfAll(); break;
      case kPageRangeFirst: page = Once(0); break;
      case kPageRangeLast: page = Once(pageCount - 1); break;
      case kPageRangeOddNumbers: page = NextOfParity(0); break;
      case kPageRangeEvenNumbers: page = NextOfParity(1); break;
      case kPageRangeRanges: page = NextOfRanges(&run); break;
      case kPageRangeList: page = NextOfList(&run); break;
      case kPageRangeCurrent:
      case kPageRangeCurrentRect: page = Once(static_cast<uint32_t>(current) < static_cast<uint32_t>(pageCount) ? current : -1); break;
      case kPageRangeCustom: page = Once(static_cast<uint32_t>(custom) < static_cast<uint32_t>(pageCount) ? custom : -1); break;
      default: iterPos = kIterDone; break;
    }
  }
  if (page == -1) run = 0;
  if (newRun != nullptr) *newRun = run;
  return page;
}

// Ends the walk with this answer. Single-page kinds return their page through it, and the longer
// walks call it with -1 when they run out.
int32_t PageRangeSet::Once(int32_t page) noexcept {
  iterPos = kIterDone;
  return page;
}

int32_t PageRangeSet::NextOfAll() noexcept {
  const int64_t step = reversed ? -1 : 1;
  // iterPos is the page returned last. Backwards through 7 pages with the even filter, index 6
  // fails and index 5 (page 6) comes first.
  int64_t page = iterPos == kIterStart ? (reversed ? pageCount - 1 : 0) : iterPos + step;
  while (page >= 0 && page < pageCount && !Passes(page)) page += step;
  if (page < 0 || page >= pageCount) return Once(-1);
  iterPos = static_cast<int32_t>(page);
  return iterPos;
}

int32_t PageRangeSet::NextOfParity(int32_t parity) noexcept {
  // How many pages have this parity; iterPos is an index among them. With 7 pages parity 0 gives 4
  // (0, 2, 4, 6) and parity 1 gives 3 (1, 3, 5).
  const int64_t pages = (static_cast<int64_t>(pageCount) + 1 - parity) / 2;
  const int64_t index = iterPos == kIterStart ? (reversed ? pages - 1 : 0) : iterPos + (reversed ? -1 : 1);
  if (index < 0 || index >= pages) return Once(-1);
  iterPos = static_cast<int32_t>(index);
  return static_cast<int32_t>(2 * index + parity);
}

// Resumes from iterPos, the item's index, and iterInner, the page returned last. '5-3' is stored
// as 4 and 2 and yields 4, 3, 2, or 2, 3, 4 when reversed.
int32_t PageRangeSet::NextOfRanges(uint32_t* newRun) noexcept {
  const int64_t items = ranges.Count();
  const int64_t itemStep = reversed ? -1 : 1;
  int64_t index = iterPos == kIterStart ? (reversed ? items - 1 : 0) : iterPos;
  int64_t inner = iterPos == kIterStart ? kIterStart : iterInner;
  const uint32_t lastPage = static_cast<uint32_t>(pageCount) - 1;
  // Resetting inner makes the next item begin at its own end instead of going on from a page of
  // the item before.
  for (; index >= 0 && index < items; index += itemStep, inner = kIterStart) {
    const PageRangeItem* item = ranges[static_cast<uint32_t>(index)];
    const uint32_t a = static_cast<uint32_t>(item->first), b = static_cast<uint32_t>(item->last);
    const int64_t lo = std::min(a, b);
    const int64_t hi = std::min(std::max(a, b), lastPage);
    if (lo > hi) {  // wholly beyond the document
      *newRun = 1;
      continue;
    }
    // An item running upwards is walked upwards, one running downwards (or a single page)
    // downwards; reversal turns both round.
    const bool ascending = (a < b) != (reversed != 0);
    const int64_t step = ascending ? 1 : -1;
    int64_t page = inner == kIterStart ? (ascending ? lo : hi) : inner + step;
    if (inner != kIterStart && (page < lo || page > hi)) {
      *newRun = 1;  // the page returned last ended the item
      continue;
    }
    while (page >= lo && page <= hi && !Passes(page)) page += step;
    if (page < lo || page > hi) continue;  // the rest fails the filter
    iterPos = static_cast<int32_t>(index);
    iterInner = static_cast<int32_t>(page);
    return iterInner;
  }
  return Once(-1);
}

// lastListed follows the entries that are passed over too, so with the odd filter the list 0, 1, 2
// yields 0 and 2 as one run.
int32_t PageRangeSet::NextOfList(uint32_t* newRun) noexcept {
  const int64_t step = reversed ? -1 : 1;
  int64_t index = iterPos == kIterStart ? (reversed ? pageListCount - 1 : 0) : iterPos + step;
  for (; index >= 0 && index < pageListCount; index += step) {
    const int32_t entry = pages[index];
    const int64_t previous = lastListed;
    lastListed = entry;
    // An entry of -1 cannot be handed out (it reads as the end of the walk): it is passed over.
    if (entry == -1 || !Passes(entry)) continue;
    // Backwards, a run is pages falling by one. The 64-bit previous keeps the sum from overflowing
    // at INT32_MAX.
    if (entry != previous + step) *newRun = 1;
    iterPos = static_cast<int32_t>(index);
    return entry;
  }
  return Once(-1);
}

// ---- bits and lists ----

bool PageRangeSet::ToBitArray(KMBitArray& bits, int32_t* count) noexcept {
  if (count != nullptr) *count = 0;
  if (pageCount <= 0) {
    bits.Reset(0);
    return true;
  }
  if (!bits.Reset(static_cast<uint32_t>(pageCount))) return false;
  int64_t walked = 0;
  for (int32_t page = First(); page != -1; page = Next(nullptr, false)) {
    ++walked;
    // List entries may lie outside the document and have no bit. With 10 pages the list 3, 3, 50
    // sets one bit but counts 3.
    if (static_cast<uint32_t>(page) < static_cast<uint32_t>(pageCount)) bits.SetBit(static_cast<uint32_t>(page), true);
  }
  if (count != nullptr) *count = static_cast<int32_t>(std::min<int64_t>(walked, kCountLimit));
  return true;
}

// Needs a page count above 0, which ToPageList checks first. Going through bits removes duplicates
// and sorts without a sort step.
bool PageRangeSet::SortedPages(KMBitArray& seen) noexcept {
  if (!seen.Reset(static_cast<uint32_t>(pageCount))) return false;
  for (int32_t page = First(); page != -1; page = Next(nullptr, false))
    if (static_cast<uint32_t>(page) < static_cast<uint32_t>(pageCount)) seen.SetBit(static_cast<uint32_t>(page), true);
  return true;
}

// ---- repair and copy ----

void PageRangeSet::Validate(bool allowAll) noexcept {
  const int32_t fallback = allowAll ? kPageRangeAll : kPageRangeNothing;
  int32_t repaired = kind;
  if (static_cast<uint32_t>(current) >= static_cast<uint32_t>(pageCount)) {
    current = -1;
    currentRect = PageRect{};
    // The plain current kind is not replaced; with current at -1 it selects nothing.
    if (repaired == kPageRangeCurrentRect) repaired = fallback;
  } else if (repaired == kPageRangeCurrentRect && !currentRect.Usable()) {
    currentRect = PageRect{};
    repaired = fallback;
  }
  // Page and rectangle stand or fall together here, whereas a current page survives an unusable
  // rectangle.
  if (static_cast<uint32_t>(custom) >= static_cast<uint32_t>(pageCount) || !customRect.Usable()) {
    customRect = PageRect{};
    custom = -1;
    if (repaired == kPageRangeCustom) repaired = fallback;
  }
  if (pageListCount == 0 && repaired == kPageRangeList) repaired = fallback;
  if (repaired == -1) repaired = kPageRangeAll;
  if (repaired != kind) {
    kind = repaired;
    cachedCount = -1;
  }
}

void PageRangeSet::CopyFrom(const PageRangeSet& other) noexcept {
  if (&other == this) return;
  Reset();
  // Items are copied rather than parsed again from the text, because their '^n' were resolved at
  // the page count of that time. Each value frees its own items, so the pointers cannot be shared.
  for (const PageRangeItem* item : other.ranges) AddItem(item->first, item->last, item->flags);
  text.Assign(other.text.Text(), static_cast<int32_t>(other.text.Length()));
  pageCount = other.pageCount;
  cachedCount = other.cachedCount;
  // kind is still the old one here; if that is the list kind, the count just copied is dropped and
  // worked out again on demand.
  SetPageArray(other.pages, other.pageListCount);
  current = other.current;
  custom = other.custom;
  // Lets Next without restart go on from the page where other stands.
  iterPos = other.iterPos;
  iterInner = other.iterInner;
  kind = other.kind;
  filter = other.filter;
  reversed = other.reversed;
  currentRect = other.currentRect;
  customRect = other.customRect;
}

}  // namespace helper_objects
