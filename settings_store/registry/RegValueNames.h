#pragma once
// Names in the registry form of a store: a scalar member is the value "<letter>.<key>" (the
// letter gives its type), an array element's key is its index as at least six decimal digits
// ("%06d"), and a sub-key or value name read back is split into its type and key.
#include <cstdint>

#include "kmrt/KMString.h"

namespace AUX::CAB {

// The letter of a scalar type with a registry form ("b" "i" "l" "d" "t" "s"), or 0.
wchar_t RegTypeLetter(int32_t type) noexcept;

// "<letter>.<name>"; false for a type without a registry form or when memory runs out.
bool MakeValueName(const wchar_t* name, uint32_t length, int32_t type, KMString& out) noexcept;

// A value name read back: with more than two characters and "." second, the first gives the
// type (an unknown letter gives 0) and the rest is the key; a type letter and "." alone are
// the member with the empty key; otherwise the whole name is the key and the type is 0.
struct SplitName {
  int32_t type;
  const wchar_t* key;
  uint32_t length;
};
SplitName SplitValueName(const wchar_t* name, uint32_t length) noexcept;

// The sub-key of a dictionary's container member is named by its key, unless no registry key
// can be named so (an empty key, or one holding a backslash, which would name a chain of keys)
// or the key begins with the escape's prefix: such a key is written as "%=" followed by the
// key with "%" as "%25" and "\" as "%5C". Names read back that begin with "%=" are decoded
// (a "%" not followed by one of those two escapes stands for itself).
bool SubKeyNameNeedsEscape(const wchar_t* key, uint32_t length) noexcept;
bool EscapeSubKeyName(const wchar_t* key, uint32_t length, KMString& out) noexcept;
bool IsEscapedSubKeyName(const wchar_t* name, uint32_t length) noexcept;
bool UnescapeSubKeyName(const wchar_t* name, uint32_t length, KMString& out) noexcept;

// The name of an array index ("%06d"); the buffer holds any 32-bit index.
struct IndexName {
  wchar_t text[16];
  uint32_t length;
};
IndexName FormatIndexName(uint32_t index) noexcept;

// An index read back: a non-empty run of decimal digits only, below 2^31 - 1. A sign, blank,
// other character or overflow gives false.
bool ParseIndexName(const wchar_t* text, uint32_t length, uint32_t& index) noexcept;

}  // namespace AUX::CAB
