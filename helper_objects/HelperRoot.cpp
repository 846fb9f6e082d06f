// The static root: its set-up and exit step, the accessor, the objects it creates directly and
// its raw memory blocks.
#include "helper_objects/HelperRoot.h"

#include "helper_objects/BitSet.h"
#include "helper_objects/ColorValue.h"
#include "helper_objects/EventFlag.h"
#include "helper_objects/GeometryMath.h"
#include "helper_objects/HelperHooks.h"
#include "helper_objects/LogHub.h"
#include "helper_objects/MemBlock.h"
#include "helper_objects/NumberArrays.h"
#include "helper_objects/OptionTableObjects.h"
#include "helper_objects/PageRange.h"
#include "helper_objects/PointerArrays.h"
#include "helper_objects/StringValue.h"
#include "helper_objects/SubProgress.h"
#include "helper_objects/TextCollections.h"
#include "helper_objects/UndoHistory.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMUnique.h"

namespace {

// The root with its log hub, first of the helper library's statics; its holders follow.
KM_STATIC_GROUP_OBJECT(HelperRoot, g_helperRoot, 0900)

OptionTableSpec SpecOf(BSTR spec, LONG minimum, LONG maximum, LONG defaultValue, BSTR prefix,
                       VARIANT_BOOL caseSensitive) {
  // A VARIANT_BOOL counts as true for every non-zero value, so a caller passing 1 gets the same
  // result as one passing VARIANT_TRUE (-1).
  return {spec, minimum, maximum, defaultValue, prefix, caseSensitive != VARIANT_FALSE};
}

}  // namespace

// The pointer is handed out without an AddRef. The root is a static whose count calls change
// nothing, so a caller has nothing to release.
IHelperRoot* helper_objects::GetHelperRoot() noexcept { return &g_helperRoot.Get(); }

HelperRoot::HelperRoot() noexcept {
  // A failure leaves the hub null: GetLog then answers E_OUTOFMEMORY.
  LogHub::Create(&logHub_);
}

// Drops only the root's own references. Either pointer can be null here: the geometry object when
// GetMath never made one, the hub when its creation failed.
HelperRoot::~HelperRoot() {
  if (geometry_ != nullptr) geometry_->Release();
  if (logHub_ != nullptr) logHub_->Release();
}

// The size is tested before the pointer, so a zero size answers E_INVALIDARG even with a null
// `block`, and `*block` is then left unwritten.
HRESULT HelperRoot::AllocBlock(ULONG size, void** block) {
  if (size == 0) return E_INVALIDARG;
  if (block == nullptr) return E_POINTER;
  *block = KMAlloc(size);
  return *block != nullptr ? S_OK : E_OUTOFMEMORY;
}

// `*result` starts as the old block, so after a zero size or a failed resize the caller still
// holds a valid pointer to it. After S_OK only `*result` may be used, since the block may have
// moved.
HRESULT HelperRoot::ReallocBlock(void* block, ULONG size, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = block;
  if (size == 0) return E_INVALIDARG;
  void* resized = KMResize(block, size);
  if (resized == nullptr) return E_OUTOFMEMORY;  // the old block stays the caller's
  *result = resized;
  return S_OK;
}

// Takes blocks from AllocBlock or ReallocBlock, which share the KMAlloc family with KMFree. Null
// is an error here, not a silent no-op.
HRESULT HelperRoot::FreeBlock(void* block) {
  if (block == nullptr) return E_INVALIDARG;
  KMFree(block);
  return S_OK;
}

