// Random range texts (fixed seed): about 200,000 texts of digits, '-', '^', ',', ';', blanks,
// letters and long digit runs, against page counts from negative to 10^6, with random kinds,
// filters, reversal and explicit lists. No text may crash or hang the engine (the test's
// time-out guards that), the forms of one selection must agree with each other, and the text
// form of every selection must read back to the same pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "helper_objects/PageRangeSet.h"

namespace {

using helper_objects::PageRangeSet;

constexpr uint32_t kSeed = 0x5EED2101;
constexpr int kTexts = 200000;

std::wstring RandomText(std::mt19937& random) {
  static const wchar_t kPieces[] = L"0123456789--^,; ab";
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> piece(0, static_cast<int>(std::size(kPieces)) - 2);
  std::wstring text;
  const int n = length(random);
  for (int i = 0; i < n; ++i) {
    if (random() % 40 == 0) {
      text.append(5 + random() % 12, static_cast<wchar_t>(L'1' + random() % 9));  // a long digit run
    } else {
      text += kPieces[piece(random)];
    }
  }
  return text;
}

int32_t RandomPageCount(std::mt19937& random) {
  const uint32_t pick = random() % 1000;
  if (pick == 0) return static_cast<int32_t>(random() % 1000001);
  if (pick < 30) return static_cast<int32_t>(random() % 5000);
  return static_cast<int32_t>(random() % 306) - 5;
}

std::vector<int32_t> Walk(PageRangeSet& set) {
  std::vector<int32_t> pages;
  for (int32_t page = set.First(); page != -1; page = set.Next(nullptr, false)) pages.push_back(page);
  return pages;
}

std::vector<int32_t> AsVector(const KMArray<int32_t>& list) { return std::vector<int32_t>(list.begin(), list.end()); }

TEST(PageRangeRandomTest, TheFormsOfOneSelectionAgree) {
  std::mt19937 random(kSeed);
  const auto started = std::chrono::steady_clock::now();
  int reparsed = 0;
  for (int i = 0; i < kTexts; ++i) {
    const std::wstring text = RandomText(random);
    PageRangeSet set;
    set.pageCount = RandomPageCount(random);
    set.SetKind(static_cast<int32_t>(random() % 12));
    const int32_t filters[] = {1, 4, 5};
    set.SetFilter(filters[random() % 3]);
    set.SetReversed(random() % 2 == 0);
    set.SetText(text.c_str(), static_cast<int32_t>(text.size()));
    std::vector<int32_t> entries(random() % 6);
    for (int32_t& entry : entries) entry = static_cast<int32_t>(random() % 40) - 5;
    set.SetPageArray(entries.data(), static_cast<int32_t>(entries.size()));
    set.current = static_cast<int32_t>(random() % 20) - 2;
    set.custom = static_cast<int32_t>(random() % 20) - 2;
    const std::string label = "text " + std::to_string(i);

    const std::vector<int32_t> walk = Walk(set);
    ASSERT_EQ(walk.size(), set.Count()) << label;
    KMBitArray bits;
    int32_t bitCount = -1;
    set.ToBitArray(bits, &bitCount);
    ASSERT_EQ(static_cast<int32_t>(walk.size()), bitCount) << label;

    KMArray<int32_t> list;
    set.ToPageList(list, false);
    ASSERT_EQ(walk, AsVector(list)) << label;
    // The distinct pages inside the document, in order (sorted and made unique: a walk may hold
    // a million pages).
    std::vector<int32_t> sorted;
    sorted.reserve(walk.size());
    for (int32_t page : walk)
      if (page >= 0 && page < set.pageCount) sorted.push_back(page);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (set.reversed) std::reverse(sorted.begin(), sorted.end());
    set.ToPageList(list, true);
    ASSERT_EQ(sorted, AsVector(list)) << label;
    ASSERT_EQ(static_cast<uint32_t>(sorted.size()), set.pageCount > 0 ? bits.CountRange(0, bits.Count()) : 0u) << label;

    // The text form reads back as the same walk, items that start before page 1 included.
    if (set.ranges.Count() > 0) {
      set.SetKind(helper_objects::kPageRangeRanges);
      const std::vector<int32_t> before = Walk(set);
      KMString form;
      set.ToText(form);
      PageRangeSet again;
      again.pageCount = set.pageCount;
      again.SetKind(helper_objects::kPageRangeRanges);
      again.SetFilter(set.filter);
      again.SetReversed(set.reversed != 0);
      const bool kept = again.SetText(form.Text(), static_cast<int32_t>(form.Length()));
      const std::string shown(form.Text(), form.Text() + form.Length());
      if (set.pageCount > 0) {
        ASSERT_TRUE(kept) << label << ": '" << shown << "'";
        ASSERT_EQ(set.ranges.Count(), again.ranges.Count()) << label << ": '" << shown << "'";
      }
      ASSERT_EQ(before, Walk(again)) << label << ": '" << shown << "'";
      ++reparsed;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("seed 0x%08X: %d texts, %d read back from their text form, %.1f s\n", kSeed, kTexts, reparsed, seconds);
}

}  // namespace
