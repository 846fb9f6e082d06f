#pragma once
// Test doubles that record what is done to them: an IUnknown whose AddRef and Release write to
// a shared log, a host object whose vtable slot 7 answers a key and slot 10 records the
// argument it is called with (the calls a dispatch collection makes on its elements), a
// client's undo operation and an undo history's listener.
#include <windows.h>
#include <oaidl.h>

#include "HelperObjects.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orvn::test {

using CallLog = std::vector<std::string>;

// Lives on the stack of the test; its count only records (it never frees itself).
class RecordingUnknown : public IUnknown {
 public:
  RecordingUnknown(const char* name, CallLog* log) : name_(name), log_(log) {}
  ~RecordingUnknown() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  const std::string& Name() const { return name_; }
  LONG Count() const { return count_; }

 private:
  std::string name_;
  CallLog* log_;
  LONG count_ = 1;
};

// The names of recording objects, blank-separated ("?" for any other pointer).
std::string NamesOf(IUnknown* const* objects, uint32_t count);

// The host's element type as the dispatch collection calls it.
class HostElement : public IDispatch {
 public:
  HostElement(const char* name, LONG key, CallLog* log) : name_(name), key_(key), log_(log) {}
  // No virtual destructor: slots 7 to 10 are the host's methods below.
  ~HostElement() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count_); }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // Slot 7.
  virtual HRESULT STDMETHODCALLTYPE Key(LONG* key);
  virtual HRESULT STDMETHODCALLTYPE Unused8() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Unused9() { return E_NOTIMPL; }
  // Slot 10.
  virtual HRESULT STDMETHODCALLTYPE Each(LONG argument);

  LONG Count() const { return count_; }
  const std::string& Name() const { return name_; }
  // Run by Each before it records (to change the collection during a walk).
  std::function<void()> onEach;

 private:
  std::string name_;
  LONG key_;
  CallLog* log_;
  LONG count_ = 1;
};

// A progress parent that records what it is told (its count only records).
class RecordingProgress : public IProgress {
 public:
  double max = 100, position = 50;
  LONG flags = 0;
  HRESULT maxResult = S_OK;
  std::vector<std::string> calls;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = (iid == IID_IUnknown || iid == IID_IProgress) ? this : nullptr;
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE Max(double* out) override {
    if (SUCCEEDED(maxResult)) *out = max;
    return maxResult;
  }
  HRESULT STDMETHODCALLTYPE SetMax(double value) override { return Record("SetMax", value); }
  HRESULT STDMETHODCALLTYPE Position(double* out) override {
    *out = position;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(double value) override {
    position = value;
    return Record("SetPosition", value);
  }
  HRESULT STDMETHODCALLTYPE RelayA(LONG v) override { return Record("A", v); }
  HRESULT STDMETHODCALLTYPE RelayB(LONG v) override { return Record("B", v); }
  HRESULT STDMETHODCALLTYPE RelayC(LONG v) override { return Record("C", v); }
  HRESULT STDMETHODCALLTYPE RelayD(LONG v) override { return Record("D", v); }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* out) override {
    *out = flags;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFlags(LONG value) override {
    flags = value;
    return Record("SetFlags", value);
  }
  HRESULT STDMETHODCALLTYPE SetMaskedFlags(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ArmRestore() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Restore() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RelayE(LONG v) override { return Record("E", v); }
  HRESULT STDMETHODCALLTYPE RelayF(LONG v) override { return Record("F", v); }

  LONG refs = 1;

 private:
  HRESULT Record(const char* what, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s %g", what, value);
    calls.push_back(text);
    return S_OK;
  }
};

// A client's undoable operation. It records its calls ("a:undo 5", "a:redo 0", "a:merge b",
// "a:invalidate") and, when the history lets it go (its count is back at the test's own
// reference), "a-". It reports a chosen size, absorbs what it is asked to merge when told to
// (its size grows by the other's), and its Undo or Redo fails with E_FAIL when told to.
class RecordingOperation : public IUndoOperation {
 public:
  RecordingOperation(const char* name, LONGLONG size, CallLog* log) : name_(name), size_(size), log_(log) {}
  ~RecordingOperation() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Name(BSTR* name) override;
  HRESULT STDMETHODCALLTYPE SecondText(BSTR* text) override { return Name(text); }
  HRESULT STDMETHODCALLTYPE ThirdText(BSTR* text) override { return Name(text); }
  HRESULT STDMETHODCALLTYPE Size(LONGLONG* bytes) override;
  HRESULT STDMETHODCALLTYPE InvalidateTexts() override;
  HRESULT STDMETHODCALLTYPE Merge(IUndoOperation* next) override;
  HRESULT STDMETHODCALLTYPE Redo(LONG context) override;
  HRESULT STDMETHODCALLTYPE Undo(LONG context) override;

  const std::string& OperationName() const { return name_; }
  LONG Count() const { return count_; }
  void SetSize(LONGLONG size) { size_ = size; }

  bool merges = false;
  bool failsUndo = false;
  bool failsRedo = false;
  // Run by Undo before it records (to call back into the history).
  std::function<void()> onUndo;

 private:
  std::string name_;
  LONGLONG size_;
  CallLog* log_;
  LONG count_ = 1;
};

// An undo history's listener: the history calls its first method after IUnknown. It counts the
// calls, runs a hook on each, and records any QueryInterface it is asked (it should be none).
class RecordingListener : public IUnknown {
 public:
  RecordingListener() = default;
  ~RecordingListener() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--count_); }
  // Slot 3.
  virtual HRESULT STDMETHODCALLTYPE OnHistoryChanged(IUndoHistory* history);

  int Calls() const { return calls_; }
  int Queries() const { return queries_; }
  LONG Count() const { return count_; }
  IUndoHistory* LastHistory() const { return last_; }
  std::function<void(IUndoHistory*)> onChange;

 private:
  int calls_ = 0;
  int queries_ = 0;
  LONG count_ = 1;
  IUndoHistory* last_ = nullptr;
};

// A host's object as the helper root's Input and Output methods call it: vtable slot 8 answers
// its store (AddRef'd) or null; no interface id of the helper library is asked of it. Its count
// only records.
class HostObject : public IUnknown {
 public:
  explicit HostObject(ICabStore* store) : store_(store) {}
  ~HostObject() = default;
  // Answers IUnknown alone; counts every other request.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown ? this : nullptr;
    if (*out != nullptr) return S_OK;
    ++queries;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  virtual HRESULT STDMETHODCALLTYPE Slot3() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Slot4() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Slot5() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Slot6() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Slot7() { return E_NOTIMPL; }
  // Slot 8.
  virtual ICabStore* STDMETHODCALLTYPE Store() {
    ++storeCalls;
    if (store_ != nullptr) store_->AddRef();
    return store_;
  }

  int queries = 0;
  int storeCalls = 0;

 private:
  ICabStore* store_;
};

}  // namespace orvn::test
