#pragma once
// The large template of the scale test and the benchmark: a Root of `groups` dictionaries g0,
// g1, ..., each over an item set of its own with `members` Int Items k0, k1, ... whose default
// is group * members + member. With `alikeIds`, the member ids have 19 code units and differ
// only at units 1, 3 and 5, which the intern hash (every second unit at that length) never
// samples.
#include <string>

namespace orvn::test {

inline std::wstring MemberId(int member, bool alikeIds) {
  if (!alikeIds) return L"k" + std::to_wstring(member);
  std::wstring id = L"a0a0a0a0a0a0a0a0a0a";
  id[1] = (wchar_t)(L'A' + member % 26);
  id[3] = (wchar_t)(L'A' + member / 26 % 26);
  id[5] = (wchar_t)(L'A' + member / 676);
  return id;
}

inline std::wstring LargeTemplateText(int groups, int members, bool alikeIds = false) {
  std::wstring text = L"<CabTemplate><Root type=\"Dictionary\" itemSet=\"Groups\"/><ItemSet id=\"Groups\">";
  for (int g = 0; g < groups; ++g)
    text += L"<Item id=\"g" + std::to_wstring(g) + L"\" type=\"Dictionary\" itemSet=\"S" + std::to_wstring(g) + L"\"/>";
  text += L"</ItemSet>";
  for (int g = 0; g < groups; ++g) {
    text += L"<ItemSet id=\"S" + std::to_wstring(g) + L"\">";
    for (int k = 0; k < members; ++k)
      text += L"<Item id=\"" + MemberId(k, alikeIds) + L"\" type=\"Int\" defVal=\"" +
              std::to_wstring(g * members + k) + L"\"/>";
    text += L"</ItemSet>";
  }
  return text + L"</CabTemplate>";
}

}  // namespace orvn::test
