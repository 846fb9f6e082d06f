#pragma once
// The colour value's model: one colour stored in one of six colour models (or one of three
// special values), read out in any model, converted, written as text and parsed back. The COM
// object holds a ColorComponents and answers its interface from these functions.
//
// Models and components (ranges are the clamps of the setters and of parsed numbers):
//   0 RGB   red, green, blue                0..1
//   1 CMYK  cyan, magenta, yellow, black    0..1
//   2 Gray  gray level (1 is white)         0..1
//   3 LAB   L, a, b                         L 0..100, a and b -128..127 (D65, 2° observer)
//   4 HSL   hue, saturation, lightness      hue 0..360, the others 0..100
//   5 HSV   hue, saturation, value          as HSL
//  -1, -2, -3: the special values "N", "D" and "A" (no components; every getter reads zeros).
// Conversions run in double and are stored as float. A value clamped to a range sends NaN to
// the lower bound, like any value below it.
#include <windows.h>

#include <cstdint>

#include "kmrt/KMString.h"

namespace helper_objects::color {

enum ColorSpace : int32_t {
  kSpaceA = -3,
  kSpaceD = -2,
  kSpaceN = -1,
  kSpaceRgb = 0,
  kSpaceCmyk = 1,
  kSpaceGray = 2,
  kSpaceLab = 3,
  kSpaceHsl = 4,
  kSpaceHsv = 5,
};

constexpr bool IsSpecial(int32_t space) { return space < 0; }
constexpr bool IsModel(int32_t space) { return space >= kSpaceRgb && space <= kSpaceHsv; }
constexpr bool IsKnownSpace(int32_t space) { return space >= kSpaceA && space <= kSpaceHsv; }

// The stored colour: its space and four components. A new value holds 0, 0, 0 and 1.0.
struct ColorComponents {
  int32_t space = kSpaceRgb;
  float c[4] = {0, 0, 0, 1.0f};
};

// Three or four numbers of one model, in double.
struct Triple {
  double v[3] = {0, 0, 0};
};
struct Quadruple {
  double v[4] = {0, 0, 0, 0};
};

// Clamps to lo..hi; NaN gives lo.
double Clamp(double value, double lo, double hi);

// The range of component `index` (0, or any other for the rest) in `space`.
void ComponentRange(int32_t space, int32_t index, float& lo, float& hi);
// 3 for RGB, LAB, HSL and HSV, 4 for CMYK, 1 for Gray, 0 for the special values.
int32_t ComponentCount(int32_t space);

// Getters: the colour in each model, converted from the stored space (zeros for a special).
Triple GetRgb(const ColorComponents& color);
Quadruple GetCmyk(const ColorComponents& color);
double GetGray(const ColorComponents& color);
Triple GetLab(const ColorComponents& color);
Triple GetHsl(const ColorComponents& color);
Triple GetHsv(const ColorComponents& color);

// Setters: set the space and the clamped components; all but SetCmyk write 0 into c3 (SetGray
// also into c1 and c2).
void SetRgb(ColorComponents& color, double r, double g, double b);
void SetCmyk(ColorComponents& color, double c, double m, double y, double k);
void SetGray(ColorComponents& color, double gray);
void SetLab(ColorComponents& color, double L, double a, double b);
void SetHsl(ColorComponents& color, double h, double s, double l);
void SetHsv(ColorComponents& color, double h, double s, double v);

// 0xFFBBGGRR of the RGB form; false (and 0) for a special value.
bool GetColorRef(const ColorComponents& color, uint32_t& colorRef);
// SetRgb of the low three bytes (red lowest) over 255.
void SetColorRef(ColorComponents& color, uint32_t colorRef);

// Converts into `space`: S_OK when already there, S_FALSE after a change or for an unknown
// space (which changes nothing).
HRESULT ConvertTo(ColorComponents& color, int32_t space);

// Same space and the same bit patterns in the space's components.
bool IsEqual(const ColorComponents& x, const ColorComponents& y);

// "RGB(1,0.5,0)", "CMYK(...)", "Gray(...)", "LAB(...)", "HSL(...)", "HSV(...)" of the stored
// components (each "%.3f" with trailing zeros and a final '.' removed), or "N", "D", "A".
// False when the text cannot be made.
bool ToText(const ColorComponents& color, KMString& out);

// Parses the text form, '#' hexadecimal forms, the one-letter specials and the five-letter
// system-colour form ("COLOR(WindowText)"). S_OK, or S_FALSE when nothing was recognised (the
// colour then stays as it was).
HRESULT FromText(ColorComponents& color, const wchar_t* text);

}  // namespace helper_objects::color
