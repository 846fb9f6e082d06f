/*
 * Converts in both directions by switching on the type tag. Into an item, the VARIANT is first
 * normalised into a private copy, then range-checked and passed to the matching setter; out of an
 * item, the item's own type picks the VARIANT type, so no value is converted. Strings and
 * interface pointers placed in the output belong to the caller, who frees them with VariantClear.
 */
#include "settings_store/objects/ItemVariant.h"

#include <oleauto.h>

#include <climits>

#include "kmrt/KMString.h"
#include "settings_store/items/CabTypes.h"
#include "settings_store/items/DataItem.h"
#include "settings_store/objects/ItemObject.h"

namespace AUX::CAB {

namespace {

// A copy of the VARIANT without the by-reference bit; VT_DECIMAL as VT_R8.
class VariantCopy {
 public:
  VariantCopy() noexcept { VariantInit(&value_); }
  ~VariantCopy() { VariantClear(&value_); }
  // Asking VariantChangeType for the type without the by-reference bit makes it follow the
  // pointer: VT_BYREF|VT_I4 becomes a plain VT_I4 holding the value. The source is not changed.
  bool From(const VARIANT* source) noexcept {
    VARTYPE type = V_VT(source) & (VARTYPE)~VT_BYREF;
    if (type == VT_DECIMAL) type = VT_R8;
    return SUCCEEDED(VariantChangeType(&value_, const_cast<VARIANT*>(source), 0, type));
  }
  VARIANT& Get() noexcept { return value_; }