HRESULT HelperRoot::CreateMemBlock(ULONG size, IMemBlock** block) { return MemBlock::Create(size, block); }
// The namespace qualifier is needed here and in the similar methods below: inside the class the
// bare name finds the member itself, which would call itself without end.
HRESULT HelperRoot::CreateBitSet(LONG bitCount, IBitSet** set) { return helper_objects::CreateBitSet(bitCount, set); }
HRESULT HelperRoot::CreateColor(LONG space, IColorValue** color) { return ColorValue::Create(space, color); }
HRESULT HelperRoot::CreateDispatchArray(IDispatchArray** array) { return helper_objects::CreateDispatchArray(array); }
HRESULT HelperRoot::CreateUnknownArray(IUnknownArray** array) { return helper_objects::CreateUnknownArray(array); }
HRESULT HelperRoot::CreateStringArray(IStringArray** array) { return helper_objects::CreateStringArray(array); }
HRESULT HelperRoot::CreateStringSet(IStringSet** set) { return helper_objects::CreateStringSet(set); }
HRESULT HelperRoot::CreateIntArray(IIntArray** array) { return helper_objects::CreateIntArray(array); }
HRESULT HelperRoot::CreateDoubleArray(IDoubleArray** array) { return helper_objects::CreateDoubleArray(array); }
HRESULT HelperRoot::CreateEventFlag(IEventFlag** flag) { return helper_objects::CreateEventFlag(FALSE, flag); }

HRESULT HelperRoot::CreateStringValue(BSTR text, IStringValue** value) {
  return helper_objects::CreateStringValue(text, value);
}

HRESULT HelperRoot::CreateUndoHistory(IUndoHistory** history) { return helper_objects::CreateUndoHistory(history); }
HRESULT HelperRoot::CreatePageRange(IPageRange** range) { return helper_objects::CreatePageRange(range); }

HRESULT HelperRoot::CreateSubProgressSimple(IProgress* parent, double portion, IProgress** progress) {
  // As masks, -1 has all 32 bits set and 0 has none. The bare name is meant here: it reaches the
  // member below.
  return CreateSubProgress(parent, portion, -1, 0, progress);
}

HRESULT HelperRoot::CreateSubProgress(IProgress* parent, double portion, LONG flagMask, LONG blockedMask,
                                      IProgress** progress) {
  return SubProgress::Create(parent, portion, flagMask, blockedMask, progress);
}

HRESULT HelperRoot::CreateOptionTable(BSTR spec, LONG minimum, LONG maximum, LONG defaultValue, BSTR prefix,
                                      VARIANT_BOOL caseSensitive, IOptionTable** table) {
  // The spec is a temporary that lasts only until Create returns.
  return OptionTableObject::Create(SpecOf(spec, minimum, maximum, defaultValue, prefix, caseSensitive), table);
}

HRESULT HelperRoot::CreateOptionIdTable(BSTR spec, LONG minimum, LONG maximum, LONG defaultValue, BSTR prefix,
                                        VARIANT_BOOL caseSensitive, IOptionIdTable** table) {
  return OptionIdTableObject::Create(SpecOf(spec, minimum, maximum, defaultValue, prefix, caseSensitive), table);
}

// `*block` is nulled before the data is checked, so later failures leave the caller with null.
// Null data passes only with length 0: null with 16 answers E_INVALIDARG.
HRESULT HelperRoot::CreateMemBlockFrom(void* data, ULONG length, IMemBlock** block) {
  if (block == nullptr) return E_POINTER;
  *block = nullptr;
  if (data == nullptr && length != 0) return E_INVALIDARG;
  KMComRef<IMemBlock> made;
  KM_RETURN_IF_FAILED(CreateMemBlock(length, made.Receive()));
  // `made` still owns the new block here, so a failed Assign releases it; Detach then passes that
  // one reference to the caller.
  KM_RETURN_IF_FAILED(made->Assign(data, length));
  *block = made.Detach();
  return S_OK;
}

// Without a hub the caller gets null along with E_OUTOFMEMORY. Otherwise the AddRef gives the
// caller a reference of its own, apart from the root's.
HRESULT HelperRoot::GetLog(ILogHub** hub) {
  if (hub == nullptr) return E_POINTER;
  *hub = logHub_;
  if (logHub_ == nullptr) return E_OUTOFMEMORY;
  logHub_->AddRef();
  return S_OK;
}

// The geometry object is made on the first call and shared by later ones. Create's reference stays
// with the root until the exit step, and the AddRef is the caller's. The test and creation run
// without a lock, so calls must come from one thread.
HRESULT HelperRoot::GetMath(IGeometryMath** math) {
  if (math == nullptr) return E_POINTER;
  *math = nullptr;
  if (geometry_ == nullptr) KM_RETURN_IF_FAILED(GeometryMath::Create(&geometry_));
  geometry_->AddRef();
  *math = geometry_;
  return S_OK;
}
