// Unescaping of parsed names and strings, and escaping on output.
#include "settings_store/json/JsonEscape.h"

#include "settings_store/json/JsonValueData.h"
#include "settings_store/json/JsonWideFind.h"

namespace AUX::CAB {
namespace {

// Hexadecimal digit value, read without checking (other characters give nonsense, not harm).
unsigned HexValue(wchar_t c) noexcept {
  if (c <= L'9') return static_cast<unsigned>(c - L'0') & 0xF;
  if (c <= L'F') return static_cast<unsigned>(c - L'A' + 10) & 0xF;
  return static_cast<unsigned>(c - L'a' + 10) & 0xF;
}

unsigned HexRun(const wchar_t* p, int count) noexcept {
  unsigned value = 0;
  for (int i = 0; i < count; ++i) value = (value << 4) | HexValue(p[i]);
  return value;
}

}  // namespace

size_t JsonUnescape(std::wstring_view text, wchar_t* out) {
  const size_t n = text.size();
  size_t o = 0;
  size_t i = 0;
  while (i < n) {
    if (text[i] != L'\\') {
      out[o++] = text[i++];
      continue;
    }
    if (++i == n) break;
    const wchar_t c = text[i++];
    const size_t left = n - i;
    switch (c) {
      case kJsonQuoteMarker: out[o++] = L'"'; break;
      case L'b': out[o++] = L'\b'; break;
      case L'f': out[o++] = L'\f'; break;
      case L'n': out[o++] = L'\n'; break;
      case L'r': out[o++] = L'\r'; break;
      case L't': out[o++] = L'\t'; break;
      case L'v': out[o++] = L'\v'; break;
      case L'0': case L'1': case L'2': case L'3': case L'4': case L'5': case L'6': case L'7':
        if (left < 2) {
          out[o++] = L'\0';
          i = n;
        } else {
          const unsigned value = ((((c - L'0') << 3) | (text[i] - L'0')) << 3) | (text[i + 1] - L'0');
          out[o++] = static_cast<wchar_t>(value & 0xFFFF);
          i += 2;
        }
        break;
      case L'x':
        if (left < 2) {
          out[o++] = L'\0';
          i = n;
        } else {
          out[o++] = static_cast<wchar_t>(HexRun(text.data() + i, 2));
          i += 2;
        }
        break;
      case L'u':
        if (left >= 4) {
          out[o++] = static_cast<wchar_t>(HexRun(text.data() + i, 4));
          i += 4;
        }
        break;
      default: out[o++] = c; break;  // "/", backslash and any other character stand for themselves
    }
  }
  return o;
}

namespace {

// The short escape letter of each ASCII character that has one (0: "\u" form or none needed).
constexpr auto kShortEscapes = [] {
  struct Table {
    wchar_t letter[0x80] = {};
  } table;
  table.letter[L'"'] = L'"';
  table.letter[L'\\'] = L'\\';
  table.letter[L'/'] = L'/';
  table.letter[L'\b'] = L'b';
  table.letter[L'\t'] = L't';
  table.letter[L'\n'] = L'n';
  table.letter[L'\f'] = L'f';
  table.letter[L'\r'] = L'r';
  return table;
}();

// Whether `c` goes out as itself.
constexpr bool IsPlain(wchar_t c) noexcept {
  return c >= 0x20 && c <= 0x7E && c != L'"' && c != L'\\' && c != L'/';
}

// Bit pairs set for the units of `units` that need an escape.
unsigned EscapeMask(__m128i units) noexcept {
  // Signed compares: units from 0x8000 up read as negative, so below the space.
  const __m128i outside =
      _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(units, _mm_set1_epi16(0x7E)));
  const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(L'"')),
                                       _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(L'\\')),
                                                    _mm_cmpeq_epi16(units, _mm_set1_epi16(L'/'))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(outside, special)));
}

// Writes the escape of `c` at `at` and returns its end.
wchar_t* PutEscape(wchar_t c, wchar_t* at) noexcept {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  at[0] = L'\\';
  if (c < 0x80 && kShortEscapes.letter[c]) {
    at[1] = kShortEscapes.letter[c];
    return at + 2;
  }
  at[1] = L'u';
  at[2] = kHex[(c >> 12) & 0xF];
  at[3] = kHex[(c >> 8) & 0xF];
  at[4] = kHex[(c >> 4) & 0xF];
  at[5] = kHex[c & 0xF];
  return at + 6;
}

}  // namespace

wchar_t* JsonEscapeInto(std::wstring_view text, wchar_t* at) noexcept {
  const wchar_t* from = text.data();
  const wchar_t* const end = from + text.size();
  // Eight units at a time: they are stored before they are tested (the room allows it), and
  // the cursor then moves past the plain ones only.
  while (end - from >= 8) {
    const __m128i units = JsonLoadEight(from);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), units);
    const unsigned mask = EscapeMask(units);
    if (!mask) {
      from += 8;
      at += 8;
      continue;
    }
    const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask)) / 2;
    from += plain;
    at = PutEscape(*from++, at + plain);
  }
  while (from != end) {
    const wchar_t c = *from++;
    if (IsPlain(c)) {
      *at++ = c;
    } else {
      at = PutEscape(c, at);
    }
  }
  return at;
}

void JsonEscape(std::wstring_view text, JsonOutput& out) {
  while (!text.empty()) {
    const std::wstring_view slice = text.substr(0, kJsonEscapeSlice);
    out.Advance(JsonEscapeInto(slice, out.Room(kJsonEscapeGrowth * slice.size())));
    text.remove_prefix(slice.size());
  }
}

}  // namespace AUX::CAB
