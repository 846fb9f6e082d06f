#pragma once
// VARIANT_BOOL in and out of the helper objects' methods.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

namespace helper_objects {

// Results are -1 and 0.
inline VARIANT_BOOL Flag(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Arguments count as set when their low 16 bits are not zero.
inline bool IsSetArgument(VARIANT_BOOL value) { return static_cast<uint16_t>(value) != 0; }

}  // namespace helper_objects
