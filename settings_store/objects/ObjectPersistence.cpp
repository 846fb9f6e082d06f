// IUnknown items persisted by class id: the "$Object"/"$ClassID" dictionary written through a
// persister and read back through the persister registered for the class id.
#include <cwchar>
#include <string>

#include "kmrt/KMString.h"
#include "kmrt/KMUnique.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/items/ItemFactory.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/items/ObjectPersistRegistry.h"

namespace AUX::CAB {

namespace {

// A temporary item, destroyed at scope end.
class TemporaryItem {
 public:
  // Takes ownership of the item, and copying is disabled so that it is not deleted twice.
  explicit TemporaryItem(DataItemT* item) noexcept : item_(item) {}
  ~TemporaryItem() { DeleteItem(item_); }
  TemporaryItem(const TemporaryItem&) = delete;
  TemporaryItem& operator=(const TemporaryItem&) = delete;
  DataItemT* Get() const noexcept { return item_; }

 private:
  DataItemT* item_;
};

constexpr uint32_t Length(const wchar_t* text) noexcept { return (uint32_t)std::char_traits<wchar_t>::length(text); }

}  // namespace

// Builds the whole dictionary in memory and hands it to the writer only at the end. An object
// without a class id, a failing persister or a failed allocation therefore returns false before
// anything is written.
bool SaveObjectByClassId(IUnknown* object, StoreWriter* writer, bool skipDefaults) noexcept {
  if (!object || !writer) return false;
  KMComRef<IObjectClassId> named;
  CLSID classId;
  if (FAILED(object->QueryInterface(__uuidof(IObjectClassId), named.ReceiveVoid())) || !named ||
      FAILED(named->GetClassId(&classId)))
    return false;
  TemporaryItem form(CreateDataItem(nullptr, nullptr, nullptr, nullptr, ItemTypeDictionary));
  DictionaryAccess* members = form.Get() ? form.Get()->AsDictionary(0) : nullptr;
  DataItemT* state = members ? members->FindOrAdd(kObjectKey, Length(kObjectKey), ItemTypeDictionary) : nullptr;
  if (!state) return false;
  KMComRef<ICabItem> stateObject;
  if (FAILED(QueryItemObject(state, __uuidof(ICabItem), stateObject.ReceiveVoid()))) return false;
  // The persister fills the nested state dictionary through its item object, and that object is
  // released before the form is saved.
  const bool saved = ObjectPersistRegistry::Get().SaveObject(classId, object, stateObject.Get());
  stateObject.Reset();
  if (!saved) return false;
  // A GUID in braces takes 38 characters and a terminator, 39 in all, so 40 is enough.
  wchar_t text[40];
  if (!StringFromGUID2(classId, text, 40)) return false;
  DataItemT* classText = members->FindOrAdd(kClassIdKey, Length(kClassIdKey), ItemTypeString);
  if (!classText || !classText->SetText(text, -1)) return false;
  return form.Get()->Save(writer, skipDefaults);
}

// Reads the dictionary from the source into a temporary item, then lets the class id choose the
// persister. Both members must be present. The returned object carries a reference that the caller
// releases.
IUnknown* RebuildObjectByClassId(ValueSource* source) noexcept {
  TemporaryItem form(CreateDataItem(nullptr, nullptr, nullptr, source, ItemTypeDictionary));
  if (!form.Get()) return nullptr;
  DataItemT* classText = DataItemT::FindItem(form.Get(), kClassIdKey, Length(kClassIdKey));
  DataItemT* state = DataItemT::FindItem(form.Get(), kObjectKey, Length(kObjectKey));
  if (!classText || !state) return nullptr;
  // The class id must be stored as a string; a value of another type is not converted to one.
  const KMString* text = classText->GetType() == ItemTypeString ? classText->AsString(0) : nullptr;
  CLSID classId;
  if (FAILED(IIDFromString(text ? text->Text() : L"", &classId))) return nullptr;
  // Declared after `form`, so on every return the item object is released before the form it
  // refers to is deleted.
  KMComRef<ICabItem> stateObject;
  if (FAILED(QueryItemObject(state->Target(), __uuidof(ICabItem), stateObject.ReceiveVoid()))) return nullptr;
  IUnknown* object = nullptr;
  // The persister's object is kept only when its Load succeeded.
  if (!ObjectPersistRegistry::Get().LoadObject(classId, stateObject.Get(), &object)) {
    // A persister may have handed out an object before failing, and its reference must not leak.
    if (object) object->Release();
    return nullptr;
  }
  return object;
}

}  // namespace AUX::CAB
