#pragma once
// Process statics that must be set up in a fixed order. A place in the order is named by its
// label, the suffix of the C runtime's initialiser section that holds it: a function pointer in
// ".CRT$<label>" runs in label order, before ordinary C++ globals. XCL<group> labels come first
// (XCL0200), then the late places XCU<letter>. A static that owns something names its exit
// work with its set-up (the _WITH_EXIT and _OBJECT forms): the exit work is registered when the
// set-up has run, so statics are torn down in the reverse order of their set-up, after the
// entry point has returned.
//
// The rule: exit work is registered only by these macros, never at first use. A piece that is
// set up on demand (a library loaded, a key written, a cache built when first asked for) still
// takes a place of its own, with the _EXIT form: the place registers the piece's tear-down at
// set-up, and the tear-down does nothing when the piece was never used. So the program's table
// of places states the order of the exit work, whatever order the pieces are first used in.
//
//   KM_STATIC_GROUP(0065, RecordThing)                   // set-up only, label XCL0065
//   KM_STATIC_GROUP_WITH_EXIT(0200, InitThing, TermThing)
//   KM_STATIC_GROUP_OBJECT(Registry, g_registry, 0500)   // built at set-up, destroyed at exit
//   KM_STATIC_AT_WITH_EXIT(XCUH, SetUpThing, ReleaseThing)  // a late place, by its label
//   KM_STATIC_AT_EXIT(XCUK, UnloadThingIfLoaded)          // built on demand, torn down here
//
// Each place also defines one anchor, the symbol km_static_group_<label>. A program's table of
// places refers to every anchor (OrvnEditor: launcher/ProgramStatics.h; OrvnHost:
// broker_host/HostStatics.h), so that the linker must take the object file with the static
// even though nothing calls it, a place named in the table that no file fills is a link error,
// and two statics claiming one label clash. A second static in a group takes a letter after
// the group's label (XCL0065B, XCL0340B).
#define KM_STATIC_SECTION(label) ".CRT$" #label
#define KM_STATIC_ANCHOR_NAME(label) km_static_group_##label
#define KM_STATIC_CONCAT_(a, b) a##b
#define KM_STATIC_CONCAT(a, b) KM_STATIC_CONCAT_(a, b)

#define KM_STATIC_ANCHOR_(label)                                     \
  extern "C" {                                                      \
  extern const char km_static_group_##label;                        \
  __attribute__((used)) const char km_static_group_##label = 0;     \
  }

// Places `function` at `label` (an initialiser-section suffix such as XCUD).
#define KM_STATIC_AT_(label, function)                                                        \
  KM_STATIC_ANCHOR_(label)                                                                    \
  __attribute__((section(KM_STATIC_SECTION(label)), used)) static void (*const km_static_##label)() = function;
#define KM_STATIC_AT(label, function) KM_STATIC_AT_(label, function)

// Runs `setUp` at `label` and then registers `tearDown` for exit.
#define KM_STATIC_AT_WITH_EXIT_(label, setUp, tearDown) \
  static void km_static_setup_##label() {               \
    setUp();                                            \
    KMRunAtExit(tearDown);                              \
  }                                                     \
  KM_STATIC_AT_(label, km_static_setup_##label)
#define KM_STATIC_AT_WITH_EXIT(label, setUp, tearDown) KM_STATIC_AT_WITH_EXIT_(label, setUp, tearDown)

// Only registers `tearDown` at `label`: the exit work of a piece set up on demand. `tearDown`
// must do nothing when the piece was never used.
#define KM_STATIC_AT_EXIT_(label, tearDown)     \
  static void km_static_nothing_##label() {}    \
  KM_STATIC_AT_WITH_EXIT_(label, km_static_nothing_##label, tearDown)
#define KM_STATIC_AT_EXIT(label, tearDown) KM_STATIC_AT_EXIT_(label, tearDown)

// A static object `name` of `Type` (a KMStaticObject, reached with name.Get()) built at `label`
// and destroyed by its exit work.
#define KM_STATIC_OBJECT_AT(Type, name, label)           \
  constinit static KMStaticObject<Type> name;            \
  static void name##_create() { name.Create(); }         \
  static void name##_destroy() { name.Destroy(); }       \
  KM_STATIC_AT_WITH_EXIT(label, name##_create, name##_destroy)

// The XCL groups, by number (with a letter where a group holds several statics).
#define KM_STATIC_GROUP(group, function) KM_STATIC_AT(KM_STATIC_CONCAT(XCL, group), function)
#define KM_STATIC_GROUP_WITH_EXIT(group, setUp, tearDown) \
  KM_STATIC_AT_WITH_EXIT(KM_STATIC_CONCAT(XCL, group), setUp, tearDown)
#define KM_STATIC_GROUP_OBJECT(Type, name, group) KM_STATIC_OBJECT_AT(Type, name, KM_STATIC_CONCAT(XCL, group))
#define KM_STATIC_GROUP_EXIT(group, tearDown) KM_STATIC_AT_EXIT(KM_STATIC_CONCAT(XCL, group), tearDown)

#include <cstdlib>
#include <new>

// The one registration of exit work: it runs after the entry point has returned, newest first.
// Called by the placing macros above and nowhere else (see the rule at the top).
inline void KMRunAtExit(void (*exitWork)()) noexcept { std::atexit(exitWork); }

// Storage for a process static that is built by its group's initialiser rather than by the
// compiler's ordinary global construction. Declare it `constinit`; Get() builds the object
// when something asks for it before its group ran.

template <typename T>
class KMStaticObject {
 public:
  constexpr KMStaticObject() noexcept = default;
  KMStaticObject(const KMStaticObject&) = delete;
  KMStaticObject& operator=(const KMStaticObject&) = delete;

  T& Get() noexcept {
    if (!object_) Create();
    return *object_;
  }
  void Create() noexcept {
    if (!object_) object_ = new (storage_) T();
  }
  void Destroy() noexcept {
    if (!object_) return;
    object_->~T();
    object_ = nullptr;
  }

 private:
  alignas(T) unsigned char storage_[sizeof(T)] = {};
  T* object_ = nullptr;
};
