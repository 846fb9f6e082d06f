#pragma once
// The named-object registry: a process static (place XCL0410 in OrvnEditor; OrvnHost carries it
// too) that is built at start-up and released at exit. No operation of either program reads or
// changes it; it keeps the shape that the maker's other programs register named objects in.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMArray.h"
#include "kmrt/KMCriticalSection.h"

// An object the registry shares: a plain count and the object's name.
struct KMSharedObject {
  volatile LONG refs = 1;
  KMString name;
};

class KMObjectRegistry {
 public:
  // A registry from KMAlloc, or null when it cannot be built (then nothing is kept: the lock
  // is deleted and the memory freed). `allocate` is the runtime's allocator except in tests.
  static KMObjectRegistry* Create(void* (*allocate)(size_t size) = KMAlloc) noexcept;
  // Releases the map, the shared object and the list, deletes the lock and frees the registry.
  void Destroy() noexcept;

  int32_t Capacity() const noexcept { return capacity_; }
  bool IsLive() const noexcept { return live_; }

 private:
  struct NameEntry {
    KMSharedObject* object;
  };

  template <class T>
  friend void KMDeleteObject(T* object) noexcept;
  KMObjectRegistry() noexcept = default;
  ~KMObjectRegistry() = default;

  int32_t capacity_ = 256;
  KMCriticalSection lock_;
  KMArray<KMSharedObject*> objects_;
  KMSharedObject* shared_ = nullptr;
  KMArray<NameEntry> names_;  // by name
  bool live_ = true;
};

// The process's registry (null when it could not be built or has been released).
KMObjectRegistry* KMGetObjectRegistry() noexcept;
