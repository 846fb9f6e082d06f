#pragma once
// The two ways a store or an item takes its root spec from a template object: the
// Root selected in the template before, or a Root named by id (the provider keeps its own copy
// of the id). The holder they are given is the template's ICabTemplate interface.
#include "kmrt/KMString.h"
#include "settings_store/items/RootSpecProvider.h"

namespace AUX::CAB {

class CurrentRootProvider final : public RootSpecProvider {
 public:
  // A new provider, or null when memory runs out.
  static CurrentRootProvider* Create() noexcept;
  void AddRef(void* templateObject) noexcept override;
  void Release(void* templateObject) noexcept override;
  const ItemSpec* Get(void* templateObject) noexcept override;
  void DeleteThis() noexcept override;
};

class NamedRootProvider final : public RootSpecProvider {
 public:
  // A new provider with a copy of the id (null: the Root without id), or null when memory runs
  // out.
  static NamedRootProvider* Create(const wchar_t* rootId) noexcept;
  void AddRef(void* templateObject) noexcept override;
  void Release(void* templateObject) noexcept override;
  const ItemSpec* Get(void* templateObject) noexcept override;
  void DeleteThis() noexcept override;

 private:
  KMString id_;
};

}  // namespace AUX::CAB
