/*
 * Maps a thread id to its heap through a chain of nodes, each with two parallel arrays that shift
 * together. Ids are ordered within a node but not across nodes, so lookup and removal may walk the
 * whole chain. Inserts take the first node with room, which reuses places left by removals before
 * the chain grows. An emptied extension node stays linked until the state is torn down.
 */
#include "kmrt/KMHeapThreadTable.h"

#include <algorithm>
#include <cstring>

namespace kmrt::heap {

namespace {

// Position of `threadId` in the node's ascending ids (where it is or would be inserted).
uint32_t LowerBound(ThreadTableNode* node, uint32_t threadId) {
  uint32_t* ids = node->Ids();
  return (uint32_t)(std::lower_bound(ids, ids + node->count, threadId) - ids);
}

ThreadTableNode* NewExtensionNode() {
  // With a null address, MEM_COMMIT reserves the region as well.
  auto* node = (ThreadTableNode*)VirtualAlloc(nullptr, kExtensionNodeBytes, MEM_COMMIT, PAGE_READWRITE);
  if (!node) return nullptr;
  node->next = nullptr;
  node->capacity = kExtensionNodeCapacity;
  node->count = 0;
  // The pointers start behind room for all ids, not just the used ones: on x64 the capacity is
  // (65528 - 24) / 12 = 5458, so they begin at byte 24 + 5458 * 4 = 21856, a multiple of 8.
  node->heaps = (KMThreadHeap**)(node->Ids() + kExtensionNodeCapacity);
  return node;
}

}  // namespace

static_assert(offsetof(SharedState, firstIds) == offsetof(SharedState, firstNode) + sizeof(ThreadTableNode),
              "the first node's ids follow its header");

void InitThreadTable(SharedState* state) {
  state->firstNode.next = nullptr;
  state->firstNode.capacity = kFirstNodeCapacity;
  state->firstNode.count = 0;
  // An absolute address in the creating module's view, so joining modules must work through that
  // view.
  state->firstNode.heaps = state->firstHeaps;
}

KMThreadHeap* FindThreadHeap(SharedState* state, uint32_t threadId) {
  for (ThreadTableNode* node = &state->firstNode; node; node = node->next) {
    const uint32_t at = LowerBound(node, threadId);
    // The position equals count when every id is smaller, so it is checked before the read.
    if (at < node->count && node->Ids()[at] == threadId) return node->heaps[at];
  }
  return nullptr;
}

// Doesn't look for duplicates; JoinThread searches first under the same lock.
bool InsertThreadHeap(SharedState* state, uint32_t threadId, KMThreadHeap* heap) {
  ThreadTableNode* node = &state->firstNode;
  while (node->count == node->capacity) {
    if (!node->next && !(node->next = NewExtensionNode())) return false;
    node = node->next;
  }
  const uint32_t at = LowerBound(node, threadId);
  uint32_t* ids = node->Ids();
  std::memmove(ids + at + 1, ids + at, (node->count - at) * sizeof *ids);
  std::memmove(node->heaps + at + 1, node->heaps + at, (node->count - at) * sizeof *node->heaps);
  ids[at] = threadId;
  node->heaps[at] = heap;
  ++node->count;
  return true;
}

void RemoveThreadHeap(SharedState* state, uint32_t threadId, KMThreadHeap* heap) {
  for (ThreadTableNode* node = &state->firstNode; node; node = node->next) {
    const uint32_t at = LowerBound(node, threadId);
    // The heap must match too: an entry that pairs this id with another heap stays.
    if (at >= node->count || node->Ids()[at] != threadId || node->heaps[at] != heap) continue;
    uint32_t* ids = node->Ids();
    std::memmove(ids + at, ids + at + 1, (node->count - at - 1) * sizeof *ids);
    std::memmove(node->heaps + at, node->heaps + at + 1, (node->count - at - 1) * sizeof *node->heaps);
    --node->count;
    return;
  }
}

uint32_t ThreadHeapCount(SharedState* state) {
  uint32_t count = 0;
  for (ThreadTableNode* node = &state->firstNode; node; node = node->next) count += node->count;
  return count;
}

void FreeThreadTableExtensions(SharedState* state) {
  ThreadTableNode* node = state->firstNode.next;
  state->firstNode.next = nullptr;
  while (node) {
    // Read before the node's memory goes.
    ThreadTableNode* next = node->next;
    VirtualFree(node, 0, MEM_RELEASE);
    node = next;
  }
}

}  // namespace kmrt::heap
