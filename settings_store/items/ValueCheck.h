#pragma once
// The value check of a scalar item against its spec's value restriction, and the
// two lookups between named values and their names.
//
// The verdict of CheckValueSpec:
//   - a spec without a value restriction, or one of mode 0 (no ranges), accepts;
//   - a value whose double bit pattern equals one of the restriction's named values is
//     accepted, whatever the ranges say;
//   - otherwise a NaN is refused;
//   - a range covers [min(org, end), max(org, end)], both bounds included (a range with a NaN
//     bound covers nothing);
//   - when inclusive ranges exist, the value must lie in at least one of them;
//   - a value inside any exclusive range is refused.
// Bool, Int and Int64 values are checked as doubles (false 0.0, true 1.0, an int64 as the
// nearest double).
#include <cstdint>

#include "settings_store/items/ItemSpec.h"

namespace AUX::CAB {

bool CheckValueSpec(const ItemSpec* spec, double value) noexcept;

// The typed checks of the items: without a spec every value is acceptable.
bool CheckBoolValue(SpecRef spec, const bool* value) noexcept;
bool CheckIntValue(SpecRef spec, const int32_t* value) noexcept;
bool CheckInt64Value(SpecRef spec, const int64_t* value) noexcept;
bool CheckDoubleValue(SpecRef spec, const double* value) noexcept;

// The name the spec's named values give a bit pattern (the one that sorts last
// among several), or null.
const wchar_t* SpecValueName(const ItemSpec* spec, uint64_t pattern) noexcept;

// The named value (its 8 bytes, a double) of exactly `length` characters of `text` (negative:
// up to the terminator; a NUL inside belongs to the name; null text: empty), or null.
// Case-sensitive.
const uint64_t* SpecNamedValue(const ItemSpec* spec, const wchar_t* text, int32_t length) noexcept;

// The value restriction of a scalar spec, or null.
const ValueSpecBlock* RestrictionOf(const ItemSpec* spec) noexcept;

}  // namespace AUX::CAB
