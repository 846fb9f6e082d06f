#pragma once
// StringValue: one text held in an object (NULs kept under an explicit length), and the one
// helper object that tells its class id through IObjectClassId, by which the settings store
// persists objects. The IObjectClassId face is a second vtable inside the object; its
// QueryInterface, AddRef and Release act on the object itself.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>

#include "CabInterfaces.h"
#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"
#include "com_framework/OwnObject.h"

namespace helper_objects {

// {70825DBC-556D-410F-9480-CA6AA82B8ADB}
extern const CLSID StringValueClassId;

class StringValue final
    : public ComObject<StringValue, IStringValue, ComObjectSlots<IStringValue>, IObjectClassId> {
 public:
  // The longest text a value holds.
  static constexpr int32_t kMaxLength = 0x3FFFFFFE;

  static TypeInfoHolder& TypeInfo() { return HelperTypeInfo<IStringValue>(); }
  // IStringValue at the start, IObjectClassId at the second face, IDispatch at the start.
  static const InterfaceMapEntry* InterfaceMap();

  StringValue() { OwnObject<StringValue>::Note(this); }
  ~StringValue();

  const wchar_t* Text() const { return text_; }
  int32_t TextLength() const { return length_; }

  // `length` characters of `text` (-1: up to its terminator); a null text or a length of 0
  // empties the value; a text inside the value's own buffer is copied correctly. E_INVALIDARG
  // for a length outside -1..kMaxLength, E_OUTOFMEMORY (the value unchanged) when the copy
  // cannot be made.
  HRESULT SetText(const wchar_t* text, int32_t length);

  HRESULT STDMETHODCALLTYPE GetBstr(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE PutText(BSTR text) override;
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL* empty) override;
  HRESULT STDMETHODCALLTYPE Clear() override;
  HRESULT STDMETHODCALLTYPE Length(LONG* length) override;
  HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG length) override;

  HRESULT STDMETHODCALLTYPE GetClassId(CLSID* classId) override;

 private:
  void Free();

  wchar_t* text_ = nullptr;  // null when empty; else length_ + 1 characters from KMAlloc
  int32_t length_ = 0;
};

// The root's creator: a value holding a copy of `text` up to its terminator (null: empty);
// E_OUTOFMEMORY when the copy cannot be made.
HRESULT CreateStringValue(const wchar_t* text, IStringValue** out);

}  // namespace helper_objects
