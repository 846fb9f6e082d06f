// Top-level scanning. A "[" group is closed by counting square brackets only and a "{" group by
// counting braces only; strings (whose escaped quotes the pre-pass turned into a marker) and
// comment blocks inside a group are skipped as wholes.
#include "settings_store/json/JsonScan.h"

#include "settings_store/json/JsonValueData.h"
#include "settings_store/json/JsonWideFind.h"

namespace AUX::CAB {
namespace {

// The characters a top-level scan stops at; anything else (most of a container's text: names,
// numbers, literals) is passed over by one table look. Nothing above U+007F stands outside
// strings and comments in pre-passed text.
struct ScanStops {
  bool stops[128] = {};
  constexpr ScanStops() {
    for (const char c : {',', ':', '"', '[', '{', ']', '}'}) stops[static_cast<unsigned char>(c)] = true;
    stops[kJsonCommentOpen] = true;
  }
};
constexpr ScanStops kScanStops;

// Index of `c` in text[from, end), else kJsonNotFound.
size_t FindIn(const wchar_t* text, size_t from, size_t end, wchar_t c) noexcept {
  if (from >= end) return kJsonNotFound;
  const wchar_t* hit = JsonFindUnit(text + from, text + end, c);
  return hit == text + end ? kJsonNotFound : static_cast<size_t>(hit - text);
}

// Index of the bracket closing the group opened at `open`, else kJsonNotFound.
size_t CountedGroupEnd(const wchar_t* text, size_t open, size_t end) noexcept {
  const wchar_t opener = text[open];
  const wchar_t closer = opener == L'[' ? L']' : L'}';
  size_t depth = 0;
  for (size_t i = open; i < end; ++i) {
    const wchar_t c = text[i];
    if (c == opener) {
      ++depth;
    } else if (c == closer) {
      if (--depth == 0) return i;
    } else if (c == L'"') {
      i = FindIn(text, i + 1, end, L'"');
      if (i == kJsonNotFound) return kJsonNotFound;
    } else if (c == kJsonCommentOpen) {
      i = FindIn(text, i + 1, end, kJsonCommentClose);
      if (i == kJsonNotFound) return kJsonNotFound;
    }
  }
  return kJsonNotFound;
}

}  // namespace

JsonGroupCursor::JsonGroupCursor(std::wstring_view text, const JsonSource* source, size_t hint) noexcept {
  if (!source || !source->brackets || text.empty()) return;
  const wchar_t* chars = source->Chars();
  if (text.data() < chars || text.data() + text.size() > chars + source->length) return;
  table_ = source;
  offset_ = static_cast<size_t>(text.data() - chars);
  const size_t own = JsonFindBracketPair(*source, offset_, hint);
  // The first group inside opens after the container's own bracket: its entry is the next one.
  expected_ = own == kJsonNotFound ? 0 : own + 1;
}

size_t JsonGroupCursor::GroupEnd(const wchar_t* text, size_t open, size_t end) noexcept {
  // Every group a top-level scan meets opens outside strings and comments (scans start there),
  // so the table knows it; its close counts only before `end`.
  const size_t index = table_ ? JsonFindBracketPair(*table_, offset_ + open, expected_) : kJsonNotFound;
  if (index == kJsonNotFound) return CountedGroupEnd(text, open, end);
  const JsonBracketPair& pair = table_->brackets[index];
  if (pair.close == kJsonNoClose || pair.close - offset_ >= end) return kJsonNotFound;
  expected_ = pair.after;
  return pair.close - offset_;
}

size_t JsonScanTopLevel(std::wstring_view text, size_t from, size_t end, wchar_t first, wchar_t second,
                        JsonGroupCursor& groups) {
  const wchar_t* chars = text.data();
  for (size_t i = from; i < end; ++i) {
    const wchar_t c = chars[i];
    if (c >= 128 || !kScanStops.stops[c]) continue;
    if (c == first || c == second) return i;
    switch (c) {
      case L'"':
        i = FindIn(chars, i + 1, end, L'"');
        break;
      case kJsonCommentOpen:
        i = FindIn(chars, i + 1, end, kJsonCommentClose);
        break;
      case L'[':
      case L'{':
        i = groups.GroupEnd(chars, i, end);
        break;
      case L']':
      case L'}':
        return kJsonNotFound;
      default:
        continue;
    }
    if (i == kJsonNotFound) return kJsonNotFound;
  }
  return kJsonNotFound;
}

}  // namespace AUX::CAB
