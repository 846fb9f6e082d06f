#include "settings_store/RegValueNames.h"

#include "settings_store/CabTypes.h"

namespace AUX::CAB {

namespace {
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
  if (length > 2 && name[1] == L'.') {
    int32_t type = 0;
    for (int32_t t = ItemTypeBool; t <= ItemTypeStream; ++t)
      if (kLetters[t] == name[0]) type = t;
    return {type, name + 2, length - 2};
  }
  return {0, name, length};
}

IndexName FormatIndexName(uint32_t index) noexcept {
  IndexName out{};
  wchar_t digits[12];
  uint32_t n = 0;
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
    if (value >= 0x7FFFFFFFull) return false;
  }
  index = (uint32_t)value;
  return true;
}

}  // namespace AUX::CAB
