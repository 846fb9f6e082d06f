// The settings store's process statics, each in the place that OrvnEditor's table of statics
// reserves for it (launcher/ProgramStatics.h): the static null item with the common-folder
// group (XCL0340B), the persistence registry by class id (XCL0401), the holders of
// ICabTemplate, ICabItem and ICabStore (late group XCUG), the release of named-value tables
// built from descriptors in code at exit (late group XCUH) and the per-thread status slot
// (late group XCUI). OrvnEditor's table refers to their anchors, so the places are filled even
// where nothing calls the store yet.
#include <array>
#include <atomic>

#include "CabInterfaces.h"
#include "com_framework/TypeInfoHolder.h"
#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMThreadSlots.h"
#include "settings_store/items/DataNull.h"
#include "settings_store/items/ObjectPersistRegistry.h"
#include "settings_store/objects/StoreStatics.h"
#include "settings_store/items/ThreadStatus.h"
#include "settings_store/items/ValueSpecNames.h"

namespace AUX::CAB {

// The static null item ------------------------------------------------------------------------

KM_STATIC_GROUP_OBJECT(DataNull, g_nullItem, 0340B)

DataItemT* GetNullItem() noexcept { return &g_nullItem.Get(); }

// The persistence registry by class id ---------------------------------------------------------

KM_STATIC_GROUP_OBJECT(ObjectPersistRegistry, g_persistRegistry, 0401)

ObjectPersistRegistry& ObjectPersistRegistry::Get() noexcept { return g_persistRegistry.Get(); }

// The type-information holders of the store's interfaces (late group XCUG) -------------------

namespace {
template <const IID* Iid>
class CabTypeInfo : public TypeInfoHolder {
 public:
  CabTypeInfo() : TypeInfoHolder(Iid) {}
};
using TemplateTypeInfo = CabTypeInfo<&IID_ICabTemplate>;
using ItemTypeInfo = CabTypeInfo<&IID_ICabItem>;
using StoreTypeInfo = CabTypeInfo<&IID_ICabStore>;
}  // namespace

// One place each, in this order: XCUG, then XCUGA and XCUGB.
KM_STATIC_OBJECT_AT(TemplateTypeInfo, g_templateTypeInfo, XCUG)
KM_STATIC_OBJECT_AT(ItemTypeInfo, g_itemTypeInfo, XCUGA)
KM_STATIC_OBJECT_AT(StoreTypeInfo, g_storeTypeInfo, XCUGB)

TypeInfoHolder& CabTemplateTypeInfo() { return g_templateTypeInfo.Get(); }
TypeInfoHolder& CabItemTypeInfo() { return g_itemTypeInfo.Get(); }
TypeInfoHolder& CabStoreTypeInfo() { return g_storeTypeInfo.Get(); }

// Named values of descriptors in code ---------------------------------------------------------

namespace {
// The holder words of named-value descriptors given in code. The system defines none.
constinit std::array<NamesHolderWord*, 0> g_staticNameHolders = {};
constinit std::atomic<bool> g_staticNamesAlive = false;

void SetUpStaticValueNames() { g_staticNamesAlive.store(true); }
}  // namespace

KM_STATIC_AT_WITH_EXIT(XCUH, SetUpStaticValueNames, ReleaseStaticValueNames)

void ReleaseStaticValueNames() {
  for (NamesHolderWord* word : g_staticNameHolders) ValueSpecNames::ReleaseHolder(*word);
  g_staticNamesAlive.store(false);
}

bool StaticValueNamesAlive() noexcept { return g_staticNamesAlive.load(); }

// The per-thread status slot ------------------------------------------------------------------

namespace {
constinit std::atomic<uint32_t> g_statusSlot = KMNoThreadSlot;

uint32_t StatusSlot() noexcept {
  uint32_t slot = g_statusSlot.load(std::memory_order_acquire);
  if (slot != KMNoThreadSlot) return slot;
  // Asked for before its place ran: allocate now, and keep the first of two racing numbers.
  const uint32_t mine = KMAllocThreadSlot();
  if (mine == KMNoThreadSlot) return KMNoThreadSlot;
  if (g_statusSlot.compare_exchange_strong(slot, mine)) return mine;
  KMFreeThreadSlot(mine);
  return slot;
}

void FreeStatusSlot() {
  const uint32_t slot = g_statusSlot.exchange(KMNoThreadSlot);
  if (slot != KMNoThreadSlot) KMFreeThreadSlot(slot);
}
void AllocateStatusSlot() { StatusSlot(); }
}  // namespace

KM_STATIC_AT_WITH_EXIT(XCUI, AllocateStatusSlot, FreeStatusSlot)

int32_t GetThreadStatus() noexcept {
  const uint32_t slot = StatusSlot();
  if (slot == KMNoThreadSlot) return 0;
  return (int32_t)(intptr_t)KMGetThreadSlot(slot);
}

int32_t SetThreadStatus(int32_t status) noexcept {
  const uint32_t slot = StatusSlot();
  if (slot == KMNoThreadSlot) return 0;
  const int32_t previous = (int32_t)(intptr_t)KMGetThreadSlot(slot);
  KMSetThreadSlot(slot, (void*)(intptr_t)status);
  return previous;
}

}  // namespace AUX::CAB

