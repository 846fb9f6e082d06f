// The item object's value methods: the typed family on the item itself, reads with a default
// and writes at a path below it, and the VARIANT forms. Value methods set the calling thread's
// status to S_OK before they call the item and return it, so a call that converted between
// types answers CAB_S_CONVERTED.
#include <cstdint>
#include <cwchar>
#include <type_traits>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMString.h"
#include "settings_store/objects/ItemComStream.h"
#include "settings_store/objects/ItemObject.h"
#include "settings_store/objects/ItemVariant.h"
#include "settings_store/items/ThreadStatus.h"

namespace AUX::CAB {

namespace {

// How each typed method reads and writes its type; Read fills `out` only on success.
// Booleans cross the interface as VARIANT_BOOL (-1 true, 0 false; any non-zero sets true).
inline VARIANT_BOOL Outward(bool value) noexcept { return value ? VARIANT_TRUE : VARIANT_FALSE; }
// The non-template bool overload above wins for a bool. Every other type comes here and passes
// through unchanged.
template <class T>
T Outward(T value) noexcept {
  return value;
}
// A VARIANT_BOOL is tested against zero, so both VARIANT_TRUE (-1) and a plain 1 are stored as
// true.
template <class T, class O>
T Inward(O value) noexcept {
  if constexpr (std::is_same_v<T, bool>) return value != 0;
  else return value;
}

// Binds one item getter and setter pair at compile time, so the four generic functions below can
// serve each scalar type. T is the type the item works with and O the type seen at the interface;
// they differ only for Booleans. Type is what WriteAt asks for when it walks to a member.
template <class T, class O, int32_t Type, T* (DataItemT::*Get)(T*), bool (DataItemT::*Set)(const T*, int32_t)>
struct ScalarValue {
  using Out = O;
  using In = O;
  static constexpr int32_t kType = Type;
  static HRESULT Read(DataItemT* item, Out* out) noexcept {
    T value;
    // The result is taken through the returned pointer and not from `value`, which is
    // uninitialised until the getter fills it. A null pointer means the item has no such value,
    // and `out` then stays untouched.
    const T* got = (item->*Get)(&value);
    if (!got) return E_INVALIDARG;
    *out = Outward(*got);
    return S_OK;
  }
  static bool Write(DataItemT* item, In value) noexcept {
    // The setter takes an address, so the converted value needs a local of type T.
    const T own = Inward<T>(value);
    return (item->*Set)(&own, 0);
  }
  static HRESULT Default(In fallback, Out* out) noexcept { return *out = fallback, S_OK; }
};
using BoolValue = ScalarValue<bool, VARIANT_BOOL, ItemTypeBool, &DataItemT::GetBool, &DataItemT::SetBool>;
using IntValue = ScalarValue<int32_t, int32_t, ItemTypeInt, &DataItemT::GetInt, &DataItemT::SetInt>;
using Int64Value = ScalarValue<int64_t, int64_t, ItemTypeInt64, &DataItemT::GetInt64, &DataItemT::SetInt64>;
using DoubleValue = ScalarValue<double, double, ItemTypeDouble, &DataItemT::GetDouble, &DataItemT::SetDouble>;

// Text leaves as a BSTR that the caller must free and comes in as a null-terminated string that
// stays the caller's.
struct StringValue {
  using Out = BSTR;
  using In = LPCWSTR;
  static constexpr int32_t kType = ItemTypeString;
  static HRESULT Read(DataItemT* item, Out* out) noexcept {
    const KMString* text = item->AsString(0);
    if (!text) return E_INVALIDARG;
    // The stored length is passed on, so text with an embedded null is copied whole.
    BSTR copy = SysAllocStringLen(text->Text(), text->Length());
    if (!copy) return E_OUTOFMEMORY;
    *out = copy;
    return S_OK;
  }
  static bool Write(DataItemT* item, In text) noexcept {
    // Null is written as empty text, not refused. Otherwise the length counts characters up to the
    // terminator: L"abc" passes 3.
    return item->SetText(text ? text : L"", text ? (int32_t)std::wcslen(text) : 0);
  }
  // The fallback is copied, because the caller frees the result separately from its own fallback
  // string. A null fallback is a valid answer and comes back as null with S_OK.
  static HRESULT Default(BSTR fallback, Out* out) noexcept {
    if (!fallback) return *out = nullptr, S_OK;
    BSTR copy = SysAllocStringLen(fallback, SysStringLen(fallback));
    if (!copy) return E_OUTOFMEMORY;
    *out = copy;
    return S_OK;
  }
};

// Shared shape for COM pointers. Get and Write are specialised per interface; StreamValue hides
// Read and Write with its own and inherits only the type constant and Default.
template <class Interface, int32_t Type>
struct InterfaceValue {
  using Out = Interface*;
  using In = Interface*;
  static constexpr int32_t kType = Type;
  static HRESULT Read(DataItemT* item, Out* out) noexcept {
    Interface* object = Get(item);
    if (!object) return E_INVALIDARG;
    // The caller releases what it receives, so it gets a reference besides the one the item relies
    // on.
    object->AddRef();
    *out = object;
    return S_OK;
  }
  static bool Write(DataItemT* item, In object) noexcept;
  // The fallback needs its own reference too: the caller releases the result in the same way
  // whether it came from the item or from here.
  static HRESULT Default(In fallback, Out* out) noexcept {
    if (fallback) fallback->AddRef();
    *out = fallback;
    return S_OK;
  }

