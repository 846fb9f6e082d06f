#pragma once
// The one bound of how deeply containers nest in a store. The template compiler refuses a Root
// whose store would pass it, the item factory makes nothing below it, and every walk that
// recurses into members (copy, compare, the registry and JSON forms) counts its levels against
// it and reports a failure where it would go deeper, so no walk recurses without bound.
namespace AUX::CAB {

// Containers nest at most this deep, the root counting as the first level (an inline set
// counts as a level of the template too). The JSON form has as many levels, and the registry
// allows twice as many keys below its roots.
constexpr int kMaxStoreDepth = 256;

// One level of a walk into nested containers on this thread. The walks share one count, so a
// walk that starts another one inside a container (a copy that makes members, a save that asks
// whether a member is at its default) continues from the depth already reached.
class StoreDepthLevel {
 public:
  StoreDepthLevel() noexcept;
  ~StoreDepthLevel();
  StoreDepthLevel(const StoreDepthLevel&) = delete;
  StoreDepthLevel& operator=(const StoreDepthLevel&) = delete;

  // False when this level is past the bound: the walk must not enter the container. The
  // refusal is remembered for TakeDepthRefusal.
  bool Allowed() const noexcept { return allowed_; }

 private:
  bool allowed_;
};

// Whether a level of this thread was refused since the last call; clears the mark. A walk
// whose members report failures of their own (a registry load) tells the bound apart this way.
bool TakeDepthRefusal() noexcept;

}  // namespace AUX::CAB
