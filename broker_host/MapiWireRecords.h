#pragma once
// What the mail broker needs of the marshalling routines of its records (MapiWireRecords.cpp).
#include "broker_host/BrokerInterfaces.h"

namespace broker_host::wire {

// Frees the name, address and entry id of a recipient that the routines filled, and clears them.
void FreeRecipientFields(MapiRecipDesc& recipient) noexcept;
// Frees the fields of the first `count` records of an array in blocks of the COM task allocator
// (as FreeRecipientFields), then the array itself; a null array frees nothing.
void FreeRecipientArray(MapiRecipDesc* records, ULONG count) noexcept;

// The count of a recipient list that was refused as it arrived (no records are held).
inline constexpr LONG kRefusedRecipientCount = -1;

}  // namespace broker_host::wire
