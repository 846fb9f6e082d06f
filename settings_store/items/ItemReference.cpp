// Item references: the forwarding of every operation, and the key reference's resolution.
#include "settings_store/items/ItemReference.h"

#include <cwchar>
#include <new>

namespace AUX::CAB {

// ItemReference --------------------------------------------------------------------------------

DataItemT* ItemReference::ForRead() noexcept {
  // Falling back on the null item lets the forwarders call through the result without a test. This
  // path serves plain queries and uses the stricter read resolution.
  DataItemT* item = ResolveForRead(0);
  return item ? item : GetNullItem();
}

DataItemT* ItemReference::ForUse() noexcept {
  // Type 0 asks for what exists; for a key reference this finds a member but never makes one.
  DataItemT* item = ResolveAs(0);
  return item ? item : GetNullItem();
}

DataItemT* ItemReference::ForWrite(int32_t type) noexcept {
  // Passing the setter's type lets a missing member be made, ready to take the value. If that
  // fails, the null item receives the call.
  DataItemT* item = ResolveAs(type);
  return item ? item : GetNullItem();
}

DataItemT* ItemReference::Target() noexcept {
  DataItemT* item = ResolveAs(0);
  // Follows a chain of references to its end. An unresolved reference returns itself, so the
  // result is never this reference's null item.
  return item ? item->Target() : this;
}

// Compare and the five queries after it resolve for reading, so asking about a missing member does
// not create it.
bool ItemReference::Compare(DataItemT* other, uint32_t compareFlags) noexcept {
  return ForRead()->Compare(other, compareFlags);
}
uint64_t ItemReference::GetStamp() noexcept { return ForRead()->GetStamp(); }
int32_t ItemReference::GetType() noexcept { return ForRead()->GetType(); }
const ItemSpec* ItemReference::GetSpec() noexcept { return ForRead()->GetSpec(); }
uint32_t ItemReference::GetFlags() noexcept { return ForRead()->GetFlags(); }
bool ItemReference::GetText(KMString& out) noexcept { return ForRead()->GetText(out); }

// From here to SetFlags the calls act on an existing target. Even those that change something,
// such as Reset or SetStamp, do not bring a missing member into being.
const wchar_t* ItemReference::GetValueName() noexcept { return ForUse()->GetValueName(); }
ContainerAccess* ItemReference::AsContainer(int32_t ignored) noexcept { return ForUse()->AsContainer(ignored); }
IUnknown* ItemReference::AsUnknown(int32_t ignored) noexcept { return ForUse()->AsUnknown(ignored); }
DictionaryAccess* ItemReference::AsDictionary(int32_t ignored) noexcept { return ForUse()->AsDictionary(ignored); }
ArrayAccess* ItemReference::AsArray(int32_t ignored) noexcept { return ForUse()->AsArray(ignored); }
KMStream* ItemReference::AsStream(int32_t ignored) noexcept { return ForUse()->AsStream(ignored); }
KMString* ItemReference::AsString(int32_t ignored) noexcept { return ForUse()->AsString(ignored); }
double* ItemReference::GetDouble(double* out) noexcept { return ForUse()->GetDouble(out); }
int64_t* ItemReference::GetInt64(int64_t* out) noexcept { return ForUse()->GetInt64(out); }
int32_t* ItemReference::GetInt(int32_t* out) noexcept { return ForUse()->GetInt(out); }
bool* ItemReference::GetBool(bool* out) noexcept { return ForUse()->GetBool(out); }
void ItemReference::SetStamp(uint64_t stamp) noexcept { ForUse()->SetStamp(stamp); }
bool ItemReference::Save(StoreWriter* writer, bool skipDefaults) noexcept { return ForUse()->Save(writer, skipDefaults); }
bool ItemReference::EnsureLoaded() noexcept { return ForUse()->EnsureLoaded(); }
bool ItemReference::Reset() noexcept { return ForUse()->Reset(); }
void ItemReference::SetChildrenTemp(bool temp) noexcept { ForUse()->SetChildrenTemp(temp); }
uint32_t ItemReference::SetFlags(uint32_t set, uint32_t mask) noexcept { return ForUse()->SetFlags(set, mask); }

// The setters each name the type they store, so a missing member is made as that type first. An
// existing member of another type is still passed the call and decides itself what to do with the
// value.
bool ItemReference::SetText(const wchar_t* text, int32_t length) noexcept {
  return ForWrite(ItemTypeString)->SetText(text, length);
}
KMString* ItemReference::SetString(KMString* source, bool take) noexcept {
  return ForWrite(ItemTypeString)->SetString(source, take);
}
bool ItemReference::SetTextFrom(KMString* text) noexcept { return ForWrite(ItemTypeString)->SetTextFrom(text); }
bool ItemReference::SetContainer(void* value, int32_t flag) noexcept {
  return ForWrite(ItemTypeContainer)->SetContainer(value, flag);
}
bool ItemReference::SetUnknown(IUnknown* object, int32_t flag) noexcept {
  return ForWrite(ItemTypeUnknown)->SetUnknown(object, flag);
}
DictionaryAccess* ItemReference::SetDictionary(DictionaryAccess* source, bool take) noexcept {
  return ForWrite(ItemTypeDictionary)->SetDictionary(source, take);
}
ArrayAccess* ItemReference::SetArray(ArrayAccess* source, bool take) noexcept {
  return ForWrite(ItemTypeArray)->SetArray(source, take);
}
KMStream* ItemReference::SetStream(KMStream* source, bool share) noexcept {
  return ForWrite(ItemTypeStream)->SetStream(source, share);
}
bool ItemReference::SetDouble(const double* value, int32_t ignored) noexcept {
  return ForWrite(ItemTypeDouble)->SetDouble(value, ignored);
}
bool ItemReference::SetInt64(const int64_t* value, int32_t ignored) noexcept {
  return ForWrite(ItemTypeInt64)->SetInt64(value, ignored);
}
bool ItemReference::SetInt(const int32_t* value, int32_t ignored) noexcept {
  return ForWrite(ItemTypeInt)->SetInt(value, ignored);
}
bool ItemReference::SetBool(const bool* value, int32_t ignored) noexcept {
  return ForWrite(ItemTypeBool)->SetBool(value, ignored);
}
bool ItemReference::Assign(DataItemT* source, bool take, bool copyFlags) noexcept {
  // The source's type decides what is made; a null source gives type 0, which creates nothing in a
  // key reference.
  return ForWrite(source ? source->GetType() : 0)->Assign(source, take, copyFlags);
}
// As with Assign, a null spec asks for no type and so makes no member.
bool ItemReference::SetSpec(const ItemSpec* spec) noexcept { return ForWrite(spec ? spec->type : 0)->SetSpec(spec); }

// ItemKeyRef -----------------------------------------------------------------------------------

ItemKeyRef::ItemKeyRef(DataItemT* parent, const wchar_t* key, uint32_t length) noexcept
    : parent_(parent), key_(key), keyLength_(length) {}

// The parent is cloned because each reference releases its own parent wrapper. The key text is
// shared, not copied, so it must outlive both references. A source that has already resolved has
// no parent left, and the copy then works from the cached member alone.
ItemKeyRef::ItemKeyRef(const ItemKeyRef& source) noexcept
    : parent_(source.parent_ ? source.parent_->Clone() : nullptr),
      key_(source.key_),
      keyLength_(source.keyLength_),
      member_(source.member_) {}

void ItemKeyRef::ForgetParent() noexcept {
  DataItemT* parent = parent_;
  // Cleared before the destruction, so nothing reached from there finds the old pointer. A parent
  // that is itself a reference is owned by this one; a plain item is only borrowed and left alone.
  parent_ = nullptr;
  if (parent && parent->IsReference()) parent->Destroy(1);
}

void ItemKeyRef::Release() noexcept {
  ForgetParent();
  // The member belongs to its container, so only the pointer is dropped.
  member_ = nullptr;
  DetachWrapper();
}

void ItemKeyRef::Resolved(DataItemT* member) noexcept {
  member_ = member;
  // Once the member is known the parent is no longer needed. From then on the cached pointer is
  // returned without a new lookup, so the reference must not be used after the member is gone.
  ForgetParent();
}

DataItemT* ItemKeyRef::ResolveAs(int32_t type) noexcept {
  if (member_) return member_;
  DataItemT* parent = UsableParent();
  if (!parent) return nullptr;
  // The lookup runs first and creates nothing. An existing member is returned whatever its type,
  // even if another was requested. The key may be a whole path such as "a.b[2]", since it goes
  // through the path walk.
  if (DataItemT* found = FindItem(parent, key_, keyLength_)) {
    Resolved(found);
    return found;
  }
  // Type 0 means find only, so reads and plain uses end here.
  if (type == 0) return nullptr;
  // For a reference parent the first test makes its missing target a dictionary.
  if (!parent->IsType(ItemTypeDictionary) && !parent->IsType(ItemTypeArray)) return nullptr;
  // Exact is set, so the creating walk does not settle for a member of a type other than the
  // requested one.
  DataItemT* made = FindItemByPath(parent, key_, keyLength_, type, true);
  // A failure is not remembered: the parent is kept and the next call tries again.
  if (made) Resolved(made);
  return made;
}

DataItemT* ItemKeyRef::ResolveForRead(int32_t) noexcept {
  if (member_) return member_;
  DataItemT* parent = UsableParent();
  if (!parent) return nullptr;
  DataItemT* found = FindItem(parent, key_, keyLength_);
  // A member without a type counts as missing for reading. It is not cached either, so a later
  // call can still resolve it through the parent.
  if (!found || found->GetType() == 0) return nullptr;
  Resolved(found);
  return found;
}

DataItemT* ItemKeyRef::Clone() noexcept {
  void* memory = operator new(sizeof(ItemKeyRef));
  return memory ? new (memory) ItemKeyRef(*this) : nullptr;
}

// Builds the reference in the caller's memory, which must be large enough and aligned for an
// ItemKeyRef. The key must be NUL-terminated and stay alive, since only its pointer is kept. A
// null key gets length 0, an empty path, and so never finds a member.
ItemKeyRef* DataItemT::MakeKeyRef(DataItemT* item, void* storage, const wchar_t* key) noexcept {
  return new (storage) ItemKeyRef(item ? item->Clone() : nullptr, key, key ? (uint32_t)std::wcslen(key) : 0);
}

}  // namespace AUX::CAB
