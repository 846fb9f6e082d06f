// IColorValue over the colour model.
#include "helper_objects/ColorValue.h"

#include "com_framework/OwnObject.h"
#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMUnique.h"

namespace color = helper_objects::color;

namespace {

// Writes the values into the outs that were given; E_INVALIDARG when none was.
template <size_t N>
HRESULT WriteOuts(const double* values, float* const (&outs)[N]) {
  // N comes from the array of outs, so values must hold at least that many numbers: three for a
  // Triple, four for a Quadruple.
  bool any = false;
  for (size_t i = 0; i < N; ++i) {
    if (outs[i] == nullptr) continue;
    *outs[i] = static_cast<float>(values[i]);
    any = true;
  }
  return any ? S_OK : E_INVALIDARG;
}

}  // namespace

// Notes the object with OwnObject, the same helper that CopyFrom and IsEqual later ask for the
// ColorValue behind an interface.
ColorValue::ColorValue() { OwnObject<ColorValue>::Note(this); }

HRESULT ColorValue::Create(LONG space, IColorValue** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Only the special values, RGB, CMYK and Gray can be asked for here; an object gets to LAB, HSL
  // or HSV through ConvertTo, FromText, CopyFrom or the setters.
  if (space < color::kSpaceA || space > color::kSpaceGray) return E_INVALIDARG;
  IColorValue* made = nullptr;
  KM_RETURN_IF_FAILED(CreateInstance(&made));
  // Only the space changes, so the components keep their initial 0, 0, 0 and 1.0. That is black in
  // RGB and Gray, and in CMYK too, where the last one is the black ink.
  static_cast<ColorValue*>(made)->color_.space = space;
  *out = made;
  return S_OK;
}

HRESULT ColorValue::GetSpace(LONG* space) {
  if (space == nullptr) return E_POINTER;
  *space = color_.space;
  return S_OK;
}

HRESULT ColorValue::ConvertTo(LONG space) { return color::ConvertTo(color_, space); }

HRESULT ColorValue::ToText(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  KMString form;
  const bool written = color::ToText(color_, form);
  // When no text can be made, the caller still gets an allocated empty string, with S_FALSE, and
  // must free it as usual.
  const wchar_t* chars = written ? form.Text() : L"";
  *text = SysAllocStringLen(chars, written ? form.Length() : 0);
  if (*text == nullptr) return E_OUTOFMEMORY;
  return SysStringLen(*text) == 0 ? S_FALSE : S_OK;
}

// A null BSTR is accepted and answers S_FALSE, as the parser tests for it first.
HRESULT ColorValue::FromText(BSTR text) { return color::FromText(color_, text); }

HRESULT ColorValue::GetColorRef(ULONG* colorRef) {
  if (colorRef == nullptr) return E_POINTER;
  uint32_t value = 0;
  // For a special value the caller receives 0 together with S_FALSE, so the out value is written
  // in both cases.
  const bool made = color::GetColorRef(color_, value);
  *colorRef = value;
  return made ? S_OK : S_FALSE;
}

HRESULT ColorValue::SetColorRef(ULONG colorRef) {
  color::SetColorRef(color_, colorRef);
  return S_OK;
}

