#pragma once
// Test doubles that record what is done to them: an IUnknown whose AddRef and Release write to
// a shared log, a host object whose vtable slot 7 answers a key and slot 10 records the
// argument it is called with (the calls a dispatch collection makes on its elements), a
// client's undo operation and an undo history's listener.
#include <windows.h>
#include <oaidl.h>

#include "HelperObjects.h"

#include <cstdint>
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

}  // namespace orvn::test
