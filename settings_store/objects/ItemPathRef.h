#pragma once
// A reference below an item object to a member at a path that may not exist yet, as the item
// interface hands it out inside an item object of its own (which owns and destroys it). It
// keeps its own copy of the path and a reference on the parent's item object, and resolves
// through the parent only while that object still holds its item. Once resolved it also holds
// the member's item object and checks before each use that the member is still there; when it
// has gone (removed, store reset or reloaded) it resolves again as a fresh reference would.
#include "CabInterfaces.h"
#include "kmrt/KMString.h"
#include "settings_store/items/ItemReference.h"

namespace AUX::CAB {

class ItemPathRef final : public ItemReference {
 public:
  // A new reference (no item object yet), or null when memory runs out or the path is empty.
  static ItemPathRef* Create(ICabItem* parentObject, const wchar_t* path, uint32_t length) noexcept;
  ~ItemPathRef();
  ItemPathRef(const ItemPathRef&) = delete;
  ItemPathRef& operator=(const ItemPathRef&) = delete;

  int32_t OwnershipMark() noexcept override { return 0; }
  bool CachesWrapper() noexcept override { return false; }
  DataItemT* ResolveForRead(int32_t type) noexcept override;
  DataItemT* ResolveAs(int32_t type) noexcept override;
  void Destroy(uint32_t flags) noexcept override { DestroyAs(this, flags); }
  DataItemT* Clone() noexcept override;

  const KMString& Path() const noexcept { return path_; }

 private:
  ItemPathRef(ICabItem* parentObject) noexcept;
  // The resolved member while its object still holds it; forgets a member that has gone.
  DataItemT* LiveMember() noexcept;
  // The parent item while the parent's object still holds it.
  DataItemT* LiveParent() noexcept;
  DataItemT* Hold(DataItemT* member) noexcept;

  KMString path_;
  ICabItem* parentObject_;
  ICabItem* memberObject_ = nullptr;
  DataItemT* member_ = nullptr;
};

// The item object of a new path reference below `parentObject`, with one reference.
HRESULT CreatePathReference(ICabItem* parentObject, const wchar_t* path, uint32_t length, ICabItem** out) noexcept;

}  // namespace AUX::CAB
