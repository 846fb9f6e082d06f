/*
 * Compares what a client's record claims to hold with the real size of the global memory block
 * behind it. TwainHandlesFit picks the check by data argument type: a stated length goes to
 * SizeFits, a capability container to ContainerFits, which locks the block and has
 * TwainContainerSize work out the bytes that its header implies. A null handle passes, as does a
 * type for which no check is listed.
 */
#include "broker_host/twain/TwainDataChecks.h"

#include <cstring>

#include "broker_host/twain/TwainPacked.h"
#include "kmrt/KMUnique.h"

namespace broker_host {

namespace {

// Container types and their fixed parts (2-byte packed): item type, then counts and values.
constexpr uint16_t kArray = 3, kEnumeration = 4, kOneValue = 5, kRange = 6;
constexpr SIZE_T kArrayHeader = 2 + 4;              // ItemType, NumItems
constexpr SIZE_T kEnumerationHeader = 2 + 4 + 4 + 4;  // ItemType, NumItems, CurrentIndex, DefaultIndex
constexpr SIZE_T kRangeSize = 2 + 5 * 4;            // ItemType, Min, Max, Step, Default, Current

// Bytes of one item of a TWTY_ type; 0 for a type without a fixed size.
SIZE_T ItemSize(uint16_t itemType) {
  // Indexed by item type: type 9 gives 34 bytes. A type past the table gives 0, so an array of
  // such items need only hold its header.
  static constexpr SIZE_T kSizes[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256, 1026, 1024, sizeof(HANDLE)};
  return itemType < sizeof kSizes / sizeof kSizes[0] ? kSizes[itemType] : 0;
}

bool SizeFits(LONG stated, HGLOBAL block) {
  if (!block) return true;  // nothing to read from
  // The block may be larger than stated, since GlobalAlloc can round a size up; a negative size
  // never fits.
  return stated >= 0 && static_cast<SIZE_T>(stated) <= GlobalSize(block);
}

bool ContainerFits(const TwCapability& capability) {
  if (!capability.hContainer) return true;
  const SIZE_T available = GlobalSize(capability.hContainer);
  KMGlobalLockHold hold(capability.hContainer);
  if (!hold) return available == 0;
  // A container type without a layout needs 0 bytes and therefore passes.
  const SIZE_T needed = TwainContainerSize(static_cast<uint16_t>(capability.ConType),
                                           hold.As<const uint8_t>(), available);
  return needed <= available;
}

}  // namespace

SIZE_T TwainContainerSize(uint16_t conType, const uint8_t* header, SIZE_T available) noexcept {
  uint16_t itemType = 0;
  uint32_t items = 0;
  if (available >= 2) std::memcpy(&itemType, header, 2);
  // The count lies at offset 2, unaligned for a 4-byte read, hence the copy; with fewer than 6
  // bytes it stays 0.
  if (available >= 6) std::memcpy(&items, header + 2, 4);
  const SIZE_T itemSize = ItemSize(itemType);
  switch (conType) {
    case kOneValue: return 2 + (itemSize > 4 ? itemSize : 4);  // ItemType, Item (a longer item in place)
    case kRange: return kRangeSize;
    case kArray:
      // Three 2-byte items need 6 + 3 * 2 = 12 bytes. A block too short for the header gets the
      // header's size as its need, which exceeds what is available, so the caller refuses it.
      return available < kArrayHeader ? kArrayHeader : kArrayHeader + static_cast<SIZE_T>(items) * itemSize;
    case kEnumeration:
      return available < kEnumerationHeader ? kEnumerationHeader
                                            : kEnumerationHeader + static_cast<SIZE_T>(items) * itemSize;
  }
  return 0;
}

bool TwainHandlesFit(uint16_t dat, const TwainData& data) noexcept {
  switch (dat) {
    case tw::DAT_CAPABILITY: return ContainerFits(data.capability);
    case tw::DAT_CUSTOMDSDATA: return SizeFits(data.customDsData.InfoLength, data.customDsData.hData);
    case tw::DAT_STATUSUTF8: return SizeFits(data.statusUtf8.Size, data.statusUtf8.UTF8string);
  }
  return true;
}

HGLOBAL TwainReceivedHandle(uint16_t dat, const TwainData& data) noexcept {
  switch (dat) {
    case tw::DAT_CAPABILITY: return data.capability.hContainer;
    case tw::DAT_CUSTOMDSDATA: return data.customDsData.hData;
    case tw::DAT_STATUSUTF8: return data.statusUtf8.UTF8string;
    case tw::DAT_IMAGENATIVEXFER: return data.imageNativeXfer;
  }
  return nullptr;
}

}  // namespace broker_host
