/*
 * Holds one colour as a COM object whose methods read, write, convert, copy and compare it. The
 * colour lives in one member, color_; C++ code can read it straight through Components, while COM
 * callers go through the interface, where the return value carries the status and results come
 * back through pointers.
 */
#pragma once
// The colour value object: one colour in one of six models or a special value (ColorModel.h),
// answered through the dual IColorValue.
#include <windows.h>

#include "com_framework/ComObject.h"
#include "helper_objects/ColorModel.h"
#include "helper_objects/HelperTypeInfo.h"

class ColorValue : public ComObject<ColorValue, IColorValue> {
 public:
  ColorValue();
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<IColorValue>(); }

  // A new value in `space` (-3..2, else E_INVALIDARG), components 0, 0, 0 and 1.0.
  static HRESULT Create(LONG space, IColorValue** out);

  // Gives a reference into this object, not a copy. It is valid only while the object lives, and
  // later changes to color_ show through it, so copy the record if a snapshot is needed.
  const helper_objects::color::ColorComponents& Components() const { return color_; }

  HRESULT STDMETHODCALLTYPE GetSpace(LONG* space) override;
  HRESULT STDMETHODCALLTYPE ConvertTo(LONG space) override;
  // By the COM rule for returned strings, the caller frees the BSTR with SysFreeString.
  HRESULT STDMETHODCALLTYPE ToText(BSTR* text) override;
  HRESULT STDMETHODCALLTYPE FromText(BSTR text) override;
  HRESULT STDMETHODCALLTYPE GetColorRef(ULONG* colorRef) override;
  HRESULT STDMETHODCALLTYPE SetColorRef(ULONG colorRef) override;
  HRESULT STDMETHODCALLTYPE IsSpecial(VARIANT_BOOL* special) override;
  HRESULT STDMETHODCALLTYPE GetRGB(float* r, float* g, float* b) override;
  HRESULT STDMETHODCALLTYPE SetRGB(float r, float g, float b) override;
  HRESULT STDMETHODCALLTYPE GetCMYK(float* c, float* m, float* y, float* k) override;
  HRESULT STDMETHODCALLTYPE SetCMYK(float c, float m, float y, float k) override;
  HRESULT STDMETHODCALLTYPE GetGray(float* gray) override;
  HRESULT STDMETHODCALLTYPE SetGray(float gray) override;
  HRESULT STDMETHODCALLTYPE GetComponents(float* c0, float* c1, float* c2, float* c3) override;
  // The argument is typed as the interface, so the signature alone does not promise a ColorValue
  // behind it.
  HRESULT STDMETHODCALLTYPE CopyFrom(IColorValue* other) override;
  // By COM rules the caller owns the returned reference and must release it.
  HRESULT STDMETHODCALLTYPE Clone(IColorValue** copy) override;
  HRESULT STDMETHODCALLTYPE IsEqual(IColorValue* other, VARIANT_BOOL* equal) override;
  HRESULT STDMETHODCALLTYPE ComponentCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE GetComponentRange(LONG index, float* min, float* max) override;
  HRESULT STDMETHODCALLTYPE GetLAB(float* L, float* a, float* b) override;
  HRESULT STDMETHODCALLTYPE SetLAB(float L, float a, float b) override;
  HRESULT STDMETHODCALLTYPE GetHSL(float* h, float* s, float* l) override;
  HRESULT STDMETHODCALLTYPE SetHSL(float h, float s, float l) override;
  HRESULT STDMETHODCALLTYPE GetHSV(float* h, float* s, float* v) override;
  HRESULT STDMETHODCALLTYPE SetHSV(float h, float s, float v) override;

 private:
  helper_objects::color::ColorComponents color_;
};
