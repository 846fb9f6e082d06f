#pragma once
// How the template language reads its attribute texts: type names, boolean texts, default
// values by type, range bounds and named values. Every reading is exact and case-sensitive and
// never fails: a text that does not read falls back as the language says.
#include <cstdint>

#include "settings_store/items/ItemSpec.h"

namespace AUX::CAB {

// The type code of a type name ("Int" or "dt_Int", ...), 0 for any other text.
int32_t ParseTypeName(const wchar_t* text) noexcept;

// "1" and "true" give 1, "0" and "false" give 0; anything else -1 (not a boolean).
int ParseBoolText(const wchar_t* text) noexcept;
// A boolean attribute: true only for a true text.
inline bool IsTrueText(const wchar_t* text) noexcept { return ParseBoolText(text) == 1; }

// A decimal integer read like wcstol (base 10); out of the int32 range 0.
int32_t ParseIntText(const wchar_t* text) noexcept;
// The same with the int64 range (like wcstoll).
int64_t ParseInt64Text(const wchar_t* text) noexcept;
// A number read like wcstod; not a number, or outside the double range, 0.0.
double ParseDoubleText(const wchar_t* text) noexcept;
// A range bound read like wcstod; not a number gives 0.0, a number beyond the double range the
// infinity of its sign.
double ParseBoundText(const wchar_t* text) noexcept;

}  // namespace AUX::CAB
