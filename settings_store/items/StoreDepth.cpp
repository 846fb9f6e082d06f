/*
 * Keeps a per-thread depth that StoreDepthLevel objects raise and lower, and a refusal mark that
 * stays until TakeDepthRefusal clears it.
 */
#include "settings_store/items/StoreDepth.h"

namespace AUX::CAB {

namespace {

struct DepthCount {
  int depth = 0;
  bool refused = false;
};
thread_local DepthCount t_depth;

}  // namespace

StoreDepthLevel::StoreDepthLevel() noexcept {
  DepthCount& count = t_depth;
  allowed_ = ++count.depth <= kMaxStoreDepth;
  if (!allowed_) count.refused = true;
}

// Refused levels were counted too, so this is unconditional.
StoreDepthLevel::~StoreDepthLevel() { --t_depth.depth; }

bool TakeDepthRefusal() noexcept {
  DepthCount& count = t_depth;
  const bool refused = count.refused;
  count.refused = false;
  return refused;
}

}  // namespace AUX::CAB
