#pragma once
// StringArray (texts in the order they were put) and StringSet (unique texts kept sorted in
// the order of their UTF-16 bytes in memory, as memcmp compares them, the shorter of two texts
// with a common start first).
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "com_framework/OwnObject.h"
#include "helper_objects/TextElements.h"
#include "helper_objects/VariantEnumerator.h"

namespace helper_objects {

// StringArray's class operations after the framework's three.
class StringArraySlots : public ComObjectSlots<IStringArray> {
 public:
  virtual HRESULT SetAt(uint32_t index, const wchar_t* text) = 0;
  virtual HRESULT InsertN(const wchar_t* const* texts, LONG count, LONG position) = 0;
  virtual HRESULT InsertTexts(const wchar_t* const* texts, LONG count, LONG position) = 0;  // calls InsertN
  virtual void FreeRange(uint32_t start, uint32_t count) = 0;
  virtual HRESULT Dup(BSTR* text) = 0;
  virtual LONG HookA() = 0;
  // Replaces *text by a new BSTR copy: with isBstr the BSTR's own length, else up to the
  // terminator; null gives an empty BSTR. E_OUTOFMEMORY when it cannot.
  virtual HRESULT CopyIn(const wchar_t** text, BOOL isBstr) = 0;
  virtual LONG HookB() = 0;
};

class StringArray : public ComObject<StringArray, IStringArray, StringArraySlots> {
 public:
  using Enumerator = VariantEnumerator<IStringArray, BSTR, VT_BSTR>;
  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IStringArray>(); }

  StringArray() { OwnObject<StringArray>::Note(this); }

  KMArray<BSTR>& Items() { return elements_.Items(); }
  LONG& LockCountForTests() { return elements_.Lock().Count(); }

  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** out) override { return Enumerator::CreateUnknown(this, out); }
  HRESULT STDMETHODCALLTYPE Item(LONG index, BSTR* out) override { return elements_.Item(index, out); }
  HRESULT STDMETHODCALLTYPE SetItem(LONG index, BSTR text) override { return SetAt(static_cast<uint32_t>(index), text); }
  HRESULT STDMETHODCALLTYPE Count(LONG* out) override { return elements_.Count(out); }
  HRESULT STDMETHODCALLTYPE Clear() override { return elements_.Clear(); }
  HRESULT STDMETHODCALLTYPE RemoveRange(LONG start, LONG count) override;
  HRESULT STDMETHODCALLTYPE Insert(BSTR text, LONG position) override;
  HRESULT STDMETHODCALLTYPE InsertFrom(IStringArray* other, LONG start, LONG count, LONG position) override;
  HRESULT STDMETHODCALLTYPE CopyFrom(IStringArray* other) override;

  HRESULT SetAt(uint32_t index, const wchar_t* text) override;
  HRESULT InsertN(const wchar_t* const* texts, LONG count, LONG position) override;
  HRESULT InsertTexts(const wchar_t* const* texts, LONG count, LONG position) override {
    return InsertN(texts, count, position);
  }
  void FreeRange(uint32_t start, uint32_t count) override { elements_.FreeRange(start, count); }
  HRESULT Dup(BSTR* text) override { return TextElements::Dup(text); }
  LONG HookA() override { return 0; }
  HRESULT CopyIn(const wchar_t** text, BOOL isBstr) override;
  LONG HookB() override { return 0; }

 private:
  TextElements elements_;
};

// StringSet's class operations after the framework's three. The set places texts by their
// order, so the positional operations and the copy hook keep their slots but refuse
// (E_NOTIMPL); FreeRange, Dup and AfterChange are the ones it uses.
class StringSetSlots : public ComObjectSlots<IStringSet> {
 public:
  virtual HRESULT SetAt(uint32_t index, const wchar_t* text) = 0;
  virtual HRESULT SetAtValue(uint32_t index, BSTR text) = 0;
  virtual HRESULT InsertN(const wchar_t* const* texts, LONG count, LONG position) = 0;
  virtual HRESULT InsertOne(const wchar_t* text, LONG position) = 0;
  virtual HRESULT InsertArray(const wchar_t* const* texts, LONG count, LONG position) = 0;
  virtual HRESULT InsertFrom(IStringSet* other, LONG start, LONG count, LONG position) = 0;
  virtual void FreeRange(uint32_t start, uint32_t count) = 0;
  virtual HRESULT Dup(BSTR* text) = 0;
  virtual LONG HookA() = 0;
  virtual HRESULT CopyHook(const wchar_t** text, BOOL isBstr) = 0;
  virtual LONG HookB() = 0;
  // Called after the set's texts changed; does nothing in this program.
  virtual void AfterChange() = 0;
};

class StringSet : public ComObject<StringSet, IStringSet, StringSetSlots> {
 public:
  using Enumerator = VariantEnumerator<IStringSet, BSTR, VT_BSTR>;
  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IStringSet>(); }

  StringSet() { OwnObject<StringSet>::Note(this); }

  KMArray<BSTR>& Items() { return elements_.Items(); }
  LONG& LockCountForTests() { return elements_.Lock().Count(); }

  // Where `text` (length characters) stands: its index, or the bitwise complement of the index
  // where it would be inserted.
  LONG Search(const wchar_t* text, uint32_t length);

  HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown** out) override { return Enumerator::CreateUnknown(this, out); }
  HRESULT STDMETHODCALLTYPE Item(LONG index, BSTR* out) override { return elements_.Item(index, out); }
  HRESULT STDMETHODCALLTYPE Count(LONG* out) override { return elements_.Count(out); }
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE RemoveRange(LONG start, LONG count) override;
  HRESULT STDMETHODCALLTYPE Add(BSTR text) override;
  HRESULT STDMETHODCALLTYPE Find(BSTR text, LONG* index) override;
  HRESULT STDMETHODCALLTYPE AddFrom(IStringSet* other, LONG start, LONG count) override;
  HRESULT STDMETHODCALLTYPE CopyFrom(IStringSet* other) override;

  HRESULT SetAt(uint32_t, const wchar_t*) override { return E_NOTIMPL; }
  HRESULT SetAtValue(uint32_t, BSTR) override { return E_NOTIMPL; }
  HRESULT InsertN(const wchar_t* const*, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT InsertOne(const wchar_t*, LONG) override { return E_NOTIMPL; }
  HRESULT InsertArray(const wchar_t* const*, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT InsertFrom(IStringSet*, LONG, LONG, LONG) override { return E_NOTIMPL; }
  void FreeRange(uint32_t start, uint32_t count) override;
  HRESULT Dup(BSTR* text) override { return TextElements::Dup(text); }
  LONG HookA() override { return 0; }
  HRESULT CopyHook(const wchar_t**, BOOL) override { return E_NOTIMPL; }
  LONG HookB() override { return 0; }
  void AfterChange() override {}

 private:
  TextElements elements_;
};

// The order of the set: the first min(length) characters compared as bytes in memory order,
// then the shorter text first. Negative, 0 or positive.
int CompareTextBytes(const wchar_t* a, uint32_t lengthA, const wchar_t* b, uint32_t lengthB);

HRESULT CreateStringArray(IStringArray** out);
HRESULT CreateStringSet(IStringSet** out);

}  // namespace helper_objects
