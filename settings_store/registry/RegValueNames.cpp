/*
 * Converts between a store member's key and the names that the registry form uses, in both
 * directions. Scalars go out through MakeValueName and come back through SplitValueName, both
 * reading one letter table. Container keys that the registry can't hold as one name are escaped
 * and later unescaped, and array positions are formatted and parsed as decimal digits. The
 * functions share no state beyond constants. Those that build a KMString return false when it
 * can't grow.
 */
#include "settings_store/registry/RegValueNames.h"

#include "settings_store/items/CabTypes.h"

namespace AUX::CAB {

namespace {
// The leading NUL lets a type code index the string directly, so code 0 yields 0, which means no
// letter.
constexpr wchar_t kLetters[] = L"\0bildts";  // by type code 0..6
}

wchar_t RegTypeLetter(int32_t type) noexcept {
  return type >= ItemTypeBool && type <= ItemTypeStream ? kLetters[type] : 0;
}

bool MakeValueName(const wchar_t* name, uint32_t length, int32_t type, KMString& out) noexcept {
  const wchar_t letter = RegTypeLetter(type);
  if (!letter) return false;
  const wchar_t prefix[2] = {letter, L'.'};
  return out.Assign(prefix, 2) && out.Append(name ? name : L"", name ? (int32_t)length : 0);
}

SplitName SplitValueName(const wchar_t* name, uint32_t length) noexcept {
  if (length >= 2 && name[1] == L'.') {
    int32_t type = 0;
    // An unknown letter leaves type 0, so "x.Foo" gives type 0 with key "Foo", while "x." falls
    // through and stays whole as a key.
    for (int32_t t = ItemTypeBool; t <= ItemTypeStream; ++t)
      if (kLetters[t] == name[0]) type = t;
    // "i." is the Int with the empty key; a two-character name of another letter stays a key.
    if (length > 2 || type != 0) return {type, name + 2, length - 2};
  }
  return {0, name, length};
}

namespace {
constexpr wchar_t kEscapePrefix[] = L"%=";
constexpr uint32_t kEscapePrefixLength = 2;
}  // namespace

bool IsEscapedSubKeyName(const wchar_t* name, uint32_t length) noexcept {
  return length >= kEscapePrefixLength && name[0] == kEscapePrefix[0] && name[1] == kEscapePrefix[1];
}

bool SubKeyNameNeedsEscape(const wchar_t* key, uint32_t length) noexcept {
  if (length == 0 || IsEscapedSubKeyName(key, length)) return true;
  for (uint32_t i = 0; i < length; ++i)
    if (key[i] == L'\\') return true;
  return false;
}

bool EscapeSubKeyName(const wchar_t* key, uint32_t length, KMString& out) noexcept {
  if (!out.Assign(kEscapePrefix, (int32_t)kEscapePrefixLength)) return false;
  for (uint32_t i = 0; i < length; ++i) {
    // "%" is escaped as well as the backslash, since a key holding the literal text "%5C" would
    // otherwise decode to a backslash. For example, a\b% becomes %=a%5Cb%25.
    const bool ok = key[i] == L'%'    ? out.Append(L"%25", 3)
                    : key[i] == L'\\' ? out.Append(L"%5C", 3)
                                      : out.AppendChar(key[i]);
    if (!ok) return false;
  }
  return true;
}

bool UnescapeSubKeyName(const wchar_t* name, uint32_t length, KMString& out) noexcept {
  if (!out.Assign(L"", 0)) return false;
  // Starts past the prefix without checking it, so call this only for names that
  // IsEscapedSubKeyName accepts.
  for (uint32_t i = kEscapePrefixLength; i < length; ++i) {
    wchar_t c = name[i];
    if (c == L'%' && i + 2 < length && name[i + 1] == L'2' && name[i + 2] == L'5') {
      i += 2;
    } else if (c == L'%' && i + 2 < length && name[i + 1] == L'5' && (name[i + 2] == L'C' || name[i + 2] == L'c')) {
      c = L'\\';
      i += 2;
    }
    if (!out.AppendChar(c)) return false;
  }
  return true;
}

IndexName FormatIndexName(uint32_t index) noexcept {
  IndexName out{};
  wchar_t digits[12];
  uint32_t n = 0;
  // Digits are collected lowest first and copied out in reverse: 42 gives "2", "4", then four
  // zeros of padding and "000042". The do loop gives index 0 one digit.
  do {
    digits[n++] = (wchar_t)(L'0' + index % 10);
    index /= 10;
  } while (index != 0);
  for (uint32_t pad = n; pad < 6; ++pad) out.text[out.length++] = L'0';
  while (n > 0) out.text[out.length++] = digits[--n];
  out.text[out.length] = 0;
  return out;
}

bool ParseIndexName(const wchar_t* text, uint32_t length, uint32_t& index) noexcept {
  if (!text || length == 0) return false;
  uint64_t value = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    value = value * 10 + (uint64_t)(text[i] - L'0');
    // Checking after every digit stops long input before the 64-bit value can overflow. The
    // largest index accepted is 2147483646, and leading zeros are allowed.
    if (value >= 0x7FFFFFFFull) return false;
  }
  index = (uint32_t)value;
  return true;
}

}  // namespace AUX::CAB
