// The store object's JSON methods: the whole store loaded from and saved as JSON text.
#include <new>
#include <string_view>

#include "kmrt/KMErrorPolicy.h"
#include "settings_store/json_form/JsonForm.h"
#include "settings_store/items/LockedRootProxy.h"
#include "settings_store/objects/StoreObject.h"
#include "settings_store/items/StoreRoot.h"

namespace AUX::CAB {

HRESULT StoreObject::LoadFromJson(LPCWSTR text) {
  StoreRoot* root = Root();
  if (!root) return E_FAIL;
  if (!text) return E_INVALIDARG;
  try {
    // Parsed before the lock is taken; only the load into the store holds it.
    const JsonValue parsed = JsonParse(std::wstring_view(text));
    HRESULT failure = S_OK;
    bool loaded = false;
    {
      LockedRootProxy proxy(root);
      loaded = DataItemFromJson(&proxy, parsed, &failure);
    }
    if (FAILED(failure)) return failure == E_OUTOFMEMORY ? E_OUTOFMEMORY : E_INVALIDARG;
    return loaded ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_INVALIDARG;
  }
}

HRESULT StoreObject::SaveToJson(ULONG flags, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  StoreRoot* root = Root();
  if (!root) return E_FAIL;
  try {
    JsonValue tree(JsonType::Object);
    // Typed values always; flags bit 0 skips defaults, bit 1 writes value names.
    const JsonExportOption options[] = {{1, (flags & 2) != 0}, {2, (flags & 1) != 0}, {0, true}};
    HRESULT failure = S_OK;
    bool written = false;
    {
      LockedRootProxy proxy(root);
      written = DataItemToJsonWithOptions(&proxy, tree, options, 3, &failure);
    }
    KM_RETURN_IF_FAILED(failure);
    if (!written) return S_OK;  // nothing to write: no text
    // The text is written after the lock is released.
    JsonString out;
    out.reserve(1024);
    tree.Fetch();
    if (tree.Type() == JsonType::Object || tree.Type() == JsonType::Array) JsonWrite(tree, -1, true, out);
    if (out.empty()) return S_OK;
    *text = SysAllocStringLen(out.data(), (UINT)out.size());
    return *text ? S_OK : E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace AUX::CAB
