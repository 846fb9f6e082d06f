// Unescaping of parsed names and strings, and escaping on output.
#include "settings_store/JsonEscape.h"

#include "settings_store/JsonValueData.h"

namespace AUX::CAB {
namespace {

// Hexadecimal digit value, read without checking (other characters give nonsense, not harm).
unsigned HexValue(wchar_t c) noexcept {
  // The tests rely on digits, upper-case and lower-case letters coming in that order. The mask
  // keeps any result within four bits: "z" gives 35, which becomes 3, so it cannot spill into
  // neighbouring digits.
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
    // A backslash that ends the text is dropped.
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
        // Too short for three digits: one NUL is written and the rest of the text is swallowed, so
        // "\7" at the end gives a single NUL.
        if (left < 2) {
          out[o++] = L'\0';
          i = n;
        } else {
          // For "\101" this is ((1 * 8) + 0) * 8 + 1 = 65, the letter "A". The two later
          // characters are not checked to be octal digits.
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

void JsonEscape(std::wstring_view text, JsonString& out) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  // Start of the plain run not yet appended, so runs are copied whole. For a"b the quote at 1
  // flushes "a", its escape follows, and the run restarts at 2.
  size_t plainFrom = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const bool plain = c >= 0x20 && c <= 0x7E && c != L'"' && c != L'\\' && c != L'/';
    if (plain) continue;
    out.append(text.data() + plainFrom, i - plainFrom);
    plainFrom = i + 1;
    wchar_t escape[6] = {L'\\', 0, 0, 0, 0, 0};
    size_t length = 2;
    switch (c) {
      case L'"': escape[1] = L'"'; break;
      case L'\\': escape[1] = L'\\'; break;
      case L'/': escape[1] = L'/'; break;
      case L'\b': escape[1] = L'b'; break;
      case L'\t': escape[1] = L't'; break;
      case L'\n': escape[1] = L'n'; break;
      case L'\f': escape[1] = L'f'; break;
      case L'\r': escape[1] = L'r'; break;
      default:
        escape[1] = L'u';
        escape[2] = kHex[(c >> 12) & 0xF];
        escape[3] = kHex[(c >> 8) & 0xF];
        escape[4] = kHex[(c >> 4) & 0xF];
        escape[5] = kHex[c & 0xF];
        length = 6;
        break;
    }
    out.append(escape, length);
  }
  // The last run; empty when the text ends with an escaped character.
  out.append(text.data() + plainFrom, text.size() - plainFrom);
}

}  // namespace AUX::CAB
