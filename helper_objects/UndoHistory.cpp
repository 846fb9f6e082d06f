/*
 * Runs a linear undo list in which current_ is the index of the last done operation, or -1, and
 * whatever follows it can be redone. Changes to the list test the lock, then usually open a
 * ChangeScope, which refuses calls coming back from operations and holds the listener off until
 * the work is over. An inserted operation adds its reported size to usedMemory_, and trimming then
 * drops entries until the limits hold. An open group is a chain of nested histories: Add goes down
 * to the innermost, and ending a level passes its operations to the parent unless they are
 * cancelled or discarded.
 */
#include "helper_objects/UndoHistory.h"

#include <utility>

namespace helper_objects {

namespace {

// Compares with the room left, because the sum itself could wrap: for a = ~0 - 1 and b = 2 the
// room is 1, so the result stays at ~0.
uint64_t AddSaturated(uint64_t a, uint64_t b) { return b > ~0ull - a ? ~0ull : a + b; }
uint64_t SubtractSaturated(uint64_t a, uint64_t b) { return b > a ? 0 : a - b; }

// A property read: `missing` for a null out-pointer, else the value.
template <class Out, class Value>
HRESULT Answer(Out* out, Value value, HRESULT missing = E_POINTER) {
  if (out == nullptr) return missing;
  *out = static_cast<Out>(value);
  return S_OK;
}

VARIANT_BOOL AsVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

// One outermost change: the history is kept alive and locked meanwhile (so operations calling
// back into its changing methods are refused), and its listener hears once, after the lock is
// gone, when anything changed.
class UndoHistory::ChangeScope {
 public:
  explicit ChangeScope(UndoHistory* history) : history_(KMComRef<UndoHistory>::Share(history)) {
    history->Lock();
    ++history->notifyDepth_;
  }
  ~ChangeScope() {
    UndoHistory* history = history_.Get();
    history->Unlock();
    if (--history->notifyDepth_ == 0 && history->notifyPending_ != 0) {
      // Cleared before the call, so a change the listener makes is announced by its own scope. The
      // history_ member is released only after this body, which keeps the object alive through the
      // call.
      history->notifyPending_ = 0;
      history->TellListener();
    }
  }
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;

