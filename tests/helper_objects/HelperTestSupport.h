#pragma once
// Small helpers of the helper-object tests: collections made with given contents and their
// contents as text.
#include <windows.h>
#include <oaidl.h>

#include <initializer_list>
#include <string>

#include "helper_objects/NumberArrays.h"

namespace orvn::test {

// A new IntArray (one reference) holding the values.
IIntArray* MakeIntArray(std::initializer_list<LONG> values);
IDoubleArray* MakeDoubleArray(std::initializer_list<double> values);

// "1 2 3" (empty: "").
std::string Describe(IIntArray* array);
std::string Describe(IDoubleArray* array);

// The object's current reference count (AddRef then Release).
ULONG RefCountOf(IUnknown* object);

}  // namespace orvn::test
