// A range text of 10,000 items on a document of 200,000 pages (fixed seed): the page-range value
// parses it and lists the selected pages sorted, against a reference written here that parses
// the same text into a std::set<int> and copies it out. Both lists are compared first.
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "helper_objects/PageRangeSet.h"

using orvn::bench::Compare;
using orvn::bench::Peer;

namespace {

constexpr int kPages = 200000;
constexpr int kItems = 10000;
constexpr unsigned kSeed = 20261217;

// Items 'a', 'a-b' and 'b-a' (1-based, up to 60 pages long), separated by ", " or ";".
std::wstring MakeText() {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> start(1, kPages), length(0, 59), shape(0, 3);
  std::wstring text;
  for (int i = 0; i < kItems; ++i) {
    if (i > 0) text += shape(random) == 0 ? L";" : L", ";
    const int a = start(random);
    const int b = std::min(kPages, a + length(random));
    switch (shape(random)) {
      case 0:
        text += std::to_wstring(a);
        break;
      case 1:
        text += std::to_wstring(b) + L"-" + std::to_wstring(a);  // runs downwards
        break;
      default:
        text += std::to_wstring(a) + L"-" + std::to_wstring(b);
        break;
    }
  }
  return text;
}

// The reference: every item's pages (0-based) into a set, then copied out in order.
std::vector<int> ReferencePages(const std::wstring& text) {
  std::set<int> pages;
  size_t at = 0;
  auto number = [&text, &at] {
    int value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') value = value * 10 + (text[at++] - L'0');
    return value;
  };
  while (at < text.size()) {
    while (at < text.size() && !(text[at] >= L'0' && text[at] <= L'9')) ++at;
    if (at >= text.size()) break;
    int first = number();
    int last = first;
    if (at < text.size() && text[at] == L'-') {
      ++at;
      last = number();
    }
    if (first > last) std::swap(first, last);
    for (int page = first; page <= last; ++page) pages.insert(page - 1);
  }
  return std::vector<int>(pages.begin(), pages.end());
}

}  // namespace

int main() {
  const std::wstring text = MakeText();
  std::printf("range text: %d items, %zu characters, %d pages, seed %u\n", kItems, text.size(), kPages, kSeed);
  std::printf("ratio = reference time / our time (above 1: ours is faster)\n");

  helper_objects::PageRangeSet value;
  value.pageCount = kPages;
  value.SetKind(helper_objects::kPageRangeRanges);
  KMArray<int32_t> ours;
  std::vector<int> theirs;
  auto runOurs = [&] {
    value.SetText(text.data(), static_cast<int32_t>(text.size()));
    value.ToPageList(ours, true);
  };
  auto runTheirs = [&] { theirs = ReferencePages(text); };

  runOurs();
  runTheirs();
  if (ours.Count() != theirs.size() || !std::equal(theirs.begin(), theirs.end(), ours.begin())) {
    std::printf("the lists differ: ours %u pages, the reference %zu\n", ours.Count(), theirs.size());
    return 1;
  }
  std::printf("both list %zu pages\n", theirs.size());
  Compare("SetText + sorted ToPageList", 1, runOurs, {Peer{"std::set", runTheirs}}, 9);
  return 0;
}
