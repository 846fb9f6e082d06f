#pragma once
// How a store takes its root spec from a template: a small object with the holder
// operations of a spec-holder pair (Attach and Detach of a template reference, the root
// record, the deleting destructor), so {template, provider} also serves as an item's
// spec pair. The template is the template object's interface pointer.
#include "settings_store/items/ItemSpec.h"

namespace AUX::CAB {

class RootSpecProvider : public SpecHolderOps {
 public:
  void Attach(void* templateObject) noexcept { AddRef(templateObject); }
  void Detach(void* templateObject) noexcept { Release(templateObject); }
  const ItemSpec* GetRootSpec(void* templateObject) noexcept { return Get(templateObject); }

 protected:
  ~RootSpecProvider() = default;
};

}  // namespace AUX::CAB
