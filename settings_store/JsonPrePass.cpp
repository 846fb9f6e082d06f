// The pre-pass. Blocks of 32 characters are decided at once where they hold only strings,
// blanks, brackets and plain characters; elsewhere a table decides each character outside
// strings, and strings and comment bodies are copied eight characters at a time.
#include "settings_store/JsonPrePass.h"

#include <emmintrin.h>

#include <cstddef>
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

// The read and write positions of the pass. Writing is never more than one character ahead of
// reading (one only after a "#" comment's close, until its line feed is read), so a 16-byte store
// that reaches no further past `out` than the reads reach past `in` stays inside the room of
// text.size() + 1.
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

// One bit per character of a block of 32 (bit k for the k-th character).
struct BlockBits {
  uint32_t quote;
  uint32_t backslash;
  uint32_t blank;
  uint32_t bracket;
  uint32_t stop;  // what needs the character-by-character path when outside a string
};

// The bits of sixteen characters from `in`, shifted to `shift`. Every character that matters
// here is below U+0080, so the sixteen are narrowed to bytes first (a unit above U+00FF becomes
// 0x00 or 0xFF, both outside the range that is copied), and one byte compare tests sixteen.
[[gnu::always_inline]] inline void AddBits(const wchar_t* in, int shift, BlockBits& bits) noexcept {
  const __m128i v = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)));
  const auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const auto add = [shift](uint32_t& field, __m128i mask) {
    field |= static_cast<uint32_t>(_mm_movemask_epi8(mask)) << shift;
  };
  const __m128i backslash = is('\\');
  const __m128i blank = _mm_or_si128(_mm_or_si128(is(' '), is('\t')), _mm_or_si128(is('\n'), is('\r')));
  // "[" and "{" differ only in 0x20, as do "]" and "}".
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i bracket =
      _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
  // 0x20..0x7E: c - 0x20 (wrapping) is at most 0x5E.
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(0x20));
  const __m128i printable = _mm_cmpeq_epi8(_mm_subs_epu8(shifted, _mm_set1_epi8(0x5E)), _mm_setzero_si128());
  const __m128i outsideRange = _mm_andnot_si128(_mm_or_si128(printable, blank), _mm_set1_epi8(-1));
  add(bits.quote, is('"'));
  add(bits.backslash, backslash);
  add(bits.blank, blank);
  add(bits.bracket, bracket);
  add(bits.stop, _mm_or_si128(_mm_or_si128(is('#'), is('/')), _mm_or_si128(backslash, outsideRange)));
}

[[gnu::always_inline]] inline BlockBits Classify(const wchar_t* in) noexcept {
  BlockBits bits{};
  AddBits(in, 0, bits);
  AddBits(in + 16, 16, bits);
  return bits;
}

// The characters that a backslash escapes: inside a string a backslash takes the next character,
// even another backslash, so a run of them escapes the character after it when its length is
// odd. Adding a run's first bit carries through the run to the bit after it; that bit is
// escaped when it lies at the other parity than the first. Bit 32 is the next block's first
// character. `first` says that the block's first character is escaped by the block before.
inline uint64_t EscapedAfterBackslashes(uint32_t backslash, bool first) noexcept {
  constexpr uint64_t kEven = 0x5555555555555555u;
  const uint64_t runs = backslash & ~uint64_t(first);  // an escaped backslash starts no run
  const uint64_t starts = runs & ~(runs << 1);
  const uint64_t evenEnds = (runs + (starts & kEven)) & ~runs & ~kEven;
  const uint64_t oddEnds = (runs + (starts & ~kEven)) & ~runs & kEven;
  return evenEnds | oddEnds | uint64_t(first);
}

// Bit k becomes the parity of bits 0..k: set from an opening quote up to its closing one.
inline uint32_t PrefixParity(uint32_t x) noexcept {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  return x;
}

inline uint32_t CountBits(uint32_t x) noexcept {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return (x * 0x01010101u) >> 24;
}

// Copies `count` characters (0..32) with 16-byte moves; may write up to 7 characters beyond,
// which the next write covers, and reads up to 7 beyond, which the caller leaves room for.
inline wchar_t* CopyRun(const wchar_t* from, wchar_t* to, uint32_t count) noexcept {
  int32_t left = static_cast<int32_t>(count);
  wchar_t* const end = to + count;
  do {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    from += 8;
    to += 8;
    left -= 8;
  } while (left > 0);
  return end;
}

// Where the blocks left off: inside a string, and whether its next character is escaped.
struct BlockState {
  bool inString = false;
  bool escaped = false;
};

// A block reads 32 characters and copies reach 7 beyond them.
constexpr ptrdiff_t kBlockReach = 40;

// Most text between comments is strings, blanks, brackets and plain characters, which whole
// blocks of 32 can decide at once: the strings follow from the quotes that no backslash escapes,
// and what lies outside them is copied in runs between blanks. A block stops before the first
// character outside a string that needs a decision of its own (a comment, a stray "/", a
// backslash, a character the pass stops at), where the character path takes over.
BlockState CopyBlocks(Cursor& at, wchar_t* const outStart, JsonBracketRecorder& brackets) {
  BlockState state;
  while (at.end - at.in >= kBlockReach) {
    const BlockBits bits = Classify(at.in);
    const uint64_t escapes = EscapedAfterBackslashes(bits.backslash, state.escaped);
    const uint32_t escaped = static_cast<uint32_t>(escapes);
    const uint32_t inside = PrefixParity(bits.quote & ~escaped) ^ (state.inString ? ~0u : 0u);
    const uint32_t stops = bits.stop & ~inside;
    const uint32_t count = stops ? static_cast<uint32_t>(__builtin_ctz(stops)) : 32;
    const uint32_t valid = count == 32 ? ~0u : (1u << count) - 1;
    const uint32_t drops = bits.blank & ~inside & valid;

    const wchar_t* const from = at.in;
    wchar_t* const to = at.out;
    uint32_t done = 0;
    for (uint32_t left = drops; left; left &= left - 1) {
      const uint32_t blank = static_cast<uint32_t>(__builtin_ctz(left));
      at.out = CopyRun(from + done, at.out, blank - done);
      done = blank + 1;
    }
    at.out = CopyRun(from + done, at.out, count - done);
    // Output position of the k-th character of the block: k less the blanks dropped before it.
    const auto written = [to, drops](uint32_t k) { return to + k - CountBits(drops & ((1u << k) - 1)); };
    for (uint32_t quotes = bits.quote & escaped & valid; quotes; quotes &= quotes - 1) {
      *written(static_cast<uint32_t>(__builtin_ctz(quotes))) = kJsonQuoteMarker;
    }
    for (uint32_t left = bits.bracket & ~inside & valid; left; left &= left - 1) {
      const uint32_t k = static_cast<uint32_t>(__builtin_ctz(left));
      const wchar_t c = from[k];
      const size_t offset = static_cast<size_t>(written(k) - outStart);
      if (c == L'[' || c == L'{') {
        brackets.Open(offset, c == L'[');
      } else {
        brackets.Close(offset, c == L']');
      }
    }
    at.in += count;
    if (count < 32) return {};
    state.inString = (inside >> 31) != 0;
    state.escaped = (escapes >> 32) != 0;
  }
  return state;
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
    if (at.end - at.in >= kBlockReach) {
      const BlockState state = CopyBlocks(at, out, brackets);
      if (state.escaped) {
        const wchar_t escaped = *at.in++;
        *at.out++ = escaped == L'"' ? kJsonQuoteMarker : escaped;
      }
      if (state.inString) {
        CopyString(at);
        continue;
      }
      if (at.in == at.end) break;
    }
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
