#pragma once
// The matching close of each bracket that the pre-pass copies outside strings and comments, so
// that splitting a container steps over a nested group at once instead of reading it again at
// every level above it.
#include <cstddef>

#include "settings_store/JsonScan.h"

namespace AUX::CAB {

struct JsonSource;

struct JsonBracketPair {
  size_t open;
  size_t close;  // kJsonNotFound when nothing closes it
  // The index of the first pair opened after `close`: where a scan that steps over this group
  // finds the next group it meets.
  size_t after;
};

// Collects the pairs while the pre-pass writes the text. Each kind is counted apart from the
// other, as the scan over a group does: a "[" is closed by the first "]" that no later "[" takes,
// a "{" likewise by a "}"; a close with no open waiting is ignored.
class JsonBracketRecorder {
 public:
  JsonBracketRecorder() = default;
  JsonBracketRecorder(const JsonBracketRecorder&) = delete;
  JsonBracketRecorder& operator=(const JsonBracketRecorder&) = delete;
  ~JsonBracketRecorder();

  // Inline: the pre-pass calls these for every bracket of a document.
  void Open(size_t at, bool square) {
    Stack<size_t>& waiting = square ? openSquares_ : openBraces_;
    // Room in the waiting list first: a failure then leaves no pair without its entry.
    waiting.Push(pairs_.count);
    try {
      pairs_.Push({at, kJsonNotFound, kJsonNotFound});
    } catch (...) {
      --waiting.count;
      throw;
    }
  }
  void Close(size_t at, bool square) noexcept {
    Stack<size_t>& waiting = square ? openSquares_ : openBraces_;
    if (waiting.count == 0) return;
    JsonBracketPair& pair = pairs_.items[waiting.items[--waiting.count]];
    pair.close = at;
    pair.after = pairs_.count;
  }
  // Hands the pairs to `source`, which frees them with itself.
  void HandTo(JsonSource& source) noexcept;

 private:
  template <class T>
  struct Stack {
    T* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    void Push(T value) {
      if (count == capacity) Grow();
      items[count++] = value;
    }
    void Grow();
  };
  Stack<JsonBracketPair> pairs_;
  Stack<size_t> openSquares_;
  Stack<size_t> openBraces_;
};

// The index of the pair opened at offset `open` of the source's text, else kJsonNotFound.
// `expected` is where the caller thinks it is: checked first, so scans going left to right
// find each group at once.
size_t JsonFindBracketPair(const JsonSource& source, size_t open, size_t expected) noexcept;

}  // namespace AUX::CAB
