/*
 * Holds one text as a counted, terminated copy in a KMAlloc block and hands it out as new BSTRs.
 * PutText, the BSTR form of SetText and CreateStringValue all end in the wide-character SetText,
 * which alone fills and stores a block. Pointer and length change together: an empty value has a
 * null pointer and length 0.
 */
#include "helper_objects/StringValue.h"

#include <cstring>
#include <cwchar>

#include "helper_objects/TextCopy.h"
#include "kmrt/KMMemory.h"

namespace helper_objects {

const CLSID StringValueClassId = {0x70825DBC, 0x556D, 0x410F, {0x94, 0x80, 0xCA, 0x6A, 0xA8, 0x2B, 0x8A, 0xDB}};

const InterfaceMapEntry* StringValue::InterfaceMap() {
  static const InterfaceMapEntry map[] = {
      {&IID_IStringValue, 0, kInterfaceEntryPlain},
      {&IID_IObjectClassId, InterfaceOffset<StringValue, IObjectClassId>(), kInterfaceEntryPlain},
      {&IID_IDispatch, 0, kInterfaceEntryPlain},
      {nullptr, 0, 0},
  };
  return map;
}

StringValue::~StringValue() { Free(); }

void StringValue::Free() {
  KMFree(text_);
  text_ = nullptr;
  length_ = 0;
}

HRESULT StringValue::SetText(const wchar_t* text, int32_t length) {
  if (length < -1 || length > kMaxLength) return E_INVALIDARG;
  if (text != nullptr && text == text_) return S_OK;
  if (length == -1 && text != nullptr) {
    // The length is compared as size_t before it is narrowed, so a huge text cannot wrap into a
    // small or negative int32_t.
    const size_t measured = wcslen(text);
    if (measured > static_cast<size_t>(kMaxLength)) return E_INVALIDARG;
    length = static_cast<int32_t>(measured);
  }
  if (text == nullptr || length == 0) {
    Free();
    return S_OK;
  }
  // One character more for the terminator: a length of 3 takes 8 bytes, and kMaxLength takes
  // 0x7FFFFFFE.
  const size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(wchar_t);
  // A text inside the current buffer must stay readable until it is copied, so it goes to a
  // new block; any other text may reuse the buffer.
  const bool inside = text_ != nullptr && text >= text_ && text <= text_ + length_;
  wchar_t* block = inside ? nullptr : static_cast<wchar_t*>(KMResize(text_, bytes));
  if (block == nullptr) {
    block = static_cast<wchar_t*>(KMAlloc(bytes));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, text, static_cast<size_t>(length) * sizeof(wchar_t));
    // The old block goes only after the copy, because the text may lie inside it.
    KMFree(text_);
  } else {
    std::memcpy(block, text, static_cast<size_t>(length) * sizeof(wchar_t));
  }
  block[length] = L'\0';
  text_ = block;
  length_ = length;
  return S_OK;
}

HRESULT StringValue::GetBstr(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  // An empty value gives a null BSTR with S_OK, so a caller must not take null alone as a failure.
  if (text_ == nullptr) return S_OK;
  *text = CopyToBstr(text_, static_cast<UINT>(length_));
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The -1 ends the copy at the first NUL, even when the BSTR's own length goes further.
HRESULT StringValue::PutText(BSTR text) { return SetText(static_cast<const wchar_t*>(text), -1); }

HRESULT StringValue::IsEmpty(VARIANT_BOOL* empty) {
  if (empty == nullptr) return E_POINTER;
  *empty = length_ == 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT StringValue::Clear() {
  Free();
  return S_OK;
}

HRESULT StringValue::Length(LONG* length) {
  if (length == nullptr) return E_POINTER;
  *length = length_;
  return S_OK;
}

HRESULT StringValue::SetText(BSTR text, LONG length) {
  if (length < -1 || length > kMaxLength) return E_INVALIDARG;
  // The text is a BSTR: no character past its own length is read.
  if (text != nullptr && length > static_cast<LONG>(SysStringLen(text))) length = static_cast<LONG>(SysStringLen(text));
  // A length of -1 passes the clamp above untouched and is measured up to the terminator; 10 asked
  // of a 3-character BSTR arrives here as 3.
  return SetText(static_cast<const wchar_t*>(text), static_cast<int32_t>(length));
}

HRESULT StringValue::GetClassId(CLSID* classId) {
  if (classId == nullptr) return E_POINTER;
  *classId = StringValueClassId;
  return S_OK;
}

HRESULT CreateStringValue(const wchar_t* text, IStringValue** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  StringValue* value = StringValue::New();
  if (value == nullptr) return E_OUTOFMEMORY;
  value->AddRef();
  const HRESULT hr = value->SetText(text, -1);
  if (FAILED(hr)) {
    value->Release();
    return hr == E_INVALIDARG ? hr : E_OUTOFMEMORY;
  }
  *out = value;
  return S_OK;
}

}  // namespace helper_objects
