/*
 * Creates the two kinds of number collection through their classes' CreateInstance.
 */
#include "helper_objects/NumberArrays.h"

namespace helper_objects {

HRESULT CreateIntArray(IIntArray** out) { return IntArray::CreateInstance(out); }
HRESULT CreateDoubleArray(IDoubleArray** out) { return DoubleArray::CreateInstance(out); }

}  // namespace helper_objects
