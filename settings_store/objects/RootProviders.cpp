/*
 * Passes a template's reference counting and Root lookup through an untyped holder pointer. The
 * providers keep no template pointer themselves: each call receives the holder, and a null holder
 * is ignored or gives a null spec.
 */
#include "settings_store/objects/RootProviders.h"

#include <new>

#include "settings_store/objects/TemplateObject.h"

namespace AUX::CAB {

namespace {

// The holder must have been stored as an ICabTemplate pointer, because a cast from void* makes no
// adjustment for another base.
TemplateObject* TemplateOf(void* templateObject) noexcept {
  return TemplateObject::OfInterface(static_cast<ICabTemplate*>(templateObject));
}

void AddTemplateReference(void* templateObject) noexcept {
  if (templateObject) static_cast<ICabTemplate*>(templateObject)->AddRef();
}
void ReleaseTemplateReference(void* templateObject) noexcept {
  if (templateObject) static_cast<ICabTemplate*>(templateObject)->Release();
}

}  // namespace

CurrentRootProvider* CurrentRootProvider::Create() noexcept { return new (std::nothrow) CurrentRootProvider(); }
void CurrentRootProvider::AddRef(void* templateObject) noexcept { AddTemplateReference(templateObject); }
void CurrentRootProvider::Release(void* templateObject) noexcept { ReleaseTemplateReference(templateObject); }
// The selected Root is asked for on each call and not remembered here.
const ItemSpec* CurrentRootProvider::Get(void* templateObject) noexcept {
  return templateObject ? TemplateOf(templateObject)->CurrentRootSpec() : nullptr;
}
void CurrentRootProvider::DeleteThis() noexcept { delete this; }

NamedRootProvider* NamedRootProvider::Create(const wchar_t* rootId) noexcept {
  auto* provider = new (std::nothrow) NamedRootProvider();
  // A null id skips the copy and leaves id_ empty. If the copy fails, the provider is deleted, so
  // a caller never gets one with the wrong id.
  if (provider && rootId && !provider->id_.Assign(rootId, -1)) {
    delete provider;
    return nullptr;
  }
  return provider;
}
void NamedRootProvider::AddRef(void* templateObject) noexcept { AddTemplateReference(templateObject); }
void NamedRootProvider::Release(void* templateObject) noexcept { ReleaseTemplateReference(templateObject); }
const ItemSpec* NamedRootProvider::Get(void* templateObject) noexcept {
  return templateObject ? TemplateOf(templateObject)->RootSpecById(id_.Text()) : nullptr;
}
void NamedRootProvider::DeleteThis() noexcept { delete this; }

}  // namespace AUX::CAB
