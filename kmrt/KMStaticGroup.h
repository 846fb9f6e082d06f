#pragma once
// Process statics that must be set up in a fixed order: a function pointer placed in the C
// runtime's initialiser section ".CRT$XCL<group>" runs in group-name order, before ordinary C++
// globals. A static that owns something names its exit work with its set-up
// (KM_STATIC_GROUP_WITH_EXIT, KM_STATIC_GROUP_OBJECT): the exit work is registered when the
// set-up has run, so statics are torn down in the reverse order of their set-up, after the entry
// point has returned. No static registers exit work any other way.
//
//   KM_STATIC_GROUP(0065, RecordThing)                   // set-up only
//   KM_STATIC_GROUP_WITH_EXIT(0200, InitThing, TermThing)
//   KM_STATIC_GROUP_OBJECT(Registry, g_registry, 0500)   // built at set-up, destroyed at exit
#define KM_STATIC_GROUP_SECTION(group) ".CRT$XCL" #group

// Places `function` in the initialiser section `sectionName` (a string).
#define KM_STATIC_IN_SECTION(sectionName, function) \
  __attribute__((section(sectionName), used)) static void (*const km_static_##function)() = function;

#define KM_STATIC_GROUP(group, function) KM_STATIC_IN_SECTION(KM_STATIC_GROUP_SECTION(group), function)

// Runs `setUp` in `section` and then registers `tearDown` for exit; `id` names the pair.
#define KM_STATIC_IN_SECTION_WITH_EXIT(section, id, setUp, tearDown) \
  static void km_static_setup_##id() {                                \
    setUp();                                                          \
    KMRunAtExit(tearDown);                                            \
  }                                                                   \
  KM_STATIC_IN_SECTION(section, km_static_setup_##id)

#define KM_STATIC_GROUP_WITH_EXIT(group, setUp, tearDown) \
  KM_STATIC_IN_SECTION_WITH_EXIT(KM_STATIC_GROUP_SECTION(group), group, setUp, tearDown)

// A static object `name` of `Type` (a KMStaticObject, reached with name.Get()) built in
// `section` and destroyed by its exit work.
#define KM_STATIC_OBJECT_IN_SECTION(Type, name, section)     \
  constinit static KMStaticObject<Type> name;                \
  static void name##_create() { name.Create(); }             \
  static void name##_destroy() { name.Destroy(); }           \
  KM_STATIC_IN_SECTION_WITH_EXIT(section, name, name##_create, name##_destroy)

#define KM_STATIC_GROUP_OBJECT(Type, name, group) KM_STATIC_OBJECT_IN_SECTION(Type, name, KM_STATIC_GROUP_SECTION(group))

#include <cstdlib>
#include <new>

// Storage for a process static that is built by its group's initialiser rather than by the
// compiler's ordinary global construction. Declare it `constinit`; Get() builds the object
// when something asks for it before its group ran.
// The one registration of exit work: it runs after the entry point has returned, newest first.
inline void KMRunAtExit(void (*exitWork)()) noexcept { std::atexit(exitWork); }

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
