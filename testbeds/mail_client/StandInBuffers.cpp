/*
 * Hands out zeroed blocks from a private heap and tracks their addresses in two maps under one
 * mutex. Allocation enters a block in `live`, and release moves it to `freed`. A pointer not found
 * in `live` is named for the log but not passed to HeapFree.
 */
#include "testbeds/mail_client/StandInBuffers.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "testbeds/mail_client/StandInText.h"

namespace orvn::mailstandin {
namespace {

struct Tracker {
  std::mutex lock;
  HANDLE heap = HeapCreate(0, 0, 0);
  std::map<void*, int> live;
  std::map<void*, int> freed;
  int lastId = 0;
};

Tracker& TheTracker() {
  static Tracker tracker;
  return tracker;
}

}  // namespace

TrackedBlock AllocateTracked(size_t size) {
  Tracker& t = TheTracker();
  std::lock_guard<std::mutex> guard(t.lock);
  void* data = HeapAlloc(t.heap, HEAP_ZERO_MEMORY, size ? size : 1);
  if (!data) return {};
  // The heap may reuse a released address, so its old entry goes and the address stays in one map
  // at a time.
  t.freed.erase(data);
  t.live[data] = ++t.lastId;
  return {data, t.lastId};
}

std::string FreeTracked(void* block) {
  if (!block) return "null";
  Tracker& t = TheTracker();
  std::lock_guard<std::mutex> guard(t.lock);
  if (auto it = t.live.find(block); it != t.live.end()) {
    int id = it->second;
    t.live.erase(it);
    t.freed[block] = id;
    HeapFree(t.heap, 0, block);
    return "buffer#" + std::to_string(id);
  }
  if (auto it = t.freed.find(block); it != t.freed.end()) return "freed buffer#" + std::to_string(it->second);
  return "unknown " + Hex(reinterpret_cast<uintptr_t>(block));
}

}  // namespace orvn::mailstandin
