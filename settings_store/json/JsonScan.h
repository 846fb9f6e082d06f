#pragma once
// Top-level scanning of pre-passed container text: strings, bracketed groups and comment
// blocks are stepped over as wholes, so nothing inside them splits or ends anything.
#include <cstddef>
#include <string_view>

namespace AUX::CAB {

struct JsonSource;

inline constexpr size_t kJsonNotFound = static_cast<size_t>(-1);

// How the scans of one container step over nested groups: by the bracket table of the source
// its text lies in (the entry of the group expected next kept as the scans go left to right),
// else by counting brackets.
class JsonGroupCursor {
 public:
  // For the container whose bracketed text is `text`; `hint` is its own entry in the table as
  // far as known (checked).
  JsonGroupCursor(std::wstring_view text, const JsonSource* source, size_t hint) noexcept;
  // The index in `text` of the bracket closing the group opened at `open`, if before `end`,
  // else kJsonNotFound.
  size_t GroupEnd(const wchar_t* text, size_t open, size_t end) noexcept;
  // The table entry the next group met is expected to have.
  size_t Expected() const noexcept { return expected_; }

 private:
  const JsonSource* table_ = nullptr;
  size_t offset_ = 0;  // of the container's text in the source's text
  size_t expected_ = 0;
};

// The first of `first` or `second` (each "," or ":") at the top level of text[from, end), else kJsonNotFound
// (also for a "]" or "}" at the top level, or a string, group or comment left open).
size_t JsonScanTopLevel(std::wstring_view text, size_t from, size_t end, wchar_t first, wchar_t second,
                        JsonGroupCursor& groups);

}  // namespace AUX::CAB
