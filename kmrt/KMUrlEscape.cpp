/*
 * Converts text to and from percent-escaped URL form and quotes command-line arguments. Escaping
 * writes non-ASCII characters as the %XX bytes of their UTF-8 form; unescaping joins such bytes
 * into characters again where they form valid UTF-8. Both URL functions empty the output first and
 * fill it from a local string only on success, so no partial text comes out.
 */
#include "kmrt/KMUrlEscape.h"

namespace {

constexpr wchar_t kHex[] = L"0123456789ABCDEF";

bool IsWhiteSpace(wchar_t ch) noexcept { return ch == L' ' || (ch >= L'\t' && ch <= L'\r'); }

bool IsHighSurrogate(wchar_t ch) noexcept { return ch >= 0xD800 && ch <= 0xDBFF; }
bool IsLowSurrogate(wchar_t ch) noexcept { return ch >= 0xDC00 && ch <= 0xDFFF; }

bool AppendEscapedByte(KMString& out, uint8_t byte) noexcept {
  const wchar_t escaped[3] = {L'%', kHex[byte >> 4], kHex[byte & 15]};
  return out.AppendGrow(escaped, 3, true);
}

// Appends the UTF-8 form of the character at text[i] (a surrogate pair takes two units; `i`
// moves to its second). False for a lone surrogate.
bool AppendEscapedUtf8(KMString& out, const wchar_t* text, uint32_t length, uint32_t& i) noexcept {
  uint32_t code = text[i];
  if (IsLowSurrogate((wchar_t)code)) return false;
  if (IsHighSurrogate((wchar_t)code)) {
    if (i + 1 >= length || !IsLowSurrogate(text[i + 1])) return false;
    // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
  }
  uint8_t bytes[4];
  int n;
  // The caller sends only units above 0x7F, so two bytes is the shortest form. U+20AC takes the
  // middle branch: E2, 82, then AC from the shared last step.
  if (code < 0x800) {
    bytes[0] = (uint8_t)(0xC0 | (code >> 6));
    n = 1;
  } else if (code < 0x10000) {
    bytes[0] = (uint8_t)(0xE0 | (code >> 12));
    bytes[1] = (uint8_t)(0x80 | ((code >> 6) & 0x3F));
    n = 2;
  } else {
    bytes[0] = (uint8_t)(0xF0 | (code >> 18));
    bytes[1] = (uint8_t)(0x80 | ((code >> 12) & 0x3F));
    bytes[2] = (uint8_t)(0x80 | ((code >> 6) & 0x3F));
    n = 3;
  }
  bytes[n++] = (uint8_t)(0x80 | (code & 0x3F));
  for (int b = 0; b < n; ++b)
    if (!AppendEscapedByte(out, bytes[b])) return false;
  return true;
}

bool NeedsEscape(wchar_t ch, uint32_t flags) noexcept {
  // Percent follows its own flag, even in spaces-only mode. Without that flag, a %20 already in
  // the text is not escaped a second time.
  if (ch == L'%') return (flags & KMUrlEscapePercent) != 0;
  if (flags & KMUrlEscapeSpacesOnly) return ch == L' ';
  if (ch <= 0x20 || ch == 0x7F) return true;
  switch (ch) {
    case L'"': case L'<': case L'>': case L'\\': case L'^': case L'`': case L'{': case L'|': case L'}':
      return true;
    default:
      return false;
  }
}

int HexValue(wchar_t ch) noexcept {
  if (ch >= L'0' && ch <= L'9') return ch - L'0';
  if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
  if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
  return -1;
}

// The byte of a %XX sequence at text[i], or -1.
int EscapedByteAt(const wchar_t* text, uint32_t length, uint32_t i) noexcept {
  // All three units must lie inside the text: with length 3, only i = 0 can pass.
  if (i + 2 >= length || text[i] != L'%') return -1;
  const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Decodes the UTF-8 sequence that starts with the escaped byte `lead` at text[i]; on success
// appends its character and moves `i` past the sequence.
bool TakeEscapedUtf8(KMString& out, const wchar_t* text, uint32_t length, uint32_t& i, int lead) noexcept {
  int follow;
  uint32_t code, minimum;
  // The lead byte's high bits tell how many bytes follow; minimum is the smallest code that needs
  // that many. A continuation byte such as 0x80 cannot lead.
  if ((lead & 0xE0) == 0xC0) follow = 1, code = lead & 0x1F, minimum = 0x80;
  else if ((lead & 0xF0) == 0xE0) follow = 2, code = lead & 0x0F, minimum = 0x800;
  else if ((lead & 0xF8) == 0xF0) follow = 3, code = lead & 0x07, minimum = 0x10000;
  else return false;
  uint32_t at = i + 3;
  for (int k = 0; k < follow; ++k, at += 3) {
    const int byte = EscapedByteAt(text, length, at);
    if (byte < 0 || (byte & 0xC0) != 0x80) return false;
    code = (code << 6) | (uint32_t)(byte & 0x3F);
  }
  // Refuses overlong forms, codes beyond Unicode and encoded surrogates. C0 AF, for example,
  // decodes to 0x2F, below its minimum of 0x80.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  bool ok;
  if (code >= 0x10000) {
    // Subtracting 0x10000 leaves the low ten bits unchanged, so the second unit can use code
    // directly: 0x1F600 gives D83D DE00.
    const wchar_t pair[2] = {(wchar_t)(0xD800 + ((code - 0x10000) >> 10)), (wchar_t)(0xDC00 + (code & 0x3FF))};
    ok = out.AppendGrow(pair, 2, true);
  } else {
    const wchar_t single = (wchar_t)code;
    ok = out.AppendGrow(&single, 1, true);
  }
  // After a refused sequence i still points at the lead byte, which the caller then decodes alone.
  if (ok) i = at;
  return ok;
}

}  // namespace

// The text must not lie inside out, which is freed before the text is read.
bool KMUrlEscape(const wchar_t* text, KMString& out, uint32_t flags) noexcept {
  out.Free();
  uint32_t length = KMTextLength(text, -1);
  if (length == 0) return false;
  // Browser mode leaves everything from the first '#' or '?' on as it is.
  uint32_t verbatim = length;
  if (flags & KMUrlEscapeBrowserMode) {
    for (uint32_t i = 0; i < length; ++i)
      if (text[i] == L'#' || text[i] == L'?') {
        verbatim = i;
        break;
      }
  }
  // Trailing white space goes only when there is no verbatim tail, since the tail is kept exactly.
  if (verbatim == length)
    while (length > 0 && IsWhiteSpace(text[length - 1])) --length;
  // Trimming may have shortened the text: "a " has length 1 now, while verbatim is still 2.
  if (verbatim > length) verbatim = length;
  KMString result;
  // Only a starting size: one unit can become nine, as U+20AC becomes %E2%82%AC.
  if (!result.Reserve(length + length / 2 + 16)) return false;
  bool ok = true;
  for (uint32_t i = 0; ok && i < verbatim; ++i) {
    const wchar_t ch = text[i];
    // A lone surrogate makes the whole call fail. In spaces-only mode non-ASCII units are copied
    // unchanged instead, so there it does not.
    if (ch > 0x7F && !(flags & KMUrlEscapeSpacesOnly)) ok = AppendEscapedUtf8(result, text, verbatim, i);
    else if (NeedsEscape(ch, flags)) ok = AppendEscapedByte(result, (uint8_t)ch);
    else ok = result.AppendGrow(&ch, 1, true);
  }
  if (ok && verbatim < length) ok = result.AppendGrow(text + verbatim, (int32_t)(length - verbatim), true);
  if (!ok) return false;
  out = static_cast<KMString&&>(result);
  return true;
}

bool KMUrlUnescape(const wchar_t* text, KMString& out) noexcept {
  out.Free();
  const uint32_t length = KMTextLength(text, -1);
  if (length == 0) return false;
  KMString result;
  if (!result.Reserve(length)) return false;
  for (uint32_t i = 0; i < length;) {
    const int byte = EscapedByteAt(text, length, i);
    if (byte < 0) {
      if (!result.AppendGrow(text + i, 1, true)) return false;
      ++i;
      continue;
    }
    // If the bytes are not valid UTF-8, this one becomes the character of the same value: %E9
    // before plain text gives U+00E9.
    if (byte >= 0x80 && TakeEscapedUtf8(result, text, length, i, byte)) continue;
    const wchar_t decoded = (wchar_t)byte;
    if (!result.AppendGrow(&decoded, 1, true)) return false;
    i += 3;
  }
  out = static_cast<KMString&&>(result);
  return true;
}

// Empty text still yields a pair of quotes, so it remains an argument of its own.
bool KMAppendQuotedArgument(KMString& out, const wchar_t* text, int32_t length) noexcept {
  const uint32_t n = KMTextLength(text, length);
  KMString quoted;
  if (!quoted.AppendChar(L'"')) return false;
  uint32_t backslashes = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const wchar_t ch = text[i];
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as text unless a quote follows them; then each needs a partner.
    const uint32_t run = ch == L'"' ? backslashes * 2 + 1 : backslashes;
    // One backslash before a quote gives a run of 3: two for the backslash and one to escape the
    // quote. Before other characters the run is written as counted.
    if (!quoted.AppendChar(L'\\', run)) return false;
    backslashes = 0;
    if (!quoted.AppendChar(ch)) return false;
  }
  // Before the closing quote, too.
  if (backslashes && !quoted.AppendChar(L'\\', backslashes * 2)) return false;
  // The caller's string is touched only here, so a failure while quoting leaves it as it was.
  return quoted.AppendChar(L'"') && out.AppendGrow(quoted.Text(), (int32_t)quoted.Length(), true);
}
