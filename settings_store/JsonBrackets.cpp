// The bracket table of a parse: built by the pre-pass, searched by the top-level scans.
#include "settings_store/JsonBrackets.h"

#include <algorithm>
#include <new>

#include "settings_store/JsonScan.h"
#include "settings_store/JsonValueData.h"

namespace AUX::CAB {

template <class T>
void JsonBracketRecorder::Stack<T>::Push(T value) {
  if (count == capacity) {
    const size_t larger = capacity ? capacity * 2 : 64;
    if (larger > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = JsonRealloc(items, larger * sizeof(T));
    if (!block) throw std::bad_alloc();
    items = static_cast<T*>(block);
    capacity = larger;
  }
  items[count++] = value;
}

JsonBracketRecorder::~JsonBracketRecorder() {
  JsonFree(pairs_.items);
  JsonFree(openSquares_.items);
  JsonFree(openBraces_.items);
}

void JsonBracketRecorder::Open(size_t at, bool square) {
  Stack<size_t>& waiting = square ? openSquares_ : openBraces_;
  // Room in the waiting list first: a failure then leaves no pair without its entry.
  waiting.Push(pairs_.count);
  try {
    pairs_.Push({at, kJsonNotFound, kJsonNotFound});
  } catch (...) {
    --waiting.count;
    throw;
  }
}

void JsonBracketRecorder::Close(size_t at, bool square) noexcept {
  Stack<size_t>& waiting = square ? openSquares_ : openBraces_;
  if (waiting.count == 0) return;
  JsonBracketPair& pair = pairs_.items[waiting.items[--waiting.count]];
  pair.close = at;
  pair.after = pairs_.count;
}

void JsonBracketRecorder::HandTo(JsonSource& source) noexcept {
  JsonFree(source.brackets);
  source.brackets = pairs_.items;
  source.bracketCount = pairs_.count;
  pairs_ = {};
}

size_t JsonFindBracketPair(const JsonSource& source, size_t open, size_t expected) noexcept {
  const JsonBracketPair* begin = source.brackets;
  if (expected < source.bracketCount && begin[expected].open == open) return expected;
  const JsonBracketPair* end = begin + source.bracketCount;
  const JsonBracketPair* pair = std::lower_bound(
      begin, end, open, [](const JsonBracketPair& item, size_t at) { return item.open < at; });
  if (pair == end || pair->open != open) return kJsonNotFound;
  return static_cast<size_t>(pair - begin);
}

}  // namespace AUX::CAB
