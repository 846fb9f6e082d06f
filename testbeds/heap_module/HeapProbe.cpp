// Child program of the heap tests: reports whether this process runs with the shared
// allocator state ("small") or without it ("large"), and that its memory functions work.
// Exit code 0 when the mode matches the first argument, 1 when it does not, 2 when a memory
// function misbehaves.
#include <windows.h>

#include <cstring>

#include "kmrt/KMMemory.h"
#include "kmrt/KMSmallBlocks.h"

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  const bool expectSmall = std::strcmp(argv[1], "small") == 0;
  if (kmrt::small::SmallHeapsActive() != expectSmall) return 1;
  const KMBlockKind expected = expectSmall ? KMBlockSmall : KMBlockProcessHeap;
  void* blocks[64];
  for (int i = 0; i < 64; ++i) {
    const size_t size = 1 + (size_t)i * 16;
    blocks[i] = KMAlloc(size);
    if (!blocks[i] || KMBlockKindOf(blocks[i]) != expected || KMBlockCapacity(blocks[i]) < size) return 2;
    std::memset(blocks[i], i, size);
  }
  for (int i = 0; i < 64; ++i) {
    void* grown = KMRealloc(blocks[i], 3000);
    if (!grown || ((unsigned char*)grown)[0] != (unsigned char)i) return 2;
    KMFree(grown);
  }
  return 0;
}
