#include "helper_objects/HelperTypeInfo.h"

#include "kmrt/KMStaticGroup.h"

// Each holder sits in the group after the helper root's, in the order of this list: a place of
// its own each (XCL0900B01, XCL0900B02, ...), so that the labels keep that order; the holders
// beyond fourteen take late places (HELPER_TYPE_INFO_AT with a full label).
#define HELPER_TYPE_INFO_AT(Interface, label)                                                      \
  namespace {                                                                                      \
  class Interface##TypeInfo : public TypeInfoHolder {                                              \
   public:                                                                                         \
    Interface##TypeInfo() : TypeInfoHolder(&IID_##Interface) {}                                    \
  };                                                                                               \
  KM_STATIC_OBJECT_AT(Interface##TypeInfo, g_##Interface##TypeInfo, label)                          \
  }                                                                                                \
  template <>                                                                                      \
  TypeInfoHolder& helper_objects::HelperTypeInfo<Interface>() {                                    \
    return g_##Interface##TypeInfo.Get();                                                          \
  }
#define HELPER_TYPE_INFO(Interface, group) HELPER_TYPE_INFO_AT(Interface, KM_STATIC_CONCAT(XCL, group))

HELPER_TYPE_INFO(IDoubleArray, 0900B01)
HELPER_TYPE_INFO(IEnumVARIANT, 0900B02)
HELPER_TYPE_INFO(IIntArray, 0900B03)
HELPER_TYPE_INFO(IUnknownArray, 0900B04)
HELPER_TYPE_INFO(IStringSet, 0900B05)
HELPER_TYPE_INFO(IStringArray, 0900B06)
HELPER_TYPE_INFO(IBitSet, 0900B07)
HELPER_TYPE_INFO(IEventFlag, 0900B08)
HELPER_TYPE_INFO(IDispatchArray, 0900B09)
HELPER_TYPE_INFO(IPageRange, 0900B10)
HELPER_TYPE_INFO(IStringValue, 0900B11)
HELPER_TYPE_INFO(ILogHub, 0900B12)
HELPER_TYPE_INFO(ILogEntry, 0900B13)
HELPER_TYPE_INFO(IOptionTable, 0900B14)
// The holders after the fourteen sit among the late places: after IAppInstance's, and the
// colour value's in a place of its own.
HELPER_TYPE_INFO_AT(IOptionIdTable, XCUBA01)
HELPER_TYPE_INFO_AT(IUndoOperation, XCUBA02)
HELPER_TYPE_INFO_AT(IUndoHistory, XCUBA03)
HELPER_TYPE_INFO_AT(IGeometryMath, XCUBA04)
HELPER_TYPE_INFO_AT(IMemBlock, XCUBA05)
HELPER_TYPE_INFO_AT(IProgress, XCUBA06)
HELPER_TYPE_INFO_AT(IColorValue, XCUE)
