// The pre-pass. Blocks of 64 characters are decided at once where they hold only strings,
// blanks, brackets and plain characters; elsewhere a table decides each character outside
// strings, and strings and comment bodies are copied eight characters at a time.
#include "settings_store/json/JsonPrePass.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "settings_store/json/JsonBrackets.h"
#include "settings_store/json/JsonValueData.h"
#include "settings_store/json/JsonWideFind.h"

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
    const __m128i block = JsonLoadEight(at.in);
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

// One bit per character of a block (bit k for the k-th character).
using BlockMask = uint64_t;
constexpr int kBlock = 64;

struct BlockBits {
  BlockMask quote;
  BlockMask backslash;
  BlockMask blank;
  BlockMask bracket;
  BlockMask stop;  // what needs the character-by-character path when outside a string
};

// The bits of sixteen characters from `in`, shifted to `shift`. Every character that matters
// here is below U+0080, so the sixteen are narrowed to bytes first (a unit above U+00FF becomes
// 0x00 or 0xFF, both outside the range that is copied), and one byte compare tests sixteen.
[[gnu::always_inline]] inline void AddBits(const wchar_t* in, int shift, BlockBits& bits) noexcept {
  const __m128i v = _mm_packus_epi16(JsonLoadEight(in), JsonLoadEight(in + 8));
  const auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const auto add = [shift](BlockMask& field, __m128i mask) {
    field |= static_cast<BlockMask>(static_cast<uint32_t>(_mm_movemask_epi8(mask))) << shift;
  };
  const __m128i backslash = is('\\');
  // Tab (9) and carriage return (13) are the two bytes that give 13 with bit 2 set.
  const __m128i blank =
      _mm_or_si128(_mm_or_si128(is(' '), is('\n')), _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8(13)));
  // "[" and "{" differ only in 0x20, as do "]" and "}".
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i bracket =
      _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
  // Below 0x20 as signed bytes: the controls and everything from 0x80 (narrowed 0x00 included).
  const __m128i low = _mm_andnot_si128(blank, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  const __m128i outsideRange = _mm_or_si128(low, is(0x7F));
  add(bits.quote, is('"'));
  add(bits.backslash, backslash);
  add(bits.blank, blank);
  add(bits.bracket, bracket);
  add(bits.stop, _mm_or_si128(_mm_or_si128(is('#'), is('/')), _mm_or_si128(backslash, outsideRange)));
}

[[gnu::always_inline]] inline BlockBits Classify(const wchar_t* in) noexcept {
  BlockBits bits{};
  for (int shift = 0; shift < kBlock; shift += 16) AddBits(in + shift, shift, bits);
  return bits;
}

// The characters that a backslash escapes: inside a string a backslash takes the next character,
// even another backslash, so a run of them escapes the character after it when its length is
// odd. Adding a run's first bit carries through the run to the bit after it; that bit is
// escaped when it lies at the other parity than the first. `first` says that the block's first
// character is escaped by the block before; `next` says the same of the next block's.
inline BlockMask EscapedAfterBackslashes(BlockMask backslash, bool first, bool& next) noexcept {
  constexpr BlockMask kEven = static_cast<BlockMask>(0x5555555555555555u);
  const BlockMask runs = backslash & ~BlockMask(first);  // an escaped backslash starts no run
  const BlockMask starts = runs & ~(runs << 1);
  BlockMask fromEven;
  BlockMask fromOdd;
  __builtin_add_overflow(runs, starts & kEven, &fromEven);
  // The next block's first place is even: a run from an odd place that reaches it is odd.
  next = __builtin_add_overflow(runs, starts & ~kEven, &fromOdd);
  return (fromEven & ~runs & ~kEven) | (fromOdd & ~runs & kEven) | BlockMask(first);
}

// Bit k becomes the parity of bits 0..k: set from an opening quote up to its closing one.
inline BlockMask PrefixParity(BlockMask x) noexcept {
  for (int shift = 1; shift < kBlock; shift *= 2) x ^= x << shift;
  return x;
}

inline uint32_t LowestBit(BlockMask x) noexcept { return static_cast<uint32_t>(__builtin_ctzll(x)); }

// Moves that close the gaps of the blanks dropped from eight characters, for each pattern of
// dropped ones: a kept character moves down by the number dropped below it, in three steps of
// 1, 2 and 4 places, taken by the characters whose count has that bit (taking the small steps
// first, no character lands on one that stays). Each step lists the places that receive one.
struct CompactTable {
  struct Pattern {
    alignas(16) uint16_t receives[3][8] = {};
    uint32_t kept = 0;
    uint8_t place[8] = {};  // where each kept character ends up
  };
  Pattern patterns[256];
  constexpr CompactTable() : patterns() {
    for (uint32_t dropped = 0; dropped < 256; ++dropped) {
      Pattern& pattern = patterns[dropped];
      uint32_t place[8] = {};
      uint32_t below[8] = {};
      uint32_t count = 0;
      for (uint32_t k = 0; k < 8; ++k) {
        place[k] = k;
        below[k] = count;
        pattern.place[k] = static_cast<uint8_t>(k - count);
        count += (dropped >> k) & 1;
      }
      pattern.kept = 8 - count;
      for (uint32_t step = 0; step < 3; ++step) {
        for (uint32_t k = 0; k < 8; ++k) {
          if ((dropped >> k) & 1 || !(below[k] & (1u << step))) continue;
          place[k] -= 1u << step;
          pattern.receives[step][place[k]] = 0xFFFF;
        }
      }
    }
  }
};
constexpr CompactTable kCompact;

