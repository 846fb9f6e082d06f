#pragma once
// Splitting a text into tokens as the helper root's SplitText does: tokens are separated by runs
// of separators (code points 1-32, U+00A0, U+2000-U+200F); a token that starts with a quotation
// mark and whose closing mark is followed by a separator or the end is quoted (its marks
// dropped, unless only marks stand between them); any other token runs to the next separator.
// A text of separators alone is one token, the whole text.
#include <cstdint>

#include "kmrt/KMArray.h"

namespace helper_objects {

struct TextSpan {
  const wchar_t* text;
  uint32_t length;
};

// The most tokens kept; later ones are dropped.
constexpr uint32_t kMaxTextTokens = 0x0FFFFFFF;

bool IsTokenSeparator(wchar_t c) noexcept;

// The tokens of `length` characters of `text`, pointing into it. False when the list could not
// grow (the tokens found so far stay).
bool SplitTextTokens(const wchar_t* text, uint32_t length, KMArray<TextSpan>& tokens) noexcept;

}  // namespace helper_objects
