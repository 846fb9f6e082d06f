// Top-level scanning. A "[" group is closed by counting square brackets only and a "{" group by
// counting braces only; strings (whose escaped quotes the pre-pass turned into a marker) and
// comment blocks inside a group are skipped as wholes.
#include "settings_store/JsonScan.h"

#include <cwchar>

#include "settings_store/JsonValueData.h"

namespace AUX::CAB {
namespace {

// Index of `c` in text[from, end), else kJsonNotFound.
size_t FindIn(const wchar_t* text, size_t from, size_t end, wchar_t c) noexcept {
  if (from >= end) return kJsonNotFound;
  const wchar_t* hit = std::wmemchr(text + from, c, end - from);
  return hit ? static_cast<size_t>(hit - text) : kJsonNotFound;
}

// Index of the bracket closing the group opened at `open`, else kJsonNotFound.
size_t GroupEnd(const wchar_t* text, size_t open, size_t end) noexcept {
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

// The bracket table of `source` when `text` lies in its pre-passed text, with the offset of
// `text` there; null otherwise.
const JsonSource* TableFor(std::wstring_view text, const JsonSource* source, size_t& offset) noexcept {
  if (!source || !source->brackets) return nullptr;
  const wchar_t* chars = source->Chars();
  if (text.data() < chars || text.data() + text.size() > chars + source->length) return nullptr;
  offset = static_cast<size_t>(text.data() - chars);
  return source;
}

// GroupEnd by the table. Every group a top-level scan meets opens outside strings and comments
// (scans start there), so the table knows it; its close counts only before `end`.
size_t TableGroupEnd(const JsonSource& table, size_t offset, const wchar_t* text, size_t open, size_t end) noexcept {
  size_t close;
  if (!JsonFindGroupClose(table, offset + open, close)) return GroupEnd(text, open, end);
  if (close == kJsonNotFound || close - offset >= end) return kJsonNotFound;
  return close - offset;
}

}  // namespace

size_t JsonScanTopLevel(std::wstring_view text, size_t from, size_t end, wchar_t first, wchar_t second,
                        const JsonSource* source) {
  size_t offset = 0;
  const JsonSource* table = TableFor(text, source, offset);
  const wchar_t* chars = text.data();
  for (size_t i = from; i < end; ++i) {
    const wchar_t c = chars[i];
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
        i = table ? TableGroupEnd(*table, offset, chars, i, end) : GroupEnd(chars, i, end);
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