HRESULT ColorValue::IsSpecial(VARIANT_BOOL* special) {
  if (special == nullptr) return E_INVALIDARG;
  *special = color::IsSpecial(color_.space) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// The conversion is worked out on each call and the stored colour is left alone, so reading in
// another model loses nothing.
HRESULT ColorValue::GetRGB(float* r, float* g, float* b) {
  float* const outs[] = {r, g, b};
  return WriteOuts(color::GetRgb(color_).v, outs);
}

HRESULT ColorValue::SetRGB(float r, float g, float b) {
  color::SetRgb(color_, r, g, b);
  return S_OK;
}

HRESULT ColorValue::GetCMYK(float* c, float* m, float* y, float* k) {
  float* const outs[] = {c, m, y, k};
  return WriteOuts(color::GetCmyk(color_).v, outs);
}

HRESULT ColorValue::SetCMYK(float c, float m, float y, float k) {
  color::SetCmyk(color_, c, m, y, k);
  return S_OK;
}

HRESULT ColorValue::GetGray(float* gray) {
  const double value = color::GetGray(color_);
  float* const outs[] = {gray};
  return WriteOuts(&value, outs);
}

HRESULT ColorValue::SetGray(float gray) {
  color::SetGray(color_, gray);
  return S_OK;
}

// Hands out the raw stored components without conversion, all four whatever the space. Unlike the
// getters built on WriteOuts, it answers S_OK even when every pointer is null.
HRESULT ColorValue::GetComponents(float* c0, float* c1, float* c2, float* c3) {
  float* const outs[] = {c0, c1, c2, c3};
  for (int i = 0; i < 4; ++i)
    if (outs[i] != nullptr) *outs[i] = color_.c[i];
  return S_OK;
}

HRESULT ColorValue::CopyFrom(IColorValue* other) {
  // Only the system's own colour values are read directly; any other object is refused.
  const ColorValue* source = OwnObject<ColorValue>::From(other);
  if (source == nullptr) return E_INVALIDARG;
  // Copies the space and all four components together, so they cannot get out of step.
  color_ = source->color_;
  return S_OK;
}

HRESULT ColorValue::Clone(IColorValue** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = nullptr;
  KMComRef<IColorValue> made;
  KM_RETURN_IF_FAILED(CreateInstance(made.Receive()));
  // The new object stays in made until the copy has succeeded, so a failure returns with *copy
  // still null.
  KM_RETURN_IF_FAILED(made->CopyFrom(this));
  *copy = made.Detach();
  return S_OK;
}

HRESULT ColorValue::IsEqual(IColorValue* other, VARIANT_BOOL* equal) {
  if (equal == nullptr) return E_POINTER;
  *equal = VARIANT_FALSE;
  // A null object is simply unequal, while an object of another implementation is an error, with
  // the answer left at VARIANT_FALSE.
  if (other == nullptr) return S_OK;
  const ColorValue* source = OwnObject<ColorValue>::From(other);
  if (source == nullptr) return E_INVALIDARG;
  *equal = color::IsEqual(color_, source->color_) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT ColorValue::ComponentCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = color::ComponentCount(color_.space);
  return S_OK;
}

HRESULT ColorValue::GetComponentRange(LONG index, float* min, float* max) {
  float lo = 0, hi = 0;
  // The range follows the current space, so it has to be asked for again after a conversion or a
  // setter. Either pointer may be null.
  color::ComponentRange(color_.space, index, lo, hi);
  if (min != nullptr) *min = lo;
  if (max != nullptr) *max = hi;
  return S_OK;
}

// A stored LAB colour comes back as stored; one converted from another model is rounded to two
// decimals.
HRESULT ColorValue::GetLAB(float* L, float* a, float* b) {
  float* const outs[] = {L, a, b};
  return WriteOuts(color::GetLab(color_).v, outs);
}

HRESULT ColorValue::SetLAB(float L, float a, float b) {
  color::SetLab(color_, L, a, b);
  return S_OK;
}

HRESULT ColorValue::GetHSL(float* h, float* s, float* l) {
  float* const outs[] = {h, s, l};
  return WriteOuts(color::GetHsl(color_).v, outs);
}

// Hue is clamped and not wrapped, so 400 is stored as 360 and not 40. A stored 360 is kept and
// read as 0 only on the way to RGB.
HRESULT ColorValue::SetHSL(float h, float s, float l) {
  color::SetHsl(color_, h, s, l);
  return S_OK;
}

HRESULT ColorValue::GetHSV(float* h, float* s, float* v) {
  float* const outs[] = {h, s, v};
  return WriteOuts(color::GetHsv(color_).v, outs);
}

// Switches the object to HSV whatever it held before, a special value included.
HRESULT ColorValue::SetHSV(float h, float s, float v) {
  color::SetHsv(color_, h, s, v);
  return S_OK;
}
