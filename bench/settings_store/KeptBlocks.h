#pragma once
// A benchmark's block store that keeps every freed block for the next request of its size
// class and never gives memory back. Under Wine the C run-time's heap returns freed memory
// beyond about 128 KB to the system, so each large parse pays again for its pages; with both
// libraries on this store neither does, and what remains between them is their own work.
// Single-threaded, as the benchmark is; no program uses it.
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace orvn::bench {

class KeptBlocks {
 public:
  static void* Take(size_t size) {
    const unsigned sizeClass = ClassOf(size);
    Header* block = lists_[sizeClass];
    if (block) {
      lists_[sizeClass] = block->next;
    } else {
      block = static_cast<Header*>(std::malloc(ClassBytes(sizeClass)));
      if (!block) return nullptr;
    }
    block->sizeClass = sizeClass;
    return block + 1;
  }

  static void Give(void* memory) {
    if (!memory) return;
    Header* block = static_cast<Header*>(memory) - 1;
    block->next = lists_[block->sizeClass];
    lists_[block->sizeClass] = block;
  }

  static void* Resize(void* memory, size_t size) {
    if (!memory) return Take(size);
    Header* block = static_cast<Header*>(memory) - 1;
    const size_t room = ClassBytes(block->sizeClass) - sizeof(Header);
    if (size <= room) return memory;
    void* larger = Take(size);
    if (!larger) return nullptr;
    std::memcpy(larger, memory, room);
    Give(memory);
    return larger;
  }

 private:
  struct alignas(16) Header {
    unsigned sizeClass;
    Header* next;
  };
  static constexpr unsigned kClasses = sizeof(size_t) * 8;

  // The smallest power of two holding the block and its header.
  static unsigned ClassOf(size_t size) {
    unsigned sizeClass = 5;
    while (sizeClass + 1 < kClasses && ClassBytes(sizeClass) - sizeof(Header) < size) ++sizeClass;
    return sizeClass;
  }
  static size_t ClassBytes(unsigned sizeClass) { return static_cast<size_t>(1) << sizeClass; }

  static inline Header* lists_[kClasses] = {};
};

}  // namespace orvn::bench
