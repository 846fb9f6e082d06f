#pragma once
// Percent-escaping of URLs, and the quoting that hands a text to a program as one argument.
#include <cstdint>

#include "kmrt/KMString.h"

enum KMUrlEscapeFlags : uint32_t {
  // Text after the first '#' or '?' is left as it is (trailing blanks there included).
  // Without it the whole text is escaped and trailing white space is dropped.
  KMUrlEscapeBrowserMode = 1,
  KMUrlEscapeSpacesOnly = 2,  // only spaces (and '%' with KMUrlEscapePercent) are escaped
  KMUrlEscapePercent = 4,     // '%' is escaped too
};

// Escapes as %XX (upper-case hex): control characters, space, '"', '<', '>', '\', '^', '`', '{',
// '|', '}', DEL, and every character above U+007F as the bytes of its UTF-8 form. False with
// `out` empty for an empty or null text and for a text that is not valid UTF-16 (a lone
// surrogate).
bool KMUrlEscape(const wchar_t* text, KMString& out, uint32_t flags) noexcept;

// Decodes every %XX sequence (hex of either case); escaped bytes that form UTF-8 become the
// character they encode, other escaped bytes the character of the same value. A '%' not followed
// by two hex digits stays. False with `out` empty for an empty or null text.
bool KMUrlUnescape(const wchar_t* text, KMString& out) noexcept;

// Appends `text` quoted so that CommandLineToArgvW reads it back as exactly one argument.
bool KMAppendQuotedArgument(KMString& out, const wchar_t* text, int32_t length = -1) noexcept;
