#pragma once
// A plain reference-counted base that is not a COM object (the log hub's sink registrations,
// option-table entries). Its vtable is {DeleteThis, AddRef, Release, ResetRefCount}, followed
// by the count; the last Release runs DeleteThis(1), which destroys the object as its own class
// and returns its memory to KMFree. Objects are made with RefCounted<T>::New at count 0; a
// reference is held by KMComRef, as COM references are.
#include <windows.h>

#include <new>
#include <utility>

#include "kmrt/KMMemory.h"

class RefCountedBase {
 public:
  RefCountedBase(const RefCountedBase&) = delete;
  RefCountedBase& operator=(const RefCountedBase&) = delete;

  // The deleting destructor: bit 0 of `flags` frees the memory.
  virtual void DeleteThis(unsigned flags) = 0;
  virtual LONG AddRef() { return InterlockedIncrement(&refCount_); }
  virtual LONG Release() {
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) DeleteThis(1);
    return count;
  }
  virtual void ResetRefCount() { refCount_ = 0; }

  LONG RefCount() const { return refCount_; }

 protected:
  RefCountedBase() = default;
  ~RefCountedBase() = default;

 private:
  volatile LONG refCount_ = 0;
};

// The class operations of a concrete RefCountedBase: DeleteThis destroys it as Derived.
template <class Derived>
class RefCounted : public RefCountedBase {
 public:
  // Allocates with KMAlloc and constructs at count 0; null when memory runs out.
  template <class... Args>
  static Derived* New(Args&&... args) {
    void* memory = KMAlloc(sizeof(Derived));
    return memory == nullptr ? nullptr : new (memory) Derived(std::forward<Args>(args)...);
  }

  void DeleteThis(unsigned flags) override {
    Derived* self = static_cast<Derived*>(this);
    self->~Derived();
    if ((flags & 1) != 0) KMFree(self);
  }

 protected:
  RefCounted() = default;
  ~RefCounted() = default;
};
