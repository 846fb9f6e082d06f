#pragma once
// The type-information holders of the helper objects' interfaces, one per interface:
// HelperTypeInfo<IBitSet>() and so on (IEnumVARIANT's serves every enumerator's tear-off). They
// are process statics set up with the helper library's group and released at exit.
#include "com_framework/TypeInfoHolder.h"
#include "HelperObjects.h"

namespace helper_objects {

template <class Interface>
TypeInfoHolder& HelperTypeInfo();

}  // namespace helper_objects
