#pragma once
// Searches over UTF-16 text eight units at a time (SSE2, which both builds have): strings and
// comments are passed over whole by the scans, so their length is what a scan mostly reads.
#include <emmintrin.h>

#include <cstddef>

namespace AUX::CAB {

static_assert(sizeof(wchar_t) == 2, "the searches compare UTF-16 units");

// The bits of the units of `block` equal to `c` (two bits per unit).
inline unsigned JsonMatchMask(__m128i block, wchar_t c) noexcept {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, _mm_set1_epi16(static_cast<short>(c)))));
}

inline __m128i JsonLoadEight(const wchar_t* at) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The first `c` in [at, end), else `end`.
inline const wchar_t* JsonFindUnit(const wchar_t* at, const wchar_t* end, wchar_t c) noexcept {
  for (; end - at >= 8; at += 8) {
    const unsigned mask = JsonMatchMask(JsonLoadEight(at), c);
    if (mask) return at + __builtin_ctz(mask) / 2;
  }
  while (at != end && *at != c) ++at;
  return at;
}

// Whether [at, end) holds `a`, and whether it holds `b`.
inline void JsonHoldsUnits(const wchar_t* at, const wchar_t* end, wchar_t a, wchar_t b, bool& holdsA,
                           bool& holdsB) noexcept {
  unsigned maskA = 0;
  unsigned maskB = 0;
  for (; end - at >= 8; at += 8) {
    const __m128i block = JsonLoadEight(at);
    maskA |= JsonMatchMask(block, a);
    maskB |= JsonMatchMask(block, b);
  }
  for (; at != end; ++at) {
    maskA |= *at == a;
    maskB |= *at == b;
  }
  holdsA = maskA != 0;
  holdsB = maskB != 0;
}

}  // namespace AUX::CAB
