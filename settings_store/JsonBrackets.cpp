// The bracket table of a parse: built by the pre-pass, searched by the top-level scans.
#include "settings_store/JsonBrackets.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "settings_store/JsonScan.h"
#include "settings_store/JsonValueData.h"

namespace AUX::CAB {

template <class T>
void JsonBracketRecorder::Stack<T>::Grow() {
  const size_t larger = capacity ? capacity * 2 : 64;
  if (larger > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
  // A fresh block and the C run-time's copy, not realloc: the heap's own copy goes a byte at a
  // time under Wine.
  T* block = static_cast<T*>(JsonAllocOrThrow(larger * sizeof(T)));
  if (count) std::memcpy(block, items, count * sizeof(T));
  JsonFree(items);
  items = block;
  capacity = larger;
}

template void JsonBracketRecorder::Stack<JsonBracketPair>::Grow();
template void JsonBracketRecorder::Stack<size_t>::Grow();

JsonBracketRecorder::~JsonBracketRecorder() {
  JsonFree(pairs_.items);
  JsonFree(openSquares_.items);
  JsonFree(openBraces_.items);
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
