#include "settings_store/registry/StampKey.h"

#include <windows.h>

#include "settings_store/items/CabTypes.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"

namespace AUX::CAB {

namespace {

constexpr uint64_t kOffset = 0xCBF29CE484222325ULL;
constexpr uint64_t kPrime = 0x100000001B3ULL;

wchar_t Folded(wchar_t c) noexcept {
  if (c < 0x80) return c >= L'a' && c <= L'z' ? (wchar_t)(c - 32) : c;
  return (wchar_t)(uintptr_t)CharUpperW(reinterpret_cast<LPWSTR>((uintptr_t)c));
}

// FNV-1a over the folded code units.
uint64_t Continue(uint64_t digest, const wchar_t* text, uint32_t length) noexcept {
  for (uint32_t i = 0; i < length; ++i) {
    const uint16_t unit = (uint16_t)Folded(text[i]);
    digest = (digest ^ (unit & 0xFF)) * kPrime;
    digest = (digest ^ (unit >> 8)) * kPrime;
  }
  return digest;
}

}  // namespace

uint64_t StampKeyOf(DataItemT* container) noexcept {
  if (!container || container->IsReference()) return 0;
  switch (container->GetType()) {
    case ItemTypeArray: return static_cast<DataArray*>(container)->StampKey();
    case ItemTypeDictionary: return static_cast<DataDictionary*>(container)->StampKey();
    default: return 0;
  }
}

void SetStampKey(DataItemT* container, uint64_t key) noexcept {
  if (!container || container->IsReference()) return;
  switch (container->GetType()) {
    case ItemTypeArray: static_cast<DataArray*>(container)->SetStampKey(key); break;
    case ItemTypeDictionary: static_cast<DataDictionary*>(container)->SetStampKey(key); break;
    default: break;
  }
}

uint64_t KeyNameDigest(const wchar_t* name, uint32_t length) noexcept {
  if (!name || length == 0) return 0;
  const uint64_t digest = Continue(kOffset, name, length);
  return digest ? digest : 1;
}

uint64_t SubKeyDigest(uint64_t parent, const wchar_t* name, uint32_t length) noexcept {
  if (parent == 0) return 0;
  static const wchar_t kSeparator = L'\\';
  const uint64_t digest = Continue(Continue(parent, &kSeparator, 1), name, length);
  return digest ? digest : 1;
}

}  // namespace AUX::CAB
