#pragma once
// The JSON library's memory: three process-wide hooks that an embedding program may fill before
// the library's first use, and an allocator over them for the library's strings and arrays.
// Every node, child array, child handle and string of the library comes from these hooks; a
// hook (or the C run-time) that gives no memory makes the library throw std::bad_alloc.
#include <cstddef>
#include <new>

namespace AUX::CAB {

using JsonMallocHook = void* (*)(size_t size);
using JsonFreeHook = void (*)(void* block);
using JsonReallocHook = void* (*)(void* block, size_t size);

// Installs the three hooks (all or none: a null one means the C run-time's function). Call it
// before the library is first used: blocks taken by one allocator must go back to the same.
void JsonSetAllocationHooks(JsonMallocHook malloc, JsonFreeHook free, JsonReallocHook realloc) noexcept;

// The installed function when there is one, else the C run-time's malloc, free and realloc.
void* JsonMalloc(size_t size) noexcept;
void JsonFree(void* block) noexcept;
void* JsonRealloc(void* block, size_t size) noexcept;

// JsonMalloc that throws std::bad_alloc instead of giving null.
void* JsonAllocOrThrow(size_t size);

// Standard allocator over the hooks.
template <class T>
struct JsonAllocator {
  using value_type = T;
  JsonAllocator() noexcept = default;
  template <class U>
  JsonAllocator(const JsonAllocator<U>&) noexcept {}
  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(JsonAllocOrThrow(count * sizeof(T)));
  }
  void deallocate(T* block, size_t) noexcept { JsonFree(block); }
  template <class U>
  bool operator==(const JsonAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace AUX::CAB
