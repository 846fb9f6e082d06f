// The bracket table of a parse: built by the pre-pass, searched by the top-level scans.
#include "settings_store/json/JsonBrackets.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "settings_store/json/JsonScan.h"
#include "settings_store/json/JsonValueData.h"

namespace AUX::CAB {

// Records where brackets open and close, then answers which pair opens at a given offset. Pairs
// are stored in the order they open, and the binary search depends on that. HandTo passes the
// finished table to a JsonSource, where JsonFindBracketPair reads it.
template <class T, size_t kInPlace>
void JsonBracketRecorder::Stack<T, kInPlace>::Grow(size_t expected) {
  // With 32 places and 200 expected, the first growth goes straight to 200, the next to 400.
  const size_t larger = capacity * 2 > expected ? capacity * 2 : expected;
  if (larger > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
  // A fresh block and the C run-time's copy, not realloc: the heap's own copy goes a byte at a
  // time under Wine.
  T* block = static_cast<T*>(JsonAllocOrThrow(larger * sizeof(T)));
  std::memcpy(block, items, count * sizeof(T));
  if (items != inPlace) JsonFree(items);
  items = block;
  capacity = larger;
}

// Push is inline in the header but Grow's body is here, so each Stack type in use needs its
// instantiation.
template void JsonBracketRecorder::Stack<JsonBracketPair, 32>::Grow(size_t);
template void JsonBracketRecorder::Stack<uint32_t, 16>::Grow(size_t);

void JsonBracketRecorder::GiveUp() noexcept {
  // HandTo tests this flag, so the source ends up with no table.
  gaveUp_ = true;
  pairs_.count = 0;
  openSquares_.count = 0;
  openBraces_.count = 0;
}

void JsonBracketRecorder::HandTo(JsonSource& source) {
  if (source.bracketsOwned) JsonFree(source.brackets);
  source.brackets = nullptr;
  source.bracketCount = 0;
  source.bracketsOwned = false;
  if (gaveUp_) return;
  if (pairs_.items == pairs_.inPlace) {
    if (pairs_.count) {
      // In-place pairs die with the recorder, so they are copied; bracketsOwned stays false.
      source.brackets = static_cast<JsonBracketPair*>(source.Take(pairs_.count * sizeof(JsonBracketPair)));
      std::memcpy(source.brackets, pairs_.items, pairs_.count * sizeof(JsonBracketPair));
    }
  } else {
    source.brackets = pairs_.items;
    source.bracketsOwned = true;
    // Ownership has moved: pointing back at inPlace keeps the destructor from freeing the source's
    // block.
    pairs_.items = pairs_.inPlace;
    pairs_.capacity = sizeof(pairs_.inPlace) / sizeof(pairs_.inPlace[0]);
  }
  source.bracketCount = pairs_.count;
  pairs_.count = 0;
}

size_t JsonFindBracketPair(const JsonSource& source, size_t open, size_t expected) noexcept {
  const JsonBracketPair* begin = source.brackets;
  if (expected < source.bracketCount && begin[expected].open == open) return expected;
  const JsonBracketPair* end = begin + source.bracketCount;
  const JsonBracketPair* pair = std::lower_bound(
      begin, end, open, [](const JsonBracketPair& item, size_t at) { return item.open < at; });
  // With opens at 0, 5 and 9, asking for 6 lands on 9 and is refused.
  if (pair == end || pair->open != open) return kJsonNotFound;
  return static_cast<size_t>(pair - begin);
}

}  // namespace AUX::CAB
