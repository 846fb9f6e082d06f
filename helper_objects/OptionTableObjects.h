#pragma once
// The two option-table objects: IOptionTable (keyed by names) and IOptionIdTable (keyed through
// the host's name-key resolver), each over one OptionTable.
#include <windows.h>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "helper_objects/OptionTable.h"

struct OptionTableSpec {
  const wchar_t* spec;
  LONG minimum;
  LONG maximum;
  LONG defaultValue;
  const wchar_t* prefix;
  bool caseSensitive;
};

class OptionTableObject : public ComObject<OptionTableObject, IOptionTable>, public OptionTable {
 public:
  explicit OptionTableObject(bool caseSensitive) : OptionTable(caseSensitive) {}
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<IOptionTable>(); }

  // A table parsed from the spec; a parse that ran out of memory gives E_OUTOFMEMORY.
  static HRESULT Create(const OptionTableSpec& spec, IOptionTable** out);

  HRESULT STDMETHODCALLTYPE ValueOf(BSTR name, LONG* value) override;
  HRESULT STDMETHODCALLTYPE Default(LONG* value) override;
  HRESULT STDMETHODCALLTYPE Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE Item(LONG index, BSTR* name, LONG* value) override;
};

class OptionIdTableObject : public ComObject<OptionIdTableObject, IOptionIdTable>, public OptionTable {
 public:
  OptionIdTableObject(bool caseSensitive, NameKeyResolver resolver) : OptionTable(caseSensitive, resolver) {}
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<IOptionIdTable>(); }

  // With the process's name-key resolver; E_NOTIMPL while none is set.
  static HRESULT Create(const OptionTableSpec& spec, IOptionIdTable** out);

  HRESULT STDMETHODCALLTYPE ValueOfKey(LONG key, LONG* value) override;
  HRESULT STDMETHODCALLTYPE ValueOf(BSTR name, LONG* value) override;
  HRESULT STDMETHODCALLTYPE Default(LONG* value) override;
  HRESULT STDMETHODCALLTYPE Count(LONG* count) override;
  HRESULT STDMETHODCALLTYPE Item(LONG index, LONG* key, LONG* value) override;
};
