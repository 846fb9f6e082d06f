#pragma once
// Blocks that the stand-in hands out (recipient arrays), numbered and tracked so that the call
// log shows which block each MAPIFreeBuffer released, a block freed twice, or a pointer that
// the stand-in never handed out. The blocks come from a heap of the stand-in's own, as a mail
// library's buffers come from its own allocator.
#include <cstddef>
#include <string>

namespace orvn::mailstandin {

struct TrackedBlock {
  void* data = nullptr;
  int id = 0;  // 1, 2, ... in the order handed out
};

TrackedBlock AllocateTracked(size_t size);
// Releases a block handed out before; returns how the log names it: "buffer#N", "freed buffer#N"
// (already released), "null" or "unknown 0x...".
std::string FreeTracked(void* block);

}  // namespace orvn::mailstandin
