/*
 * Checks a save by loading the key into a temporary store and comparing the result with the item
 * that was saved. The switch is read on first use and kept in a static.
 */
#include "settings_store/registry/RegVerify.h"

#include "settings_store/items/DataItem.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/LockedRootProxy.h"
#include "settings_store/registry/RegEnum.h"
#include "settings_store/registry/RegSave.h"
#include "settings_store/registry/RegistryForm.h"
#include "settings_store/items/StoreRoot.h"

namespace AUX::CAB {

bool ReadBackSelected() noexcept {
  static const bool selected = SwitchSelected(L"OEQ_CAB_VERIFY_REG_SAVE");
  return selected;
}

bool SavedAsRead(DataItemT* item, HKEY key) noexcept {
  StoreRoot* store = StoreRoot::CreateEmptyStore();
  if (!store) return true;
  bool same = true;
  {
    // This block ends the proxy's life before the store is released below. If no member can be
    // made, the result stays true.
    LockedRootProxy root(store);
    DictionaryAccess* members = root.AsDictionary(0);
    if (DataItemT* reloaded = members ? members->FindOrAdd(L"", 0, QueryContainerType(key)) : nullptr) {
      LoadFromKey(reloaded, key);
      same = reloaded->Compare(item, CompareUnknownsBlind | CompareMissingIsDefault | CompareMissingIsTemp);
    }
  }
  store->Release();
  return same;
}

}  // namespace AUX::CAB
