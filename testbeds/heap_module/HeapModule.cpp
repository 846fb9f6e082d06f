// A second module of the process that carries the runtime: it joins the allocator's shared
// state of the program that loads it, so that blocks cross between the two.
#include <windows.h>

#include "kmrt/KMHeap.h"
#include "kmrt/KMMemory.h"
#include "kmrt/KMSmallBlocks.h"

extern "C" {
__declspec(dllexport) void* HeapModuleAlloc(size_t size) { return KMAlloc(size); }
__declspec(dllexport) void HeapModuleFree(void* block) { KMFree(block); }
__declspec(dllexport) void* HeapModuleRealloc(void* block, size_t size) { return KMRealloc(block, size); }
__declspec(dllexport) void* HeapModuleState() { return KMHeap::State(); }
__declspec(dllexport) KMThreadHeap* HeapModuleThreadHeap() { return KMHeap::ThreadHeap(false); }
}
