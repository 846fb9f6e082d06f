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

}  // namespace

size_t JsonScanTopLevel(std::wstring_view text, size_t from, size_t end, wchar_t first, wchar_t second) {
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
        i = GroupEnd(chars, i, end);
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
