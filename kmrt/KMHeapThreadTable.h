#pragma once
// The table of thread heaps by thread id in the shared state: a first node of 256 entries in
// the mapping, further nodes in VirtualAlloc regions. Each node keeps its ids ascending and is
// searched by halving. Every operation runs under the main heap's lock.
#include "kmrt/KMHeapLayout.h"

namespace kmrt::heap {

void InitThreadTable(SharedState* state);
KMThreadHeap* FindThreadHeap(SharedState* state, uint32_t threadId);
// False when no node has room and no further node can be had.
bool InsertThreadHeap(SharedState* state, uint32_t threadId, KMThreadHeap* heap);
void RemoveThreadHeap(SharedState* state, uint32_t threadId, KMThreadHeap* heap);
uint32_t ThreadHeapCount(SharedState* state);
void FreeThreadTableExtensions(SharedState* state);

}  // namespace kmrt::heap
