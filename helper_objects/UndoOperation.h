#pragma once
// The system's own undoable operations: the base `UndoOperation` (three texts, given directly or
// by string id, and the `Undone` flag that makes Undo and Redo idempotent per direction) and
// the group operation `UndoGroup` that an undo history builds between BeginGroup and EndGroup.
// Clients implement IUndoOperation their own way; the history never asks them for more.
//
// Both classes answer IUndoOperation and IDispatch at the object's start and IUndoOperationTag
// at a second face whose QueryInterface, AddRef and Release act on the object itself.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "kmrt/KMArray.h"
#include "kmrt/KMString.h"

namespace helper_objects {

// The class operations of an undo operation, after the framework's three.
class UndoOperationSlots : public ComObjectSlots<IUndoOperation> {
 public:
  virtual uint64_t ComputeSize() = 0;
  virtual HRESULT DoUndo(LONG context) = 0;
  virtual HRESULT DoRedo(LONG context) = 0;
  virtual void LoadTexts() = 0;
};

// The fields every undo operation of the system carries, and what reads and writes them.
class UndoOperationFields {
 public:
  static constexpr uint16_t kUndone = 0x0001;
  static constexpr uint16_t kTextsStale = 0x0080;
  // A text this long or longer is not kept (its length must fit 16 bits).
  static constexpr uint32_t kTextLimit = 0xFFFF;

  UndoOperationFields() = default;
  UndoOperationFields(const UndoOperationFields&) = delete;
  UndoOperationFields& operator=(const UndoOperationFields&) = delete;
  ~UndoOperationFields();

  // Text 0-2 becomes a copy of `length` characters of `text` (empty for null, 0, or a length at
  // or past the limit). False when the copy could not be made (the text is then empty).
  bool SetText(int which, const wchar_t* text, uint32_t length);
  void SetTextId(int which, int32_t id) { textIds_[which] = id; }
  int32_t TextId(int which) const { return textIds_[which]; }
  uint16_t TextLength(int which) const { return lengths_[which]; }

  // Text 0-2 as a new BSTR (empty for an empty text); E_OUTOFMEMORY.
  HRESULT TextAsBstr(int which, BSTR* out) const;
  // Bytes the texts take: length × 2 + 2 for each non-empty one.
  uint64_t TextBytes() const;

  uint16_t& Flags() { return flags_; }
  uint16_t Flags() const { return flags_; }
  uint64_t& CachedSize() { return cachedSize_; }

 private:
  wchar_t* texts_[3] = {nullptr, nullptr, nullptr};  // KMAlloc, NUL-terminated; null when empty
  uint16_t lengths_[3] = {0, 0, 0};
  uint16_t flags_ = kTextsStale;
  int32_t textIds_[3] = {0, 0, 0};
  uint64_t cachedSize_ = 0;
};

// The base of the system's operations; Derived supplies the four class operations it changes
// (or keeps the base's: size = texts + 32, DoUndo/DoRedo S_FALSE, LoadTexts nothing).
template <class Derived>
class UndoOperation : public ComObject<Derived, IUndoOperation, UndoOperationSlots, IUndoOperationTag> {

 public:
  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IUndoOperation>(); }
  static const InterfaceMapEntry* InterfaceMap() {
    static const InterfaceMapEntry map[] = {
        {&IID_IUndoOperation, 0, kInterfaceEntryPlain},
        {&IID_IDispatch, 0, kInterfaceEntryPlain},
        {&IID_IUndoOperationTag, InterfaceOffset<Derived, IUndoOperationTag>(), kInterfaceEntryPlain},
        {nullptr, 0, 0},
    };
    return map;
  }

  UndoOperationFields& Fields() { return fields_; }
  bool IsUndone() const { return (fields_.Flags() & UndoOperationFields::kUndone) != 0; }

