#pragma once
// The callback procedure that the data source manager is given, and the delivery of callbacks
// that were queued during a data source manager call.
#include <windows.h>

#include "broker_host/twain/TwainCallbackQueue.h"
#include "broker_host/twain/TwainCallbackRegistry.h"
#include "broker_host/twain/TwainPacked.h"

namespace broker_host {

// Called by the data source manager on any thread; RefCon is the index of a registration in the
// process's registry.
uint16_t WINAPI TwainCallbackTrampoline(tw::TW_IDENTITY* origin, tw::TW_IDENTITY* dest, uint32_t dg, uint16_t dat,
                                        uint16_t msg, void* refCon);

// The trampoline's work for one callback against a given registry: TWRC_FAILURE for an unknown
// or emptied registration, for a thread that cannot enter a single-threaded apartment and when
// the broker cannot be reached; TWRC_SUCCESS at once when the callback was queued; otherwise
// what the client's sink answered. The registry lock is not held during the call to the broker.
uint16_t DispatchTwainCallback(TwainCallbackRegistry& registry, const tw::TW_IDENTITY* origin,
                               const tw::TW_IDENTITY* dest, uint32_t dg, uint16_t dat, uint16_t msg, uint64_t refCon);

// Ends a data source manager call of the calling thread on `queue`; at the outermost call it
// first delivers, on the calling thread and in arrival order, every callback queued meanwhile,
// including those that arrive while it delivers.
void EndTwainCall(TwainCallbackRegistry& registry, TwainCallbackQueue& queue);

}  // namespace broker_host
