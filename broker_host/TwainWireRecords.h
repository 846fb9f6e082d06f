#pragma once
// What the scanner broker's stub needs of the marshalling routines of its records
// (TwainWireRecords.cpp).
#include <cstdint>

#include "broker_host/BrokerInterfaces.h"

namespace broker_host::wire {

// Whether a record of the arm `dat` was refused as it arrived. Clears the marks, so that nothing
// refused goes back to the client or reaches a freeing routine.
bool TakeRefusedTwainRecords(uint16_t dat, TwainData& data) noexcept;

}  // namespace broker_host::wire