 private:
  KMComRef<UndoHistory> history_;
};

UndoHistory::~UndoHistory() { operations_.ReleaseAll(); }

HRESULT UndoHistory::Item(LONG index, IUndoOperation** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (static_cast<uint32_t>(index) >= OperationCount()) return E_INVALIDARG;
  *out = operations_[static_cast<uint32_t>(index)];
  (*out)->AddRef();
  return S_OK;
}

HRESULT UndoHistory::Count(LONG* count) { return Answer(count, OperationCount()); }

HRESULT UndoHistory::MaxCount(LONG* count) { return Answer(count, maxCount_); }

HRESULT UndoHistory::SetMaxCount(LONG count) {
  const uint32_t limit = count < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
  // A limit that the present count already meets removes nothing, so it is accepted even while
  // locked and the listener is not told. A negative count has become 0xFFFFFFFF here, which means
  // no limit.
  if (limit >= OperationCount()) {
    maxCount_ = limit;
    return S_OK;
  }
  if (Locked()) return kHistoryLocked;
  ChangeScope scope(this);
  maxCount_ = limit;
  TrimByCount();
  return S_OK;
}

HRESULT UndoHistory::MaxMemory(LONGLONG* bytes) { return Answer(bytes, maxMemory_); }

HRESULT UndoHistory::SetMaxMemory(LONGLONG bytes) {
  const uint64_t limit = bytes < 0 ? ~0ull : static_cast<uint64_t>(bytes);
  if (limit >= usedMemory_) {
    maxMemory_ = limit;
    return S_OK;
  }
  if (Locked()) return kHistoryLocked;
  ChangeScope scope(this);
  maxMemory_ = limit;
  TrimByMemory();
  return S_OK;
}

HRESULT UndoHistory::InvalidateTexts() {
  // Only the lock is taken, not a ChangeScope: operations cannot alter the list during the loop,
  // and the listener hears nothing because the list stays the same.
  Lock();
  for (uint32_t i = 0; i < OperationCount(); ++i) {
    KMComRef<IUndoOperation> operation = KMComRef<IUndoOperation>::Share(operations_[i]);
    operation->InvalidateTexts();
  }
  Unlock();
  return S_OK;
}

HRESULT UndoHistory::CurrentIndex(LONG* index) { return Answer(index, current_); }

HRESULT UndoHistory::CanUndo(VARIANT_BOOL* can) { return Answer(can, AsVariantBool(current_ >= 0), E_INVALIDARG); }

HRESULT UndoHistory::CanRedo(VARIANT_BOOL* can) { return Answer(can, AsVariantBool(CanRedoNow()), E_INVALIDARG); }

HRESULT UndoHistory::Undo(LONG count, LONG context) {
  if (current_ < 0 || count == 0 || nested_) return S_FALSE;
  if (Locked()) return kHistoryLocked;
  // A negative count becomes a huge unsigned one, which Steps cuts to the number of operations, so
  // -1 undoes as far as it can.
  return Steps(static_cast<uint32_t>(count), context, /*undo=*/true);
}

HRESULT UndoHistory::Redo(LONG count, LONG context) {
  if (!CanRedoNow() || count == 0 || nested_) return S_FALSE;
  if (Locked()) return kHistoryLocked;
  return Steps(static_cast<uint32_t>(count), context, /*undo=*/false);
}

// Both directions stop at the first operation that fails and return its result; `current` and
// `position` then cover the operations that were done, and the failed one stays where it was.
HRESULT UndoHistory::Steps(uint32_t wanted, LONG context, bool undo) {
  ChangeScope scope(this);
  const uint32_t steps = wanted < OperationCount() ? wanted : OperationCount();
  HRESULT result = S_OK;
  uint32_t done = 0;
  for (; done < steps && (undo ? current_ >= 0 : CanRedoNow()); ++done) {
    // With three operations and current_ at 1, undo takes index 1 and leaves current_ at 0, while
    // redo takes index 2 and leaves it at 2.
    const uint32_t at = static_cast<uint32_t>(undo ? current_ : current_ + 1);
    KMComRef<IUndoOperation> operation = KMComRef<IUndoOperation>::Share(operations_[at]);
    // Moved before the call, so an operation that asks for the current index sees the one that
    // holds after it succeeds; a failure moves it back. position_ waits for success.
    current_ += undo ? -1 : 1;
    const HRESULT hr = undo ? operation->Undo(context) : operation->Redo(context);
    if (FAILED(hr)) {
      current_ -= undo ? -1 : 1;
      result = hr;
      break;
    }
    position_ += undo ? -1 : 1;
  }
  if (done > 0) Changed();
  return result;
}

HRESULT UndoHistory::Clear() {
  if (Locked()) return kHistoryLocked;
  ChangeScope scope(this);
  ClearAll();
  return S_OK;
}

HRESULT UndoHistory::Lock() {
  InterlockedIncrement(&lockCount_);
  return S_OK;
}

// Never below 0, also when several threads unlock at once.
HRESULT UndoHistory::Unlock() {
  for (;;) {
    const LONG seen = lockCount_;
    // The exchange takes effect only if the count is still the value just read; otherwise another
    // thread was faster and the loop reads again. A count of 0 ends it without a write.
    if (seen <= 0 || InterlockedCompareExchange(&lockCount_, seen - 1, seen) == seen) break;
  }
  return S_OK;
}

HRESULT UndoHistory::Add(IUndoOperation* operation, LONG flags) {
  if (operation == nullptr) return E_INVALIDARG;
  // A zero limit switches recording off: the operation is not referenced, and this is answered
  // even while locked.
  if (maxCount_ == 0 || maxMemory_ == 0) return S_FALSE;
  if (Locked()) return kHistoryLocked;
  // The flags are dropped on the way down, so operations inside a group are never merged on
  // adding.
  if (nested_) return nested_->Add(operation, 0);
  ChangeScope scope(this);
  bool inserted = false;
  bool merged = false;
  // Merging needs the current operation to be the last one. With redo operations behind it, the
  // new operation has to replace those instead.
  if ((flags & kUndoAddMerge) != 0 && current_ >= 0 && static_cast<uint32_t>(current_) + 1 == OperationCount()) {
    IUndoOperation* last = operations_[static_cast<uint32_t>(current_)];
    // The size is taken before and after, since a merge may grow or shrink the report, and only
    // the difference is booked: 100 before and 140 after adds 40.
    const uint64_t before = ReportedSize(last);
    if (last->Merge(operation) == S_OK) {
      const uint64_t after = ReportedSize(last);
      usedMemory_ = after >= before ? AddSaturated(usedMemory_, after - before)
                                    : SubtractSaturated(usedMemory_, before - after);
      merged = true;
    }
  }
  if (!merged) {
    // With five operations and current_ at 2 the new one goes to index 3: the two redo operations
    // at 3 and 4 are released first, leaving it last.
    const uint32_t at = static_cast<uint32_t>(current_ + 1);
    // Room first: without it nothing changes and the operation is not kept.
    if (!operations_.Reserve(at + 1)) return E_OUTOFMEMORY;
    ReleaseAfterCurrent();
    operation->AddRef();
    operations_.InsertAt(at, operation);
    // Must be set before trimming, because RemoveOneForRoom would otherwise take the new operation
    // for a redo one and drop it first.
    current_ = static_cast<int32_t>(at);
    usedMemory_ = AddSaturated(usedMemory_, ReportedSize(operation));
    inserted = true;
    TrimByCount();
  }
  // A merge counts as a step too, and trimming does not lower position_, so it can differ from
  // current_ + 1.
  ++position_;
  TrimByMemory();
  Changed();
  // An operation larger than the whole memory budget is trimmed away again with everything before
  // it. current_ is then -1 and the answer S_FALSE, the same as for a merge.
  return inserted && current_ >= 0 ? S_OK : S_FALSE;
}

HRESULT UndoHistory::InGroup(VARIANT_BOOL* inGroup) { return Answer(inGroup, AsVariantBool(static_cast<bool>(nested_))); }

HRESULT UndoHistory::BeginGroup(BSTR name, BSTR text2, BSTR text3) {
  // A group already open here keeps its texts. A further BeginGroup on this history only adds a
  // level, and the texts passed with it are not used.
  if (!group_) {
    UndoGroup* group = UndoGroup::WithTexts(name, text2, text3);
    if (group == nullptr) return E_OUTOFMEMORY;
    group_ = KMComRef<UndoGroup>::Share(group);
  }
  return OpenNestedLevel();
}

HRESULT UndoHistory::BeginGroupIds(LONG nameId, LONG text2Id, LONG text3Id) {
  if (!group_) {
    UndoGroup* group = UndoGroup::WithTextIds(nameId, text2Id, text3Id);
    if (group == nullptr) return E_OUTOFMEMORY;
    group_ = KMComRef<UndoGroup>::Share(group);
  }
  return OpenNestedLevel();
}

HRESULT UndoHistory::OpenNestedLevel() {
  UndoHistory* innermost = this;
  while (innermost->nested_) innermost = innermost->nested_.Get();
  UndoHistory* level = New();
  if (level == nullptr) {
    // The group made for this level has to go as well, or the next BeginGroup would find it and
    // ignore its own texts.
    innermost->group_.Reset();
    return E_OUTOFMEMORY;
  }
  level->parent_ = innermost;
  innermost->nested_ = KMComRef<UndoHistory>::Share(level);
  return S_OK;
}

HRESULT UndoHistory::EndGroup(VARIANT_BOOL cancel) { return EndGroupEx(cancel != VARIANT_FALSE ? kUndoEndCancel : 0); }

HRESULT UndoHistory::EndGroupEx(LONG flags) {
  if (nested_) {
    // Each level passes the call down until one has nothing nested, so the innermost group ends
    // first.
    KMComRef<UndoHistory> level = nested_;
    return level->EndGroupEx(flags);
  }
  if (parent_ == nullptr) return S_FALSE;
  return EndThisLevel(flags);
}

HRESULT UndoHistory::EndThisLevel(LONG flags) {
  UndoHistory* parent = parent_;
  // The parent could take nothing now: the group stays open rather than lose its operations.
  if (parent->Locked()) return kHistoryLocked;
  KMComRef<UndoHistory> keepParent = KMComRef<UndoHistory>::Share(parent);
  // The parent must lose its nested history before it is given anything, since its Add would
  // otherwise send the operations back down here. The reference also keeps this object alive until
  // the method returns.
  KMComRef<UndoHistory> self = std::move(parent->nested_);
  KMComRef<UndoGroup> group = std::move(parent->group_);
  parent_ = nullptr;
  // Gathers the changes of several Add calls into one notification. The parent is not locked for
  // this, because Add would then refuse.
  ++parent->notifyDepth_;
  const uint32_t count = OperationCount();
  if (count > 0) {
    const bool forward = (flags & kUndoEndForwardOrder) != 0;
    if ((flags & kUndoEndCancel) != 0) {
      // Cancelling undoes the newest first, so three operations run as 2, 1, 0, or as 0, 1, 2 with
      // the forward flag. Cancel wins when discard is set too.
      for (uint32_t i = 0; i < count; ++i) operations_[forward ? i : count - 1 - i]->Undo(0);
    } else if ((flags & kUndoEndDiscard) != 0) {
      // released with the level below
    } else if (group) {
      group->SetForwardOrder(forward);
      group->Children() = std::move(operations_);
      // The operations now belong to the group, so the index and the memory sum are reset to match
      // the emptied list.
      current_ = -1;
      usedMemory_ = 0;
      if (group->Children().Count() > 0) parent->Add(group.Get(), 0);
    } else {
      // Levels below the first have no group of their own, so their operations go up one by one
      // and end up directly in the outer group.
      for (uint32_t i = 0; i < count; ++i) parent->Add(operations_[i], 0);
    }
  }
  ClearAll();
  if (--parent->notifyDepth_ == 0 && parent->notifyPending_ != 0) {
    parent->notifyPending_ = 0;
    parent->TellListener();
  }
  return S_OK;
}

HRESULT UndoHistory::ClearRedo() {
  if (!CanRedoNow() || nested_) return S_FALSE;
  if (Locked()) return kHistoryLocked;
  ChangeScope scope(this);
  ReleaseAfterCurrent();
  Changed();
  return S_OK;
}

HRESULT UndoHistory::Position(LONG* position) { return Answer(position, position_); }

HRESULT UndoHistory::LockCount(LONG* count) { return Answer(count, lockCount_); }

HRESULT UndoHistory::Listener(IUnknown** listener) {
  if (listener == nullptr) return E_POINTER;
  *listener = KMComRef<IUnknown>(listener_).Detach();
  return S_OK;
}

HRESULT UndoHistory::SetListener(IUnknown* listener) {
  listener_ = KMComRef<IUnknown>::Share(listener);
  return S_OK;
}

void UndoHistory::Changed() {
  notifyPending_ = 1;
  if (notifyDepth_ != 0) return;
  notifyPending_ = 0;
  TellListener();
}

// The listener is held while it runs, so it may replace itself.
void UndoHistory::TellListener() {
  KMComRef<IUnknown> listener = listener_;
  if (listener) static_cast<UndoHistoryListenerCall*>(listener.Get())->OnHistoryChanged(this);
}

IUndoOperation* UndoHistory::TakeOut(uint32_t index) {
  IUndoOperation* operation = operations_[index];
  operations_.EraseRange(index, 1);
  // The size is asked for again and may have grown since it was added, so the subtraction stops at
  // 0 rather than wrap.
  usedMemory_ = SubtractSaturated(usedMemory_, ReportedSize(operation));
  return operation;
}

void UndoHistory::ReleaseAfterCurrent() {
  while (CanRedoNow()) TakeOut(OperationCount() - 1)->Release();
}

void UndoHistory::ClearAll() {
  const bool removed = OperationCount() > 0;
  // Out of the list before they go, so that anything their release runs sees an empty history.
  KMArray<IUndoOperation*> taken = std::move(operations_);
  current_ = -1;
  usedMemory_ = 0;
  if (nested_) nested_->ClearAll();
  taken.ReleaseAll();
  if (removed) Changed();
}

void UndoHistory::RemoveOneForRoom() {
  if (CanRedoNow()) {
    TakeOut(OperationCount() - 1)->Release();
    return;
  }
  IUndoOperation* oldest = TakeOut(0);
  // Taking index 0 shifts the rest down, so current_ follows to stay on the same operation: index
  // 3 of four becomes index 2 of three.
  if (current_ >= 0) --current_;
  oldest->Release();
}

void UndoHistory::TrimByCount() {
  if (maxCount_ == 0) {
    ClearAll();
    return;
  }
  bool removed = false;
  while (OperationCount() > maxCount_) {
    RemoveOneForRoom();
    removed = true;
  }
  if (removed) Changed();
}

void UndoHistory::TrimByMemory() {
  if (maxMemory_ == 0) {
    ClearAll();
    return;
  }
  bool removed = false;
  // The count is tested too, because operations that now report less than when they were added can
  // leave the sum above the limit with an empty list.
  while (usedMemory_ > maxMemory_ && OperationCount() > 0) {
    RemoveOneForRoom();
    removed = true;
  }
  if (removed) Changed();
}

HRESULT CreateUndoHistory(IUndoHistory** out) { return UndoHistory::CreateInstance(out); }

}  // namespace helper_objects
