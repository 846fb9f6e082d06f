#pragma once
// The settings store's shared vocabulary: item type codes, the item flags word, the compare
// flags of item comparison, the flags of a compiled spec and the store's one status
// code.
#include <windows.h>

#include <cstdint>

namespace AUX::CAB {

// Item type codes, the same in templates, the COM interfaces and the stored forms. Container
// names both container kinds in templates and typed requests; no item reports it.
enum ItemType : int32_t {
  ItemTypeNone = 0,
  ItemTypeBool = 1,
  ItemTypeInt = 2,
  ItemTypeInt64 = 3,
  ItemTypeDouble = 4,
  ItemTypeString = 5,
  ItemTypeStream = 6,
  ItemTypeUnknown = 7,
  ItemTypeContainer = 0x1000,
  ItemTypeArray = 0x1001,
  ItemTypeDictionary = 0x1002,
};

constexpr bool IsScalarType(int32_t type) noexcept { return type >= ItemTypeBool && type <= ItemTypeDouble; }
constexpr bool IsContainerType(int32_t type) noexcept {
  return type == ItemTypeArray || type == ItemTypeDictionary;
}

// The flags word of every item.
constexpr uint32_t ItemFlagOwnValue = 0x1;   // set or loaded, not the spec's default
constexpr uint32_t ItemFlagTemp = 0x2;       // neither persisted nor exported
constexpr uint32_t ItemFlagKeep = 0x4;       // Reset leaves the item alone
constexpr uint32_t ItemFlagExcluded = 0x8;   // skipped by container copies
constexpr uint32_t ItemFlagChanged = 0x10;   // changed since the last load or save
constexpr uint32_t ItemFlagStructure = 0x20; // container structure changed, or load incomplete
// What every successful change sets.
constexpr uint32_t ItemFlagsChanged = ItemFlagOwnValue | ItemFlagChanged;

// Flags of item comparison.
constexpr uint32_t CompareStreamsBlind = 0x2;        // Stream items equal without their data
constexpr uint32_t CompareUnknownsBlind = 0x4;       // IUnknown items equal without their objects
constexpr uint32_t CompareNoCase = 0x10;             // strings without regard to case
constexpr uint32_t CompareMissingIsDefault = 0x100;  // a missing counterpart equals a default item
constexpr uint32_t CompareMissingIsTemp = 0x10000;   // a missing counterpart equals a temporary item

// Flags of a compiled item spec.
constexpr uint32_t SpecFlagTemp = 0x1;
constexpr uint32_t SpecFlagInlineSet = 0x2;
constexpr uint32_t SpecFlagLoose = 0x8;

}  // namespace AUX::CAB

// A converting typed read or write of an item took place (a success code).
constexpr HRESULT CAB_S_CONVERTED = (HRESULT)0x001E065D;