 private:
  static Interface* Get(DataItemT* item) noexcept;
};

template <>
IUnknown* InterfaceValue<IUnknown, ItemTypeUnknown>::Get(DataItemT* item) noexcept {
  return item->AsUnknown(0);
}
template <>
bool InterfaceValue<IUnknown, ItemTypeUnknown>::Write(DataItemT* item, IUnknown* object) noexcept {
  return item->SetUnknown(object, 0);
}
using UnknownValue = InterfaceValue<IUnknown, ItemTypeUnknown>;

// Streams cross as a new COM stream over the item's data, and come in as the whole content of
// the caller's stream.
struct StreamValue : InterfaceValue<IStream, ItemTypeStream> {
  // Hides the base Read, as the callers name StreamValue statically. The stream made here goes out
  // without a further AddRef.
  static HRESULT Read(DataItemT* item, Out* out) noexcept {
    IStream* stream = nullptr;
    if (!GetItemStreamAsIStream(&stream, item)) return E_INVALIDARG;
    *out = stream;
    return S_OK;
  }
  static bool Write(DataItemT* item, In stream) noexcept { return LoadItemStreamFromIStream(item, stream); }
};

// A null path counts as length 0, which ReadAt and WriteAt take to mean the item itself.
uint32_t PathLength(LPCWSTR path) noexcept { return path ? (uint32_t)std::wcslen(path) : 0; }

// Strict read: a missing item or a value that cannot be read is an error, and `out` is not written
// then. A missing item is reported before a null `out`.
template <class V>
HRESULT ReadOwn(DataItemT* item, typename V::Out* out) noexcept {
  if (!item) return E_FAIL;
  if (!out) return E_POINTER;
  // Without this reset, a status left by an earlier call on the thread would be returned as the
  // result of this one.
  SetThreadStatus(S_OK);
  KM_RETURN_IF_FAILED(V::Read(item, out));
  return GetThreadStatus();
}

// A refused write answers E_INVALIDARG whatever the thread's status says; the status is returned
// only after the item took the value.
template <class V>
HRESULT WriteOwn(DataItemT* item, typename V::In value) noexcept {
  if (!item) return E_FAIL;
  SetThreadStatus(S_OK);
  if (!V::Write(item, value)) return E_INVALIDARG;
  return GetThreadStatus();
}

// Lenient read: a missing item, a missing member and an unreadable value all lead to the fallback.
// With no item at the path and a fallback of 7, GetIntAt writes 7 and returns S_OK. A value that
// was converted also answers S_OK, so the conversion shows only in the thread's status.
template <class V, class Fallback>
HRESULT ReadAt(DataItemT* item, LPCWSTR path, Fallback fallback, typename V::Out* out) noexcept {
  if (!out) return E_POINTER;
  if (item) {
    SetThreadStatus(S_OK);
    const uint32_t length = PathLength(path);
    // The lookup walk: a read makes nothing, on the way or at the end.
    DataItemT* target = length ? DataItemT::FindItem(item, path, length) : item;
    // Read into a local first, so `out` receives nothing until both the read and the thread's
    // status have passed.
    typename V::Out value{};
    if (target && V::Read(target, &value) == S_OK && SUCCEEDED(GetThreadStatus())) {
      *out = value;
      return S_OK;
    }
  }
  return V::Default(fallback, out);
}

// Unlike ReadAt, this reports a missing item as E_FAIL. The status is reset before the walk, so
// whatever the walk records is part of the result.
template <class V>
HRESULT WriteAt(DataItemT* item, LPCWSTR path, typename V::In value) noexcept {
  if (!item) return E_FAIL;
  SetThreadStatus(S_OK);
  const uint32_t length = PathLength(path);
  // Unlike the lookup walk in ReadAt, this one can make a missing member, so it is told the type
  // of the value about to be written.
  DataItemT* target = length ? DataItemT::FindItemByPath(item, path, length, V::kType, false) : item;
  if (!target) return E_INVALIDARG;
  if (!V::Write(target, value)) return E_INVALIDARG;
  return GetThreadStatus();
}

}  // namespace

// A type that does not match answers E_INVALIDARG, not S_FALSE, so callers can test the result
// with SUCCEEDED.
HRESULT ItemObject::IsType(LONG type) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  return item->IsType(type) ? S_OK : E_INVALIDARG;
}

