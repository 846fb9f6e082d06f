// Value checks and named-value lookups of scalar specs.
#include "settings_store/items/ValueCheck.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "settings_store/items/ValueSpecNames.h"

namespace AUX::CAB {

namespace {

// The bounds may come in either order: with org 10 and end 5, the value 7 fails the first test and
// passes the second.
bool InRange(const ValueRange& range, double value) noexcept {
  return (value >= range.org && value <= range.end) || (value >= range.end && value <= range.org);
}

bool IsNamedValue(const ValueSpecBlock& block, double value) noexcept {
  if (!block.names) return false;
  const ValueSpecNames* table = ValueSpecNames::EnsureBuilt(*block.names, true);
  if (!table) return false;
  // Comparing bits rather than numbers lets a named NaN match its own pattern, and keeps -0.0 from
  // matching a name for 0.0.
  const uint64_t pattern = DoubleBits(value);
  for (uint32_t i = 0; i < table->Count(); ++i)
    if (table->At(i).value == pattern) return true;
  return false;
}

}  // namespace

const ValueSpecBlock* RestrictionOf(const ItemSpec* spec) noexcept {
  // link is read as a value block only for non-container types.
  if (!spec || IsContainerType(spec->type)) return nullptr;
  return spec->link.block;
}

bool CheckValueSpec(const ItemSpec* spec, double value) noexcept {
  const ValueSpecBlock* block = RestrictionOf(spec);
  if (!block || block->mode == 0) return true;
  if (IsNamedValue(*block, value)) return true;
  // Comparisons with a NaN are false, so without this test it would pass a list of exclusive
  // ranges alone.
  if (std::isnan(value)) return false;
  const ValueRange* range = block->Ranges();
  bool inclusiveSeen = false, inInclusive = false;
  // Mode 1 lists inclusive ranges, then optionally a marker and exclusive ranges; in other nonzero
  // modes the whole list is exclusive. With 0 to 100, marker, 40 to 50: 20 is accepted, 45 refused
  // by the second loop, and 200 refused because no inclusive range held it.
  if (block->mode == 1) {
    for (; !IsRangeEnd(*range) && !IsRangeMarker(*range); ++range) {
      inclusiveSeen = true;
      if (InRange(*range, value)) inInclusive = true;
    }
    if (IsRangeMarker(*range)) ++range;
  }
  for (; !IsRangeEnd(*range); ++range)
    if (InRange(*range, value)) return false;
  return !inclusiveSeen || inInclusive;
}

bool CheckBoolValue(SpecRef spec, const bool* value) noexcept {
  return !spec || CheckValueSpec(ResolveSpec(spec), *value ? 1.0 : 0.0);
}
bool CheckIntValue(SpecRef spec, const int32_t* value) noexcept {
  return !spec || CheckValueSpec(ResolveSpec(spec), (double)*value);
}
bool CheckInt64Value(SpecRef spec, const int64_t* value) noexcept {
  // Large values may round: 9007199254740993 is checked as 9007199254740992.
  return !spec || CheckValueSpec(ResolveSpec(spec), (double)*value);
}
bool CheckDoubleValue(SpecRef spec, const double* value) noexcept {
  return !spec || CheckValueSpec(ResolveSpec(spec), *value);
}

const wchar_t* SpecValueName(const ItemSpec* spec, uint64_t pattern) noexcept {
  const ValueSpecBlock* block = RestrictionOf(spec);
  if (!block || !block->names) return nullptr;
  // Builds no table, unlike SpecNamedValue: the word is searched in the form it has.
  return ValueSpecNames::FindName(*block->names, pattern);
}

const uint64_t* SpecNamedValue(const ItemSpec* spec, const wchar_t* text, int32_t length) noexcept {
  const ValueSpecBlock* block = RestrictionOf(spec);
  if (!block || !block->names) return nullptr;
  ValueSpecNames* table = ValueSpecNames::EnsureBuilt(*block->names, true);
  if (!table) return nullptr;
  size_t characters = !text ? 0 : length < 0 ? std::wcslen(text) : (size_t)length;
  // Keeps the byte size computed below, terminator included, within 0x7FFFFFFE.
  if (characters >= 0x7FFFFFFEu / 2) return nullptr;
  // The text needs no terminator at `length`: two characters give size 6, of which FindValue reads
  // 4 bytes.
  const int32_t index = ValueSpecNames::FindValue(table, text ? text : L"", (uint32_t)(characters + 1) * 2);
  return index >= 0 ? &table->At((uint32_t)index).value : nullptr;
}

}  // namespace AUX::CAB
