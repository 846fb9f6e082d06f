#pragma once
// The runtime's memory functions. Blocks of at most KMSmallLimit bytes come from the calling
// thread's small-block heap while the process-wide allocator state exists; every other block
// is a large block with a KMBlockHeader, from the process heap or, above 1 MB, VirtualAlloc.
// Any block may be freed or resized by any thread.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

constexpr size_t KMSmallLimit = 1052;

void* KMAlloc(size_t size);
void KMFree(void* block);
void* KMRealloc(void* block, size_t size);
void* KMResize(void* block, size_t size);
inline void KMDelete(void* object) { KMFree(object); }

// Kinds of block, as the 16-bit word in front of the block tells them apart.
enum KMBlockKind : int16_t { KMBlockSmall = 1, KMBlockProcessHeap = 2, KMBlockVirtual = 3 };

// Introspection used by tests and by the small-block heaps: the kind of a block and its usable
// bytes (the header's capacity for a large block, the class block size minus 4 for a small one).
KMBlockKind KMBlockKindOf(const void* block);
size_t KMBlockCapacity(const void* block);

// Builds a T in KMAlloc memory; null when memory runs out.
template <class T, class... Args>
T* KMNewObject(Args&&... args) noexcept {
  void* memory = KMAlloc(sizeof(T));
  return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
// Ends an object that KMNewObject made.
template <class T>
void KMDeleteObject(T* object) noexcept {
  object->~T();
  KMFree(object);
}
