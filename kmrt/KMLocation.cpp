#include "kmrt/KMLocation.h"

#include <shlwapi.h>

#include "kmrt/KMPaths.h"
#include "kmrt/KMUriSchemes.h"

namespace {

constexpr uint32_t kMaxSchemeLength = 16;

bool IsAsciiLetter(wchar_t ch) noexcept { return (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z'); }
bool IsDigit(wchar_t ch) noexcept { return ch >= L'0' && ch <= L'9'; }
bool IsSchemeChar(wchar_t ch) noexcept {
  return IsAsciiLetter(ch) || IsDigit(ch) || ch == L'+' || ch == L'-' || ch == L'.';
}
bool IsBlank(wchar_t ch) noexcept { return ch <= 0x20 || ch == 0xA0; }

// A character that cannot start the part of a URI after its scheme: blanks, controls, ':',
// spacing modifiers and combining marks, phonetic extensions, general punctuation spaces and
// the directional and formatting marks.
bool CannotStartUriBody(wchar_t ch) noexcept {
  if (IsBlank(ch) || ch == L':') return true;
  const struct {
    wchar_t first, last;
  } kRanges[] = {{0x02B0, 0x036F}, {0x1D2C, 0x1D6A}, {0x1D9B, 0x1DFF},
                 {0x2000, 0x200F}, {0x202A, 0x202F}, {0x206A, 0x206F}};
  for (const auto& range : kRanges)
    if (ch >= range.first && ch <= range.last) return true;
  return false;
}

// The file URL's path, decoded once by the system's conversion; false when it does not convert.
bool FileUrlToPath(const wchar_t* text, KMString& path) noexcept {
  wchar_t buffer[MAX_PATH];
  DWORD size = MAX_PATH;
  if (FAILED(PathCreateFromUrlW(text, buffer, &size, 0))) return false;
  return path.Assign(buffer);
}

bool FoundOnDisk(const wchar_t* text, KMString* out, int* exists, WIN32_FIND_DATAW* found) noexcept {
  if (!KMPathExists(text, found)) return false;
  if (out && !out->Assign(text)) return false;
  if (exists) *exists = 1;
  return true;
}

bool Answer(const wchar_t* text, KMString* out) noexcept { return !out || out->Assign(text); }

}  // namespace

bool KMResolveLocalPath(const wchar_t* text, KMString* out, int* exists, WIN32_FIND_DATAW* found,
                        bool checkExists) noexcept {
  if (out) out->Free();
  if (exists) *exists = 0;
  if (found) *found = WIN32_FIND_DATAW{};
  if (!text || !*text) return false;
  if (checkExists && FoundOnDisk(text, out, exists, found)) return true;

  KMString converted;
  if (UrlIsW(text, URLIS_FILEURL) && FileUrlToPath(text, converted)) {
    if (checkExists && FoundOnDisk(converted.Text(), out, exists, found)) return true;
    text = converted.Text();
  }
  if (text[0] == L'\\') return text[1] == L'\\' && text[2] != 0 && Answer(text, out);
  // Only ASCII drive letters: the system's upper-casing maps some other letters onto them.
  if (IsAsciiLetter(text[0]) && text[1] == L':' && (text[2] == 0 || KMIsSlash(text[2]))) return Answer(text, out);
  return false;
}

int KMClassifyLocation(const wchar_t* text, KMString* scheme) noexcept {
  if (!text || !*text) return KMLocationNone;
  if (KMResolveLocalPath(text, nullptr, nullptr, nullptr, false)) return KMLocationLocalPath;
  if (text[0] == L'.' || KMIsSlash(text[0]))
    return PathIsRelativeW(text) ? KMLocationRelativePath : KMLocationNone;

  const wchar_t* start = text;
  while (*start && IsBlank(*start)) ++start;
  if (!*start) return KMLocationNone;
  if (*start == L':') return KMLocationNone;
  if (IsDigit(*start)) return KMLocationText;
  uint32_t length = 0;
  while (length <= kMaxSchemeLength && IsSchemeChar(start[length])) ++length;
  if (length > kMaxSchemeLength || start[length] != L':') return KMLocationText;

  const wchar_t* body = start + length + 1;
  wchar_t examined;
  if (KMIsSlash(body[0])) {
    if (!KMIsSlash(body[1])) return KMLocationNone;
    body += body[2] == L'/' ? 3 : 2;
    examined = *body;
  } else {
    wchar_t lower[kMaxSchemeLength];
    for (uint32_t i = 0; i < length; ++i) lower[i] = start[i];
    CharLowerBuffW(lower, length);
    if (!KMIsSlashlessUriScheme(lower, length)) return KMLocationNone;
    while (*body == L' ' || *body == 0xA0) ++body;
    examined = *body;
  }
  if (CannotStartUriBody(examined)) return KMLocationNone;
  if (scheme) scheme->Append(start, (int32_t)length);
  return KMLocationUri;
}
