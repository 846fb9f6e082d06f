#pragma once
// The undo/redo history: a linear list of the client's operations with a current position
// (operations up to it can be undone, those after it redone), bounded by a number of operations
// and by a memory budget taken from the operations' own size reports. A new operation may be
// merged into the last one; operations added between BeginGroup and EndGroup are collected in a
// nested history and become one UndoGroup. While the history is locked, changes are refused
// with kHistoryLocked. One listener, a host object called through its first method after
// IUnknown, hears once after each outermost change.
//
// Lock and Unlock are interlocked, so another thread may hold the history locked; everything
// else expects one thread at a time.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "helper_objects/UndoOperation.h"
#include "helper_objects/VariantEnumerator.h"
#include "kmrt/KMArray.h"
#include "kmrt/KMResult.h"
#include "kmrt/KMUnique.h"

namespace helper_objects {

// "Operation history locked".
constexpr HRESULT kHistoryLocked = KMMakeError(KMFacilityCommon, 0x1D);

// Flags of IUndoHistory::Add and IUndoHistory::EndGroupEx.
constexpr LONG kUndoAddMerge = 0x1;
constexpr LONG kUndoEndCancel = 0x1;
constexpr LONG kUndoEndDiscard = 0x2;
constexpr LONG kUndoEndForwardOrder = 0x1000;

// A host's listener as the history calls it; its result is ignored.
struct UndoHistoryListenerCall : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnHistoryChanged(IUndoHistory* history) = 0;
};

class UndoHistory final : public ComObject<UndoHistory, IUndoHistory> {
 public:
  // The history's operations as VARIANTs of VT_DISPATCH, read through Count and Item.
  using UndoEnumerator = VariantEnumerator<IUndoHistory, IUndoOperation*, VT_DISPATCH>;

  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IUndoHistory>(); }

  UndoHistory() = default;
  ~UndoHistory();

  // For tests: the bytes the kept operations reported.
  uint64_t UsedMemory() const { return usedMemory_; }

  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** out) override { return UndoEnumerator::CreateUnknown(this, out); }
  HRESULT STDMETHODCALLTYPE Item(LONG index, IUndoOperation** out) override;
  HRESULT STDMETHODCALLTYPE Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE MaxCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE SetMaxCount(LONG count) override;
  HRESULT STDMETHODCALLTYPE MaxMemory(LONGLONG* bytes) override;
  HRESULT STDMETHODCALLTYPE SetMaxMemory(LONGLONG bytes) override;
  HRESULT STDMETHODCALLTYPE InvalidateTexts() override;
  HRESULT STDMETHODCALLTYPE CurrentIndex(LONG* index) override;
  HRESULT STDMETHODCALLTYPE CanUndo(VARIANT_BOOL* can) override;
  HRESULT STDMETHODCALLTYPE CanRedo(VARIANT_BOOL* can) override;
  HRESULT STDMETHODCALLTYPE Undo(LONG count, LONG context) override;
  HRESULT STDMETHODCALLTYPE Redo(LONG count, LONG context) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Lock() override;
  HRESULT STDMETHODCALLTYPE Unlock() override;
  HRESULT STDMETHODCALLTYPE Add(IUndoOperation* operation, LONG flags) override;
  HRESULT STDMETHODCALLTYPE InGroup(VARIANT_BOOL* inGroup) override;
  HRESULT STDMETHODCALLTYPE BeginGroup(BSTR name, BSTR text2, BSTR text3) override;
  HRESULT STDMETHODCALLTYPE BeginGroupIds(LONG nameId, LONG text2Id, LONG text3Id) override;
  HRESULT STDMETHODCALLTYPE EndGroup(VARIANT_BOOL cancel) override;
  HRESULT STDMETHODCALLTYPE ClearRedo() override;
  HRESULT STDMETHODCALLTYPE Position(LONG* position) override;
  HRESULT STDMETHODCALLTYPE LockCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE Listener(IUnknown** listener) override;
  HRESULT STDMETHODCALLTYPE SetListener(IUnknown* listener) override;
  HRESULT STDMETHODCALLTYPE EndGroupEx(LONG flags) override;

 private:
  class ChangeScope;

  bool Locked() const { return lockCount_ > 0; }
  uint32_t OperationCount() const { return operations_.Count(); }
  // Something follows `current`.
  bool CanRedoNow() const { return static_cast<int64_t>(current_) + 1 < static_cast<int64_t>(OperationCount()); }
  // Undoes or redoes up to `wanted` operations (the caller checked that there is one).
  HRESULT Steps(uint32_t wanted, LONG context, bool undo);
  // Attaches a nested history below the innermost level (the group, made by the caller, is
  // already in place).
  HRESULT OpenNestedLevel();
  // Ends the group of this nested history's parent.
  HRESULT EndThisLevel(LONG flags);

  // Sets notifyPending; tells the listener at once when no change is running.
  void Changed();
  void TellListener();
  // Removes the operation at `index`, subtracting its size; released by the caller.
  IUndoOperation* TakeOut(uint32_t index);
  void ReleaseAfterCurrent();
  void ClearAll();
  // Removes one operation to make room: the last of the redo part while there is one (no redo
  // operation outlives its predecessor), else the oldest.
  void RemoveOneForRoom();
  void TrimByCount();
  void TrimByMemory();

  uint64_t maxMemory_ = ~0ull;
  uint64_t usedMemory_ = 0;
  uint32_t maxCount_ = 0xFFFFFFFFu;
  int32_t current_ = -1;
  volatile LONG lockCount_ = 0;
  KMArray<IUndoOperation*> operations_;  // oldest first, one reference each
  int32_t notifyDepth_ = 0;
  int32_t notifyPending_ = 0;
  int32_t position_ = 0;
  UndoHistory* parent_ = nullptr;  // the owner of this nested history (no reference)
  KMComRef<UndoHistory> nested_;
  KMComRef<UndoGroup> group_;
  KMComRef<IUnknown> listener_;
};

// The root's creator: a new, empty history without limits. E_POINTER, E_OUTOFMEMORY.
HRESULT CreateUndoHistory(IUndoHistory** out);

}  // namespace helper_objects
