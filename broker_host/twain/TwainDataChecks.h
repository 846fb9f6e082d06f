#pragma once
// Checks of what a client's DSM_Entry data says about its own handles: a size field or a
// capability container must fit in the global memory block that arrived (the marshalling layer
// sizes the block from the bytes it received, but knows nothing of the fields that describe
// it). A record that does not fit never reaches the data source manager.
#include <windows.h>

#include <cstdint>

#include "broker_host/BrokerInterfaces.h"

namespace broker_host {

// Whether every handle of the arm `dat` is large enough for what the record says it holds.
bool TwainHandlesFit(uint16_t dat, const TwainData& data) noexcept;

// The client's global memory block of the arm `dat` (null when the arm has none).
HGLOBAL TwainReceivedHandle(uint16_t dat, const TwainData& data) noexcept;

// The least size of a capability container of type `conType` holding `header` (the container's
// first bytes as far as they exist: item type and item count); 0 for a type without a layout.
SIZE_T TwainContainerSize(uint16_t conType, const uint8_t* header, SIZE_T available) noexcept;

}  // namespace broker_host