// Type 0 stands for an item without a value. The answer is in `has`; the HRESULT only tells
// whether the question could be asked.
HRESULT ItemObject::HasValue(VARIANT_BOOL* has) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!has) return E_POINTER;
  *has = item->GetType() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// In these one-line methods the ItemInUse temporary lives until the end of the full expression, so
// it spans the whole read or write.
HRESULT ItemObject::GetBool(VARIANT_BOOL* value) { return ReadOwn<BoolValue>(ItemInUse(*this), value); }
HRESULT ItemObject::SetBool(VARIANT_BOOL value) { return WriteOwn<BoolValue>(ItemInUse(*this), value); }
// LONG and int32_t are both 32 bits wide here but are distinct types, so the pointer needs a cast
// while SetInt's value does not.
HRESULT ItemObject::GetInt(LONG* value) { return ReadOwn<IntValue>(ItemInUse(*this), reinterpret_cast<int32_t*>(value)); }
HRESULT ItemObject::SetInt(LONG value) { return WriteOwn<IntValue>(ItemInUse(*this), value); }
HRESULT ItemObject::GetInt64(hyper* value) { return ReadOwn<Int64Value>(ItemInUse(*this), value); }
HRESULT ItemObject::SetInt64(hyper value) { return WriteOwn<Int64Value>(ItemInUse(*this), value); }
HRESULT ItemObject::GetDouble(double* value) { return ReadOwn<DoubleValue>(ItemInUse(*this), value); }
HRESULT ItemObject::SetDouble(double value) { return WriteOwn<DoubleValue>(ItemInUse(*this), value); }
HRESULT ItemObject::GetString(BSTR* value) { return ReadOwn<StringValue>(ItemInUse(*this), value); }
HRESULT ItemObject::SetString(LPCWSTR text) { return WriteOwn<StringValue>(ItemInUse(*this), text); }
HRESULT ItemObject::GetStream(IStream** value) { return ReadOwn<StreamValue>(ItemInUse(*this), value); }
HRESULT ItemObject::SetStream(IStream* value) { return WriteOwn<StreamValue>(ItemInUse(*this), value); }
HRESULT ItemObject::GetUnknown(IUnknown** value) { return ReadOwn<UnknownValue>(ItemInUse(*this), value); }
HRESULT ItemObject::SetUnknown(IUnknown* value) { return WriteOwn<UnknownValue>(ItemInUse(*this), value); }

