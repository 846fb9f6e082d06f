/*
 * Resolves a stored path to a live item, first from the cached member, then by a lookup below the
 * parent, and for typed requests by making the member. Both cached ends are item objects held by
 * reference, and the raw item pointer is used only after its object confirms it. Each resolve
 * starts with LiveMember, which also empties the cache that Hold fills.
 */
#include "settings_store/objects/ItemPathRef.h"

#include <new>

#include "settings_store/objects/ItemObject.h"

namespace AUX::CAB {

namespace {
DataItemT* ItemOf(ICabItem* object) noexcept {
  ItemObject* ours = ItemObject::FromInterface(object);
  return ours ? ours->Item() : nullptr;
}
}  // namespace

ItemPathRef::ItemPathRef(ICabItem* parentObject) noexcept : parentObject_(parentObject) {
  if (parentObject_) parentObject_->AddRef();
}

ItemPathRef::~ItemPathRef() {
  if (memberObject_) memberObject_->Release();
  memberObject_ = nullptr;
  member_ = nullptr;
  if (parentObject_) parentObject_->Release();
  parentObject_ = nullptr;
  DetachWrapper();
}

ItemPathRef* ItemPathRef::Create(ICabItem* parentObject, const wchar_t* path, uint32_t length) noexcept {
  if (!path || length == 0) return nullptr;
  void* memory = operator new(sizeof(ItemPathRef));
  if (!memory) return nullptr;
  auto* ref = new (memory) ItemPathRef(parentObject);
  if (!ref->path_.Assign(path, (int32_t)length)) {
    // The constructor has already taken a reference on the parent, so the object has to be
    // destroyed and not merely freed.
    ref->Destroy(1);
    return nullptr;
  }
  return ref;
}

// Only the parent and the path are copied; the clone finds its member by itself.
DataItemT* ItemPathRef::Clone() noexcept { return Create(parentObject_, path_.Text(), path_.Length()); }

DataItemT* ItemPathRef::LiveMember() noexcept {
  if (!member_) return nullptr;
  // Compares addresses without touching member_, which may already be freed.
  if (ItemOf(memberObject_) == member_) return member_;
  member_ = nullptr;  // the member went away underneath: never touched again
  if (memberObject_) memberObject_->Release();
  memberObject_ = nullptr;
  return nullptr;
}

DataItemT* ItemPathRef::LiveParent() noexcept { return ItemOf(parentObject_); }

DataItemT* ItemPathRef::Hold(DataItemT* member) noexcept {
  ICabItem* object = nullptr;
  // If no item object can be had, the member is still returned but not cached, so the next resolve
  // looks it up again.
  if (FAILED(QueryItemObject(member, IID_ICabItem, reinterpret_cast<void**>(&object)))) return member;
  memberObject_ = object;
  member_ = member;
  return member;
}

DataItemT* ItemPathRef::ResolveAs(int32_t type) noexcept {
  if (DataItemT* member = LiveMember()) return member;
  DataItemT* parent = LiveParent();
  if (!parent) return nullptr;
  if (DataItemT* found = FindItem(parent, path_.Text(), path_.Length())) return Hold(found);
  // Type 0 asks for a lookup only. Making a member needs a type and a parent that is a dictionary
  // or an array.
  if (type == 0) return nullptr;
  if (!parent->IsType(ItemTypeDictionary) && !parent->IsType(ItemTypeArray)) return nullptr;
  DataItemT* made = FindItemByPath(parent, path_.Text(), path_.Length(), type, true);
  return made ? Hold(made) : nullptr;
}

DataItemT* ItemPathRef::ResolveForRead(int32_t) noexcept {
  if (DataItemT* member = LiveMember()) return member;
  DataItemT* parent = LiveParent();
  if (!parent) return nullptr;
  DataItemT* found = FindItem(parent, path_.Text(), path_.Length());
  // A member without a value reads as absent and is not cached, whereas ResolveAs hands it out.
  return found && found->GetType() != 0 ? Hold(found) : nullptr;
}

HRESULT CreatePathReference(ICabItem* parentObject, const wchar_t* path, uint32_t length, ICabItem** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  ItemPathRef* ref = ItemPathRef::Create(parentObject, path, length);
  if (!ref) return E_OUTOFMEMORY;
  ItemObject* object = ItemObject::Create(ref);
  if (!object) {
    ref->Destroy(1);  // nothing owns it yet
    return E_OUTOFMEMORY;
  }
  object->AddRef();  // from now on the object owns the reference
  *out = object;
  return S_OK;
}

}  // namespace AUX::CAB
