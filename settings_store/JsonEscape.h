#pragma once
// Backslash escapes of JSON names and strings.
#include <string_view>

#include "settings_store/JsonValue.h"

namespace AUX::CAB {

// Writes `text` with its escapes worked out (the escaped-quote marker reads as a quote) to
// `out`, which has room for text.size() characters (no escape is longer than its text), and
// returns the length: "\uXXXX" code units (pairs and lone surrogates alike), "\xHH",
// three-digit octal, "\b" "\f" "\n" "\r" "\t" "\v", any other escaped character as itself.
size_t JsonUnescape(std::wstring_view text, wchar_t* out);

// Appends `text` escaped for output: quote, backslash, "/" and control characters by their
// short escapes, everything else outside U+0020..U+007E as "\u" and four upper-case digits.
void JsonEscape(std::wstring_view text, JsonString& out);

}  // namespace AUX::CAB