HRESULT ItemObject::GetBoolAt(LPCWSTR path, VARIANT_BOOL fallback, VARIANT_BOOL* value) {
  return ReadAt<BoolValue>(ItemInUse(*this), path, fallback, value);
}
HRESULT ItemObject::GetIntAt(LPCWSTR path, LONG fallback, LONG* value) {
  return ReadAt<IntValue>(ItemInUse(*this), path, (int32_t)fallback, reinterpret_cast<int32_t*>(value));
}
HRESULT ItemObject::GetInt64At(LPCWSTR path, hyper fallback, hyper* value) {
  return ReadAt<Int64Value>(ItemInUse(*this), path, fallback, value);
}
HRESULT ItemObject::GetDoubleAt(LPCWSTR path, double fallback, double* value) {
  return ReadAt<DoubleValue>(ItemInUse(*this), path, fallback, value);
}
HRESULT ItemObject::GetStringAt(LPCWSTR path, BSTR fallback, BSTR* value) {
  return ReadAt<StringValue>(ItemInUse(*this), path, fallback, value);
}
HRESULT ItemObject::GetStreamAt(LPCWSTR path, IStream* fallback, IStream** value) {
  return ReadAt<StreamValue>(ItemInUse(*this), path, fallback, value);
}
HRESULT ItemObject::GetUnknownAt(LPCWSTR path, IUnknown* fallback, IUnknown** value) {
  return ReadAt<UnknownValue>(ItemInUse(*this), path, fallback, value);
}

HRESULT ItemObject::SetBoolAt(LPCWSTR path, VARIANT_BOOL value) { return WriteAt<BoolValue>(ItemInUse(*this), path, value); }
HRESULT ItemObject::SetIntAt(LPCWSTR path, LONG value) { return WriteAt<IntValue>(ItemInUse(*this), path, value); }
HRESULT ItemObject::SetInt64At(LPCWSTR path, hyper value) { return WriteAt<Int64Value>(ItemInUse(*this), path, value); }
HRESULT ItemObject::SetDoubleAt(LPCWSTR path, double value) { return WriteAt<DoubleValue>(ItemInUse(*this), path, value); }
HRESULT ItemObject::SetStringAt(LPCWSTR path, LPCWSTR text) { return WriteAt<StringValue>(ItemInUse(*this), path, text); }
HRESULT ItemObject::SetStreamAt(LPCWSTR path, IStream* value) { return WriteAt<StreamValue>(ItemInUse(*this), path, value); }
HRESULT ItemObject::SetUnknownAt(LPCWSTR path, IUnknown* value) { return WriteAt<UnknownValue>(ItemInUse(*this), path, value); }

// The thread's status is neither reset nor returned here, so a failed conversion to VARIANT is a
// plain E_FAIL.
HRESULT ItemObject::GetValue(VARIANT* value) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  if (!value) return E_POINTER;
  return ItemToVariant(value, item) ? S_OK : E_FAIL;
}

HRESULT ItemObject::SetValue(VARIANT value) {
  const ItemInUse item(*this);
  if (!item) return E_FAIL;
  SetThreadStatus(S_OK);
  if (ItemFromVariant(item, &value) == 0) return E_INVALIDARG;
  return GetThreadStatus();
}

HRESULT ItemObject::get_Value(VARIANT* value) { return GetValue(value); }
HRESULT ItemObject::put_Value(VARIANT value) { return SetValue(value); }

// The status belongs to the calling thread, not to this object. Ask on the same thread right after
// the call of interest, since the next value method that resets it, even on another item, replaces
// it.
HRESULT ItemObject::GetLastStatus(LONG* status) {
  if (!ItemInUse(*this)) return E_FAIL;
  if (!status) return E_POINTER;
  *status = GetThreadStatus();
  return S_OK;
}

}  // namespace AUX::CAB
