#pragma once
// A reference-counted deep copy of one spec record and everything it reaches, so an
// item given a record directly does not depend on the life of the record's owner. Nothing in
// the copy refers to the source.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMArray.h"
#include "settings_store/items/ItemSpec.h"
#include "settings_store/items/StoreDepth.h"

namespace AUX::CAB {

class OwnedItemSpec {
 public:
  // Nesting beyond this many containers is refused (a self-including template otherwise
  // never ends): the store's own bound.
  static constexpr int kMaxDepth = kMaxStoreDepth;

  // The copy with reference count 0; null for a null source, when memory runs out or when
  // any step fails (nothing is kept then).
  static OwnedItemSpec* Create(const ItemSpec* source) noexcept;

  void AddRef() noexcept { InterlockedIncrement(&refs_); }
  // The Release that reaches 0 destroys the copy.
  void Release() noexcept;
  const ItemSpec* RootSpec() const noexcept { return &root_; }

 private:
  friend class OwnedSpecCopier;
  OwnedItemSpec() noexcept;
  ~OwnedItemSpec();

  KMArray<ItemSpec*> entryArrays_;
  KMArray<ValueSpecBlock*> restrictions_;
  KMArray<NamesHolderWord*> holders_;
  KMArray<wchar_t*> texts_;
  ItemSpec root_;
  LONG refs_ = 0;
};

// The holder operations of a pair whose holder is an OwnedItemSpec.
class OwnedSpecProvider final : public SpecHolderOps {
 public:
  static OwnedSpecProvider* Create() noexcept;
  void AddRef(void* holder) noexcept override { static_cast<OwnedItemSpec*>(holder)->AddRef(); }
  void Release(void* holder) noexcept override { static_cast<OwnedItemSpec*>(holder)->Release(); }
  const ItemSpec* Get(void* holder) noexcept override { return static_cast<OwnedItemSpec*>(holder)->RootSpec(); }
  // Frees the operations object; the copy is left to the pair's Release.
  void DeleteThis() noexcept override;

 private:
  OwnedSpecProvider() noexcept = default;
  ~OwnedSpecProvider() = default;
};

// A new pair {copy, OwnedSpecProvider} that holds one reference on the copy; null (and the
// copy untouched) when memory runs out.
SpecHolder* MakeOwnedSpecHolder(OwnedItemSpec* copy) noexcept;

}  // namespace AUX::CAB