template <int kPlaces>
inline __m128i MoveDown(__m128i v, const uint16_t* receives) noexcept {
  const __m128i receive = _mm_load_si128(reinterpret_cast<const __m128i*>(receives));
  return _mm_xor_si128(v, _mm_and_si128(_mm_xor_si128(v, _mm_srli_si128(v, 2 * kPlaces)), receive));
}

// Writes the eight characters at `from` without the dropped ones of `pattern`; returns the end
// of what it kept (it stores eight characters whatever it keeps).
inline wchar_t* CopyKept(const wchar_t* from, wchar_t* to, const CompactTable::Pattern& pattern) noexcept {
  __m128i v = JsonLoadEight(from);
  v = MoveDown<1>(v, pattern.receives[0]);
  v = MoveDown<2>(v, pattern.receives[1]);
  v = MoveDown<4>(v, pattern.receives[2]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
  return to + pattern.kept;
}

// Where the blocks left off: inside a string, and whether its next character is escaped.
struct BlockState {
  bool inString = false;
  bool escaped = false;
};

// A block reads kBlock characters; its stores reach no further past `out`.
constexpr ptrdiff_t kBlockReach = kBlock;

// Most text between comments is strings, blanks, brackets and plain characters, which whole
// blocks can decide at once: the strings follow from the quotes that no backslash escapes, and
// the blanks outside them are dropped eight characters at a time. A block stops before the
// first character outside a string that needs a decision of its own (a comment, a stray "/", a
// backslash, a character the pass stops at), where the character path takes over.
BlockState CopyBlocks(Cursor& at, wchar_t* const outStart, JsonBracketRecorder& brackets) {
  BlockState state;
  while (at.end - at.in >= kBlockReach) {
    const BlockBits bits = Classify(at.in);
    bool escapeNext = false;
    const BlockMask escaped = EscapedAfterBackslashes(bits.backslash, state.escaped, escapeNext);
    const BlockMask inside = PrefixParity(bits.quote & ~escaped) ^ (state.inString ? ~BlockMask(0) : 0);
    const BlockMask stops = bits.stop & ~inside;
    const uint32_t count = stops ? LowestBit(stops) : kBlock;
    const BlockMask valid = count == kBlock ? ~BlockMask(0) : (BlockMask(1) << count) - 1;
    const BlockMask drops = bits.blank & ~inside & valid;

    const wchar_t* const from = at.in;
    // What the block does not take (from its first stop on) is left out like a blank.
    const BlockMask leftOut = drops | ~valid;
    wchar_t* groupOut[kBlock / 8];
    const CompactTable::Pattern* groupPattern[kBlock / 8];
    for (int group = 0; group < kBlock / 8; ++group) {
      groupOut[group] = at.out;
      groupPattern[group] = &kCompact.patterns[static_cast<uint32_t>(leftOut >> (8 * group)) & 0xFF];
      at.out = CopyKept(from + 8 * group, at.out, *groupPattern[group]);
    }
    // Where the k-th character of the block was written.
    const auto written = [&groupOut, &groupPattern](uint32_t k) {
      return groupOut[k / 8] + groupPattern[k / 8]->place[k % 8];
    };
    // Escaped quotes become the marker and brackets go to the recorder, in one loop: a block
    // has few of either, and a loop's end costs more than its steps.
    for (BlockMask left = ((bits.quote & escaped) | (bits.bracket & ~inside)) & valid; left; left &= left - 1) {
      const uint32_t k = LowestBit(left);
      const wchar_t c = from[k];
      wchar_t* const place = written(k);
      if (c == L'"') {
        *place = kJsonQuoteMarker;
        continue;
      }
      const size_t offset = static_cast<size_t>(place - outStart);
      const bool square = (c & 0x20) == 0;  // "[" and "]" lack the bit that "{" and "}" have
      if ((c | 0x20) == L'{') {
        brackets.Open(offset, square);
      } else {
        brackets.Close(offset, square);
      }
    }
    at.in += count;
    if (count < kBlock) return {};
    state.inString = (inside >> (kBlock - 1)) != 0;
    state.escaped = escapeNext;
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
      if (state.escaped && at.in != at.end) {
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
