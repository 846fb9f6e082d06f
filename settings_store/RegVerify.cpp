#include "settings_store/RegVerify.h"

#include "settings_store/DataItem.h"
#include "settings_store/ItemFactory.h"
#include "settings_store/RegEnum.h"
#include "settings_store/RegSave.h"
#include "settings_store/RegistryForm.h"
#include "settings_store/StoreRoot.h"

namespace AUX::CAB {

bool ReadBackSelected() noexcept {
  static const bool selected = SwitchSelected(L"OEQ_CAB_VERIFY_REG_SAVE");
  return selected;
}

bool SavedAsRead(DataItemT* item, HKEY key) noexcept {
  StoreRoot context;
  DataItemT* reloaded = CreateDataItem(&context, nullptr, nullptr, nullptr, QueryContainerType(key));
  if (!reloaded) return true;
  LoadFromKey(reloaded, key);
  const bool same = reloaded->Compare(item, CompareUnknownsBlind | CompareMissingIsDefault | CompareMissingIsTemp);
  DeleteItem(reloaded);
  return same;
}

}  // namespace AUX::CAB
