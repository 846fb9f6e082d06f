#include "kmrt/KMDateTokens.h"

constinit KMDateToken KMDateTokenTable[KMDateTokenCount] = {};

namespace {

template <int32_t TokenSize, int32_t ConversionSize>
constexpr KMDateToken Entry(const wchar_t (&token)[TokenSize], const wchar_t (&conversion)[ConversionSize]) {
  return {token, TokenSize - 1, conversion, ConversionSize - 1};
}

}  // namespace

void KMBuildDateTokenTable() noexcept {
  // Longer tokens come before their prefixes, so a scan that takes the first match reads
  // "yyyy" as one token and not as two "yy".
  const KMDateToken entries[KMDateTokenCount] = {
      Entry(L"yyyy", L"%Y"), Entry(L"yy", L"%y"), Entry(L"mmmm", L"%B"), Entry(L"mmm", L"%b"),
      Entry(L"mm", L"%m"),   Entry(L"m", L"%m"),  Entry(L"dddd", L"%A"), Entry(L"ddd", L"%a"),
      Entry(L"dd", L"%d"),   Entry(L"d", L"%e"),  Entry(L"HH", L"%H"),   Entry(L"H", L"%H"),
      Entry(L"hh", L"%H"),   Entry(L"h", L"%H"),  Entry(L"MM", L"%M"),   Entry(L"M", L"%M"),
      Entry(L"SS", L"%S"),   Entry(L"S", L"%S"),  Entry(L"ss", L"%S"),   Entry(L"s", L"%S"),
  };
  for (int i = 0; i < KMDateTokenCount; ++i) KMDateTokenTable[i] = entries[i];
}
