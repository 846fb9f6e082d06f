#pragma once
// OrvnEditor's statics are set up in a fixed order of places before the entry function and
// torn down in the reverse order after it has returned. A place is a section of the C
// runtime's initialiser table, named by its label (kmrt/KMStaticGroup.h): the linker sorts the
// ".CRT$XC..." sections by name and the runtime calls the functions in them in that order,
// before ordinary C++ globals are built. A static that owns resources names its exit work with
// its set-up, which registers it when the set-up has run. A piece built on demand (the XML
// library, the JSON constants) has a place too, whose exit work does nothing when the piece was
// never used: so this table states the order of all exit work, not the order of first use.
//
// ORVN_PROGRAM_STATICS below is the program's table, in order. ProgramStatics.cpp (part of the
// program itself) refers to the anchor of every PLACED line, so each of those statics is in
// OrvnEditor.exe whatever library it lives in, and a PLACED line that nothing fills does not
// link. The test tests/launcher/ProgramStaticsTest.cpp reads the built program and checks that
// every PLACED anchor is in it, that no RESERVED one is, and that it holds no anchor missing
// from the table.
//
// To add a static to the program (one line here, one line at the static):
//   1. at the static, place it by its label:
//        KM_STATIC_GROUP_WITH_EXIT(0201, OpenLogSink, CloseLogSink)            // XCL groups
//        KM_STATIC_OBJECT_AT(ColorTypeInfo, g_colorTypeInfo, XCUE)            // late places
//      (or ORVN_LATE_STATIC/ORVN_LATE_STATIC_OBJECT below with a slot name);
//   2. here, turn its RESERVED line into PLACED (or add a PLACED line in its place of the
//      order; a second static in a group takes a letter after the label: XCL0900C);
//   3. when it lives in a library the program does not link yet, add that library to
//      OrvnEditor's target_link_libraries in launcher/CMakeLists.txt.
#include "kmrt/KMStaticGroup.h"

