#include "helper_objects/HelperTypeInfo.h"

#include "kmrt/KMStaticGroup.h"

// The holders sit in the program's static set-up order: fourteen right after the helper root
// (XCL0900B01 to B14), ten after IAppInstance's among the late places (XCUBA01 to A10), the
// colour value's in a place of its own (XCUE). Each takes a place of its own, so that the labels
// keep the order of this list.
#define HELPER_TYPE_INFO_HOLDER(Name, iid, label)                                                  \
  namespace {                                                                                      \
  class Name##TypeInfo : public TypeInfoHolder {                                                   \
   public:                                                                                         \
    Name##TypeInfo() : TypeInfoHolder(iid) {}                                                      \
  };                                                                                               \
  KM_STATIC_OBJECT_AT(Name##TypeInfo, g_##Name##TypeInfo, label)                                   \
  }
#define HELPER_TYPE_INFO_AT(Interface, label)                                                      \
  HELPER_TYPE_INFO_HOLDER(Interface, &IID_##Interface, label)                                      \
  template <>                                                                                      \
  TypeInfoHolder& helper_objects::HelperTypeInfo<Interface>() {                                    \
    return g_##Interface##TypeInfo.Get();                                                          \
  }

// Three interfaces that no object of the program answers still have their holders.
namespace {
constexpr IID kUnansweredFirst = {0x2033B880, 0x7331, 0x462F, {0x9F, 0x67, 0x55, 0x3B, 0xA0, 0xBE, 0x2A, 0x6A}};
constexpr IID kUnansweredSecond = {0x5E0B2A7A, 0xD5A8, 0x4E0E, {0x8D, 0x8C, 0x5A, 0xF8, 0x93, 0x26, 0x9E, 0x44}};
constexpr IID kUnansweredThird = {0x96B2AE5F, 0xBFDE, 0x426A, {0xA8, 0xC5, 0xA7, 0x48, 0x9C, 0x64, 0xF0, 0xC0}};
}  // namespace

HELPER_TYPE_INFO_AT(IHelperRoot, XCL0900B01)
HELPER_TYPE_INFO_AT(IDoubleArray, XCL0900B02)
HELPER_TYPE_INFO_AT(IEnumVARIANT, XCL0900B03)
HELPER_TYPE_INFO_AT(ILogHub, XCL0900B04)
HELPER_TYPE_INFO_AT(ILogEntry, XCL0900B05)
HELPER_TYPE_INFO_AT(IGeometryMath, XCL0900B06)
HELPER_TYPE_INFO_AT(IIntArray, XCL0900B07)
HELPER_TYPE_INFO_AT(IUnknownArray, XCL0900B08)
HELPER_TYPE_INFO_AT(IStringSet, XCL0900B09)
HELPER_TYPE_INFO_AT(IStringArray, XCL0900B10)
HELPER_TYPE_INFO_AT(IBitSet, XCL0900B11)
HELPER_TYPE_INFO_HOLDER(UnansweredFirst, &kUnansweredFirst, XCL0900B12)
HELPER_TYPE_INFO_AT(IMemBlock, XCL0900B13)
HELPER_TYPE_INFO_AT(IProgress, XCL0900B14)
// IAppInstance's holder is the launcher's, at XCUB.
HELPER_TYPE_INFO_AT(IOptionIdTable, XCUBA01)
HELPER_TYPE_INFO_AT(IEventFlag, XCUBA02)
HELPER_TYPE_INFO_HOLDER(UnansweredSecond, &kUnansweredSecond, XCUBA03)
HELPER_TYPE_INFO_HOLDER(UnansweredThird, &kUnansweredThird, XCUBA04)
HELPER_TYPE_INFO_AT(IUndoHistory, XCUBA05)
HELPER_TYPE_INFO_AT(IUndoOperation, XCUBA06)
HELPER_TYPE_INFO_AT(IDispatchArray, XCUBA07)
HELPER_TYPE_INFO_AT(IPageRange, XCUBA08)
HELPER_TYPE_INFO_AT(IOptionTable, XCUBA09)
HELPER_TYPE_INFO_AT(IStringValue, XCUBA10)
HELPER_TYPE_INFO_AT(IColorValue, XCUE)
