// Encrypting and decrypting string values with a caller's key (the bytes of a memory block)
// through the runtime's text cipher.
#include "helper_objects/HelperRoot.h"
#include "helper_objects/StringValue.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMTextCipher.h"
#include "kmrt/KMUnique.h"

using helper_objects::StringValue;

namespace {

using TextOperation = HRESULT (*)(TextCipher*, const wchar_t*, int32_t, KMString&) noexcept;

// A new value holding `length` characters of `text` (NULs kept).
HRESULT NewValue(const wchar_t* text, int32_t length, IStringValue** out) {
  KMComRef<IStringValue> value;
  KM_RETURN_IF_FAILED(helper_objects::CreateStringValue(nullptr, value.Receive()));
  KM_RETURN_IF_FAILED(static_cast<StringValue*>(value.Get())->SetText(text, length));
  *out = value.Detach();
  return S_OK;
}

bool IsUsableKey(IMemBlock* key) {
  LONG size = 0;
  return key != nullptr && SUCCEEDED(key->Size(&size)) && size > 0;
}

// The operation on the value's text under a cipher keyed from the block's bytes; the result in a
// new value. The arguments were checked by the caller.
HRESULT ApplyCipher(IMemBlock* key, IStringValue* text, TextOperation operation, IStringValue** out) {
  void* keyBytes = nullptr;
  LONG keySize = 0;
  KM_RETURN_IF_FAILED(key->Data(&keyBytes));
  KM_RETURN_IF_FAILED(key->Size(&keySize));
  KMUniqueBstr input;
  KM_RETURN_IF_FAILED(text->GetBstr(input.Receive()));  // a value without text reads as empty
  TextCipher cipher;                                     // its key is wiped when it goes
  cipher.SetKey(keyBytes, static_cast<uint32_t>(keySize));
  KMString result;
  KM_RETURN_IF_FAILED(
      operation(&cipher, input.Get() ? input.Get() : L"", static_cast<int32_t>(SysStringLen(input.Get())), result));
  return FAILED(NewValue(result.Text(), static_cast<int32_t>(result.Length()), out)) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CheckArguments(IMemBlock* key, IStringValue* text, IStringValue** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return IsUsableKey(key) && text != nullptr ? S_OK : E_INVALIDARG;
}

HRESULT BstrOfValue(IStringValue* value, BSTR* out) {
  if (value == nullptr) return E_FAIL;
  return value->GetBstr(out);
}

}  // namespace

HRESULT HelperRoot::EncryptString(IMemBlock* key, IStringValue* text, IStringValue** result) {
  KM_RETURN_IF_FAILED(CheckArguments(key, text, result));
  return ApplyCipher(key, text, &KMEncryptText, result);
}

HRESULT HelperRoot::DecryptString(IMemBlock* key, IStringValue* text, IStringValue** result) {
  // Argument errors first: only a text that is no cipher text comes back as it is.
  KM_RETURN_IF_FAILED(CheckArguments(key, text, result));
  const HRESULT hr = ApplyCipher(key, text, &KMDecryptText, result);
  if (hr != E_INVALIDARG) return hr;
  text->AddRef();
  *result = text;
  return S_OK;
}

HRESULT HelperRoot::EncryptBstr(IMemBlock* key, BSTR text, BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (key == nullptr) return E_INVALIDARG;
  // The whole BSTR, NULs included, as decryption gives it back.
  KMComRef<IStringValue> plain;
  KM_RETURN_IF_FAILED(NewValue(text, static_cast<int32_t>(SysStringLen(text)), plain.Receive()));
  KMComRef<IStringValue> encrypted;
  KM_RETURN_IF_FAILED(EncryptString(key, plain.Get(), encrypted.Receive()));
  return BstrOfValue(encrypted.Get(), result);
}

HRESULT HelperRoot::DecryptBstr(IMemBlock* key, BSTR text, BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (key == nullptr || SysStringLen(text) == 0) return E_INVALIDARG;
  KMComRef<IStringValue> encrypted;
  KM_RETURN_IF_FAILED(NewValue(text, static_cast<int32_t>(SysStringLen(text)), encrypted.Receive()));
  KMComRef<IStringValue> plain;
  KM_RETURN_IF_FAILED(DecryptString(key, encrypted.Get(), plain.Receive()));
  return BstrOfValue(plain.Get(), result);
}
