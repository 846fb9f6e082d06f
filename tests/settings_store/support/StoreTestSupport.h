#pragma once
// Stores for the store interface's tests: one built from a small template text (or an empty
// one) and handed out as its ICabStore, with typed access to root members by path; and the keys
// that ICabItem's calls take.
#include <windows.h>

#include <string>

#include "kmrt/KMUnique.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/objects/RootProviders.h"
#include "settings_store/items/StoreRoot.h"
#include "settings_store/objects/TemplateObject.h"

namespace orvn::test {

using namespace AUX::CAB;

class TestStore {
 public:
  // An empty store (any keys, any types).
  TestStore() : root_(StoreRoot::CreateEmptyStore()) { Query(); }
  // A store from the template's Root `rootId` (null: the first Root).
  explicit TestStore(const wchar_t* templateText, const wchar_t* rootId = nullptr) {
    TemplateObject* templ = CreateTemplate();
    if (!templ) return;
    if (SUCCEEDED(templ->LoadFromText(templateText, (int32_t)wcslen(templateText)))) {
      RootSpecProvider* provider = NamedRootProvider::Create(rootId);
      provider->Attach(templ->Interface());
      root_ = StoreRoot::CreateStore(templ->Interface(), provider);
    }
    templ->Release();  // the store keeps its own reference
    Query();
  }
  ~TestStore() {
    object_ = {};
    if (root_) root_->Release();
  }
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;

  ICabStore* Object() const { return object_.Get(); }
  ICabStore* operator->() const { return object_.Get(); }
  StoreRoot* Root() const { return root_; }
  DataItemT* RootItem() const { return root_ ? root_->RootItem() : nullptr; }

  // The member at a path, made with that type when missing; null when it cannot be.
  DataItemT* At(const wchar_t* path, int32_t type = 0) const {
    return DataItemT::FindItemByPath(RootItem(), path, (uint32_t)wcslen(path), type, false);
  }
  // The member at a path if it exists (never made).
  DataItemT* Find(const wchar_t* path) const {
    return DataItemT::FindItem(RootItem(), path, (uint32_t)wcslen(path));
  }
  int32_t IntAt(const wchar_t* path, int32_t missing = -999) const {
    DataItemT* item = Find(path);
    int32_t value = 0;
    const int32_t* got = item ? item->GetInt(&value) : nullptr;
    return got ? *got : missing;
  }
  void SetIntAt(const wchar_t* path, int32_t value) const {
    if (DataItemT* item = At(path, ItemTypeInt)) item->SetInt(&value, 0);
  }

 private:
  void Query() {
    ICabStore* object = nullptr;
    if (root_ && SUCCEEDED(root_->QueryStoreObject(IID_ICabStore, reinterpret_cast<void**>(&object))))
      object_ = KMComRef<ICabStore>::Adopt(object);
  }

  StoreRoot* root_ = nullptr;
  KMComRef<ICabStore> object_;
};

// Keys of ICabItem's Item, ItemOfType and Remove: a path, whose text the key borrows (the text
// must outlive the key), and an index.
inline VARIANT TextKey(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_LPWSTR;
  v.byref = const_cast<wchar_t*>(text);
  return v;
}
inline VARIANT TextKey(const std::wstring& text) { return TextKey(text.c_str()); }
inline VARIANT NumberKey(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

}  // namespace orvn::test
