#pragma once
// Recipient records handed to the client: the mail library's records belong to its own
// allocator, while the marshalling layer frees every out-parameter with the COM task
// allocator, so the broker gives out copies from that allocator.
#include <windows.h>

#include "broker_host/BrokerInterfaces.h"

namespace broker_host {

// Copies `count` records, and every name, address and entry id they point to, into blocks of
// the COM task allocator (the array and each pointed-to item a block of its own, as the
// marshalling layer frees them one by one). A null source or a count of 0 gives null. On
// failure nothing stays allocated: E_OUTOFMEMORY.
HRESULT CopyRecipientsToTaskMemory(const MapiRecipDesc* source, ULONG count, MapiRecipDesc** copy) noexcept;

// Frees such a copy (the array and everything it points to).
void FreeTaskMemoryRecipients(MapiRecipDesc* records, ULONG count) noexcept;

}  // namespace broker_host
