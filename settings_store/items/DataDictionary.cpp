/*
 * Keeps a dictionary's members in entries_ and works out from its spec which keys and types may be
 * there. Members are made late: Load turns the lazy source into items once, and the reading
 * operations call it before they touch entries_. Loading and copying gather new members in an
 * EntryBatch and merge it at the end, so lookups during a copy still see the old entries. The
 * context has to be set before members are made, since they are created with it. Compare,
 * IsDefault, Save, CopyFrom and the recursion of SetContext stop at the store's depth bound.
 */
#include "settings_store/items/DataDictionary.h"

#include <cwchar>

#include "kmrt/KMString.h"
#include "settings_store/items/ContainerSpec.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/items/StoreDepth.h"
#include "settings_store/items/StoreSerializer.h"

namespace AUX::CAB {

namespace {

// A spec without an id counts as the empty name, length 0.
uint32_t IdLength(const ItemSpec* spec) noexcept { return spec->id ? (uint32_t)std::wcslen(spec->id) : 0; }

// An item that is no container has no access and so is not called empty.
bool IsEmptyContainer(DataItemT* item) noexcept {
  ContainerAccess* access = item->AsContainer(0);
  return access && access->GetCount() == 0;
}

}  // namespace

// The items' operator new is noexcept and may return null; the constructor is then skipped and the
// caller gets that null.
DataDictionary* DataDictionary::Create(const ItemSpec* spec, ValueSource* source) noexcept {
  return new DataDictionary(spec, source);
}

DataDictionary::DataDictionary(const ItemSpec* spec, ValueSource* source) noexcept : DataContainer(spec, source) {}

// The call that takes the source also decides whether the members load theirs: a later Load(true)
// returns true at once without visiting them. False means that a member or the merge failed; what
// was read until then is kept.
bool DataDictionary::Load(bool recursive) noexcept {
  ValueSource* source = nullptr;
  // The source is cleared here, before any member is made, so a Load reached again from inside the
  // loop returns at once instead of loading twice.
  if (!TakeLazySource(source)) return true;
  const ItemSpec* spec = Spec();
  bool complete = true;
  EntryBatch batch;
  auto add = [&](DataItemT* member, const wchar_t* name, uint32_t length) {
    // A member that could not be made is passed over and does not make the load incomplete.
    if (!member) return;
    if (recursive && !member->EnsureLoaded()) complete = false;
    if (!batch.Add(member, name, length)) complete = false;
  };
  // With fixed members the spec leads and not the source: a listed member the source lacks is
  // still made, with a null source, and source names the spec does not list are not read.
  if (HasFixedMembers(spec)) {
    batch.Reserve(MemberSpecCount(spec));
    MemberSpecWalker walker(spec);
    while (const ItemSpec* memberSpec = walker.Next()) {
      const uint32_t length = IdLength(memberSpec);
      ValueSource* from = source && memberSpec->id ? source->FindMember(memberSpec->id, length) : nullptr;
      add(CreateDataItem(context_, this, memberSpec, from, 0), memberSpec->id, length);
    }
  } else if (source) {
    // A loose map makes each member from the one template spec; an open dictionary passes null and
    // leaves the type to the source.
    const ItemSpec* memberSpec = DefinesMembers(spec) ? MemberSpecWalker(spec).Next() : nullptr;
    const uint32_t count = source->GetCount();
    batch.Reserve(count);
    KMString name;
    for (uint32_t i = 0; i < count; ++i) {
      // An unreadable name ends the loop, but the members before it are still merged below. If the
      // third of five names fails, two members are kept and the result is false.
      if (!source->GetMemberName(i, name)) {
        complete = false;
        break;
      }
      add(CreateDataItem(context_, this, memberSpec, source->GetMember(i), 0), name.Text(), name.Length());
    }
  }
  return entries_.Merge(batch) && complete;
}

void DataDictionary::SetContext(StoreRoot* context, bool recurse) noexcept {
  // Set before Load, because the members are created with context_.
  context_ = context;
  Load(true);
  if (!recurse) return;
  const StoreDepthLevel level;
  if (!level.Allowed()) return;
  for (uint32_t i = 0; i < entries_.Count(); ++i)
    if (DataItemT* member = entries_[i].item) member->SetContext(context, true);
}

DictionaryAccess* DataDictionary::AsDictionary(int32_t) noexcept {
  Load(false);
  return this;
}

const ItemSpec* DataDictionary::GetSpec() noexcept {
  const ItemSpec* spec = Spec();
  return DefinesMembers(spec) ? spec : nullptr;
}

// A miss is negative, so callers test for index >= 0. The complement keeps position 0 apart from a
// hit at 0: it comes back as -1, position 2 as -3.
int32_t DataDictionary::FindIndex(const wchar_t* key, uint32_t length) noexcept {
  Load(false);
  return entries_.FindIndex(key, length);
}

DataItemT* DataDictionary::FindItem(const wchar_t* key, uint32_t length) noexcept {
  const int32_t index = FindIndex(key, length);
  return index >= 0 ? entries_[(uint32_t)index].item : nullptr;
}

// Goes straight to the entries: unlike FindOrAdd it neither looks at the spec nor marks a change.
bool DataDictionary::Put(DataItemT* item, const wchar_t* key, uint32_t length) noexcept {
  Load(false);
  return entries_.Put(item, key, length);
}

bool DataDictionary::Remove(const wchar_t* key, uint32_t length) noexcept {
  const int32_t index = FindIndex(key, length);
  return index >= 0 && RemoveAt((uint32_t)index);
}

DataItemT* DataDictionary::GetAt(uint32_t index) noexcept {
  Load(false);
  return index < entries_.Count() ? entries_[index].item : nullptr;
}

// The result is the entry's own key and not a copy, so it is good only as long as the entry stays.
const wchar_t* DataDictionary::GetKeyAt(uint32_t index, uint32_t& length) noexcept {
  Load(false);
  if (index >= entries_.Count()) {
    length = 0;
    return nullptr;
  }
  length = entries_[index].length;
  return entries_[index].key;
}

uint32_t DataDictionary::GetCount() noexcept {
  Load(false);
  return entries_.Count();
}

void DataDictionary::Clear() noexcept { entries_.Clear(); }

bool DataDictionary::RemoveAt(uint32_t index) noexcept {
  Load(false);
  // Fixed members can only be reset, as their set belongs to the spec.
  if (HasFixedMembers(Spec())) return false;
  if (index >= entries_.Count() || !entries_[index].item) return false;
  entries_.RemoveAt(index);
  MarkStructureChanged();
  return true;
}

// Type 0 only looks up and adds nothing. With another type, a member held under the key must have
// exactly that type; it is not replaced, and a mismatch gives null. An entry without an item is
// treated like a missing key and filled.
DataItemT* DataDictionary::FindOrAdd(const wchar_t* key, uint32_t length, int32_t type) noexcept {
  Load(false);
  if (!key) length = 0;
  const int32_t index = entries_.FindIndex(key, length);
  if (index >= 0) {
    if (DataItemT* member = entries_[(uint32_t)index].item)
      return type == 0 || member->GetType() == type ? member : nullptr;
  }
  if (type == 0) return nullptr;
  const ItemSpec* spec = Spec();
  const ItemSpec* memberSpec = nullptr;
  if (DefinesMembers(spec)) {
    // Only a loose map takes new keys, and only of its template's type: where the template is
    // ItemTypeInt, asking for ItemTypeString gives null.
    if (!IsLooseSpec(spec)) return nullptr;
    memberSpec = MemberSpecWalker(spec).Next();
    if (!memberSpec || memberSpec->type != type) return nullptr;
  }
  DataItemT* member = CreateDataItem(context_, this, memberSpec, nullptr, type);
  if (!member) return nullptr;
  // A new member is written by the next save even when it holds what a load would give it (an
  // empty text, an empty stream).
  member->SetFlags(ItemFlagChanged, ItemFlagChanged);
  if (!entries_.Put(member, key, length)) return nullptr;  // the member is destroyed
  MarkChanged();
  return member;
}

bool DataDictionary::ResetMember(const wchar_t* key, uint32_t length) noexcept {
  DataItemT* member = FindItem(key, length);
  return member && member->Reset();
}

bool DataDictionary::Compare(DataItemT* other, uint32_t compareFlags) noexcept {
  // Past the depth bound nothing is compared: not equal.
  const StoreDepthLevel level;
  if (!level.Allowed()) return false;
  Load(false);
  // The static null item stands for a member that one side lacks, so the member's own Compare
  // decides under compareFlags whether being absent counts as equal.
  DataItemT* missing = GetNullItem();
  const int32_t otherType = other->GetType();
  if (otherType == 0) {
    // A missing dictionary can equal this one only when both flags are given. A temporary
    // dictionary then matches outright; otherwise each member has to match the null item.
    if (!(compareFlags & CompareMissingIsDefault) || !(compareFlags & CompareMissingIsTemp)) return false;
    if (IsTemp()) return true;
    for (uint32_t i = 0; i < entries_.Count(); ++i)
      if (DataItemT* member = entries_[i].item; member && !member->Compare(missing, compareFlags)) return false;
    return true;
  }
  // The other item may stand for another one, so it is resolved first; what does not end in a
  // dictionary is unequal.
  DataItemT* resolved = other->ResolveForRead(ItemTypeDictionary);
  DictionaryAccess* theirs = resolved && resolved->GetType() == ItemTypeDictionary ? resolved->AsDictionary(0) : nullptr;
  if (!theirs) return false;
  auto pair = [&](DataItemT* a, DataItemT* b) {
    if (a && b) return a->Compare(b, compareFlags);
    if (a) return a->Compare(missing, compareFlags);
    if (b) return b->Compare(missing, compareFlags);
    return true;
  };
  const uint32_t mine = entries_.Count(), theirCount = theirs->GetCount();
  // Without the two flags the key sets must be the same. Both sides are in key order, so comparing
  // index by index is enough.
  if (!(compareFlags & (CompareMissingIsDefault | CompareMissingIsTemp))) {
    if (mine != theirCount) return false;
    for (uint32_t i = 0; i < mine; ++i) {
      uint32_t length;
      const wchar_t* key = theirs->GetKeyAt(i, length);
      if (!key || CompareKeyOrder(entries_[i].key, entries_[i].length, key, length) != 0) return false;
      if (!pair(entries_[i].item, theirs->GetAt(i))) return false;
    }
    return true;
  }
  // Merged in key order until both sides are exhausted; a key on one side only meets the
  // static null item.
  uint32_t a = 0, b = 0;
  // With keys a, c here and b, c there, a meets the null item, then b does, and then the two c
  // members meet each other. Each round advances at least one side, so the loop ends.
  while (a < mine || b < theirCount) {
    uint32_t length = 0;
    const wchar_t* key = b < theirCount ? theirs->GetKeyAt(b, length) : nullptr;
    int order;
    if (b >= theirCount) order = -1;
    else if (a >= mine) order = 1;
    else order = CompareKeyOrder(entries_[a].key, entries_[a].length, key, length);
    bool equal;
    if (order < 0) equal = pair(entries_[a++].item, nullptr);
    else if (order > 0) equal = pair(nullptr, theirs->GetAt(b++));
    else equal = pair(entries_[a++].item, theirs->GetAt(b++));
    if (!equal) return false;
  }
  return true;
}

// An empty dictionary is at its default.
bool DataDictionary::IsDefault() noexcept {
  // Past the depth bound the members are not looked at: not at the default.
  const StoreDepthLevel level;
  if (!level.Allowed()) return false;
  Load(false);
  for (uint32_t i = 0; i < entries_.Count(); ++i)
    if (DataItemT* member = entries_[i].item; member && !member->IsDefault()) return false;
  return true;
}

void DataDictionary::SetChildrenTemp(bool temp) noexcept {
  Load(false);
  for (uint32_t i = 0; i < entries_.Count(); ++i)
    if (DataItemT* member = entries_[i].item) member->SetFlags(temp ? ItemFlagTemp : 0, ItemFlagTemp);
}

// Fixed members stay and are reset one by one; otherwise the default is to have no members.
// Emptying an already empty dictionary marks no change.
bool DataDictionary::ResetToDefault() noexcept {
  Load(false);
  if (HasFixedMembers(Spec())) {
    for (uint32_t i = 0; i < entries_.Count(); ++i)
      if (DataItemT* member = entries_[i].item) member->Reset();
    return true;
  }
  if (entries_.Count() > 0) {
    MarkStructureChanged();
    entries_.Clear();
  }
  return true;
}

DictionaryAccess* DataDictionary::SetDictionary(DictionaryAccess* source, bool take) noexcept {
  return source ? CopyFrom(source, take, false) : nullptr;
}

// The value must have been a DictionaryAccess pointer when it became void, as OwnTypeValue hands
// it out. That base is not the first one of DataDictionary, so a pointer to the item itself would
// be cast to a wrong address.
bool DataDictionary::SetFrom(const void* value, bool take, bool copyFlags) noexcept {
  auto* source = const_cast<DictionaryAccess*>(static_cast<const DictionaryAccess*>(value));
  return source && CopyFrom(source, take, copyFlags);
}

bool DataDictionary::CopyMember(const wchar_t* name, uint32_t length, const ItemSpec* memberSpec, DataItemT* from,
                                bool take, bool copyFlags, bool reshape, EntryBatch& batch) noexcept {
  const int32_t held = entries_.FindIndex(name, length);
  bool copied = true;
  // An excluded source member is treated as if the source did not have it.
  if (from && !(from->GetFlags() & ItemFlagExcluded)) {
    DataItemT* existing = held >= 0 ? entries_[(uint32_t)held].item : nullptr;
    if (existing && existing->GetType() == ItemTypeDictionary) {
      // Nested dictionaries merge; a source member of another type leaves the dictionary as it is.
      const bool merged = existing->Assign(from, take, copyFlags);
      return merged || from->GetType() != ItemTypeDictionary;
    }
    const int32_t type = memberSpec ? memberSpec->type : from->GetType();
    DataItemT* member = CreateDataItem(context_, this, memberSpec, nullptr, from->GetType());
    if (member && member->Assign(from, take, copyFlags)) {
      // A copied member is written by the next save, whatever value it took.
      if (!reshape && !copyFlags) member->SetFlags(ItemFlagChanged, ItemFlagChanged);
      return batch.Add(member, name, length);
    }
    // Made but not assigned: another type (the template's wins) is left out, the same type
    // could not take the value.
    copied = member ? member->GetType() != from->GetType() : !HasItemClass(type);
    DeleteItem(member);
  }
  // A re-shaped dictionary keeps every member its spec lists.
  if (reshape && memberSpec && held < 0) {
    // Reached when the old member was missing, excluded or of a type the spec no longer takes: the
    // listed name gets a fresh member.
    DataItemT* fresh = CreateDataItem(context_, this, memberSpec, nullptr, 0);
    if (fresh) return batch.Add(fresh, name, length) && copied;
    return copied && !HasItemClass(memberSpec->type);
  }
  return copied;
}

// Members that the source lacks stay, since entries_ is not cleared here.
DictionaryAccess* DataDictionary::CopyFrom(DictionaryAccess* source, bool take, bool copyFlags) noexcept {
  // A copy that would nest past the depth bound fails before anything changes.
  const StoreDepthLevel level;
  if (!level.Allowed()) return nullptr;
  Load(false);
  // Copying from itself (the re-shaping after a spec change): the members move to a
  // holder first and serve as the source from there.
  // A dictionary copied onto itself already holds what it would get: its members (and the
  // objects clients hold for them) stay.
  if (source == static_cast<DictionaryAccess*>(this) && !take) return this;
  // Holds the old members during a re-shaping and destroys what is left of them on return. It is
  // marked loaded so that reading it as the source does not start a load.
  DataDictionary moved(nullptr, nullptr);
  moved.MarkLoaded();
  const bool reshape = source == static_cast<DictionaryAccess*>(this);
  if (reshape) {
    moved.entries_.Swap(entries_);
    source = &moved;
  }
  const uint64_t sourceStamp = source->Owner() ? source->Owner()->GetStamp() : 0;
  const ItemSpec* spec = Spec();
  EntryBatch batch;
  bool copied = true;
  if (HasFixedMembers(spec)) {
    batch.Reserve(MemberSpecCount(spec));
    MemberSpecWalker walker(spec);
    while (const ItemSpec* memberSpec = walker.Next()) {
      const uint32_t length = IdLength(memberSpec);
      const wchar_t* name = memberSpec->id ? memberSpec->id : L"";
      // CopyMember stands before the && so that it runs even after an earlier failure; swapped,
      // the first failure would skip the remaining members.
      copied = CopyMember(name, length, memberSpec, source->Find(name, length), take, copyFlags, reshape, batch) &&
               copied;
    }
  } else {
    const ItemSpec* memberSpec = DefinesMembers(spec) ? MemberSpecWalker(spec).Next() : nullptr;
    const uint32_t count = source->GetCount();
    batch.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t length = 0;
      const wchar_t* name = source->GetKeyAt(i, length);
      if (!name) continue;
      copied = CopyMember(name, length, memberSpec, source->GetAt(i), take, copyFlags, reshape, batch) && copied;
    }
  }
  // Merge comes first for the same reason: the members copied so far are kept even when one
  // failed.
  copied = entries_.Merge(batch) && copied;
  // Members were replaced, possibly by members of other types: what the dictionary's key held
  // for the replaced members may be stale.
  EndCopy(sourceStamp, reshape, copyFlags);
  return copied ? this : nullptr;
}

