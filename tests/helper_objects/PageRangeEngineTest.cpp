// The page-range engine: range texts against page counts (items, stored text, result, text
// form, count, walk with new runs, sorted list), each kind with each filter forwards and
// backwards on small documents, the list forms, repair and copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "helper_objects/PageRangeSet.h"

namespace {

using helper_objects::PageRangeItem;
using helper_objects::PageRangeSet;

// Casts each wide character to one byte, so the result is readable only for ASCII, which is what
// the texts in these tables contain. The loop runs to Length() rather than to a terminator.
std::string Narrow(const KMString& text) {
  std::string out;
  for (uint32_t i = 0; i < text.Length(); ++i) out += static_cast<char>(text.Text()[i]);
  return out;
}

// "{0,2} {4,4} {0,6}o" (o: open start).
std::string Items(const PageRangeSet& set) {
  // The two ends are printed exactly as held: zero-based, not clamped to the document, with -1 as
  // the last page of a range that runs to the end. On 4 pages the text "-" therefore reads
  // "{0,-1}o", although its walk covers pages 0 to 3.
  std::string out;
  for (const PageRangeItem* item : set.ranges) {
    if (!out.empty()) out += ' ';
    out += "{" + std::to_string(item->first) + "," + std::to_string(item->last) + "}";
    if (item->flags & helper_objects::kPageRangeOpenStart) out += 'o';
  }
  return out;
}

// The walk from a restart: "0* 1 2 4*" (*: a new run starts there).
std::string Walk(PageRangeSet& set) {
  // The walk ends at -1 and at no other negative value, so a list entry of -3 still shows up in
  // the text. Only the first call passes true to restart; passing it again would go back to the
  // first page and the loop would not end.
  std::string out;
  uint32_t newRun = 0;
  for (int32_t page = set.Next(&newRun, true); page != -1; page = set.Next(&newRun, false)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(page) + (newRun ? "*" : "");
  }
  return out;
}

// Sorted gives each selected page inside the document once; unsorted gives the walk order with its
// repeats. For "1-5,3-7" that is "0 1 2 3 4 5 6" against "0 1 2 3 4 2 3 4 5 6".
std::string List(PageRangeSet& set, bool sorted) {
  KMArray<int32_t> list;
  set.ToPageList(list, sorted);
  std::string out;
  for (int32_t page : list) out += (out.empty() ? "" : " ") + std::to_string(page);
  return out;
}

// One text read against one page count. The items and walks are zero-based, while stored and
// toText hold page numbers as a user types them. stored is the typed text, kept even when every
// item is dropped, and toText is rebuilt from the items, so "1-3, 5; 8-" comes back as "1-3, 5,
// 8-". result is true when at least one item was kept.
struct TextCase {
  const wchar_t* text;
  int32_t pageCount;
  const char* items;
  const char* stored;
  bool result;
  const char* toText;
  uint32_t count;
  const char* walk;
  const char* sorted;
};

// '^' counts from the end: on 10 pages "^3" is page number 10 + 1 - 3 = 8, held as 7. A result
// below 1 is held without the step to zero-based, so "^20-3" gives 10 + 1 - 20 = -9 and the item
// {-9,2}, and the same sum turns -9 back into "^20". Ends that do not fit are held at the 32-bit
// limits: "5-4294967297" becomes {4,2147483647}. A first page above the last makes a downward
// range, so "15-5" starts at the last page, 9, and runs down to 4.
const TextCase kTexts[] = {
    {L"1-3, 5; 8-", 10, "{0,2} {4,4} {7,-1}", "1-3, 5; 8-", true, "1-3, 5, 8-", 7, "0* 1 2 4* 7* 8 9", "0 1 2 4 7 8 9"},
    {L"1-5,3-8", 10, "{0,4} {2,7}", "1-5,3-8", true, "1-5, 3-8", 11, "0* 1 2 3 4 2* 3 4 5 6 7", "0 1 2 3 4 5 6 7"},
    {L"9-2", 10, "{8,1}", "9-2", true, "9-2", 8, "8* 7 6 5 4 3 2 1", "1 2 3 4 5 6 7 8"},
    {L"15-5", 10, "{14,4}", "15-5", true, "15-5", 6, "9* 8 7 6 5 4", "4 5 6 7 8 9"},
    {L"10-8", 10, "{9,7}", "10-8", true, "10-8", 3, "9* 8 7", "7 8 9"},
    {L"15-20", 10, "", "15-20", false, "", 0, "", ""},
    {L"^20", 10, "", "^20", false, "", 0, "", ""},
    {L"1-0", 10, "", "1-0", false, "", 0, "", ""},
    {L"0", 10, "", "0", false, "", 0, "", ""},
    {L"-0", 10, "", "-0", false, "", 0, "", ""},
    {L"2-0", 10, "{1,0}", "2-0", true, "2-1", 2, "1* 0", "0 1"},
    {L"0-3", 10, "{0,2}", "0-3", true, "1-3", 3, "0* 1 2", "0 1 2"},
    {L"^0-5", 10, "{0,4}", "^0-5", true, "1-5", 5, "0* 1 2 3 4", "0 1 2 3 4"},
    {L"99999999999", 10, "", "99999999999", false, "", 0, "", ""},
    {L"5-4294967297", 10, "{4,2147483647}", "5-4294967297", true, "5-2147483648", 6, "4* 5 6 7 8 9", "4 5 6 7 8 9"},
    {L"^99999999999", 10, "", "^99999999999", false, "", 0, "", ""},
    {L"^99999999999-2", 10, "{-2147483648,1}", "^99999999999-2", true, "^2147483659-2", 9, "9* 8 7 6 5 4 3 2 1",
     "1 2 3 4 5 6 7 8 9"},
    {L"", 10, "", "", false, "", 0, "", ""},
    {L"   ", 10, "", "   ", false, "", 0, "", ""},
    {L",;,", 10, "", ",;,", false, "", 0, "", ""},
    {L"1a3", 10, "{0,0} {2,2}", "1a3", true, "1, 3", 2, "0* 2*", "0 2"},
    {L"3 5", 10, "{2,2} {4,4}", "3 5", true, "3, 5", 2, "2* 4*", "2 4"},
    {L"3-5-7", 10, "", "", false, "", 0, "", ""},
    {L"3-5,-7", 10, "{2,4} {0,6}o", "3-5,-7", true, "3-5, -7", 10, "2* 3 4 0* 1 2 3 4 5 6", "0 1 2 3 4 5 6"},
    {L"3-5 -7", 10, "{2,4} {0,6}o", "3-5 -7", true, "3-5, -7", 10, "2* 3 4 0* 1 2 3 4 5 6", "0 1 2 3 4 5 6"},
    {L"- 4", 10, "{0,3}o", "- 4", true, "-4", 4, "0* 1 2 3", "0 1 2 3"},
    {L"-", 4, "{0,-1}o", "-", true, "-", 4, "0* 1 2 3", "0 1 2 3"},
    {L"^2-", 10, "{8,-1}", "^2-", true, "9-", 2, "8* 9", "8 9"},
    {L"^1", 10, "{9,9}", "^1", true, "10", 1, "9*", "9"},
    {L"^", 10, "{9,9}", "^", true, "10", 1, "9*", "9"},
    {L"^3-^1", 10, "{7,9}", "^3-^1", true, "8-10", 3, "7* 8 9", "7 8 9"},
    {L"^20-3", 10, "{-9,2}", "^20-3", true, "^20-3", 8, "9* 8 7 6 5 4 3 2", "2 3 4 5 6 7 8 9"},
    {L"5-^", 10, "{4,9}", "5-^", true, "5-10", 6, "4* 5 6 7 8 9", "4 5 6 7 8 9"},
    {L"15-20, 2", 0, "{14,19} {1,1}", "15-20, 2", true, "15-20, 2", 0, "", ""},
    {L"2147483647", 0x7FFFFFFF, "{2147483646,2147483646}", "2147483647", true, "2147483647", 1, "2147483646*", ""},
    // At the top of the number range a digit run is its own value, however long: past the
    // last page is past it, and '^' beyond the first page is before it.
    {L"2147483648", 0x7FFFFFFF, "", "2147483648", false, "", 0, "", ""},
    {L"99999999999", 0x7FFFFFFF, "", "99999999999", false, "", 0, "", ""},
    {L"^99999999999", 0x7FFFFFFF, "", "^99999999999", false, "", 0, "", ""},
    {L"^2147483648", 0x7FFFFFFF, "", "^2147483648", false, "", 0, "", ""},
    {L"^2147483647", 0x7FFFFFFF, "{0,0}", "^2147483647", true, "1", 1, "0*", ""},
    {L"2147483647-2147483648", 0x7FFFFFFF, "{2147483646,2147483647}", "2147483647-2147483648", true,
     "2147483647-2147483648", 1, "2147483646*", ""},
    {L"^1-99999999999", 0x7FFFFFFF, "{2147483646,2147483647}", "^1-99999999999", true, "2147483647-2147483648", 1,
     "2147483646*", ""},
    {L"2147483647", 0x7FFFFFFE, "", "2147483647", false, "", 0, "", ""},
    {L"2147483648", 0x7FFFFFFE, "", "2147483648", false, "", 0, "", ""},
    {L"^2147483647", 0x7FFFFFFE, "", "^2147483647", false, "", 0, "", ""},
    {L"^2147483646", 0x7FFFFFFE, "{0,0}", "^2147483646", true, "1", 1, "0*", ""},
    {L"2147483646-99999999999", 0x7FFFFFFE, "{2147483645,2147483647}", "2147483646-99999999999", true,
     "2147483646-2147483648", 1, "2147483645*", ""},
    {L"^2147483649-2147483646", 0x7FFFFFFE, "{-2,2147483645}", "^2147483649-2147483646", true,
     "^2147483649-2147483646", 1, "2147483645*", ""},
};

TEST(PageRangeEngineTest, RangeTextsAgainstPageCounts) {
  for (const TextCase& c : kTexts) {
    PageRangeSet set;
    set.SetKind(helper_objects::kPageRangeRanges);
    // The page count has to be in place before the text is read, because '^' is resolved against
    // it and ranges wholly past the end are dropped by it. With a count of 0 nothing is dropped:
    // "15-20, 2" keeps both items and still selects no page.
    set.pageCount = c.pageCount;
    const std::string label = "'" + Narrow(KMString(c.text)) + "' on " + std::to_string(c.pageCount);
    EXPECT_EQ(c.result, set.SetText(c.text, static_cast<int32_t>(wcslen(c.text)))) << label;
    EXPECT_EQ(c.items, Items(set)) << label;
    EXPECT_EQ(c.stored, Narrow(set.text)) << label;
    KMString text;
    set.ToText(text);
    EXPECT_EQ(c.toText, Narrow(text)) << label;
    EXPECT_EQ(c.count, set.Count()) << label;
    // A walk the table can list is short; a selection counted otherwise is not walked.
    if (set.Count() == c.count) {
      EXPECT_EQ(c.walk, Walk(set)) << label;
    }
    // The rows near the top of the number range leave sorted empty even where they select a page,
    // so the sorted list is compared only for documents below 0x1000000 pages.
    if (c.pageCount < 0x1000000) {
      EXPECT_EQ(c.sorted, List(set, true)) << label;
    }
  }
}

// Filter 1 lets every page through, 4 keeps odd page numbers (even zero-based pages) and 5 keeps
// even ones. The count must equal the number of pages in the walk, including repeats and list
// entries outside the document.
struct KindCase {
  const char* label;
  int32_t kind;
  int32_t filter;
  bool reversed;
  int32_t pageCount;
  const wchar_t* text;  // for kind 6
  std::vector<int32_t> list;  // for kind 7
  uint32_t count;
  const char* walk;
};

// The stars follow the source, not plain gaps: "all, odd numbers" jumps from 0 to 2 to 4 within
// one run. For ranges the star depends on how the previous range ended. With even numbers, "1-2"
// ends on page 1, which passes, so the 5 after it is starred; "1-3" still has page 2 to reject
// after giving page 1, and the 5 gets no star. In a list a run goes on while entries are
// neighbours in walk order, as 5 and 6 are in both directions.
const KindCase kKinds[] = {
    {"all", 1, 1, false, 4, L"", {}, 4, "0* 1 2 3"},
    {"all, odd numbers", 1, 4, false, 5, L"", {}, 3, "0* 2 4"},
    {"all, odd numbers, reversed", 1, 4, true, 5, L"", {}, 3, "4* 2 0"},
    {"all, even numbers", 1, 5, false, 5, L"", {}, 2, "1* 3"},
    {"all, even numbers, reversed", 1, 5, true, 5, L"", {}, 2, "3* 1"},
    {"all, reversed", 1, 1, true, 3, L"", {}, 3, "2* 1 0"},
    {"first", 2, 5, false, 5, L"", {}, 1, "0*"},
    {"last", 3, 1, true, 5, L"", {}, 1, "4*"},
    {"odd pages", 4, 5, false, 5, L"", {}, 3, "0* 2 4"},
    {"odd pages, reversed", 4, 1, true, 5, L"", {}, 3, "4* 2 0"},
    {"even pages", 5, 4, false, 5, L"", {}, 2, "1* 3"},
    {"even pages, reversed", 5, 1, true, 6, L"", {}, 3, "5* 3 1"},
    {"ranges, reversed", 6, 1, true, 10, L"1-3, 8-", {}, 6, "9* 8 7 2* 1 0"},
    {"a downward range, odd numbers", 6, 4, false, 6, L"9-2", {}, 2, "4* 2"},
    {"a downward range, odd numbers, reversed", 6, 4, true, 6, L"9-2", {}, 2, "2* 4"},
    {"ranges, even numbers", 6, 5, false, 10, L"1-4, 6-9", {}, 4, "1* 3 5* 7"},
    {"a range whose rest fails the filter starts no run", 6, 5, false, 10, L"1-3, 5-6", {}, 2, "1* 5"},
    {"a range that ends on its last page starts a run", 6, 5, false, 10, L"1-2, 5-6", {}, 2, "1* 5*"},
    {"a range beyond the document starts a run", 6, 1, false, 5, L"1-2, 9-7, 2-2", {}, 3, "0* 1 1*"},
    {"list", 7, 1, false, 6, L"", {5, 6, 2, 9, 3}, 5, "5* 6 2* 9* 3*"},
    {"list, reversed", 7, 1, true, 6, L"", {5, 6, 2, 9, 3}, 5, "3* 9* 2* 6* 5"},
    {"list, odd numbers", 7, 4, false, 6, L"", {5, 6, 2, 9, 3}, 2, "6* 2*"},
    {"list with an entry below 0", 7, 1, false, 6, L"", {-3, 0, 1}, 3, "-3* 0* 1"},
    {"list with an entry of -1, which would end the walk", 7, 1, false, 6, L"", {2, -1, 3}, 2, "2* 3*"},
    {"nothing", 0, 1, false, 6, L"1-3", {}, 0, ""},
    {"an unknown kind", 11, 1, false, 6, L"1-3", {}, 0, ""},
    {"any kind without a page count", 1, 1, false, 0, L"", {}, 0, ""},
};

TEST(PageRangeEngineTest, EachKindWithEachFilterForwardsAndBackwards) {
  for (const KindCase& c : kKinds) {
    PageRangeSet set;
    set.pageCount = c.pageCount;
    // Text and list are set for every row, whatever its kind, so a kind that read the wrong source
    // would show in the walk. The "nothing" row has ranges for exactly that reason.
    set.SetKind(c.kind);
    set.SetFilter(c.filter);
    set.SetReversed(c.reversed);
    set.SetText(c.text, static_cast<int32_t>(wcslen(c.text)));
    set.SetPageArray(c.list.data(), static_cast<int32_t>(c.list.size()));
    EXPECT_EQ(c.count, set.Count()) << c.label;
    EXPECT_EQ(c.walk, Walk(set)) << c.label;
  }
}

// What a kind selects, written from its description alone: the pages in walk order.
std::vector<int32_t> Expected(int32_t kind, int32_t filter, bool reversed, int32_t pageCount,
                              const std::vector<std::pair<int32_t, int32_t>>& items, const std::vector<int32_t>& list,
                              int32_t current, int32_t custom) {
  // Pages are zero-based, so odd page numbers have an even index. Page 3 is number 4: with filter
  // 5 both comparisons are false, they are equal, and the page passes.
  auto passes = [filter](int32_t page) { return filter == 1 || (filter == 4) == (page % 2 == 0); };
  std::vector<int32_t> pages;
  auto take = [&](int32_t page, bool filtered) {
    if (!filtered || passes(page)) pages.push_back(page);
  };
  // Without pages no kind selects anything, not even the list, whose entries are otherwise taken
  // without a look at the page count.
  if (pageCount <= 0) return pages;
  switch (kind) {
    case 1:
    case 4:
    case 5:
      for (int32_t page = 0; page < pageCount; ++page) {
        if (kind == 1) take(page, true);
        // kind - 4 is the wanted remainder: 0 for kind 4, 1 for kind 5. The filter is left out
        // here because these kinds already choose by parity; applying filter 5 to kind 4 would
        // select nothing.
        if (kind != 1 && page % 2 == kind - 4) take(page, false);
      }
      break;
    case 2: take(0, false); break;
    case 3: take(pageCount - 1, false); break;
    // Reversing turns round both the order of the items and each item's own pages. On 5 pages the
    // items {1,2} {5,3} {0,0} give 1 2, 4 3, 0 forwards and 0, 3 4, 2 1 in reverse.
    case 6:
      for (size_t i = 0; i < items.size(); ++i) {
        const auto [first, last] = items[reversed ? items.size() - 1 - i : i];
        std::vector<int32_t> run;
        // A range of one page takes the downward branch, which gives that page once. If it lies
        // past the end, as {7,7} on 5 pages, the start is cut to 4, already below 7, and the run
        // stays empty.
        if (first < last) {
          for (int32_t page = first; page <= std::min(last, pageCount - 1); ++page) run.push_back(page);
        } else {
          for (int32_t page = std::min(first, pageCount - 1); page >= last; --page) run.push_back(page);
        }
        if (reversed) std::reverse(run.begin(), run.end());
        for (int32_t page : run) take(page, true);
      }
      // The order is already final here and for the list below; falling through to the common
      // reversal would turn a reversed walk forwards again.
      return pages;
    case 7:
      // Entries are not held against the page count, so 9 is expected in the walk of a 6-page
      // document. Only the bits and the sorted list leave it out.
      for (size_t i = 0; i < list.size(); ++i) take(list[reversed ? list.size() - 1 - i : i], true);
      return pages;
    case 8:
    case 9:
      if (current >= 0 && current < pageCount) take(current, false);
      break;
    case 10:
      if (custom >= 0 && custom < pageCount) take(custom, false);
      break;
    default:
      break;
  }
  if (reversed) std::reverse(pages.begin(), pages.end());
  return pages;
}

// Every kind with every filter, forwards and backwards, on small documents: the walk, the
// count, the bits and both lists agree with what the kind selects.
TEST(PageRangeEngineTest, EveryKindFilterAndDirectionSelectsWhatItSays) {
  // Zero-based pairs holding an upward range, a downward one and a single page. They overlap
  // nowhere, so repeats are left to the tests with overlapping ranges.
  const std::vector<std::pair<int32_t, int32_t>> items = {{1, 2}, {5, 3}, {0, 0}};  // '2-3, 6-4, 1'
  // Unordered on purpose, with 9 beyond every page count used here. An entry of -1 would not do,
  // since the loops below take -1 as the end of the walk.
  const std::vector<int32_t> list = {4, 0, 2, 9, 3};
  int combinations = 0;
  // These sizes put the fixed pages on both sides of the end: page 2 is outside documents of 1 and
  // 2 pages, page 4 is inside from 5 pages on, and 0 covers the empty document.
  for (int32_t pageCount : {0, 1, 2, 5, 6}) {
    for (int32_t kind = 0; kind <= 11; ++kind) {
      for (int32_t filter : {1, 4, 5}) {
        for (bool reversed : {false, true}) {
          PageRangeSet set;
          set.SetText(L"2-3, 6-4, 1", 11);  // read without a page count: every item is kept
          set.pageCount = pageCount;
          set.SetPageArray(list.data(), static_cast<int32_t>(list.size()));
          set.current = 2;
          set.custom = 4;
          set.SetKind(kind);
          set.SetFilter(filter);
          set.SetReversed(reversed);
          const std::string label = "kind " + std::to_string(kind) + " filter " + std::to_string(filter) +
                                    (reversed ? " reversed" : "") + " on " + std::to_string(pageCount) + " pages";
          const std::vector<int32_t> expected = Expected(kind, filter, reversed, pageCount, items, list, 2, 4);
          std::vector<int32_t> walk;
          for (int32_t page = set.First(); page != -1; page = set.Next(nullptr, false)) walk.push_back(page);
          EXPECT_EQ(expected, walk) << label;
          EXPECT_EQ(expected.size(), set.Count()) << label;

          // The pages that can have a bit: each once and inside the document. For the list 4 0 2 9
          // 3 on 5 pages this is 0 2 3 4, while the walk still has five entries.
          std::set<int32_t> inside;
          for (int32_t page : expected)
            if (page < pageCount) inside.insert(page);
          KMBitArray bits;
          // Starts at a value no walk can give, so a ToBitArray that left it unwritten would fail.
          // The number counts walked pages, not set bits.
          int32_t walked = -1;
          set.ToBitArray(bits, &walked);
          EXPECT_EQ(static_cast<int32_t>(expected.size()), walked) << label;
          EXPECT_EQ(static_cast<uint32_t>(std::max(pageCount, 0)), bits.Count()) << label;
          for (int32_t page = 0; page < pageCount; ++page) EXPECT_EQ(inside.count(page) == 1, bits.IsSet(page)) << label;

          KMArray<int32_t> got;
          // The same array is used for both lists, so the second call must replace what the first
          // one left rather than add to it.
          set.ToPageList(got, false);
          EXPECT_EQ(expected, std::vector<int32_t>(got.begin(), got.end())) << label;
          std::vector<int32_t> sorted(inside.begin(), inside.end());
          if (reversed) std::reverse(sorted.begin(), sorted.end());
          set.ToPageList(got, true);
          EXPECT_EQ(sorted, std::vector<int32_t>(got.begin(), got.end())) << label;
          ++combinations;
        }
      }
    }
  }
  // 360 combinations. The total guards the loops themselves: a skipped value would otherwise
  // remove its checks without any failure.
  EXPECT_EQ(5 * 12 * 3 * 2, combinations);
}

TEST(PageRangeEngineTest, CurrentAndCustomPagesAreSelectedOnceWhenInsideTheDocument) {
  PageRangeSet set;
  set.pageCount = 5;
  set.current = 3;
  set.custom = 7;
  for (int32_t kind : {8, 9}) {
    set.SetKind(kind);
    EXPECT_EQ(1u, set.Count());
    EXPECT_EQ("3*", Walk(set));
  }
  set.SetKind(10);
  EXPECT_EQ(0u, set.Count());
  EXPECT_EQ("", Walk(set));
  set.custom = 4;
  // The count is kept between calls and writing the field directly does not go through a setter,
  // so the kept count of 0 has to be dropped by hand. -1 marks it as not computed.
  set.cachedCount = -1;
  EXPECT_EQ(1u, set.Count());
  EXPECT_EQ("4*", Walk(set));
  set.current = -1;
  set.SetKind(8);
  EXPECT_EQ(0u, set.Count());
}

TEST(PageRangeEngineTest, OverlappingRangesCountTwiceButSetEachBitOnce) {
  PageRangeSet set;
  set.pageCount = 10;
  set.SetKind(6);
  set.SetText(L"1-5,3-7", 7);
  EXPECT_EQ(10u, set.Count());
  KMBitArray bits;
  int32_t count = 0;
  set.ToBitArray(bits, &count);
  EXPECT_EQ(10, count);
  // Count() is the size of the bit array, one bit per page, and only happens to equal the 10 pages
  // walked. The set bits are what CountRange gives: pages 0 to 6, so 7.
  EXPECT_EQ(10u, bits.Count());
  EXPECT_EQ(7u, bits.CountRange(0, 10));
  EXPECT_EQ("0 1 2 3 4 5 6", List(set, true));
  EXPECT_EQ("0 1 2 3 4 2 3 4 5 6", List(set, false));
  set.SetReversed(true);
  EXPECT_EQ("6 5 4 3 2 1 0", List(set, true));
}

TEST(PageRangeEngineTest, AnUnsortedListGrowsPastThePageCount) {
  PageRangeSet set;
  set.pageCount = 10;
  set.SetKind(6);
  set.SetText(L"1-10,1-10", 9);
  KMArray<int32_t> list;
  set.ToPageList(list, false);
  // Two passes over 10 pages give 20 entries, so room for one entry per page is not enough for an
  // unsorted list.
  EXPECT_EQ(20u, list.Count());
}

TEST(PageRangeEngineTest, ListEntriesOutsideTheDocumentAreWalkedButSetNoBit) {
  PageRangeSet set;
  set.pageCount = 4;
  set.SetKind(7);
  const int32_t entries[] = {2, 9, -3, 2, 1};
  set.SetPageArray(entries, 5);
  EXPECT_EQ("2* 9* -3* 2* 1*", Walk(set));
  KMBitArray bits;
  int32_t count = 0;
  set.ToBitArray(bits, &count);
  // The walk has five entries, but only pages 1 and 2 get a bit: 9 and -3 lie outside the 4 pages
  // and the second 2 falls on a bit already set.
  EXPECT_EQ(5, count);
  EXPECT_EQ(2u, bits.CountRange(0, 4));
  EXPECT_EQ("1 2", List(set, true));
  EXPECT_EQ("2 9 -3 2 1", List(set, false));
}

TEST(PageRangeEngineTest, SingleRangesAndTheirText) {
  PageRangeSet set;
  set.pageCount = 10;
  // A last page of -1 means up to the end. With a known page count it is resolved at once to 9;
  // with a count of 0, as below, it stays open and the text ends in a bare dash.
  set.SetSingleRange(3, -1);
  EXPECT_EQ("{3,9}", Items(set));
  EXPECT_EQ("4-10", Narrow(set.text));
  EXPECT_EQ(6, set.kind);
  set.pageCount = 0;
  set.SetSingleRange(3, -1);
  EXPECT_EQ("{3,-1}", Items(set));
  EXPECT_EQ("4-", Narrow(set.text));
  set.SetSingleRange(-5, 2);
  EXPECT_EQ("{0,2}", Items(set));
  EXPECT_EQ("1-3", Narrow(set.text));
  set.SetSingleRange(6, 2);  // a last page below the first is raised to it
  EXPECT_EQ("{6,6}", Items(set));
  // The page number shown is one more than the stored page, here 2147483648, which a signed 32-bit
  // value cannot hold. The text must not turn negative.
  set.SetSingleRange(0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ("2147483648-2147483648", Narrow(set.text));
}

TEST(PageRangeEngineTest, KindAndFilterSetters) {
  PageRangeSet set;
  set.SetKind(-1);
  EXPECT_EQ(1, set.kind);
  set.SetFilter(2);
  EXPECT_EQ(1, set.filter);
  set.SetFilter(5);
  EXPECT_EQ(5, set.filter);
  set.SetFilter(-1);
  EXPECT_EQ(1, set.filter);
  set.pageCount = 4;
  // Reading the count here makes the set keep it, which is what gives the next check its meaning:
  // filter 4 leaves pages 0 and 2, and a stale count would still say 4.
  EXPECT_EQ(4u, set.Count());
  set.SetFilter(4);  // a change makes the count be computed again
  EXPECT_EQ(2u, set.Count());
}

// allowAll decides where an unusable kind falls back to: kind 1, all pages, when true, or kind 0,
// nothing, when false. The three After fields are what remains once Validate has run.
struct ValidateCase {
  const char* label;
  int32_t kind;
  bool allowAll;
  int32_t current;
  helper_objects::PageRect currentRect;
  int32_t custom;
  helper_objects::PageRect customRect;
  int32_t listCount;
  int32_t kindAfter;
  int32_t currentAfter;
  int32_t customAfter;
};

// The top is above the bottom, so a usable rectangle has right greater than left and top greater
// than bottom.
const helper_objects::PageRect kGood{1, 5, 4, 2};  // left, top, right, bottom
const helper_objects::PageRect kFlat{1, 5, 1, 2};  // right = left

// The two rectangles are treated differently. A flat current rectangle costs kind 9 its kind but
// leaves page 2 in place, while a flat custom rectangle also resets the custom page to -1. Pages
// are zero-based, so custom page 10 is outside a document of 10 pages.
const ValidateCase kValidate[] = {
    {"a flat current rectangle", 9, false, 2, kFlat, -1, {}, 0, 0, 2, -1},
    {"a flat current rectangle, all allowed", 9, true, 2, kFlat, -1, {}, 0, 1, 2, -1},
    {"a current page outside", 9, false, 12, kGood, -1, {}, 0, 0, -1, -1},
    {"kind 8 keeps an invalid current page's kind", 8, false, 12, kGood, -1, {}, 0, 8, -1, -1},
    {"a usable current rectangle", 9, false, 2, kGood, -1, {}, 0, 9, 2, -1},
    {"a custom page outside", 10, true, -1, {}, 10, kGood, 0, 1, -1, -1},
    {"a flat custom rectangle", 10, false, -1, {}, 3, kFlat, 0, 0, -1, -1},
    {"a usable custom page", 10, false, -1, {}, 3, kGood, 0, 10, -1, 3},
    {"a list without entries", 7, true, -1, {}, -1, {}, 0, 1, -1, -1},
    {"a list with entries", 7, false, -1, {}, -1, {}, 2, 7, -1, -1},
    {"empty ranges are kept", 6, true, -1, {}, -1, {}, 0, 6, -1, -1},
};

TEST(PageRangeEngineTest, ValidateRepairsAgainstThePageCount) {
  for (const ValidateCase& c : kValidate) {
    PageRangeSet set;
    set.pageCount = 10;
    // The fields are written directly, so Validate meets the raw values and no setter has had a
    // chance to adjust them.
    set.kind = c.kind;
    set.current = c.current;
    set.currentRect = c.currentRect;
    set.custom = c.custom;
    set.customRect = c.customRect;
    const int32_t entries[] = {1, 2};
    set.SetPageArray(entries, c.listCount);
    set.Validate(c.allowAll);
    EXPECT_EQ(c.kindAfter, set.kind) << c.label;
    EXPECT_EQ(c.currentAfter, set.current) << c.label;
    EXPECT_EQ(c.customAfter, set.custom) << c.label;
  }
}

TEST(PageRangeEngineTest, CopyFromIsDeepAndResetKeepsKindAndFilter) {
  PageRangeSet source;
  source.pageCount = 8;
  source.SetKind(6);
  source.SetFilter(4);
  source.SetReversed(true);
  source.SetText(L"2-5, 7", 6);
  const int32_t entries[] = {3, 1};
  source.SetPageArray(entries, 2);
  source.current = 2;
  source.customRect = kGood;
  PageRangeSet copy;
  copy.CopyFrom(source);
  // Changing the source after the copy shows that the items and text are the copy's own; shared
  // storage would make the checks below read "1".
  source.SetText(L"1", 1);
  EXPECT_EQ("{1,4} {6,6}", Items(copy));
  EXPECT_EQ("2-5, 7", Narrow(copy.text));
  EXPECT_EQ(2, copy.pageListCount);
  EXPECT_EQ(3, copy.pages[0]);
  EXPECT_NE(source.pages, copy.pages);
  // Filter 4 keeps even zero-based pages. In reverse, {6,6} comes first and gives 6, then {1,4}
  // runs 4 3 2 1 and gives 4 and 2.
  EXPECT_EQ("6* 4* 2", Walk(copy));
  EXPECT_EQ(2, copy.current);
  EXPECT_EQ(4.0, copy.customRect.right);
  // Copying onto itself must not clear the target first, since that would destroy the items it is
  // about to read.
  copy.CopyFrom(copy);
  EXPECT_EQ("{1,4} {6,6}", Items(copy));
  copy.Reset();
  EXPECT_EQ(6, copy.kind);
  EXPECT_EQ(4, copy.filter);
  EXPECT_EQ(0, copy.reversed);
  EXPECT_EQ("", Items(copy));
  EXPECT_EQ(0, copy.pageListCount);
  EXPECT_EQ(-1, copy.current);
}

}  // namespace
