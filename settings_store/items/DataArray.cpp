#include "settings_store/items/DataArray.h"

#include <algorithm>
#include <new>

#include "settings_store/items/ContainerSpec.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/items/StoreSerializer.h"

namespace AUX::CAB {

DataArray* DataArray::Create(const ItemSpec* spec, ValueSource* source) noexcept {
  return new DataArray(spec, source);
}

DataArray::DataArray(const ItemSpec* spec, ValueSource* source) noexcept : DataContainer(spec, source) {
  OnSpecChanged();
}

DataArray::~DataArray() { DestroyMembers(); }

void DataArray::DestroyMembers() noexcept {
  while (members_.Count() > 0) {
    DataItemT* member = members_[members_.Count() - 1];
    members_.EraseRange(members_.Count() - 1, 1);
    DeleteItem(member);
  }
}

void DataArray::OnSpecChanged() noexcept {
  const ItemSpec* spec = Spec();
  elementSpec_ = spec ? MemberSpecWalker(spec).Next() : nullptr;
}

bool DataArray::Load(bool recursive) noexcept {
  ValueSource* source = nullptr;
  if (!TakeLazySource(source) || !source) return true;
  bool complete = true;
  const uint32_t count = source->GetCount();
  members_.Reserve(members_.Count() + count);
  for (uint32_t i = 0; i < count; ++i) {
    DataItemT* element = CreateDataItem(context_, this, elementSpec_, source->GetMember(i), 0);
    if (!element || !members_.Push(element)) {
      DeleteItem(element);
      complete = false;
      continue;
    }
    if (recursive && !element->EnsureLoaded()) complete = false;
  }
  return complete;
}

void DataArray::SetContext(StoreRoot* context, bool recurse) noexcept {
  context_ = context;
  Load(true);
  if (!recurse) return;
  const StoreDepthLevel level;
  if (!level.Allowed()) return;
  for (DataItemT* member : members_)
    if (member) member->SetContext(context, true);
}

ArrayAccess* DataArray::AsArray(int32_t) noexcept {
  Load(false);
  return this;
}

DataItemT* DataArray::GetAt(uint32_t index) noexcept {
  Load(false);
  return index < members_.Count() ? members_[index] : nullptr;
}

uint32_t DataArray::GetCount() noexcept {
  Load(false);
  return members_.Count();
}

void DataArray::Clear() noexcept { DestroyMembers(); }

DataItemT* DataArray::InsertNew(uint32_t index, int32_t type) noexcept {
  Load(false);
  if (Spec()) {
    if (type == 0) type = elementSpec_ ? elementSpec_->type : 0;
    else if (elementSpec_ && type != elementSpec_->type) return nullptr;
  }
  if (type == 0) return nullptr;
  DataItemT* element = CreateDataItem(context_, this, elementSpec_, nullptr, type);
  if (!element) return nullptr;
  const uint32_t count = members_.Count();
  const uint32_t position = index < count ? index : count;
  if (!members_.InsertAt(position, element)) {
    DeleteItem(element);
    return nullptr;
  }
  MarkChanged();
  // The new element is written by the next save even when it holds what a load would give it,
  // and an insert before the end moves the later elements to other indexes.
  element->SetFlags(ItemFlagChanged, ItemFlagChanged);
  if (position < count) SetFlags(ItemFlagStructure, ItemFlagStructure);
  return element;
}

bool DataArray::RemoveRange(uint32_t index, uint32_t n) noexcept {
  Load(false);
  const uint32_t count = members_.Count();
  if (index == 0xFFFFFFFFu) {
    if (count == 0) return false;
    index = count - 1;
  }
  // A range of none may start right after the last element.
  if (index > count || n > count - index) return false;
  if (n == 0) return true;
  for (uint32_t i = index + n; i-- > index;) DeleteItem(members_[i]);
  members_.EraseRange(index, n);
  MarkStructureChanged();
  return true;
}

DataItemT* DataArray::GetAtTyped(uint32_t index, int32_t type) noexcept {
  Load(false);
  if (Spec()) {
    if (type == 0) type = elementSpec_ ? elementSpec_->type : 0;
    else if (elementSpec_ && type != elementSpec_->type) return nullptr;
  }
  if (index >= members_.Count()) return nullptr;
  DataItemT* element = members_[index];
  if (type != 0 && (!element || element->GetType() != type)) {
    DataItemT* fresh = CreateDataItem(context_, this, elementSpec_, nullptr, type);
    if (!fresh) return nullptr;
    MarkChanged();
    fresh->SetFlags(ItemFlagChanged, ItemFlagChanged);
    DeleteItem(element);
    members_[index] = fresh;
    element = fresh;
  }
  return element;
}

bool DataArray::MoveRange(uint32_t from, uint32_t to, uint32_t count) noexcept {
  Load(false);
  const uint32_t n = members_.Count();
  if (from > n || count > n - from || to > n) return false;
  if (count == 0 || (to >= from && to <= from + count)) return true;
  DataItemT** items = members_.Items();
  if (to < from) std::rotate(items + to, items + from, items + from + count);
  else std::rotate(items + from, items + from + count, items + to);
  // Elements at other indexes: a change of the array's structure.
  MarkStructureChanged();
  return true;
}

bool DataArray::ResizeWithNulls(uint32_t n) noexcept {
  Load(false);
  if (n <= members_.Count()) return true;
  if (!members_.Reserve(n)) return false;
  while (members_.Count() < n) members_.Push(nullptr);
  return true;
}

bool DataArray::Compare(DataItemT* other, uint32_t compareFlags) noexcept {
  // Past the depth bound nothing is compared: not equal.
  const StoreDepthLevel level;
  if (!level.Allowed()) return false;
  Load(false);
  ArrayAccess* theirs = nullptr;
  DataItemT* resolved = other->ResolveForRead(ItemTypeArray);
  if (resolved && resolved->GetType() == ItemTypeArray) {
    theirs = resolved->AsArray(0);
  } else if (other->GetType() == 0 && (compareFlags & CompareMissingIsDefault) &&
             (compareFlags & CompareMissingIsTemp)) {
    theirs = EmptyArrayAccess();
  }
  if (!theirs) return false;
  DataItemT* missing = GetNullItem();
  const uint32_t mine = members_.Count(), theirCount = theirs->GetCount();
  const uint32_t longest = mine > theirCount ? mine : theirCount;
  for (uint32_t i = 0; i < longest; ++i) {
    DataItemT* a = i < mine ? members_[i] : nullptr;
    DataItemT* b = i < theirCount ? theirs->GetAt(i) : nullptr;
    if (a && b) {
      if (!a->Compare(b, compareFlags)) return false;
    } else if (a) {
      if (!a->Compare(missing, compareFlags)) return false;
    } else if (b) {
      if (!b->Compare(missing, compareFlags)) return false;
    }
  }
  return true;
}

bool DataArray::IsDefault() noexcept {
  // Past the depth bound the elements are not looked at: not at the default.
  const StoreDepthLevel level;
  if (!level.Allowed()) return false;
  Load(false);
  for (DataItemT* member : members_)
    if (member && !member->IsDefault()) return false;
  return true;
}

void DataArray::SetChildrenTemp(bool temp) noexcept {
  Load(false);
  for (DataItemT* member : members_)
    if (member) member->SetFlags(temp ? ItemFlagTemp : 0, ItemFlagTemp);
}

bool DataArray::ResetToDefault() noexcept {
  Load(false);
  if (members_.Count() > 0) {
    MarkStructureChanged();
    DestroyMembers();
  }
  return true;
}

ArrayAccess* DataArray::SetArray(ArrayAccess* source, bool take) noexcept {
  return source ? CopyFrom(source, take, false) : nullptr;
}

bool DataArray::SetFrom(const void* value, bool take, bool copyFlags) noexcept {
  auto* source = const_cast<ArrayAccess*>(static_cast<const ArrayAccess*>(value));
  return source && CopyFrom(source, take, copyFlags);
}

ArrayAccess* DataArray::CopyFrom(ArrayAccess* source, bool take, bool copyFlags) noexcept {
  // A copy that would nest past the depth bound fails before anything changes.
  const StoreDepthLevel level;
  if (!level.Allowed()) return nullptr;
  Load(false);
  const bool reshape = take && source == static_cast<ArrayAccess*>(this);
  // An array copied onto itself already holds what it would get: its elements (and the objects
  // clients hold for them) stay.
  if (source == static_cast<ArrayAccess*>(this) && !reshape) return this;
  // The current members move to a holder that destroys them at the end, so a source inside
  // this array stays alive while it is read. Copying from itself (the re-shaping after a
  // spec change), the holder is the source.
  DataArray moved(nullptr, nullptr);
  moved.MarkLoaded();
  moved.members_ = std::move(members_);
  const uint64_t sourceStamp = source->Owner() ? source->Owner()->GetStamp() : 0;
  if (source == static_cast<ArrayAccess*>(this)) source = &moved;
  const uint32_t count = source->GetCount();
  members_.Reserve(count);
  bool copied = true;
  for (uint32_t i = 0; i < count; ++i) {
    DataItemT* from = source->GetAt(i);
    if (!from || (from->GetFlags() & ItemFlagExcluded)) continue;
    const int32_t type = elementSpec_ ? elementSpec_->type : from->GetType();
    DataItemT* element = CreateDataItem(context_, this, elementSpec_, nullptr, type);
    if (!element) {
      copied = copied && !HasItemClass(type);
      continue;
    }
    // An element the element spec gives another type is left out; one of the same type that
    // cannot take the value, or cannot be stored, means memory ran out.
    const bool assigned = element->Assign(from, take, copyFlags);
    // A copied element is written by the next save, whatever value it took.
    if (assigned && !reshape && !copyFlags) element->SetFlags(ItemFlagChanged, ItemFlagChanged);
    if (assigned && members_.Push(element)) continue;
    if (assigned || element->GetType() == from->GetType()) copied = false;
    DeleteItem(element);
  }
  // Every element was made again: the elements the array's key held before may sit at other
  // indexes or be gone.
  EndCopy(sourceStamp, reshape, copyFlags);
  return copied ? this : nullptr;
}

bool DataArray::Save(StoreWriter* writer, bool skipDefaults) noexcept {
  if (IsTemp() || !writer) return false;
  const StoreDepthLevel level;
  if (!level.Allowed()) return false;
  Load(false);
  if (!writer->SetCount(members_.Count())) return false;
  for (uint32_t i = 0; i < members_.Count(); ++i) {
    DataItemT* element = members_[i];
    if (!element || (element->GetFlags() & ItemFlagTemp)) continue;
    StoreWriter* child = writer->CreateChild(element->GetSaveType());
    if (!child) return false;
    element->Save(child, skipDefaults);
    const bool stored = writer->StoreAt(i, child);
    child->Release();
    if (!stored) return false;
  }
  return true;
}

}  // namespace AUX::CAB
