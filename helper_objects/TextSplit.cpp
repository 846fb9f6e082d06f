#include "helper_objects/TextSplit.h"

namespace helper_objects {
namespace {

constexpr wchar_t kQuote = L'"';

// A quoted token starting at the opening mark `open`: its span, or {null, 0} when the token is
// to be read as a plain one. `next` receives where scanning goes on.
TextSpan QuotedToken(const wchar_t* open, const wchar_t* end, const wchar_t*& next) noexcept {
  // The first character after a mark that is not itself a mark (marks after the opening one).
  const wchar_t* p = open + 1;
  while (p < end && !(p > open + 1 && p[-1] == kQuote && *p != kQuote)) ++p;
  const bool closed = p > open + 1 && p[-1] == kQuote && (p == end || IsTokenSeparator(*p));
  if (!closed) return {nullptr, 0};
  const wchar_t* lastMark = p - 1;
  next = p;
  bool onlyMarks = true;
  for (const wchar_t* q = open + 1; q < lastMark; ++q) onlyMarks = onlyMarks && *q == kQuote;
  if (onlyMarks) return {open, static_cast<uint32_t>(lastMark - open + 1)};
  return {open + 1, static_cast<uint32_t>(lastMark - open - 1)};
}

}  // namespace

bool IsTokenSeparator(wchar_t c) noexcept {
  return (c >= 1 && c <= 32) || c == 0x00A0 || (c >= 0x2000 && c <= 0x200F);
}

bool SplitTextTokens(const wchar_t* text, uint32_t length, KMArray<TextSpan>& tokens) noexcept {
  const wchar_t* const end = text + length;
  const wchar_t* p = text;
  bool any = false;
  while (p < end) {
    if (IsTokenSeparator(*p)) {
      ++p;
      continue;
    }
    TextSpan token{nullptr, 0};
    const wchar_t* next = p;
    if (*p == kQuote) token = QuotedToken(p, end, next);
    if (token.text == nullptr) {
      next = p;
      while (next < end && !IsTokenSeparator(*next)) ++next;
      token = {p, static_cast<uint32_t>(next - p)};
    }
    any = true;
    if (tokens.Count() < kMaxTextTokens && !tokens.Push(token)) return false;
    p = next;
  }
  if (!any && length != 0 && !tokens.Push({text, length})) return false;
  return true;
}

}  // namespace helper_objects
