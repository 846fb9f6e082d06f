/*
 * Turns calls made on COM test doubles into text entries in a log they share, or into counters, so
 * a test can check the order of calls across several objects. The doubles neither own that log nor
 * delete themselves in Release, so the test must keep both alive while anyone still holds a
 * pointer. Hooks and switches set by the test decide what some calls do beyond recording.
 */
#include "tests/helper_objects/RecordingObjects.h"

#include <functional>

namespace orvn::test {

HRESULT RecordingUnknown::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
  *out = static_cast<IUnknown*>(this);
  // This goes through the logging AddRef, so a successful query also leaves a "+" entry.
  AddRef();
  return S_OK;
}

ULONG RecordingUnknown::AddRef() {
  log_->push_back("+" + name_);
  return static_cast<ULONG>(++count_);
}

ULONG RecordingUnknown::Release() {
  log_->push_back("-" + name_);
  return static_cast<ULONG>(--count_);
}

std::string NamesOf(IUnknown* const* objects, uint32_t count) {
  std::string names;
  for (uint32_t i = 0; i < count; ++i) {
    if (!names.empty()) names += ' ';
    // A null or unrelated pointer fails both casts and is named "?".
    auto* recording = dynamic_cast<RecordingUnknown*>(objects[i]);
    auto* host = recording == nullptr ? dynamic_cast<HostElement*>(objects[i]) : nullptr;
    names += recording != nullptr ? recording->Name() : host != nullptr ? host->Name() : "?";
  }
  return names;
}

HRESULT HostElement::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
  *out = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

HRESULT HostElement::Key(LONG* key) {
  log_->push_back("key " + name_);
  *key = key_;
  return S_OK;
}

HRESULT HostElement::Each(LONG argument) {
  // Entries written by the hook precede this call's own entry.
  if (onEach) onEach();
  log_->push_back("each " + name_ + " " + std::to_string(argument));
  return S_OK;
}

HRESULT RecordingOperation::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) && !IsEqualIID(iid, IID_IUndoOperation)) {
    return E_NOINTERFACE;
  }
  *out = static_cast<IUndoOperation*>(this);
  AddRef();
  return S_OK;
}

ULONG RecordingOperation::Release() {
  const LONG count = --count_;
  // Only the drop from 2 to 1 is logged; 3 to 2 leaves no entry.
  if (count == 1) log_->push_back(name_ + "-");
  return static_cast<ULONG>(count);
}

HRESULT RecordingOperation::Name(BSTR* name) {
  if (name == nullptr) return E_POINTER;
  // Widens char by char, which suits ASCII names; the caller frees the BSTR.
  const std::wstring wide(name_.begin(), name_.end());
  *name = SysAllocString(wide.c_str());
  return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT RecordingOperation::Size(LONGLONG* bytes) {
  if (bytes == nullptr) return E_POINTER;
  *bytes = size_;
  return S_OK;
}

HRESULT RecordingOperation::InvalidateTexts() {
  log_->push_back(name_ + ":invalidate");
  return S_OK;
}

HRESULT RecordingOperation::Merge(IUndoOperation* next) {
  BSTR other = nullptr;
  next->Name(&other);
  std::string otherName;
  for (UINT i = 0; other != nullptr && i < SysStringLen(other); ++i) otherName += static_cast<char>(other[i]);
  SysFreeString(other);
  log_->push_back(name_ + ":merge " + otherName);
  // S_FALSE is a success code, so SUCCEEDED alone can't tell a refusal from a merge.
  if (!merges) return S_FALSE;
  LONGLONG added = 0;
  next->Size(&added);
  // With size 10, absorbing an operation of size 5 leaves 15.
  size_ += added;
  return S_OK;
}

HRESULT RecordingOperation::Redo(LONG context) {
  log_->push_back(name_ + ":redo " + std::to_string(context));
  return failsRedo ? E_FAIL : S_OK;
}

HRESULT RecordingOperation::Undo(LONG context) {
  if (onUndo) onUndo();
  log_->push_back(name_ + ":undo " + std::to_string(context));
  // A failing Undo has already run its hook and been logged.
  return failsUndo ? E_FAIL : S_OK;
}

HRESULT RecordingListener::QueryInterface(REFIID iid, void** out) {
  // Counted before any check, so refused queries show up too.
  ++queries_;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
  *out = this;
  AddRef();
  return S_OK;
}

HRESULT RecordingListener::OnHistoryChanged(IUndoHistory* history) {
  ++calls_;
  // Kept without AddRef, so it doesn't extend the history's life.
  last_ = history;
  if (onChange) onChange(history);
  return E_FAIL;  // the history ignores what a listener answers
}

}  // namespace orvn::test
