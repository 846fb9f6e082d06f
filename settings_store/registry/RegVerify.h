#pragma once
// The read-back check of registry saves: when OEQ_CAB_VERIFY_REG_SAVE asks for it (decided
// once per process), every save that reports success is read back into an empty store and
// compared with the saved item.
#include <windows.h>

namespace AUX::CAB {

class DataItemT;

bool ReadBackSelected() noexcept;
// Whether the key, loaded into a member of its marked container type in an empty store,
// equals the item
// (IUnknown objects, missing and default or temporary members count as equal). A store
// that cannot be made counts as equal: the check has nothing to say.
bool SavedAsRead(DataItemT* item, HKEY key) noexcept;

}  // namespace AUX::CAB
