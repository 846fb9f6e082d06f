#pragma once
// Top-level scanning of pre-passed container text: strings, bracketed groups and comment
// blocks are stepped over as wholes, so nothing inside them splits or ends anything.
#include <cstddef>
#include <string_view>

namespace AUX::CAB {

struct JsonSource;

inline constexpr size_t kJsonNotFound = static_cast<size_t>(-1);

// The first of `first` or `second` at the top level of text[from, end), else kJsonNotFound
// (also for a "]" or "}" at the top level, or a string, group or comment left open). When `text`
// lies in the pre-passed text of `source`, groups are stepped over by its bracket table.
size_t JsonScanTopLevel(std::wstring_view text, size_t from, size_t end, wchar_t first, wchar_t second,
                        const JsonSource* source = nullptr);

}  // namespace AUX::CAB
