// IOptionTable and IOptionIdTable over OptionTable.
#include "helper_objects/OptionTableObjects.h"

#include "kmrt/KMUnique.h"

namespace {

// The value is worked out by the caller before the null test here, so a lookup runs even when its
// result cannot be delivered.
HRESULT Answer(LONG value, LONG* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// The hold adopts the reference just added, so a failed parse releases the object together with
// the entries stored so far. On success Detach passes that same reference to the caller. On
// failure *out keeps the null that both Create methods set.
template <class Object, class Interface>
HRESULT MakeTable(Object* made, const OptionTableSpec& spec, Interface** out) {
  if (made == nullptr) return E_OUTOFMEMORY;
  made->AddRef();
  KMComRef<Interface> hold = KMComRef<Interface>::Adopt(made);
  if (!made->Parse(spec.spec, spec.minimum, spec.maximum, spec.defaultValue, spec.prefix)) return E_OUTOFMEMORY;
  *out = hold.Detach();
  return S_OK;
}

}  // namespace

HRESULT OptionTableObject::Create(const OptionTableSpec& spec, IOptionTable** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return MakeTable(New(spec.caseSensitive), spec, out);
}

HRESULT OptionTableObject::ValueOf(BSTR name, LONG* value) { return Answer(ValueByName(name, -1), value); }
// The qualified name is needed: the object's own Default(LONG*) hides the table's Default(), and
// the same goes for Count.
HRESULT OptionTableObject::Default(LONG* value) { return Answer(OptionTable::Default(), value); }
HRESULT OptionTableObject::Count(LONG* count) { return Answer(static_cast<LONG>(OptionTable::Count()), count); }

// The outputs are preset, so a bad index leaves a null name and the default value. A negative
// index becomes a large unsigned one, for which EntryAt returns null.
HRESULT OptionTableObject::Item(LONG index, BSTR* name, LONG* value) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  *name = nullptr;
  *value = OptionTable::Default();
  const OptionTableEntry* entry = EntryAt(static_cast<uint32_t>(index));
  if (entry == nullptr) return E_INVALIDARG;
  *name = SysAllocStringLen(entry->name.Text(), entry->name.Length());
  if (*name == nullptr) return E_OUTOFMEMORY;
  *value = entry->value;
  return S_OK;
}

HRESULT OptionIdTableObject::Create(const OptionTableSpec& spec, IOptionIdTable** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The resolver is read once and kept by the table, so one set later affects only tables made
  // after it. A null resolver must stop here, because OptionTable would then key by name.
  const NameKeyResolver resolver = helper_objects::GetNameKeyResolver();
  if (resolver == nullptr) return E_NOTIMPL;
  return MakeTable(New(spec.caseSensitive, resolver), spec, out);
}

// Takes the key as it is, without the resolver or any lower-casing.
HRESULT OptionIdTableObject::ValueOfKey(LONG key, LONG* value) { return Answer(ValueByKey(key), value); }
HRESULT OptionIdTableObject::ValueOf(BSTR name, LONG* value) { return Answer(ValueByName(name, -1), value); }
HRESULT OptionIdTableObject::Default(LONG* value) { return Answer(OptionTable::Default(), value); }
HRESULT OptionIdTableObject::Count(LONG* count) { return Answer(static_cast<LONG>(OptionTable::Count()), count); }

HRESULT OptionIdTableObject::Item(LONG index, LONG* key, LONG* value) {
  if (key == nullptr || value == nullptr) return E_POINTER;
  *key = 0;
  *value = OptionTable::Default();
  const OptionTableEntry* entry = EntryAt(static_cast<uint32_t>(index));
  if (entry == nullptr) return E_INVALIDARG;
  *key = entry->key;
  *value = entry->value;
  return S_OK;
}
