#pragma once
// Output text gathered in a small local buffer and appended to a JsonString in large pieces:
// the writer's many short pieces then cost one bounds check each, and the string grows (and
// copies itself) only a few times.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "settings_store/json/JsonValue.h"

namespace AUX::CAB {

// Copies `count` characters. The short pieces most texts are made of are copied inline with
// two overlapping moves of a fixed size each (never past either end), as a call to the C
// run-time's memcpy costs more than such a piece's copy.
[[gnu::always_inline]] inline void JsonCopyUnits(wchar_t* to, const wchar_t* from, size_t count) noexcept {
  const size_t bytes = count * sizeof(wchar_t);
  auto* out = reinterpret_cast<char*>(to);
  const auto* in = reinterpret_cast<const char*>(from);
  const auto overlapping = [&](auto piece) {
    decltype(piece) head, tail;
    std::memcpy(&head, in, sizeof head);
    std::memcpy(&tail, in + bytes - sizeof tail, sizeof tail);
    std::memcpy(out, &head, sizeof head);
    std::memcpy(out + bytes - sizeof tail, &tail, sizeof tail);
  };
  if (bytes >= 64) {
    std::memcpy(out, in, bytes);
  } else if (bytes > 16) {
    for (size_t at = 0; at + 16 < bytes; at += 16) std::memcpy(out + at, in + at, 16);
    std::memcpy(out + bytes - 16, in + bytes - 16, 16);
  } else if (bytes >= 8) {
    overlapping(uint64_t{});
  } else if (bytes >= 4) {
    overlapping(uint32_t{});
  } else if (bytes) {
    std::memcpy(out, in, 2);
  }
}

class JsonOutput {
 public:
  // The most a caller may ask of Room at once.
  static constexpr size_t kChunk = 4096;

  explicit JsonOutput(JsonString& target) noexcept : target_(target) {}
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  [[gnu::always_inline]] void Put(wchar_t c) {
    if (cursor_ == end_) Flush();
    *cursor_++ = c;
  }
  [[gnu::always_inline]] void Append(const wchar_t* text, size_t count) {
    if (count <= static_cast<size_t>(end_ - cursor_)) {
      JsonCopyUnits(cursor_, text, count);
      cursor_ += count;
    } else {
      AppendLong(text, count);
    }
  }
  [[gnu::always_inline]] void Append(std::wstring_view text) { Append(text.data(), text.size()); }
  // `count` copies of `c`.
  void Repeat(wchar_t c, size_t count);
  // Space for `count` (at most kChunk) characters at the cursor; the caller writes them and
  // moves the cursor with Advance.
  [[gnu::always_inline]] wchar_t* Room(size_t count) {
    if (count > static_cast<size_t>(end_ - cursor_)) Flush();
    return cursor_;
  }
  void Advance(wchar_t* to) noexcept { cursor_ = to; }
  // Appends the buffered text to the target. Text still buffered when an exception leaves the
  // writer is dropped, as the rest of the output would be.
  [[gnu::noinline]] void Flush();

 private:
  [[gnu::noinline]] void AppendLong(const wchar_t* text, size_t count);

  JsonString& target_;
  wchar_t buffer_[kChunk];
  wchar_t* cursor_ = buffer_;
  wchar_t* const end_ = buffer_ + kChunk;
};

}  // namespace AUX::CAB