  HRESULT STDMETHODCALLTYPE Name(BSTR* out) override { return ReadText(0, out); }
  HRESULT STDMETHODCALLTYPE SecondText(BSTR* out) override { return ReadTextOrName(1, out); }
  HRESULT STDMETHODCALLTYPE ThirdText(BSTR* out) override { return ReadTextOrName(2, out); }
  HRESULT STDMETHODCALLTYPE Size(LONGLONG* bytes) override {
    if (bytes == nullptr) return E_POINTER;
    *bytes = static_cast<LONGLONG>(this->ComputeSize());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InvalidateTexts() override {
    fields_.Flags() |= UndoOperationFields::kTextsStale;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Merge(IUndoOperation*) override { return S_FALSE; }
  // A failing DoRedo/DoUndo leaves the operation in the state it was in, so that the history
  // may try it again.
  HRESULT STDMETHODCALLTYPE Redo(LONG context) override {
    if (!IsUndone()) return S_FALSE;
    fields_.Flags() &= ~UndoOperationFields::kUndone;
    const HRESULT hr = this->DoRedo(context);
    if (FAILED(hr)) fields_.Flags() |= UndoOperationFields::kUndone;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Undo(LONG context) override {
    if (IsUndone()) return S_FALSE;
    fields_.Flags() |= UndoOperationFields::kUndone;
    const HRESULT hr = this->DoUndo(context);
    if (FAILED(hr)) fields_.Flags() &= ~UndoOperationFields::kUndone;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Tag() override { return S_OK; }

  uint64_t ComputeSize() override {
    RefreshTexts();
    return fields_.TextBytes() + 32;
  }
  HRESULT DoUndo(LONG) override { return S_FALSE; }
  HRESULT DoRedo(LONG) override { return S_FALSE; }
  void LoadTexts() override {}

 protected:
  UndoOperation() = default;
  ~UndoOperation() = default;

  // Reloads the texts when they were marked stale (the mark goes first, so a reload that
  // reads the texts again does not recurse).
  void RefreshTexts() {
    if ((fields_.Flags() & UndoOperationFields::kTextsStale) == 0) return;
    fields_.Flags() &= ~UndoOperationFields::kTextsStale;
    this->LoadTexts();
  }

 private:
  HRESULT ReadText(int which, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    RefreshTexts();
    return fields_.TextAsBstr(which, out);
  }
  HRESULT ReadTextOrName(int which, BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    RefreshTexts();
    if (fields_.TextLength(which) == 0) return this->Name(out);
    return fields_.TextAsBstr(which, out);
  }

  UndoOperationFields fields_;
};

// The compound operation of a group: its children undone last to first (or first to last with
// forward order) and redone first to last. Undo and Redo stop at the first child that fails
// and return its result.
class UndoGroup final : public UndoOperation<UndoGroup> {
 public:
  // The size of a group beyond its texts and children.
  static constexpr uint64_t kOwnBytes = 72;
  // Bytes counted per slot of the children's array: a pointer of the 32-bit program, in every
  // build, so a memory budget means the same everywhere.
  static constexpr uint64_t kChildSlotBytes = 4;

  UndoGroup() = default;
  ~UndoGroup() { children_.ReleaseAll(); }

  // A group named by the texts (each null or NUL-terminated) or by string ids.
  static UndoGroup* WithTexts(const wchar_t* text1, const wchar_t* text2, const wchar_t* text3);
  static UndoGroup* WithTextIds(int32_t id1, int32_t id2, int32_t id3);

  KMArray<IUndoOperation*>& Children() { return children_; }
  void SetForwardOrder(bool forward) { forwardOrder_ = forward ? 1 : 0; }
  bool ForwardOrder() const { return forwardOrder_ != 0; }

  uint64_t ComputeSize() override;
  HRESULT DoUndo(LONG context) override;
  HRESULT DoRedo(LONG context) override;
  void LoadTexts() override;

 private:
  KMArray<IUndoOperation*> children_;  // one reference each
  BYTE forwardOrder_ = 0;
};

// The size an operation reports, 0 for a failure or a negative report.
uint64_t ReportedSize(IUndoOperation* operation);

}  // namespace helper_objects
