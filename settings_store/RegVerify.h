#pragma once
// The read-back check of registry saves: when OEQ_CAB_VERIFY_REG_SAVE asks for it (decided
// once per process), every save that reports success is read back into an empty store and
// compared with the saved item.
#include <windows.h>

namespace AUX::CAB {

class DataItemT;

bool ReadBackSelected() noexcept;
// Whether the key, loaded into a fresh item of its marked container type, equals the item
// (IUnknown objects, missing and default or temporary members count as equal). A fresh item
// that cannot be made counts as equal: the check has nothing to say.
bool SavedAsRead(DataItemT* item, HKEY key) noexcept;

}  // namespace AUX::CAB
