// The item object's template bindings: the item keeps its value and takes its spec
// from a template Root from then on, through a {template, provider} pair.
#include <cwchar>

#include "kmrt/KMMemory.h"
#include "kmrt/KMUnique.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/objects/RootProviders.h"
#include "settings_store/objects/TemplateObject.h"

namespace AUX::CAB {

namespace {

// Hands the pair {template, provider} to the item; the pair takes its own template reference.
// The provider is taken over (and deleted on failure).
HRESULT Bind(DataItemT* item, TemplateObject* templateObject, RootSpecProvider* provider) noexcept {
  if (!provider) return E_FAIL;
  auto* pair = static_cast<SpecHolder*>(KMAlloc(sizeof(SpecHolder)));
  if (!pair) {
    provider->DeleteThis();
    return E_FAIL;
  }
  pair->holder = templateObject->Interface();
  pair->ops = provider;
  provider->Attach(pair->holder);
  if (item->SetSpecHolder(pair)) return S_OK;
  ReleaseSpecRef(SpecRefOf(pair));  // refused: the reference, the provider and the pair go
  return E_FAIL;
}

// A new template loaded by `load` with `rootId` selected, bound to the item's current Root.
template <class Load>
HRESULT BindNewTemplate(DataItemT* item, Load&& load, LPCWSTR rootId) noexcept {
  TemplateObject* templateObject = CreateTemplate();
  if (!templateObject) return E_FAIL;
  HRESULT result = E_FAIL;
  if (SUCCEEDED(load(templateObject)) && SUCCEEDED(templateObject->SelectRoot(rootId)))
    result = Bind(item, templateObject, CurrentRootProvider::Create());
  templateObject->Release();  // the pair holds its own reference
  return result;
}

}  // namespace

HRESULT ItemObject::ApplyTemplateText(LPCWSTR text, ULONG byteCount, LPCWSTR rootId) {
  const ItemInUse item(*this);
  if (!item || !text) return E_FAIL;
  // The load copies or streams exactly byteCount bytes of the text: a count past the text (up
  // to its terminator, which a BSTR also carries) would have it read the caller's memory.
  if (byteCount > std::wcslen(text) * sizeof(wchar_t)) return E_INVALIDARG;
  return BindNewTemplate(
      item, [&](TemplateObject* t) { return t->LoadFromBuffer(text, byteCount); }, rootId);
}

HRESULT ItemObject::ApplyTemplate(IUnknown* source, LPCWSTR rootId) {
  const ItemInUse item(*this);
  if (!item || !source) return E_FAIL;
  KMComRef<IStream> stream;
  if (SUCCEEDED(source->QueryInterface(IID_IStream, stream.ReceiveVoid())) && stream)
    return BindNewTemplate(item, [&](TemplateObject* t) { return t->LoadFromStream(stream.Get()); }, rootId);
  TemplateObject* templateObject = TemplateFromUnknown(source);
  if (!templateObject) return E_FAIL;
  // The Root is compiled when the item first needs its record.
  return Bind(item, templateObject, NamedRootProvider::Create(rootId));
}

}  // namespace AUX::CAB
