// The item object's child lookups: a member by key or path (a reference when it does not exist
// yet), a member made with a type, and a member made and set in one call.
#include <cwchar>

#include "kmrt/KMString.h"
#include "kmrt/KMUnique.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/objects/ItemPathRef.h"

namespace AUX::CAB {

namespace {

const VARIANT* Unwrapped(const VARIANT& value) noexcept {
  return value.vt == (VT_VARIANT | VT_BYREF) && value.pvarVal ? value.pvarVal : &value;
}

bool Converted(const VARIANT& from, VARTYPE type, VARIANT& to) noexcept {
  VariantInit(&to);
  return SUCCEEDED(VariantChangeType(&to, const_cast<VARIANT*>(&from), 0, type));
}

// The key of a child lookup as path text: a text as it is, a number as an index segment "[n]",
// anything else as its text; VT_ERROR and what converts to neither give "".
bool KeyText(const VARIANT& key, KMString& out) noexcept {
  out.Free();
  if (key.vt == VT_BSTR) return out.Assign(key.bstrVal ? key.bstrVal : L"", (int32_t)SysStringLen(key.bstrVal));
  if (key.vt == VT_LPWSTR) return out.Assign(static_cast<const wchar_t*>(key.byref) ? static_cast<const wchar_t*>(key.byref) : L"");
  if (key.vt == VT_ERROR) return true;
  VARIANT converted;
  if (Converted(key, VT_I4, converted)) {
    wchar_t number[16];
    _itow(converted.lVal, number, 10);
    return out.AppendChar(L'[') && out.Append(number) && out.AppendChar(L']');
  }
  if (Converted(key, VT_BSTR, converted)) {
    KMUniqueBstr text(converted.bstrVal);
    return out.Assign(text.Get() ? text.Get() : L"", (int32_t)SysStringLen(text.Get()));
  }
  return true;
}

}  // namespace

HRESULT ItemObject::Lookup(VARIANT key, LONG type, bool typed, ICabItem** out) noexcept {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  const VARIANT* value = Unwrapped(key);
  if (value->vt == VT_EMPTY || value->vt == VT_NULL) {
    if (!out) return E_POINTER;
    AddRef();
    *out = this;
    return S_OK;
  }
  KMString text;
  if (!KeyText(*value, text)) return E_OUTOFMEMORY;
  if (text.IsEmpty()) return E_INVALIDARG;
  if (!out) return E_POINTER;
  *out = nullptr;
  ICabItem* result = nullptr;
  // The lookup walk: a lookup makes nothing; what is missing is reached through a reference.
  if (DataItemT* found = DataItemT::FindItem(item, text.Text(), text.Length())) {
    if (FAILED(QueryItemObject(found, __uuidof(ICabItem), reinterpret_cast<void**>(&result)))) return E_FAIL;
  } else if (FAILED(CreatePathReference(this, text.Text(), text.Length(), &result))) {
    return E_FAIL;
  }
  LONG resultType = 0;
  result->GetType(&resultType);
  if (resultType != 0) {
    *out = result;
    return S_OK;
  }
  if (!typed) {
    *out = result;
    return S_FALSE;  // a reference to a member that does not exist yet
  }
  const HRESULT made = type ? result->IsType(type) : E_INVALIDARG;
  if (FAILED(made)) {
    result->Release();
    return made;
  }
  *out = result;
  return made;
}

HRESULT ItemObject::Item(VARIANT key, ICabItem** item) { return Lookup(key, 0, false, item); }

HRESULT ItemObject::ItemTyped(VARIANT key, LONG type, ICabItem** item) { return Lookup(key, type, true, item); }

HRESULT ItemObject::ItemOfType(VARIANT key, LONG type, ICabItem** out) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!out) return E_POINTER;
  *out = nullptr;
  const VARIANT* value = Unwrapped(key);
  DataItemT* made = nullptr;
  VARIANT converted;
  if (item->GetType() == ItemTypeArray) {
    ArrayAccess* array = item->AsArray(0);
    if (!array || !Converted(*value, VT_I4, converted)) return E_INVALIDARG;
    made = array->InsertNew((uint32_t)converted.lVal, type);
  } else if (value->vt == VT_LPWSTR) {
    const wchar_t* path = static_cast<const wchar_t*>(value->byref);
    const uint32_t length = path ? (uint32_t)std::wcslen(path) : 0;
    if (!length) return E_INVALIDARG;
    made = DataItemT::FindItemByPath(item, path, length, type, true);
  } else {
    if (!Converted(*value, VT_BSTR, converted)) return E_INVALIDARG;
    KMUniqueBstr path(converted.bstrVal);
    made = DataItemT::FindItemByPath(item, path.Get(), SysStringLen(path.Get()), type, true);
  }
  if (!made) return E_INVALIDARG;
  return QueryItemObject(made, __uuidof(ICabItem), reinterpret_cast<void**>(out));
}

HRESULT ItemObject::SetItem(VARIANT key, VARIANT value, LONG type, LONG, ICabItem** out) {
  if (!ItemInUse(*this)) return E_FAIL;
  const HRESULT found = ItemOfType(key, type, out);
  const VARIANT* given = Unwrapped(value);
  if (FAILED(found) || given->vt == VT_EMPTY || given->vt == VT_NULL) return found;
  const HRESULT set = (*out)->put_Value(*given);
  if (FAILED(set)) {
    // A member whose value was refused is not handed out.
    (*out)->Release();
    *out = nullptr;
  }
  return set;
}

}  // namespace AUX::CAB
