#include "helper_objects/HelperTypeInfo.h"

#include "kmrt/KMStaticGroup.h"

// Each holder sits in the group after the helper root's, in the order of this list.
#define HELPER_TYPE_INFO(Interface)                                                               \
  namespace {                                                                                     \
  class Interface##TypeInfo : public TypeInfoHolder {                                             \
   public:                                                                                        \
    Interface##TypeInfo() : TypeInfoHolder(&IID_##Interface) {}                                   \
  };                                                                                              \
  KM_STATIC_OBJECT_IN_SECTION(Interface##TypeInfo, g_##Interface##TypeInfo, KM_STATIC_GROUP_SECTION(0900B)) \
  }                                                                                               \
  template <>                                                                                     \
  TypeInfoHolder& helper_objects::HelperTypeInfo<Interface>() {                                   \
    return g_##Interface##TypeInfo.Get();                                                         \
  }

HELPER_TYPE_INFO(IDoubleArray)
HELPER_TYPE_INFO(IEnumVARIANT)
HELPER_TYPE_INFO(IIntArray)
HELPER_TYPE_INFO(IUnknownArray)
HELPER_TYPE_INFO(IStringSet)
HELPER_TYPE_INFO(IStringArray)
HELPER_TYPE_INFO(IBitSet)
HELPER_TYPE_INFO(IEventFlag)
HELPER_TYPE_INFO(IDispatchArray)
HELPER_TYPE_INFO(IPageRange)
HELPER_TYPE_INFO(IStringValue)
