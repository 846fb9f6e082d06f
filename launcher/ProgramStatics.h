#pragma once
// OrvnEditor's statics are set up in a fixed order of groups before the entry function and
// torn down in the reverse order after it has returned. A group is a section of the C
// runtime's initialiser table: the linker sorts ".CRT$XC..." sections by name and the runtime
// calls the functions in them in that order, before ordinary C++ globals are built. A static
// that owns resources names its exit work with its set-up (kmrt/KMStaticGroup.h), which
// registers it when the set-up has run.
//
// The places, in order (the runtime's groups use KM_STATIC_GROUP of kmrt/KMStaticGroup.h;
// a letter after a group's number keeps the order of several statics inside it):
//   XCL0065   module-image record                      XCL0065B  do-nothing invalid-parameter handler
//   XCL0200   allocator shared state                   XCL0201   log sink
//   XCL0202   file-reopen manager                      XCL0310   two thread-slot registries
//   XCL0340   common folder                            XCL0340B  static item of the settings store
//   XCL0401   persistence registry by class id         XCL0410   named-object registry
//   XCL0500   lock of the error-facility registry      XCL0900   helper root and log hub
//   XCL0900B  fourteen helper type-information holders XCL0F00   error facility 5 "Codecs"
// and after every XCL group, group XCU in this order (ORVN_LATE_STATIC with its slot):
#include "kmrt/KMStaticGroup.h"

#define ORVN_LATE_MODULE_OBJECT "XCUA"        // class library statics and the module object
#define ORVN_LATE_HOLDERS "XCUB"              // eleven holders, among them IAppInstance's
#define ORVN_LATE_ACTIVATION_FILTER "XCUC"    // the activation-filter holder
#define ORVN_LATE_DATE_TOKENS "XCUD"          // the date-token table
#define ORVN_LATE_COLOR_HOLDER "XCUE"         // holder of the colour-value interface
#define ORVN_LATE_BIT_COUNT "XCUF"            // bit-count routine by processor feature
#define ORVN_LATE_CAB_HOLDERS "XCUG"          // holders of ICabTemplate, ICabItem, ICabStore
#define ORVN_LATE_CAB_NAMED_VALUES "XCUH"     // settings store's named-value release at exit
#define ORVN_LATE_CAB_STATUS_SLOT "XCUI"      // settings store's per-thread status slot
#define ORVN_LATE_THREAD_SLOT_OBJECT "XCUJ"   // thread slot with a destructor object

// Places `function` in the late group's slot.
#define ORVN_LATE_STATIC(slot, function) KM_STATIC_IN_SECTION(".CRT$" slot, function)

// A static object of `Type` (a KMStaticObject, reached with name.Get()) built in the late
// group's slot and destroyed by its exit work.
#define ORVN_LATE_STATIC_OBJECT(Type, name, slot) KM_STATIC_OBJECT_IN_SECTION(Type, name, ".CRT$" slot)
