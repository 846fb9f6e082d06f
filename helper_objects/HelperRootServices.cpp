// The root's small services: error texts, result tests, paper sizes and text splitting.
#include "helper_objects/HelperRoot.h"
#include "helper_objects/PaperSizes.h"
#include "helper_objects/TextCollections.h"
#include "helper_objects/TextSplit.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMErrorText.h"
#include "kmrt/KMResult.h"
#include "kmrt/KMUnique.h"

namespace {

// The methods keep no state between calls: each turns its arguments into an HRESULT and
// out-parameters and leaves wording, table lookup and tokenising to helpers. The three result
// tests all end in AnswerTest, two of them by way of IsFailureOf, and GetPaperDims is GetPaperSize
// without the name.
constexpr HRESULT kCancelledByUser = HRESULT(0x800704C7);
constexpr HRESULT kCancelledCard = HRESULT(0x8010006E);

HRESULT AnswerTest(bool value, VARIANT_BOOL* result) {
  if (result == nullptr) return E_POINTER;
  *result = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// A failure that is `common`, or an own-facility failure with `code` in any facility.
bool IsFailureOf(LONG value, HRESULT common, uint32_t code) {
  const uint32_t bits = static_cast<uint32_t>(value);
  // A value of zero or more is a success code, so it is turned away even when its low word equals
  // `code`.
  if (value >= 0) return false;
  return value == common || ((bits & 0xFFFF) == code && (bits & KMResultOwnFacility) != 0);
}

}  // namespace

HRESULT HelperRoot::GetErrorText(LONG code, LONG flags, BSTR* text) {
  if (text == nullptr) return S_FALSE;
  *text = nullptr;
  KMString message;
  KMGetErrorText(static_cast<KMResult>(code), message, (flags & 1) != 0);
  *text = SysAllocStringLen(message.Text(), message.Length());
  // A null here can only mean that the allocation failed, since an empty message still yields an
  // empty BSTR.
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT HelperRoot::IsInvalidArgResult(LONG code, VARIANT_BOOL* result) {
  return AnswerTest(IsFailureOf(code, E_INVALIDARG, 1), result);
}

HRESULT HelperRoot::IsNotImplResult(LONG code, VARIANT_BOOL* result) {
  return AnswerTest(IsFailureOf(code, E_NOTIMPL, 1200), result);
}

HRESULT HelperRoot::IsCancelledResult(LONG code, VARIANT_BOOL* result) {
  const uint32_t bits = static_cast<uint32_t>(code);
  bool cancelled = false;
  if (code < 0) {
    // Three forms count as cancelled: the two constants, an own-facility failure with low word
    // 1223, and a facility 7 failure with the same low word. For example 0x800704C7 has 7 in its
    // upper half and 0x4C7, which is 1223, in its lower.
    if (code == kCancelledByUser || code == kCancelledCard) cancelled = true;
    else if ((bits & KMResultOwnFacility) != 0) cancelled = (bits & 0xFFFF) == 1223;
    else cancelled = ((bits >> 16) & 0x1FF) == 7 && (bits & 0xFFFF) == 1223;
  }
  return AnswerTest(cancelled, result);
}

HRESULT HelperRoot::GetPaperSize(LONG paperId, LONG* group, double* width, double* height, BSTR* name) {
  // Every output that was passed is cleared first, so a failed call leaves zeros and a null name;
  // each output may be null.
  if (group != nullptr) *group = 0;
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (name != nullptr) *name = nullptr;
  // The unsigned cast makes a negative id huge, so this one comparison rejects both ends: -1
  // becomes 0xFFFFFFFF.
  const helper_objects::PaperSize* row = static_cast<ULONG>(paperId) < helper_objects::kPaperSizeCount
                                             ? helper_objects::FindPaperSize(paperId)
                                             : nullptr;
  if (row == nullptr) return E_INVALIDARG;
  // The name comes first because it is the only step that can still fail; the numbers are written
  // once nothing can go wrong.
  if (name != nullptr) {
    *name = SysAllocString(row->name);
    if (*name == nullptr) return E_OUTOFMEMORY;
  }
  if (group != nullptr) *group = row->group;
  if (width != nullptr) *width = row->width;
  if (height != nullptr) *height = row->height;
  return S_OK;
}

HRESULT HelperRoot::GetPaperDims(LONG paperId, LONG* group, double* width, double* height) {
  return GetPaperSize(paperId, group, width, height, nullptr);
}

HRESULT HelperRoot::GetDefaultPaperSize(LONG* paperId) {
  if (paperId == nullptr) return E_POINTER;
  *paperId = helper_objects::DefaultPaperSizeId();
  return S_OK;
}

HRESULT HelperRoot::SplitText(BSTR text, IStringArray** tokens) {
  if (tokens == nullptr) return E_POINTER;
  *tokens = nullptr;
  const KMString copy(text);
  // A null or empty text gives S_FALSE and no array, so callers must check the pointer and not
  // only for failure.
  if (copy.IsEmpty()) return S_FALSE;
  KMArray<helper_objects::TextSpan> spans;
  helper_objects::SplitTextTokens(copy.Text(), copy.Length(), spans);  // what was found is kept
  KMComRef<IStringArray> array;
  KM_RETURN_IF_FAILED(helper_objects::CreateStringArray(array.Receive()));
  for (const helper_objects::TextSpan& span : spans) {
    KMUniqueBstr token(SysAllocStringLen(span.text, span.length));
    if (!token) break;  // a token that cannot be copied ends the list
    // A failed insert leaves `*tokens` null, and the partly filled array goes with its KMComRef.
    KM_RETURN_IF_FAILED(array->Insert(token.Get(), -1));
  }
  *tokens = array.Detach();
  return S_OK;
}
