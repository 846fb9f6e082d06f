/*
 * Finds a scheme by halving the sorted table, at most seven comparisons for its 64 entries.
 */
#include "kmrt/KMUriSchemes.h"

bool KMIsSlashlessUriScheme(const wchar_t* scheme, uint32_t length) noexcept {
  if (!scheme) return false;
  uint32_t low = 0, high = sizeof UriSchemeTable / sizeof UriSchemeTable[0];
  // The range excludes high, and both branches drop middle, so it shrinks until empty.
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const KMUriScheme& entry = UriSchemeTable[middle];
    const int order = KMCompareSchemeText(scheme, length, entry.text, entry.length);
    if (order == 0) return true;
    if (order < 0) high = middle;
    else low = middle + 1;
  }
  return false;
}