// Each thread's small-block heap starts empty and is torn down when the thread ends; no place
// of its own does that: the allocator's set-up at XCL0200 registers a fiber-local hook whose
// callback the system runs at every thread's (and fiber's) end.
//
// PLACED(label, what): a place that a built part fills. RESERVED(label, what): the place of a
// part that is not built yet; nothing may fill it until its line says PLACED.
#define ORVN_PROGRAM_STATICS(PLACED, RESERVED)                                                   \
  PLACED(XCL0065, "module-image record")                                                         \
  PLACED(XCL0065B, "do-nothing invalid-parameter handler")                                       \
  PLACED(XCL0200, "allocator shared state; its fiber-local hook tears down each thread's heap")    \
  PLACED(XCL0201, "log sink")                                                                    \
  PLACED(XCL0202, "file-reopen manager")                                                         \
  PLACED(XCL0310, "two thread-slot registries")                                                  \
  PLACED(XCL0340, "common folder")                                                               \
  PLACED(XCL0340B, "static item of the settings store")                                          \
  PLACED(XCL0401, "persistence registry by class id")                                            \
  PLACED(XCL0410, "named-object registry")                                                       \
  PLACED(XCL0500, "lock of the error-facility registry")                                         \
  PLACED(XCL0900, "helper root and its log hub")                                                 \
  PLACED(XCL0900B01, "type-information holder of IHelperRoot")                                   \
  PLACED(XCL0900B02, "type-information holder of IDoubleArray")                                  \
  PLACED(XCL0900B03, "type-information holder of IEnumVARIANT")                                  \
  PLACED(XCL0900B04, "type-information holder of ILogHub")                                       \
  PLACED(XCL0900B05, "type-information holder of ILogEntry")                                     \
  PLACED(XCL0900B06, "type-information holder of IGeometryMath")                                 \
  PLACED(XCL0900B07, "type-information holder of IIntArray")                                     \
  PLACED(XCL0900B08, "type-information holder of IUnknownArray")                                 \
  PLACED(XCL0900B09, "type-information holder of IStringSet")                                    \
  PLACED(XCL0900B10, "type-information holder of IStringArray")                                  \
  PLACED(XCL0900B11, "type-information holder of IBitSet")                                       \
  PLACED(XCL0900B12, "type-information holder of 2033B880-..., which no object answers")         \
  PLACED(XCL0900B13, "type-information holder of IMemBlock")                                     \
  PLACED(XCL0900B14, "type-information holder of IProgress")                                     \
  PLACED(XCL0F00, "error facility 5 \"Codecs\"")                                                 \
  PLACED(XCUA, "the module object")                                                              \
  PLACED(XCUB, "type-information holder of IAppInstance")                                        \
  PLACED(XCUBA01, "type-information holder of IOptionIdTable")                                   \
  PLACED(XCUBA02, "type-information holder of IEventFlag")                                       \
  PLACED(XCUBA03, "type-information holder of 5E0B2A7A-..., which no object answers")            \
  PLACED(XCUBA04, "type-information holder of 96B2AE5F-..., which no object answers")            \
  PLACED(XCUBA05, "type-information holder of IUndoHistory")                                     \
  PLACED(XCUBA06, "type-information holder of IUndoOperation")                                   \
  PLACED(XCUBA07, "type-information holder of IDispatchArray")                                   \
  PLACED(XCUBA08, "type-information holder of IPageRange")                                       \
  PLACED(XCUBA09, "type-information holder of IOptionTable")                                     \
  PLACED(XCUBA10, "type-information holder of IStringValue")                                     \
  PLACED(XCUC, "the activation-filter holder")                                                   \
  PLACED(XCUD, "the date-token table")                                                           \
  PLACED(XCUE, "type-information holder of IColorValue")                                         \
  PLACED(XCUF, "bit-count routine by processor feature")                                         \
  PLACED(XCUG, "type-information holder of ICabTemplate")                                        \
  PLACED(XCUGA, "type-information holder of ICabItem")                                           \
  PLACED(XCUGB, "type-information holder of ICabStore")                                          \
  PLACED(XCUH, "settings store's named-value release at exit")                                   \
  PLACED(XCUI, "settings store's per-thread status slot")                                        \
  PLACED(XCUJ, "thread slot with a destructor object")                                           \
  PLACED(XCUK, "settings store's XML library, released at exit when it was loaded")             \
  PLACED(XCUL, "settings store's JSON constants, destroyed at exit when they were built")

// Names of the late places, for the launcher's own statics.
#define ORVN_LATE_MODULE_OBJECT XCUA
#define ORVN_LATE_HOLDERS XCUB
#define ORVN_LATE_ACTIVATION_FILTER XCUC
#define ORVN_LATE_DATE_TOKENS XCUD
#define ORVN_LATE_COLOR_HOLDER XCUE
#define ORVN_LATE_BIT_COUNT XCUF
#define ORVN_LATE_CAB_HOLDERS XCUG
#define ORVN_LATE_CAB_NAMED_VALUES XCUH
#define ORVN_LATE_CAB_STATUS_SLOT XCUI
#define ORVN_LATE_THREAD_SLOT_OBJECT XCUJ
#define ORVN_LATE_CAB_XML_LIBRARY XCUK
#define ORVN_LATE_CAB_JSON_CONSTANTS XCUL

// Places `function` in the late place `slot`.
#define ORVN_LATE_STATIC(slot, function) KM_STATIC_AT(slot, function)

// Runs `setUp` in the late place `slot` and registers `tearDown` for exit.
#define ORVN_LATE_STATIC_WITH_EXIT(slot, setUp, tearDown) KM_STATIC_AT_WITH_EXIT(slot, setUp, tearDown)

// A static object of `Type` (a KMStaticObject, reached with name.Get()) built in the late
// place `slot` and destroyed by its exit work.
#define ORVN_LATE_STATIC_OBJECT(Type, name, slot) KM_STATIC_OBJECT_AT(Type, name, slot)
