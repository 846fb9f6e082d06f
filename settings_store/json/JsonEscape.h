#pragma once
// Backslash escapes of JSON names and strings.
#include <string_view>

#include "settings_store/json/JsonOutput.h"
#include "settings_store/json/JsonValue.h"

namespace AUX::CAB {

// Writes `text` with its escapes worked out (the escaped-quote marker reads as a quote) to
// `out`, which has room for text.size() characters (no escape is longer than its text), and
// returns the length: "\uXXXX" code units (pairs and lone surrogates alike), "\xHH",
// three-digit octal, "\b" "\f" "\n" "\r" "\t" "\v", any other escaped character as itself.
size_t JsonUnescape(std::wstring_view text, wchar_t* out);

// `text` escaped for output: quote, backslash, "/" and control characters by their short
// escapes, everything else outside U+0020..U+007E as "\u" and four upper-case digits.
// JsonEscapeInto writes it at `at`, which has room for kJsonEscapeGrowth * text.size()
// characters, and returns its end; JsonEscape appends it.
inline constexpr size_t kJsonEscapeGrowth = 6;
// The longest text JsonEscapeInto may take for one room of the output buffer.
inline constexpr size_t kJsonEscapeSlice = JsonOutput::kChunk / kJsonEscapeGrowth;
wchar_t* JsonEscapeInto(std::wstring_view text, wchar_t* at) noexcept;
void JsonEscape(std::wstring_view text, JsonOutput& out);

}  // namespace AUX::CAB