 private:
  VARIANT value_;
};

// Callers pass `!item || setter`, so with a null item the setter is skipped and the type is still
// reported.
int32_t Result(bool done, int32_t type) noexcept { return done ? type : 0; }

}  // namespace

int32_t ItemFromVariant(DataItemT* item, const VARIANT* value) noexcept {
  if (!value) return 0;
  if (V_VT(value) == VT_LPWSTR) {  // no VARIANT type of its own: read as it stands
    const wchar_t* text = reinterpret_cast<const PROPVARIANT*>(value)->pwszVal;
    return Result(!item || item->SetText(text ? text : L"", -1), ItemTypeString);
  }
  VariantCopy copy;
  if (!copy.From(value)) return 0;
  VARIANT& v = copy.Get();
  switch (V_VT(&v)) {
    // Both are stored as a null IUnknown, which ItemToVariant turns back into VT_EMPTY.
    case VT_EMPTY:
    case VT_NULL:
      return Result(!item || item->SetUnknown(nullptr, 0), ItemTypeUnknown);
    case VT_I1:
    case VT_I2:
    case VT_UI1:
    case VT_UI2:
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT: {
      // Widening to 64 bits first keeps the sign and the full unsigned range, so one comparison
      // covers all eight types. A VT_UI4 of 3000000000 stays positive and is refused, while
      // 2147483647 passes. No lower check is needed, as the signed inputs have at most 32 bits.
      int64_t wide;
      switch (V_VT(&v)) {
        case VT_I1: wide = (int8_t)V_I1(&v); break;
        case VT_I2: wide = V_I2(&v); break;
        case VT_UI1: wide = V_UI1(&v); break;
        case VT_UI2: wide = V_UI2(&v); break;
        case VT_I4: wide = V_I4(&v); break;
        case VT_INT: wide = V_INT(&v); break;
        case VT_UI4: wide = V_UI4(&v); break;
        default: wide = V_UINT(&v); break;
      }
      if (wide > INT32_MAX) return 0;  // an unsigned value the Int cannot hold
      const int32_t number = (int32_t)wide;
      return Result(!item || item->SetInt(&number, 0), ItemTypeInt);
    }
    case VT_R4:
    case VT_R8: {
      const double number = V_VT(&v) == VT_R4 ? (double)V_R4(&v) : V_R8(&v);
      return Result(!item || item->SetDouble(&number, 0), ItemTypeDouble);
    }
    case VT_BSTR: {
      const BSTR text = V_BSTR(&v);
      const UINT length = SysStringLen(text);
      if (!text) return Result(!item || item->SetText(L"", 0), ItemTypeString);
      return Result(!item || item->SetText(text, length ? (int32_t)length : -1), ItemTypeString);
    }
    case VT_DISPATCH:
    case VT_UNKNOWN:
      // IDispatch derives from IUnknown and both pointers share the VARIANT's union, so one
      // accessor reads either.
      return Result(!item || item->SetUnknown(V_UNKNOWN(&v), 0), ItemTypeUnknown);
    case VT_BOOL: {
      const bool flag = V_BOOL(&v) != VARIANT_FALSE;
      return Result(!item || item->SetBool(&flag, 0), ItemTypeBool);
    }
    case VT_I8:
    case VT_UI8: {
      // Checked before the cast, which would turn a larger value into a negative number.
      if (V_VT(&v) == VT_UI8 && V_UI8(&v) > (ULONGLONG)INT64_MAX) return 0;
      const int64_t number = V_VT(&v) == VT_I8 ? V_I8(&v) : (int64_t)V_UI8(&v);
      return Result(!item || item->SetInt64(&number, 0), ItemTypeInt64);
    }
    default:
      return 0;
  }
}

bool ItemToVariant(VARIANT* out, DataItemT* item) noexcept {
  if (!out) return false;
  // Sets VT_EMPTY without freeing earlier contents, so the caller must clear a VARIANT it reuses.
  // Failures below leave it empty.
  VariantInit(out);
  if (!item) return false;
  switch (item->GetType()) {
    case ItemTypeBool: {
      bool flag = false;
      const bool* got = item->GetBool(&flag);
      V_VT(out) = VT_BOOL;
      V_BOOL(out) = got && *got ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    }
    case ItemTypeInt: {
      int32_t number = 0;
      const int32_t* got = item->GetInt(&number);
      V_VT(out) = VT_I4;
      V_I4(out) = got ? *got : 0;
      return true;
    }
    case ItemTypeInt64: {
      int64_t number = 0;
      const int64_t* got = item->GetInt64(&number);
      V_VT(out) = VT_I8;
      V_I8(out) = got ? *got : 0;
      return true;
    }
    case ItemTypeDouble: {
      double number = 0;
      const double* got = item->GetDouble(&number);
      V_VT(out) = VT_R8;
      V_R8(out) = got ? *got : 0.0;
      return true;
    }
    case ItemTypeString: {
      const KMString* text = item->AsString(0);
      // The type tag is set only after this copy succeeds, so a failed allocation never leaves a
      // VT_BSTR without its string.
      BSTR copy = SysAllocStringLen(text ? text->Text() : L"", text ? text->Length() : 0);
      if (!copy) return false;
      V_VT(out) = VT_BSTR;
      V_BSTR(out) = copy;
      return true;
    }
    case ItemTypeUnknown: {
      IUnknown* object = item->AsUnknown(0);
      // A null object leaves VT_EMPTY and still counts as success.
      if (object) {
        object->AddRef();
        V_VT(out) = VT_UNKNOWN;
        V_UNKNOWN(out) = object;
      }
      return true;
    }
    case ItemTypeArray:
    case ItemTypeDictionary: {
      // A container reaches automation as its item object.
      ICabItem* object = nullptr;
      if (FAILED(QueryItemObject(item, IID_ICabItem, reinterpret_cast<void**>(&object)))) return false;
      V_VT(out) = VT_DISPATCH;
      // The reference from QueryItemObject passes to the VARIANT, so there is no AddRef here.
      V_DISPATCH(out) = object;
      return true;
    }
    default:
      return false;
  }
}

// All items without text share one static object, so callers must not modify or free the result.
KMString* StringValueOrEmpty(DataItemT* item) noexcept {
  static KMString empty;  // made once, thread-safely; freed at exit
  KMString* text = item ? item->AsString(0) : nullptr;
  return text ? text : &empty;
}

}  // namespace AUX::CAB
