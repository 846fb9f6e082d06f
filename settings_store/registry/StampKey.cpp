/*
 * Computes case-insensitive digests of registry key names and passes them to and from a
 * container's stamp record. A digest of 0 means that the key is unknown, so computed digests avoid
 * that value and an unknown parent makes its sub-keys unknown too.
 */
#include "settings_store/registry/StampKey.h"

#include <windows.h>

#include "settings_store/items/CabTypes.h"
#include "settings_store/items/DataContainer.h"

namespace AUX::CAB {

namespace {

constexpr uint64_t kOffset = 0xCBF29CE484222325ULL;
constexpr uint64_t kPrime = 0x100000001B3ULL;

wchar_t Folded(wchar_t c) noexcept {
  // ASCII letters are folded without a system call: 'a' (97) becomes 'A' (65).
  if (c < 0x80) return c >= L'a' && c <= L'z' ? (wchar_t)(c - 32) : c;
  // CharUpperW takes a single character instead of a string when the upper part of the pointer is
  // zero.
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

// The container item itself (an array or a dictionary, not a reference to one), or null.
DataContainer* ContainerItem(DataItemT* item) noexcept {
  // The cast below is valid only for a real container, so references are turned away here.
  if (!item || item->IsReference() || !IsContainerType(item->GetType())) return nullptr;
  return static_cast<DataContainer*>(item);
}

}  // namespace

uint64_t StampKeyOf(DataItemT* container) noexcept {
  DataContainer* item = ContainerItem(container);
  return item ? item->StampKey() : 0;
}

void SetStampKey(DataItemT* container, uint64_t key) noexcept {
  if (DataContainer* item = ContainerItem(container)) item->SetStampKey(key);
}

uint64_t KeyNameDigest(const wchar_t* name, uint32_t length) noexcept {
  if (!name || length == 0) return 0;
  const uint64_t digest = Continue(kOffset, name, length);
  return digest ? digest : 1;
}

uint64_t SubKeyDigest(uint64_t parent, const wchar_t* name, uint32_t length) noexcept {
  if (parent == 0) return 0;
  static const wchar_t kSeparator = L'\\';
  // Hashing simply resumes from the parent's digest, so "A" followed by "B" runs over the same
  // units as "A\B".
  const uint64_t digest = Continue(Continue(parent, &kSeparator, 1), name, length);
  return digest ? digest : 1;
}

}  // namespace AUX::CAB
