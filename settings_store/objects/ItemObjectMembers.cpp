// The item object's methods on members, flags, specs and comparison, and its registry
// methods.
#include <cwchar>

#include "kmrt/KMString.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataDictionary.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/registry/RegistryForm.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/items/ThreadStatus.h"

namespace AUX::CAB {

namespace {

// The item behind an item or a reference; null when it is of another type.
DataArray* AsDataArray(DataItemT* item) noexcept {
  // Target() is asked first so that a path reference is judged by the item it stands for. What is
  // still a reference after that is refused: static_cast checks nothing at run time, so the tests
  // on the next line are all that makes the cast valid.
  DataItemT* target = item ? item->Target() : nullptr;
  return target && !target->IsReference() && target->GetType() == ItemTypeArray ? static_cast<DataArray*>(target)
                                                                                : nullptr;
}
DataDictionary* AsDataDictionary(DataItemT* item) noexcept {
  DataItemT* target = item ? item->Target() : nullptr;
  return target && !target->IsReference() && target->GetType() == ItemTypeDictionary
             ? static_cast<DataDictionary*>(target)
             : nullptr;
}

// A key converted to an unsigned index.
bool IndexOf(const VARIANT& key, uint32_t& index) noexcept {
  // The result is a plain number, so the local needs no VariantClear. A negative key has no
  // unsigned form: VT_I4 with -1 fails to convert and gives false, while the text "3" gives index
  // 3.
  VARIANT converted;
  VariantInit(&converted);
  if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&key), 0, VT_UI4))) return false;
  index = converted.ulVal;
  return true;
}

}  // namespace

// The slot has to stay even though it does nothing: COM clients call by position in the vtable, so
// dropping it would shift each method declared after it.
HRESULT ItemObject::Unused(ULONG_PTR) { return E_NOTIMPL; }

HRESULT ItemObject::GetCount(LONG* count) {
  // The guard must be a named local. It holds the store until the method returns, whereas a
  // temporary would let go at the end of its own statement and leave the item pointer unprotected.
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!count) return E_POINTER;
  // An item that is no container is not an error here; it counts 0 members and the call still
  // succeeds.
  ContainerAccess* members = IsContainerType(item->GetType()) ? item->AsContainer(0) : nullptr;
  *count = members ? (LONG)members->GetCount() : 0;
  return S_OK;
}

HRESULT ItemObject::Remove(VARIANT key) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  // Callers may pass a variable by reference, which arrives as a VARIANT pointing to another; one
  // such level is taken off. With a null pointer inside, the outer value is kept.
  const VARIANT* value = key.vt == (VT_VARIANT | VT_BYREF) && key.pvarVal ? key.pvarVal : &key;
  uint32_t index = 0;
  if (DataArray* array = AsDataArray(item)) {
    // VT_NULL does not convert to a number, so it is caught before IndexOf and reaches RemoveAt as
    // 0xFFFFFFFF.
    if (value->vt == VT_NULL) index = 0xFFFFFFFFu;
    else if (!IndexOf(*value, index)) return E_FAIL;
    return array->RemoveAt(index) ? S_OK : E_FAIL;
  }
  if (DataDictionary* dictionary = AsDataDictionary(item)) {
    // In a dictionary a text is a key and is never read as a position: "3" removes the member
    // named 3, while the number 3 removes the member at index 3. In an array both mean index 3.
    if (value->vt == VT_BSTR || value->vt == VT_LPWSTR) {
      const wchar_t* text = value->vt == VT_BSTR ? value->bstrVal : reinterpret_cast<const wchar_t*>(value->byref);
      // A BSTR carries its own length, so a key with embedded nulls stays whole, and a null BSTR
      // has length 0. A VT_LPWSTR has to be measured, with null guarded because wcslen does not
      // accept it.
      const uint32_t length = value->vt == VT_BSTR ? SysStringLen(value->bstrVal)
                                                   : (text ? (uint32_t)std::wcslen(text) : 0);
      return dictionary->Remove(text, length) ? S_OK : E_FAIL;
    }
    if (!IndexOf(*value, index)) return E_FAIL;
    return dictionary->RemoveAt(index) ? S_OK : E_FAIL;
  }
  return E_FAIL;
}

HRESULT ItemObject::Reset() {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  return item->Reset() ? S_OK : E_FAIL;
}

HRESULT ItemObject::Append(LONG type, ICabItem** out) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!out) return E_POINTER;
  *out = nullptr;
  DataArray* array = AsDataArray(item);
  // Inserting at the current count puts the element behind the last one: with 3 elements the new
  // index is 3. An item that is no array and an insertion that fails both leave null and give
  // E_INVALIDARG.
  DataItemT* element = array ? array->InsertNew(array->GetCount(), type) : nullptr;
  if (!element) return E_INVALIDARG;
  return QueryItemObject(element, __uuidof(ICabItem), reinterpret_cast<void**>(out));
}

HRESULT ItemObject::Assign(ICabItem* from) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  // The second guard holds the source's store too, which may be another one. A null, foreign or
  // detached source yields no item.
  const ItemInUse source(from);
  if (!source) return E_INVALIDARG;
  if (item->Assign(source, false, false)) return S_OK;
  // Between items of one type nothing is refused: only a copy that ran out of memory fails.
  return item->GetType() == source->GetType() ? E_OUTOFMEMORY : E_INVALIDARG;
}

