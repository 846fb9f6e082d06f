// The root's settings stores and templates, made through the settings store.
#include "helper_objects/HelperRoot.h"
#include "settings_store/objects/RootProviders.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/TemplateObject.h"

using AUX::CAB::CurrentRootProvider;
using AUX::CAB::NamedRootProvider;
using AUX::CAB::RootSpecProvider;
using AUX::CAB::StoreRoot;
using AUX::CAB::TemplateObject;

namespace {

// The store object of a new store root (null: none could be made); the root's creation
// reference is dropped, the store object keeps it alive.
HRESULT HandOutStore(StoreRoot* root, ICabStore** store) {
  if (root == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = root->QueryStoreObject(IID_ICabStore, reinterpret_cast<void**>(store));
  root->Release();
  if (FAILED(hr)) {
    *store = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

// A store over the Root that the template selects; `templ` (one reference, or null) is the
// caller's and is released here.
HRESULT StoreOfLoadedTemplate(TemplateObject* templ, ICabStore** store) {
  RootSpecProvider* provider = CurrentRootProvider::Create();
  if (provider == nullptr) {
    if (templ != nullptr) templ->Release();
    return E_OUTOFMEMORY;
  }
  if (templ != nullptr) provider->Attach(templ->Interface());
  StoreRoot* root = StoreRoot::CreateStore(templ != nullptr ? templ->Interface() : nullptr, provider);
  if (templ != nullptr) templ->Release();
  return HandOutStore(root, store);
}

// A new template loaded by `load` with its Root `rootId` selected, or null.
template <class Load>
TemplateObject* LoadedTemplate(Load&& load, const wchar_t* rootId) {
  TemplateObject* templ = AUX::CAB::CreateTemplate();
  if (templ == nullptr) return nullptr;
  if (FAILED(load(templ)) || FAILED(templ->SelectRoot(rootId))) {
    templ->Release();
    return nullptr;
  }
  return templ;
}

// A new template loaded by `load` and handed out; a failed load is returned with no template.
template <class Load>
HRESULT HandOutTemplate(Load&& load, ICabTemplateBase** out) {
  TemplateObject* templ = AUX::CAB::CreateTemplate();
  if (templ == nullptr) return E_FAIL;
  HRESULT hr = load(templ);
  if (SUCCEEDED(hr)) hr = TemplateObject::QueryTemplateBase(templ, out);
  templ->Release();
  return hr;
}

// Whether `length` bytes lie within the caller's text: at least one, and no more than the
// BSTR holds (SysStringByteLen). The load copies or streams exactly that many bytes, so a
// longer length would have it read the caller's memory past the text.
bool LengthWithinText(BSTR text, LONG length) {
  return text != nullptr && length >= 1 && static_cast<ULONG>(length) <= SysStringByteLen(text);
}

}  // namespace

HRESULT HelperRoot::CreateContainer(ICabStore** store) {
  if (store == nullptr) return E_POINTER;
  *store = nullptr;
  return HandOutStore(StoreRoot::CreateEmptyStore(), store);
}

HRESULT HelperRoot::CreateContainerFromTemplate(IUnknown* templ, BSTR rootId, ICabStore** store) {
  if (store == nullptr) return E_POINTER;
  *store = nullptr;
  TemplateObject* object = AUX::CAB::TemplateFromUnknown(templ);
  if (object == nullptr) return E_INVALIDARG;
  RootSpecProvider* provider = NamedRootProvider::Create(rootId != nullptr && rootId[0] != 0 ? rootId : nullptr);
  if (provider == nullptr) return E_OUTOFMEMORY;
  provider->Attach(object->Interface());
  return HandOutStore(StoreRoot::CreateStore(object->Interface(), provider), store);
}

HRESULT HelperRoot::CreateContainerFromXml(BSTR text, LONG length, BSTR rootId, ICabStore** store) {
  if (store == nullptr) return E_POINTER;
  *store = nullptr;
  if (!LengthWithinText(text, length)) return E_INVALIDARG;
  auto load = [&](TemplateObject* t) { return t->LoadFromBuffer(text, static_cast<uint32_t>(length)); };
  return StoreOfLoadedTemplate(LoadedTemplate(load, rootId), store);
}

HRESULT HelperRoot::CreateContainerFromSource(IStream* source, BSTR rootId, ICabStore** store) {
  if (store == nullptr) return E_POINTER;
  *store = nullptr;
  if (source == nullptr) return E_INVALIDARG;
  auto load = [&](TemplateObject* t) { return t->LoadFromStream(source); };
  return StoreOfLoadedTemplate(LoadedTemplate(load, rootId), store);
}

HRESULT HelperRoot::LoadTemplate(IStream* source, ICabTemplateBase** templ) {
  if (templ == nullptr) return E_POINTER;
  *templ = nullptr;
  if (source == nullptr) return E_INVALIDARG;
  return HandOutTemplate([&](TemplateObject* t) { return t->LoadFromStream(source); }, templ);
}

HRESULT HelperRoot::LoadTemplateXml(BSTR text, LONG length, ICabTemplateBase** templ) {
  if (!LengthWithinText(text, length)) return E_INVALIDARG;
  if (templ == nullptr) return E_POINTER;
  *templ = nullptr;
  return HandOutTemplate(
      [&](TemplateObject* t) { return t->LoadFromBuffer(text, static_cast<uint32_t>(length)); }, templ);
}
