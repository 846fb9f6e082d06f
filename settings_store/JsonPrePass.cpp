// The pre-pass: a table decides each character outside strings; strings and comment bodies are
// copied eight characters at a time until a character that needs a decision.
#include "settings_store/JsonPrePass.h"

#include <emmintrin.h>

#include <cstdint>

#include "settings_store/JsonBrackets.h"
#include "settings_store/JsonValueData.h"

namespace AUX::CAB {
namespace {

static_assert(sizeof(wchar_t) == 2, "the block copies compare UTF-16 units");

// What a character outside strings and comments does. Drop and Copy come first and are 0 and 1,
// so the common case adds the kind to the output position instead of branching on it.
enum Outside : uint8_t { kDrop, kCopy, kOpen, kClose, kQuote, kHash, kSlash, kStop };

struct OutsideTable {
  Outside kind[128];
  constexpr OutsideTable() : kind() {
    for (int c = 0; c < 128; ++c) kind[c] = c < 0x20 || c > 0x7E ? kStop : kCopy;
    kind[int(L' ')] = kind[int(L'\t')] = kind[int(L'\n')] = kind[int(L'\r')] = kDrop;
    kind[int(L'[')] = kind[int(L'{')] = kOpen;
    kind[int(L']')] = kind[int(L'}')] = kClose;
    kind[int(L'"')] = kQuote;
    kind[int(L'#')] = kHash;
    kind[int(L'/')] = kSlash;
  }
};
constexpr OutsideTable kOutside;

// A comment's text may hold neither block delimiter: scans step over a comment by them.
wchar_t CommentChar(wchar_t c) noexcept {
  return c == kJsonCommentOpen || c == kJsonCommentClose ? wchar_t(0xFFFD) : c;
}

// The read and write positions of the pass. Writing never gets ahead of reading (only right
// after a "#" comment's close, by one, until the line feed is read), so a block of eight stored
// at `out` while eight remain to read stays inside the room of text.size() + 1.
struct Cursor {
  const wchar_t* __restrict in;
  const wchar_t* end;
  wchar_t* __restrict out;
};

// Copies blocks of eight characters as long as a block holds none of `a`, `b`, `c`, and stops at
// the first such character or where fewer than eight remain. Strings and comments are mostly
// plain text: one compare per block replaces three per character. The block is stored before it
// is checked; what lies past the stop is written again by the caller.
inline void CopyPlainBlocks(Cursor& at, wchar_t a, wchar_t b, wchar_t c) noexcept {
  const __m128i wantA = _mm_set1_epi16(static_cast<short>(a));
  const __m128i wantB = _mm_set1_epi16(static_cast<short>(b));
  const __m128i wantC = _mm_set1_epi16(static_cast<short>(c));
  while (at.end - at.in >= 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at.in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at.out), block);
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, wantA), _mm_cmpeq_epi16(block, wantB)),
                                      _mm_cmpeq_epi16(block, wantC));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask) {
      const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask)) / 2;
      at.in += plain;
      at.out += plain;
      return;
    }
    at.in += 8;
    at.out += 8;
  }
}

// From after the opening quote through the closing one (or the end of the text).
inline void CopyString(Cursor& at) noexcept {
  for (;;) {
    CopyPlainBlocks(at, L'"', L'\\', L'"');
    if (at.in == at.end) return;
    const wchar_t c = *at.in++;
    *at.out++ = c;
    if (c == L'"') return;
    if (c == L'\\' && at.in != at.end) {
      const wchar_t escaped = *at.in++;
      *at.out++ = escaped == L'"' ? kJsonQuoteMarker : escaped;
    }
  }
}

// A "#" or "//" comment's text up to the line feed, which stays for the blank skipping.
inline void CopyLineComment(Cursor& at) noexcept {
  *at.out++ = kJsonCommentOpen;
  for (;;) {
    CopyPlainBlocks(at, L'\n', kJsonCommentOpen, kJsonCommentClose);
    if (at.in == at.end || *at.in == L'\n') break;
    *at.out++ = CommentChar(*at.in++);
  }
  *at.out++ = kJsonCommentClose;
}

// A "/*" comment's text; its "*/" is dropped, and an unterminated one runs to the end.
inline void CopyBlockComment(Cursor& at) noexcept {
  *at.out++ = kJsonCommentOpen;
  for (;;) {
    CopyPlainBlocks(at, L'*', kJsonCommentOpen, kJsonCommentClose);
    if (at.in == at.end) break;
    if (at.in[0] == L'*' && at.end - at.in >= 2 && at.in[1] == L'/') {
      at.in += 2;
      break;
    }
    *at.out++ = CommentChar(*at.in++);
  }
  *at.out++ = kJsonCommentClose;
}

}  // namespace

size_t JsonPrePass(std::wstring_view text, wchar_t* out, JsonBracketRecorder& brackets) {
  Cursor at{text.data(), text.data() + text.size(), out};
  while (at.in != at.end) {
    // Plain characters and blanks are most of the text between strings: one look-up each and
    // no branch taken but the loop's own (U+007F and everything above it stop alike).
    wchar_t c = *at.in;
    Outside kind = kOutside.kind[c < 0x7F ? c : 0x7F];
    while (kind <= kCopy) {
      *at.out = c;
      at.out += kind;
      if (++at.in == at.end) return static_cast<size_t>(at.out - out);
      c = *at.in;
      kind = kOutside.kind[c < 0x7F ? c : 0x7F];
    }
    switch (kind) {
      case kOpen:
      case kClose: {
        const size_t offset = static_cast<size_t>(at.out - out);
        const bool square = c == L'[' || c == L']';
        if (kind == kOpen) {
          brackets.Open(offset, square);
        } else {
          brackets.Close(offset, square);
        }
        *at.out++ = c;
        ++at.in;
        break;
      }
      case kQuote:
        *at.out++ = c;
        ++at.in;
        CopyString(at);
        break;
      case kHash:
        ++at.in;
        CopyLineComment(at);
        break;
      case kSlash: {
        const wchar_t next = at.end - at.in >= 2 ? at.in[1] : L'\0';
        if (next != L'/' && next != L'*') return static_cast<size_t>(at.out - out);
        at.in += 2;
        if (next == L'/') {
          CopyLineComment(at);
        } else {
          CopyBlockComment(at);
        }
        break;
      }
      default: return static_cast<size_t>(at.out - out);
    }
  }
  return static_cast<size_t>(at.out - out);
}

}  // namespace AUX::CAB
