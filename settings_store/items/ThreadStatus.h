#pragma once
// The settings store's per-thread status: every converting typed read or write of an item
// sets it to CAB_S_CONVERTED; the item interface clears it before a call and reads it after.
#include <cstdint>

#include "settings_store/items/CabTypes.h"

namespace AUX::CAB {

// The calling thread's status, 0 until set.
int32_t GetThreadStatus() noexcept;
// Sets the calling thread's status; returns the previous one.
int32_t SetThreadStatus(int32_t status) noexcept;

}  // namespace AUX::CAB
