#pragma once
#include <new>

// Static set-up in a fixed order. KM_STATIC_INIT(group, function) places a pointer to
// `function` in the section ".CRT$XCL<group>": the C runtime of the program or library runs
// these in group-name order, before ordinary C++ globals. A set-up function that needs an exit
// step registers it with atexit, so exit steps run in the reverse order, after the globals'
// destructors.
#define KM_STATIC_INIT(group, function)                                                   \
  __attribute__((section(".CRT$XCL" group), used)) static void (*km_static_init_##function)(void) = \
      function

// Storage for one static object whose construction and destruction the set-up functions
// control (so that neither depends on the order of ordinary globals).
template <class T>
class KMStaticStorage {
 public:
  // Constant-initialised: no dynamic step of its own that could run after a set-up function.
  constexpr KMStaticStorage() = default;
  template <class... A>
  T* Construct(A&&... args) {
    object_ = new (storage_) T(static_cast<A&&>(args)...);
    return object_;
  }
  void Destroy() {
    if (object_) object_->~T();
    object_ = nullptr;
  }
  T* Get() const { return object_; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)] = {};
  T* object_ = nullptr;
};
