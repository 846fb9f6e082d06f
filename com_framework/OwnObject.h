#pragma once
// Recognising the program's own objects. Operations that read another object's fields directly
// (the collections' InsertFrom and CopyFrom, the bit-set operations, the page range's hand-overs,
// the store's item and template objects) accept only an object of their own class made by this
// program: an interface pointer is one when its vtable pointer is the class's vtable. No method
// of the object is called to find out, so an object of another implementation is refused
// without running its code.
//
// A class notes its vtable when an object of it is built (OwnObject<Class>::Note(this) in its
// constructor body, or once the object is whole, where the vtable pointer is the class's own). Before any object of
// the class exists, nothing is recognised, which is right: no pointer can be one of them.
#include <atomic>

template <class Class>
class OwnObject {
 public:
  // Notes the vtable of `face`: the object itself where its interface is at its start, else the
  // interface by which From will be asked.
  template <class Face>
  static void Note(Face* face) noexcept {
    vtable_.store(*reinterpret_cast<void* const*>(face), std::memory_order_relaxed);
  }

  // The object behind `face` (the interface whose vtable was noted) when it is one of Class's,
  // else null.
  template <class Face>
  static Class* From(Face* face) noexcept {
    if (face == nullptr) return nullptr;
    const void* vtable = vtable_.load(std::memory_order_relaxed);
    if (vtable == nullptr || *reinterpret_cast<void* const*>(face) != vtable) return nullptr;
    return static_cast<Class*>(face);
  }

 private:
  static inline std::atomic<const void*> vtable_{nullptr};
};
