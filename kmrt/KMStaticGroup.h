#pragma once
// Process statics that must be set up in a fixed order: a function pointer placed in the C
// runtime's initialiser section ".CRT$XCL<group>" runs in group-name order, before ordinary C++
// globals. Its exit work is registered with atexit from the initialiser, so groups are torn
// down in the reverse order after the entry point has returned.
//
//   static void InitThing() { ...; atexit(ExitThing); }
//   KM_STATIC_GROUP(0340, InitThing)
#define KM_STATIC_GROUP_SECTION(group) ".CRT$XCL" #group
#define KM_STATIC_GROUP(group, function)                                                   \
  __attribute__((section(KM_STATIC_GROUP_SECTION(group)), used)) static void (*const        \
      km_static_group_##function)() = function;

#include <new>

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
