// The "Input" and "Output" items of a host's object: an array of IUnknown items, or one IUnknown
// item, in the root item of the object's settings store. The store comes from the object's own
// vtable slot 8, which is the host's interface: no interface id of ours is asked.
#include "helper_objects/HelperRoot.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMUnique.h"

namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // 0x80070490
constexpr LONG kTypeUnknown = 7;
constexpr LONG kTypeArray = 0x1001;

using StoreOfHostObject = ICabStore*(STDMETHODCALLTYPE*)(IUnknown* object);

// The object's store: its vtable slot 8 answers it AddRef'd, or null.
KMComRef<ICabStore> StoreOf(IUnknown* object) {
  void* const* vtable = *reinterpret_cast<void* const* const*>(object);
  KMComRef<ICabStore> store;
  *store.Receive() = reinterpret_cast<StoreOfHostObject>(vtable[8])(object);
  return store;
}

// The item named `name` in the root item of the object's store, with its type; null when the
// store, its root or the item is missing.
KMComRef<ICabItem> FindItem(IUnknown* object, const wchar_t* name, LONG* type) {
  KMComRef<ICabItem> item;
  *type = 0;
  KMComRef<ICabStore> store = StoreOf(object);
  if (!store) return item;
  KMComRef<ICabItem> root;
  if (FAILED(store->GetRoot(root.Receive())) || !root) return item;
  VARIANT key;
  key.vt = VT_BSTR;
  key.bstrVal = SysAllocString(name);
  if (key.bstrVal == nullptr) return item;
  if (FAILED(root->Item(key, item.Receive()))) item.Reset();
  VariantClear(&key);
  if (item && FAILED(item->GetType(type))) *type = 0;
  return item;
}

LONG ElementCount(ICabItem* array) {
  LONG count = 0;
  if (FAILED(array->GetCount(&count)) || count < 0) count = 0;
  return count;
}

KMComRef<IUnknown> ObjectOf(ICabItem* item) {
  KMComRef<IUnknown> object;
  if (FAILED(item->GetUnknown(object.Receive()))) object.Reset();
  return object;
}

HRESULT Count(IUnknown* object, const wchar_t* name, LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  if (object == nullptr) return E_INVALIDARG;
  LONG type = 0;
  KMComRef<ICabItem> item = FindItem(object, name, &type);
  if (!item) return kNotFound;
  if (type == kTypeArray) {
    *count = ElementCount(item.Get());
  } else if (type == kTypeUnknown) {
    *count = ObjectOf(item.Get()) ? 1 : 0;
  } else {
    return kNotFound;
  }
  return *count == 0 ? S_FALSE : S_OK;
}

HRESULT Get(IUnknown* object, const wchar_t* name, LONG index, IUnknown** out) {
  if (out == nullptr || object == nullptr) return E_INVALIDARG;
  *out = nullptr;
  LONG type = 0;
  KMComRef<ICabItem> item = FindItem(object, name, &type);
  if (!item) return E_FAIL;
  KMComRef<IUnknown> found;
  if (type == kTypeArray) {
    const LONG count = ElementCount(item.Get());
    if (count == 0) return kNotFound;
    if (static_cast<ULONG>(index) >= static_cast<ULONG>(count)) return E_FAIL;
    VARIANT key;
    key.vt = VT_I4;
    key.lVal = index;
    KMComRef<ICabItem> element;
    if (SUCCEEDED(item->Item(key, element.Receive())) && element) found = ObjectOf(element.Get());
  } else if (type == kTypeUnknown) {
    if (index != 0) return E_INVALIDARG;
    found = ObjectOf(item.Get());
  } else {
    return E_FAIL;
  }
  if (!found) return kNotFound;
  *out = found.Detach();
  return S_OK;
}

// Adds the non-null objects (Clear: without `append`, the item emptied first).
HRESULT Put(IUnknown* object, const wchar_t* name, IUnknown* const* objects, int count, bool append) {
  LONG type = 0;
  KMComRef<ICabItem> item = object != nullptr ? FindItem(object, name, &type) : KMComRef<ICabItem>();
  if (!item || (type != kTypeArray && type != kTypeUnknown)) return E_INVALIDARG;
  if (type == kTypeUnknown) {
    KM_RETURN_IF_FAILED(item->SetUnknown(count > 0 ? objects[0] : nullptr));
    return S_OK;
  }
  if (!append) KM_RETURN_IF_FAILED(item->Reset());
  int added = 0;
  for (int i = 0; i < count; ++i) {
    if (objects[i] == nullptr) continue;
    KMComRef<ICabItem> element;
    if (FAILED(item->Append(kTypeUnknown, element.Receive())) || !element) return E_OUTOFMEMORY;
    KM_RETURN_IF_FAILED(element->SetUnknown(objects[i]));
    ++added;
  }
  return count == 0 || added > 0 ? S_OK : S_FALSE;
}

HRESULT Add(IUnknown* object, const wchar_t* name, IUnknown* added) {
  if (object == nullptr || added == nullptr) return E_INVALIDARG;
  return Put(object, name, &added, 1, true);
}

HRESULT Clear(IUnknown* object, const wchar_t* name) {
  if (object == nullptr) return E_INVALIDARG;
  return Put(object, name, nullptr, 0, false);
}

constexpr wchar_t kInput[] = L"Input";
constexpr wchar_t kOutput[] = L"Output";

}  // namespace

HRESULT HelperRoot::GetInputCount(IUnknown* object, LONG* count) { return Count(object, kInput, count); }
HRESULT HelperRoot::GetInput(IUnknown* object, LONG index, IUnknown** item) { return Get(object, kInput, index, item); }
HRESULT HelperRoot::AddInput(IUnknown* object, IUnknown* item) { return Add(object, kInput, item); }
HRESULT HelperRoot::ClearInput(IUnknown* object) { return Clear(object, kInput); }
HRESULT HelperRoot::GetOutputCount(IUnknown* object, LONG* count) { return Count(object, kOutput, count); }
HRESULT HelperRoot::GetOutput(IUnknown* object, LONG index, IUnknown** item) {
  return Get(object, kOutput, index, item);
}
HRESULT HelperRoot::AddOutput(IUnknown* object, IUnknown* item) { return Add(object, kOutput, item); }
HRESULT HelperRoot::ClearOutput(IUnknown* object) { return Clear(object, kOutput); }