HRESULT ItemObject::MoveRange(LONG from, LONG to, LONG count) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  DataArray* array = AsDataArray(item);
  if (!array) return E_INVALIDARG;
  // Signed arguments are passed on as unsigned without a check here, so -1 arrives as 4294967295.
  // Whatever the array refuses comes back as E_INVALIDARG.
  return array->MoveRange((uint32_t)from, (uint32_t)to, (uint32_t)count) ? S_OK : E_INVALIDARG;
}

HRESULT ItemObject::RemoveRange(LONG index, LONG count) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  DataArray* array = AsDataArray(item);
  return array && array->RemoveRange((uint32_t)index, (uint32_t)count) ? S_OK : E_INVALIDARG;
}

HRESULT ItemObject::GetFlags(LONG* flags) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!flags) return E_POINTER;
  *flags = (item->GetFlags() & ItemFlagTemp) ? 1 : 0;
  return S_OK;
}

HRESULT ItemObject::SetTemp(LONG flags) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  // Only bit 0 counts, so 3 acts like 1 and 2 like 0. GetFlags reports the same single bit.
  const uint32_t temp = (flags & 1) ? ItemFlagTemp : 0;
  // A member that stops or starts being persisted is a change the next save must write: its
  // saved value goes, or it is written again.
  if ((item->GetFlags() & ItemFlagTemp) != temp) {
    // This has to run before the flag is stored below, or old and new would compare equal and the
    // change would go uncounted. Setting the same state twice counts once. An item without a store
    // has no counter to bump but is still marked changed.
    DataItemT* target = item->ResolveAs(0);
    if (StoreRoot* context = target ? target->GetContext() : nullptr) context->BumpChangeCount();
    item->SetFlags(ItemFlagChanged, ItemFlagChanged);
  }
  // The second argument is the mask, so a temp of 0 clears the flag and leaves the other flags
  // alone.
  item->SetFlags(temp, ItemFlagTemp);
  return S_OK;
}

HRESULT ItemObject::SetSpecFrom(ICabItem* other) {
  const ItemInUse item(*this);
  const ItemInUse source(other);
  if (!item || !source) return E_FAIL;
  return item->SetSpec(source->GetSpec()) ? S_OK : E_FAIL;
}

HRESULT ItemObject::KeyAt(LONG index, BSTR* key) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!key) return E_POINTER;
  DataDictionary* dictionary = AsDataDictionary(item);
  // The sign is tested before the cast, which would turn -1 into a huge index. An empty key is
  // refused below with the same code as a bad index.
  if (!dictionary || index < 0 || (uint32_t)index >= dictionary->GetCount()) return E_INVALIDARG;
  uint32_t length = 0;
  const wchar_t* text = dictionary->GetKeyAt((uint32_t)index, length);
  if (!text || length == 0) return E_INVALIDARG;
  *key = SysAllocStringLen(text, length);
  return *key ? S_OK : E_OUTOFMEMORY;
}

HRESULT ItemObject::GetStringPtr(ULONG_PTR* address) {
  // The output is zeroed before the item is looked at, so a failed call leaves 0 behind.
  if (!address) return E_POINTER;
  *address = 0;
  const ItemInUse item(*this);
  if (!item || item->GetType() != ItemTypeString) return E_FAIL;
  // No copy is made for the caller, so the address must not be freed. A missing text gives the
  // address of a static empty string, not 0.
  const KMString* text = item->AsString(0);
  *address = reinterpret_cast<ULONG_PTR>(text ? text->Text() : L"");
  return S_OK;
}

HRESULT ItemObject::HasItem(LPCWSTR path, LONG type, VARIANT_BOOL* has) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!has) return E_POINTER;
  // A null or empty path means this item itself, so the answer is then true whatever the type.
  const uint32_t length = path ? (uint32_t)std::wcslen(path) : 0;
  // Without a type the question only reads: the lookup walk, which makes nothing. With a type
  // a missing item is made with it.
  DataItemT* found = !length ? item
                     : type ? DataItemT::FindItemByPath(item, path, length, type, true)
                            : DataItemT::FindItem(item, path, length);
  *has = found ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ItemObject::Compare(ICabItem* other, LONG flags, VARIANT_BOOL* equal) {
  if (!equal) return E_POINTER;
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  // A null argument is the caller's mistake (E_INVALIDARG); an object that yields no item gives
  // E_FAIL, as a detached object does for itself.
  if (!other) return E_INVALIDARG;
  const ItemInUse theirs(other);
  if (!theirs) return E_FAIL;
  *equal = item->Compare(theirs, (uint32_t)flags) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ItemObject::IsDefault(VARIANT_BOOL* isDefault) {
  if (!isDefault) return E_POINTER;
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  *isDefault = item->IsDefault() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ItemObject::HasSpec(VARIANT_BOOL* hasSpec) {
  if (!hasSpec) return E_POINTER;
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  *hasSpec = item->GetSpec() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Registry methods: roots cross the interface as pointer-sized integers.

HRESULT ItemObject::LoadFromRegistry(LPCWSTR path, ULONG_PTR root) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  return LoadFromRegistryPath(item, path, reinterpret_cast<HKEY>(root));
}

// No item check is needed here, since the call below makes it.
HRESULT ItemObject::SaveToRegistry(LPCWSTR path, ULONG_PTR root) { return SaveToRegistryEx(path, root, 0); }

HRESULT ItemObject::SaveToRegistryEx(LPCWSTR path, ULONG_PTR root, LONG flags) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  // Only the two lowest flag bits are passed on: 7 arrives as 3, and 4 as 0.
  return SaveToRegistryPath(item, path, reinterpret_cast<HKEY>(root), (uint32_t)flags & 3);
}

}  // namespace AUX::CAB