bool DataDictionary::Save(StoreWriter* writer, bool skipDefaults) noexcept {
  if (IsTemp() || !writer) return false;
  const StoreDepthLevel level;
  if (!level.Allowed()) return false;
  Load(false);
  // The count covers all entries, also those skipped below, so it is an upper bound on the members
  // added.
  if (!writer->SetCount(entries_.Count())) return false;
  for (uint32_t i = 0; i < entries_.Count(); ++i) {
    DataItemT* member = entries_[i].item;
    if (!member || (member->GetFlags() & ItemFlagTemp)) continue;
    // Shaped means a container whose spec defines its members. Such a container is left out when
    // empty, while an empty open dictionary is still written.
    const bool shaped = member->GetSpec() != nullptr && IsContainerType(member->GetType());
    if (shaped && IsEmptyContainer(member)) continue;
    const int32_t saveType = member->GetSaveType();
    StoreWriter* child = writer->CreateChild(saveType);
    if (!child) return false;
    const bool wrote = member->Save(child, skipDefaults);
    // A shaped container may have members and yet store none, for example when all are skipped as
    // defaults; it is dropped like an empty one. A member that does not save is passed over
    // without failing the whole save.
    if (!wrote || (shaped && IsContainerType(saveType) && child->GetStoredCount() == 0)) {
      child->Release();
      continue;
    }
    const bool added = writer->AddMember(entries_[i].key, entries_[i].length, child);
    // The writer's child is released here whether or not it was added, so the failing return below
    // leaks nothing.
    child->Release();
    if (!added) return false;
  }
  return true;
}

}  // namespace AUX::CAB
