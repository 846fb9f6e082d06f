#pragma once
// The matching close of each bracket that the pre-pass copies outside strings and comments, so
// that splitting a container steps over a nested group at once instead of reading it again at
// every level above it.
#include <cstddef>
#include <cstdint>

#include "settings_store/json/JsonAlloc.h"
#include "settings_store/json/JsonScan.h"

namespace AUX::CAB {

struct JsonSource;

// Offsets and indexes in 32 bits: the table is a parse's largest block after the text. A text
// longer than that gets no table (its scans count brackets).
struct JsonBracketPair {
  uint32_t open;
  uint32_t close;  // kJsonNoClose when nothing closes it
  // The index of the first pair opened after `close`: where a scan that steps over this group
  // finds the next group it meets.
  uint32_t after;
};
inline constexpr uint32_t kJsonNoClose = UINT32_MAX;

// Collects the pairs while the pre-pass writes the text. Each kind is counted apart from the
// other, as the scan over a group does: a "[" is closed by the first "]" that no later "[" takes,
// a "{" likewise by a "}"; a close with no open waiting is ignored.
class JsonBracketRecorder {
 public:
  // `textLength` sizes the table's first block (untouched room costs no fresh pages).
  explicit JsonBracketRecorder(size_t textLength) noexcept : expectedPairs_(textLength / 48) {}
  JsonBracketRecorder(const JsonBracketRecorder&) = delete;
  JsonBracketRecorder& operator=(const JsonBracketRecorder&) = delete;

  // Inline: the pre-pass calls these for every bracket of a document.
  void Open(size_t at, bool square) {
    if (at >= kJsonNoClose || pairs_.count >= kJsonNoClose) return GiveUp();
    Waiting& waiting = square ? openSquares_ : openBraces_;
    // Room in the waiting list first: a failure then leaves no pair without its entry.
    waiting.Push(static_cast<uint32_t>(pairs_.count), expectedPairs_);
    try {
      pairs_.Push({static_cast<uint32_t>(at), kJsonNoClose, kJsonNoClose}, expectedPairs_);
    } catch (...) {
      --waiting.count;
      throw;
    }
  }
  void Close(size_t at, bool square) noexcept {
    if (at >= kJsonNoClose) return GiveUp();
    Waiting& waiting = square ? openSquares_ : openBraces_;
    if (waiting.count == 0) return;
    JsonBracketPair& pair = pairs_.items[waiting.items[--waiting.count]];
    pair.close = static_cast<uint32_t>(at);
    pair.after = static_cast<uint32_t>(pairs_.count);
  }
  // Hands the pairs to `source`, which frees them with itself.
  void HandTo(JsonSource& source);

 private:
  // A stack that starts in place (a small document needs no block) and moves to blocks of
  // the hooks as it grows.
  template <class T, size_t kInPlace>
  struct Stack {
    T* items = inPlace;
    size_t count = 0;
    size_t capacity = kInPlace;
    T inPlace[kInPlace];
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() {
      if (items != inPlace) JsonFree(items);
    }
    void Push(T value, size_t expected) {
      if (count == capacity) Grow(expected);
      items[count++] = value;
    }
    void Grow(size_t expected);
  };
  // Past 32-bit offsets: no table at all.
  void GiveUp() noexcept;
  using Waiting = Stack<uint32_t, 16>;
  size_t expectedPairs_;
  bool gaveUp_ = false;
  Stack<JsonBracketPair, 32> pairs_;
  Waiting openSquares_;
  Waiting openBraces_;
};

// The index of the pair opened at offset `open` of the source's text, else kJsonNotFound.
// `expected` is where the caller thinks it is: checked first, so scans going left to right
// find each group at once.
size_t JsonFindBracketPair(const JsonSource& source, size_t open, size_t expected) noexcept;

}  // namespace AUX::CAB
