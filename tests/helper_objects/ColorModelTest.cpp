// The colour model: one table of colours in every model, read back through every getter from
// every stored model; round trips through ConvertTo; clamps; COLORREF; the special values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "helper_objects/ColorModel.h"

namespace color = helper_objects::color;
using color::ColorComponents;

namespace {

// Each colour in the six models. The values were worked out in double from the conversion
// formulas (sRGB, D65 2°, LAB to two decimals); `achromatic` rows are grays, whose hue is 0.
struct ColorRow {
  // Only labels failures through SCOPED_TRACE; no expectation reads it.
  const char* name;
  double rgb[3];
  // Black is the smallest of 1-r, 1-g, 1-b and is subtracted from the other inks without rescaling
  // them. For steel, 0.8, 0.6, 0.4 gives black 0.4 and inks 0.4, 0.2, 0.
  double cmyk[4];
  // Weighted sum 0.3 r + 0.59 g + 0.11 b; steel gives 0.06 + 0.236 + 0.066 = 0.362.
  double gray;
  double lab[3];
  // Hue in degrees, then percentages, as in hsv below. Steel has max 0.6 and min 0.2, so lightness
  // is 40 and saturation 0.4 / 0.8 = 50; in HSV the same spread is divided by max, giving 66.67.
  double hsl[3];
  double hsv[3];
  // Decides whether the row may be stored as Gray and whether its hue is checked when it comes
  // from LAB, so it must be true exactly for rows with r = g = b.
  bool achromatic;
};

// All columns of a row must describe the same colour, because each one serves both as a source to
// store and as the expected result for the other sources.
constexpr ColorRow kColors[] = {
    {"red", {1, 0, 0}, {0, 1, 1, 0}, 0.3, {53.24, 80.09, 67.2}, {0, 100, 50}, {0, 100, 100}, false},
    {"green", {0, 1, 0}, {1, 0, 1, 0}, 0.59, {87.73, -86.18, 83.18}, {120, 100, 50}, {120, 100, 100}, false},
    {"blue", {0, 0, 1}, {1, 1, 0, 0}, 0.11, {32.3, 79.19, -107.86}, {240, 100, 50}, {240, 100, 100}, false},
    {"black", {0, 0, 0}, {0, 0, 0, 1}, 0.0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, true},
    {"white", {1, 1, 1}, {0, 0, 0, 0}, 1.0, {100, 0, 0}, {0, 0, 100}, {0, 0, 100}, true},
    {"gray 0.5", {0.5, 0.5, 0.5}, {0, 0, 0, 0.5}, 0.5, {53.39, 0, 0}, {0, 0, 50}, {0, 0, 50}, true},
    {"gray 0.8", {0.8, 0.8, 0.8}, {0, 0, 0, 0.2}, 0.8, {82.05, 0, 0}, {0, 0, 80}, {0, 0, 80}, true},
    {"steel", {0.2, 0.4, 0.6}, {0.4, 0.2, 0, 0.4}, 0.362, {42.01, -0.15, -32.85}, {210, 50, 40}, {210, 200.0 / 3, 60}, false},
    {"yellow", {1, 1, 0}, {0, 0, 1, 0}, 0.89, {97.14, -21.55, 94.48}, {60, 100, 50}, {60, 100, 100}, false},
    {"cyan", {0, 1, 1}, {1, 0, 0, 0}, 0.7, {91.11, -48.09, -14.13}, {180, 100, 50}, {180, 100, 100}, false},
    {"magenta", {1, 0, 1}, {0, 1, 0, 0}, 0.41, {60.32, 98.23, -60.82}, {300, 100, 50}, {300, 100, 100}, false},
    {"orange", {0.9, 0.3, 0.1}, {0, 0.6, 0.8, 0.1}, 0.458, {54.09, 57.23, 58.18}, {15, 80, 50}, {15, 800.0 / 9, 90}, false},
    {"sea green", {0.25, 0.75, 0.5}, {0.5, 0, 0.25, 0.25}, 0.5725, {69.47, -49.55, 22.22}, {150, 50, 50}, {150, 200.0 / 3, 75}, false},
};

constexpr int32_t kModels[] = {color::kSpaceRgb, color::kSpaceCmyk, color::kSpaceGray,
                               color::kSpaceLab, color::kSpaceHsl,  color::kSpaceHsv};

// The space value indexes the table without a check, so only the six values in kModels may be
// passed, and the names must stay in the numeric order of those constants.
const char* ModelName(int32_t space) {
  static const char* const names[] = {"RGB", "CMYK", "Gray", "LAB", "HSL", "HSV"};
  return names[space];
}

// Goes through the public setters, so the row is clamped and narrowed to float just as a caller's
// values would be. Any space without its own case is stored as HSV.
ColorComponents Stored(const ColorRow& row, int32_t space) {
  ColorComponents c;
  switch (space) {
    case color::kSpaceRgb: color::SetRgb(c, row.rgb[0], row.rgb[1], row.rgb[2]); break;
    case color::kSpaceCmyk: color::SetCmyk(c, row.cmyk[0], row.cmyk[1], row.cmyk[2], row.cmyk[3]); break;
    case color::kSpaceGray: color::SetGray(c, row.gray); break;
    case color::kSpaceLab: color::SetLab(c, row.lab[0], row.lab[1], row.lab[2]); break;
    case color::kSpaceHsl: color::SetHsl(c, row.hsl[0], row.hsl[1], row.hsl[2]); break;
    default: color::SetHsv(c, row.hsv[0], row.hsv[1], row.hsv[2]); break;
  }
  return c;
}

// LAB is stored rounded to two decimals, so colours made from it are close, not exact.
double UnitTolerance(int32_t source) { return source == color::kSpaceLab ? 2e-3 : 2e-5; }

// Both arrays must hold at least n values. EXPECT rather than ASSERT lets one run report every
// component that is off.
void ExpectNear(const double* actual, const double* expected, int n, double tolerance, const char* what) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

// Hue is compared as a plain number, without wrapping: 359.9 against an expected 0 would fail. The
// wider tolerance for LAB covers its two-decimal input, which hue and saturation magnify.
void ExpectCylindrical(const double* actual, const double* expected, bool achromatic, int32_t source, const char* what) {
  const double tolerance = source == color::kSpaceLab ? 0.3 : 2e-3;
  if (achromatic && source == color::kSpaceLab) {
    // A gray rebuilt from LAB is gray only within rounding: its hue means nothing.
    EXPECT_LT(actual[1], 0.5) << what << " saturation";
    EXPECT_NEAR(actual[2], expected[2], tolerance) << what << " lightness/value";
    return;
  }
  ExpectNear(actual, expected, 3, tolerance, what);
}

TEST(ColorModel, EveryGetterFromEveryStoredModel) {
  for (const ColorRow& row : kColors) {
    for (int32_t source : kModels) {
      // Gray holds only gray colours: a chromatic colour cannot be stored as Gray.
      if (source == color::kSpaceGray && !row.achromatic) continue;
      // The getters are shared by all rows and sources, so without this trace a failure would not
      // tell which combination caused it.
      SCOPED_TRACE(std::string(row.name) + " stored as " + ModelName(source));
      const ColorComponents c = Stored(row, source);
      const double unit = UnitTolerance(source);
      ExpectNear(color::GetRgb(c).v, row.rgb, 3, unit, "RGB");
      ExpectNear(color::GetCmyk(c).v, row.cmyk, 4, unit, "CMYK");
      EXPECT_NEAR(color::GetGray(c), row.gray, unit) << "Gray";
      // LAB rounds to two decimals: a colour a little off may round to the neighbour.
      ExpectNear(color::GetLab(c).v, row.lab, 3, source == color::kSpaceLab ? 1e-4 : 0.011, "LAB");
      ExpectCylindrical(color::GetHsl(c).v, row.hsl, row.achromatic, source, "HSL");
      ExpectCylindrical(color::GetHsv(c).v, row.hsv, row.achromatic, source, "HSV");
    }
  }
}

TEST(ColorModel, RoundTripsThroughConvertTo) {
  for (const ColorRow& row : kColors) {
    // RGB is left out because converting to the space already held returns S_OK, not the S_FALSE
    // expected below.
    for (int32_t target : {color::kSpaceHsl, color::kSpaceHsv, color::kSpaceCmyk, color::kSpaceLab, color::kSpaceGray}) {
      SCOPED_TRACE(std::string(row.name) + " through " + ModelName(target));
      ColorComponents c = Stored(row, color::kSpaceRgb);
      EXPECT_EQ(color::ConvertTo(c, target), S_FALSE);
      // S_FALSE alone does not prove a conversion, since an unknown target also returns it; the
      // changed space does.
      EXPECT_EQ(c.space, target);
      EXPECT_EQ(color::ConvertTo(c, color::kSpaceRgb), S_FALSE);
      const double tolerance = target == color::kSpaceLab ? 2e-3 : 2e-5;
      if (target == color::kSpaceGray) {
        // Lossy: only the gray level survives.
        const double gray[3] = {row.gray, row.gray, row.gray};
        // Red, for example, comes back as 0.3, 0.3, 0.3.
        ExpectNear(color::GetRgb(c).v, gray, 3, tolerance, "RGB");
      } else {
        ExpectNear(color::GetRgb(c).v, row.rgb, 3, tolerance, "RGB");
      }
    }
  }
}

TEST(ColorModel, ConvertToTheSameSpaceOrAnUnknownOneChangesNothing) {
  ColorComponents c;
  // These three values are exact in binary, so nothing here depends on rounding.
  color::SetRgb(c, 0.25f, 0.5f, 0.75f);
  const ColorComponents before = c;
  EXPECT_EQ(color::ConvertTo(c, color::kSpaceRgb), S_OK);
  EXPECT_TRUE(color::IsEqual(c, before));
  // Six is one past the last model. An unknown target leaves the colour alone and reports S_FALSE,
  // whereas the same-space call above reports S_OK.
  EXPECT_EQ(color::ConvertTo(c, 6), S_FALSE);
  EXPECT_EQ(color::ConvertTo(c, -4), S_FALSE);
  EXPECT_TRUE(color::IsEqual(c, before));
}

TEST(ColorModel, SpecialValuesHoldNoColour) {
  ColorComponents c;
  // Starting from red makes the reset visible: its first component is 1 and must be 0 after the
  // conversion.
  color::SetRgb(c, 1, 0, 0);
  EXPECT_EQ(color::ConvertTo(c, color::kSpaceD), S_FALSE);
  EXPECT_EQ(c.space, color::kSpaceD);
  EXPECT_EQ(c.c[0], 0.0f);
  EXPECT_EQ(c.c[3], 1.0f);
  const double zeros[4] = {0, 0, 0, 0};
  // A tolerance of 0 demands exact zeros. This includes CMYK's black, so the stored c[3] of 1 must
  // not leak out through GetCmyk.
  ExpectNear(color::GetRgb(c).v, zeros, 3, 0, "RGB");
  ExpectNear(color::GetCmyk(c).v, zeros, 4, 0, "CMYK");
  ExpectNear(color::GetLab(c).v, zeros, 3, 0, "LAB");
  ExpectNear(color::GetHsv(c).v, zeros, 3, 0, "HSV");
  EXPECT_EQ(color::GetGray(c), 0.0);
  // Preset to a nonzero value to show that the failing call still writes 0 to its output.
  uint32_t ref = 123;
  EXPECT_FALSE(color::GetColorRef(c, ref));
  EXPECT_EQ(ref, 0u);
  EXPECT_EQ(color::ComponentCount(c.space), 0);
  // A converted special value starts from black.
  EXPECT_EQ(color::ConvertTo(c, color::kSpaceRgb), S_FALSE);
  // Black and not the original red: passing through a special value loses the colour for good.
  ExpectNear(color::GetRgb(c).v, zeros, 3, 0, "RGB");
}

struct ClampCase {
  const char* name;
  int32_t space;
  // Entries beyond a setter's parameters, such as the 9s and Gray's 5s, are fillers that are not
  // passed on.
  double in[4];
  // All four slots are checked, so the slots a model does not use must read 0 as well.
  float stored[4];
};

TEST(ColorModel, SettersClampAndNaNTakesTheLowerBound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Hue is clamped, not wrapped: 400 is stored as 360 and not as 40.
  const ClampCase cases[] = {
      {"RGB", color::kSpaceRgb, {1.5, -0.2, nan, 9}, {1, 0, 0, 0}},
      {"CMYK keeps black", color::kSpaceCmyk, {2, -1, 0.5, nan}, {1, 0, 0.5, 0}},
      {"CMYK black", color::kSpaceCmyk, {0, 0, 0, 0.75}, {0, 0, 0, 0.75f}},
      {"Gray", color::kSpaceGray, {nan, 5, 5, 5}, {0, 0, 0, 0}},
      {"LAB", color::kSpaceLab, {120, -200, 200, 9}, {100, -128, 127, 0}},
      {"HSL hue 400", color::kSpaceHsl, {400, 150, -1, 9}, {360, 100, 0, 0}},
      {"HSV NaN hue", color::kSpaceHsv, {nan, 50, 50, 9}, {0, 50, 50, 0}},
  };
  for (const ClampCase& k : cases) {
    SCOPED_TRACE(k.name);
    ColorComponents c;
    switch (k.space) {
      case color::kSpaceRgb: color::SetRgb(c, k.in[0], k.in[1], k.in[2]); break;
      case color::kSpaceCmyk: color::SetCmyk(c, k.in[0], k.in[1], k.in[2], k.in[3]); break;
      case color::kSpaceGray: color::SetGray(c, k.in[0]); break;
      case color::kSpaceLab: color::SetLab(c, k.in[0], k.in[1], k.in[2]); break;
      case color::kSpaceHsl: color::SetHsl(c, k.in[0], k.in[1], k.in[2]); break;
      default: color::SetHsv(c, k.in[0], k.in[1], k.in[2]); break;
    }
    EXPECT_EQ(c.space, k.space);
    // Exact comparison works because the expected values, such as 0.5 and 0.75, have exact float
    // forms.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.c[i], k.stored[i]) << "component " << i;
  }
}

// The setter keeps 360 as it is, so the wrap to 0 has to happen when the colour is read. Both
// cylindrical models must then give pure red.
TEST(ColorModel, HueOf360ReadsAsZero) {
  ColorComponents c;
  color::SetHsl(c, 360, 100, 50);
  const double red[3] = {1, 0, 0};
  ExpectNear(color::GetRgb(c).v, red, 3, 1e-6, "RGB");
  color::SetHsv(c, 360, 100, 100);
  ExpectNear(color::GetRgb(c).v, red, 3, 1e-6, "RGB");
}

TEST(ColorModel, ColorRefIsRedLowestWithAnOpaqueTopByte) {
  ColorComponents c;
  color::SetRgb(c, 1, 0, 0);
  uint32_t ref = 0;
  ASSERT_TRUE(color::GetColorRef(c, ref));
  EXPECT_EQ(ref, 0xFF0000FFu);
  // Blue is 0xFF, green 0x80 and red 0x00. Reading it back replaces the top byte 0x12 with 0xFF,
  // and green is stored as 128 / 255, about 0.502.
  color::SetColorRef(c, 0x12FF8000u);  // top byte ignored
  ASSERT_TRUE(color::GetColorRef(c, ref));
  EXPECT_EQ(ref, 0xFFFF8000u);
  EXPECT_FLOAT_EQ(c.c[0], 0.0f);
  EXPECT_FLOAT_EQ(c.c[1], 128.0f / 255);
  EXPECT_FLOAT_EQ(c.c[2], 1.0f);
}

TEST(ColorModel, EqualityLooksOnlyAtTheSpacesComponents) {
  ColorComponents x, y;
  color::SetGray(x, 0.5);
  color::SetGray(y, 0.5);
  y.c[2] = 7;  // not a component of Gray
  EXPECT_TRUE(color::IsEqual(x, y));
  // About two float steps above 0.5, which shows that equality has no tolerance.
  y.c[0] = 0.5000001f;
  EXPECT_FALSE(color::IsEqual(x, y));
  // The two grays still differ at this point, yet they compare equal once both hold the same
  // special value. The later change to kSpaceN shows that the space itself is compared.
  color::ConvertTo(x, color::kSpaceA);
  color::ConvertTo(y, color::kSpaceA);
  EXPECT_TRUE(color::IsEqual(x, y));
  color::ConvertTo(y, color::kSpaceN);
  EXPECT_FALSE(color::IsEqual(x, y));
  // Bit patterns: 0 and -0 differ.
  color::SetRgb(x, 0, 0, 0);
  y = x;
  y.c[1] = -0.0f;
  EXPECT_FALSE(color::IsEqual(x, y));
}

TEST(ColorModel, ComponentCountsAndRanges) {
  struct {
    int32_t space;
    int32_t count;
    // lo0 and hi0 belong to component 0; lo1 and hi1 are checked against component 2. For Gray and
    // kSpaceN that index lies past the component count, and 0 to 1 is still expected.
    float lo0, hi0, lo1, hi1;
  } const rows[] = {
      {color::kSpaceRgb, 3, 0, 1, 0, 1},       {color::kSpaceCmyk, 4, 0, 1, 0, 1},
      {color::kSpaceGray, 1, 0, 1, 0, 1},      {color::kSpaceLab, 3, 0, 100, -128, 127},
      {color::kSpaceHsl, 3, 0, 360, 0, 100},   {color::kSpaceHsv, 3, 0, 360, 0, 100},
      {color::kSpaceN, 0, 0, 1, 0, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.space);
    EXPECT_EQ(color::ComponentCount(r.space), r.count);
    // No row expects -1, so an output left unwritten fails the checks.
    float lo = -1, hi = -1;
    color::ComponentRange(r.space, 0, lo, hi);
    EXPECT_EQ(lo, r.lo0);
    EXPECT_EQ(hi, r.hi0);
    color::ComponentRange(r.space, 2, lo, hi);
    EXPECT_EQ(lo, r.lo1);
    EXPECT_EQ(hi, r.hi1);
  }
}

// ---- the conversions worked out in double, independently of the model's code

namespace formula {

// Testing v >= lo first is what catches NaN: the comparison is false and lo is returned. The form
// v < lo ? lo : v would let NaN through.
double Clamp(double v, double lo, double hi) { return v >= lo ? (v > hi ? hi : v) : lo; }  // NaN: lo
double Min3(double a, double b, double c) { return std::fmin(a, std::fmin(b, c)); }
double Max3(double a, double b, double c) { return std::fmax(a, std::fmax(b, c)); }

struct Color {
  int32_t space;
  double c[4];
};

// What a setter stores: the model's clamps, c3 cleared except for CMYK, Gray clearing c1 and c2.
Color Stored(int32_t space, const double in[4]) {
  Color out{space, {0, 0, 0, 0}};
  switch (space) {
    case color::kSpaceRgb:
    case color::kSpaceGray:
      for (int i = 0; i < (space == color::kSpaceGray ? 1 : 3); ++i) out.c[i] = Clamp(in[i], 0, 1);
      break;
    case color::kSpaceCmyk:
      for (int i = 0; i < 4; ++i) out.c[i] = Clamp(in[i], 0, 1);
      break;
    case color::kSpaceLab:
      out.c[0] = Clamp(in[0], 0, 100), out.c[1] = Clamp(in[1], -128, 127), out.c[2] = Clamp(in[2], -128, 127);
      break;
    default:
      out.c[0] = Clamp(in[0], 0, 360), out.c[1] = Clamp(in[1], 0, 100), out.c[2] = Clamp(in[2], 0, 100);
  }
  // Without this narrowing the formulas would start from other numbers than the model: 0.2 as a
  // float is off by about 3e-9, more than the 1e-9 allowed in the comparison.
  for (double& v : out.c) v = static_cast<float>(v);  // kept as float
  return out;
}

// The other formulas pass through here unless they have a direct path for the stored space, so an
// error in this function shows up in several getters at once.
std::array<double, 3> Rgb(const Color& x) {
  const double* c = x.c;
  switch (x.space) {
    case color::kSpaceRgb: return {c[0], c[1], c[2]};
    case color::kSpaceGray: return {c[0], c[0], c[0]};
    case color::kSpaceCmyk:
      // Ink plus black is capped at 1, so 0.5, 0.6, 0.7 with black 0.8 gives plain black and no
      // negative channels.
      return {1 - std::fmin(1, c[0] + c[3]), 1 - std::fmin(1, c[1] + c[3]), 1 - std::fmin(1, c[2] + c[3])};
    case color::kSpaceHsl: {
      const double s = Clamp(c[1], 0, 100) / 100, l = Clamp(c[2], 0, 100) / 100;
      if (s <= 0) return {l, l, l};
      double h = Clamp(c[0], 0, 360);
      h = (h == 360 ? 0 : h) / 360;
      // q and p are the highest and lowest channel values. HSL 210, 50, 40 gives q = 0.6 and p =
      // 0.2.
      const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
      // Gives one channel for a hue shifted by a third of the circle, wrapped back into 0 to 1
      // first. For hue 210, red has t = 0.917 and gets p = 0.2, green has t = 0.583 on the falling
      // slope and gets 0.4, and blue has t = 0.25 and gets q = 0.6.
      auto f = [&](double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (6 * t < 1) return p + (q - p) * 6 * t;
        if (2 * t < 1) return q;
        if (3 * t < 2) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
      };
      return {f(h + 1.0 / 3), f(h), f(h - 1.0 / 3)};
    }
    case color::kSpaceHsv: {
      double h = Clamp(c[0], 0, 360);
      // Without this, 360 / 60 = 6 would index past the six sectors.
      h = h == 360 ? 0 : h;
      const double s = Clamp(c[1], 0, 100) / 100, v = Clamp(c[2], 0, 100) / 100;
      if (s <= 0) return {v, v, v};
      const int i = static_cast<int>(h / 60);
      // HSV 210, 66.67, 60 falls in sector 3 with f = 0.5, so p = 0.2 and q = 0.4, and the
      // sector's {p, q, v} is 0.2, 0.4, 0.6.
      const double f = h / 60 - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
      const std::array<double, 3> sectors[6] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
      return sectors[i];
    }
    case color::kSpaceLab: {
      const double fy = (c[0] + 16) / 116, fx = fy + c[1] / 500, fz = fy - c[2] / 200;
      // The cube and the straight line meet at 6/29, where both give about 0.008856, so there is
      // no jump between them.
      auto inverse = [](double f) { return f > 6.0 / 29 ? f * f * f : (f - 16.0 / 116) * 0.12841854934601665; };
      // Y switches at lightness 8, where fy is 24/116 = 6/29, the same joint that inverse uses for
      // X and Z.
      const double X = 0.95047 * inverse(fx), Y = c[0] > 8 ? fy * fy * fy : c[0] / 903.2962962962963,
                   Z = 1.08883 * inverse(fz);
      const double linear[3] = {3.2404541621141054 * X - 1.5371385127977166 * Y - 0.4985314095560162 * Z,
                                -0.9692660305051867 * X + 1.8760108454466942 * Y + 0.04155601753034983 * Z,
                                0.05564343095911477 * X - 0.20402591351675395 * Y + 1.0572251882231796 * Z};
      std::array<double, 3> out;
      for (int i = 0; i < 3; ++i) {
        const double v = linear[i];
        // The clamp matters for LAB colours that RGB cannot show: 100, -128, 127 gives linear red
        // near -0.3 and green near 1.5, which end as 0 and 1.
        out[i] = Clamp(v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v, 0, 1);
      }
      return out;
    }
  }
  return {0, 0, 0};
}

double Gray(const Color& x) {
  if (x.space == color::kSpaceGray) return x.c[0];
  // Weights the inks directly and caps the sum once, which differs from going through Rgb when ink
  // plus black passes 1. Cyan 1 with black 0.5 gives 0.2 here, but would give 0.35 from its RGB
  // channels.
  if (x.space == color::kSpaceCmyk) return 1 - std::fmin(1, 0.3 * x.c[0] + 0.59 * x.c[1] + 0.11 * x.c[2] + x.c[3]);
  const auto rgb = Rgb(x);
  return 0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2];
}

std::array<double, 4> Cmyk(const Color& x) {
  if (x.space == color::kSpaceCmyk) return {x.c[0], x.c[1], x.c[2], x.c[3]};
  if (x.space == color::kSpaceGray) return {0, 0, 0, 1 - x.c[0]};
  const auto rgb = Rgb(x);
  const double k = Min3(1 - rgb[0], 1 - rgb[1], 1 - rgb[2]);
  return {1 - rgb[0] - k, 1 - rgb[1] - k, 1 - rgb[2] - k, k};
}

// Hue, then HSL's saturation and lightness or HSV's saturation and value, from RGB.
std::array<double, 3> Cylindrical(const Color& x, bool hsv) {
  const auto rgb = Rgb(x);
  const double r = rgb[0], g = rgb[1], b = rgb[2], max = Max3(r, g, b), min = Min3(r, g, b), l = (max + min) / 2;
  // A spread below 0.00001 counts as gray. This avoids dividing by zero and keeps rounding noise
  // from producing an arbitrary hue.
  if (max - min < 0.00001) return {0, 0, (hsv ? max : l) * 100};
  // Red is tested first, so ties go to its branch: yellow gives 60, and magenta gives -60, which
  // the next line turns into 300.
  double h = (r == max ? (g - b) / (max - min) : g == max ? (b - r) / (max - min) + 2 : (r - g) / (max - min) + 4) * 60;
  if (h < 0) h += 360;
  if (hsv) return {h, (max - min) / max * 100, max * 100};
  return {h, (l < 0.5 ? (max - min) / (max + min) : (max - min) / (2 - max - min)) * 100, l * 100};
}

std::array<double, 3> Hsl(const Color& x) {
  const double* c = x.c;
  if (x.space == color::kSpaceHsl) return {c[0], c[1], c[2]};
  // Converts without going through RGB, so hue survives where RGB would lose it: HSV 180, 0, 100
  // keeps hue 180, and hue 360 stays 360.
  if (x.space == color::kSpaceHsv) {
    const double s = c[1] / 100, v = c[2] / 100, L = v * (1 - s / 2);
    // The two guarded cases are black and white, where L is 0 or 1 and the divisor would be 0. For
    // HSV 210, 66.67, 60, L is 0.4 and S is 0.2 / 0.4 = 0.5.
    const double S = (v == 0 || (v == 1 && s == 0)) ? 0 : (v - L) / std::fmin(L, 1 - L);
    return {c[0], S * 100, L * 100};
  }
  return Cylindrical(x, false);
}

std::array<double, 3> Hsv(const Color& x) {
  const double* c = x.c;
  if (x.space == color::kSpaceHsv) return {c[0], c[1], c[2]};
  if (x.space == color::kSpaceHsl) {
    // V is 0 only when l is 0, which is the case guarded below. HSL 210, 50, 40 gives V = 0.4 +
    // 0.5 * 0.4 = 0.6 and saturation 2 - 0.8 / 0.6, about 0.667.
    const double s = c[1] / 100, l = c[2] / 100, V = l + s * std::fmin(l, 1 - l);
    return {c[0], (V != 0 ? 2 - 2 * l / V : 0) * 100, V * 100};
  }
  return Cylindrical(x, true);
}

std::array<double, 3> Lab(const Color& x) {
  // Stored LAB is returned without rounding to two decimals; only converted colours are rounded.
  if (x.space == color::kSpaceLab) return {x.c[0], x.c[1], x.c[2]};
  const auto rgb = Rgb(x);
  double linear[3];
  for (int i = 0; i < 3; ++i) {
    const double v = Clamp(rgb[i], 0, 1);
    linear[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  const double X = 0.4124564390896921 * linear[0] + 0.357576077643909 * linear[1] + 0.1804374832663988 * linear[2];
  const double Y = 0.21267285140562248 * linear[0] + 0.715152155287818 * linear[1] + 0.07217499330655952 * linear[2];
  const double Z = 0.019333895582329296 * linear[0] + 0.11919202588130297 * linear[1] + 0.9503040785363671 * linear[2];
  auto f = [](double t) { return t > 0.008856451679035631 ? std::cbrt(t) : 7.787037037037037 * t + 16.0 / 116; };
  // Dividing by the white point makes all three ratios 1 for white, which yields 100, 0, 0.
  const double fx = f(X / 0.95047), fy = f(Y / 1.0), fz = f(Z / 1.08883);
  auto twoDecimals = [](double v) { return std::round(v * 100) / 100; };
  return {twoDecimals(116 * fy - 16), twoDecimals(500 * (fx - fy)), twoDecimals(200 * (fy - fz))};
}

}  // namespace formula

// Must pair each space with the same inputs as formula::Stored, since the test compares the two
// results slot by slot.
void SetFrom(ColorComponents& c, int32_t space, const double in[4]) {
  switch (space) {
    case color::kSpaceRgb: color::SetRgb(c, in[0], in[1], in[2]); break;
    case color::kSpaceCmyk: color::SetCmyk(c, in[0], in[1], in[2], in[3]); break;
    case color::kSpaceGray: color::SetGray(c, in[0]); break;
    case color::kSpaceLab: color::SetLab(c, in[0], in[1], in[2]); break;
    case color::kSpaceHsl: color::SetHsl(c, in[0], in[1], in[2]); break;
    default: color::SetHsv(c, in[0], in[1], in[2]); break;
  }
}

// N comes from the formula's result, so the number of components checked cannot drift from it;
// actual must hold at least N values.
template <size_t N>
void ExpectAll(const double* actual, const std::array<double, N>& expected, double tolerance, const char* what) {
  for (size_t i = 0; i < N; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

// Primaries, grays, black and white, mid tones, hue 360 and inputs outside the ranges (NaN
// included), stored in each model; every getter is held against the formulas. Components are
// kept as float, so the formulas start from the stored float values; the results then agree to
// double rounding, LAB to its two decimals.
TEST(ColorModel, EveryGetterFollowsTheFormulasFromEveryStoredModel) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Input {
    int32_t space;
    double in[4];
  } const inputs[] = {
      {color::kSpaceRgb, {1, 0, 0}},          {color::kSpaceRgb, {0.2, 0.4, 0.6}},   {color::kSpaceRgb, {0.5, 0.5, 0.5}},
      {color::kSpaceRgb, {0, 0, 0}},          {color::kSpaceRgb, {1, 1, 1}},         {color::kSpaceRgb, {0.9, 0.3, 0.1}},
      {color::kSpaceRgb, {1.5, -0.2, nan}},   {color::kSpaceRgb, {0.1, 0.1, 0.9}},   {color::kSpaceCmyk, {0, 1, 1, 0}},
      {color::kSpaceCmyk, {0.4, 0.2, 0, 0.4}}, {color::kSpaceCmyk, {0.5, 0.6, 0.7, 0.8}}, {color::kSpaceCmyk, {2, -1, nan, 0.3}},
      {color::kSpaceCmyk, {0, 0, 0, 1}},      {color::kSpaceGray, {0}},              {color::kSpaceGray, {1}},
      {color::kSpaceGray, {0.8}},             {color::kSpaceGray, {1.7}},            {color::kSpaceGray, {-0.1}},
      {color::kSpaceLab, {53.24, 80.09, 67.2}}, {color::kSpaceLab, {50, -20, 30}},   {color::kSpaceLab, {120, -200, 200}},
      {color::kSpaceLab, {5, 10, -10}},       {color::kSpaceLab, {100, 0, 0}},       {color::kSpaceLab, {0, 0, 0}},
      {color::kSpaceHsl, {0, 100, 50}},       {color::kSpaceHsl, {360, 100, 50}},    {color::kSpaceHsl, {210, 50, 40}},
      {color::kSpaceHsl, {400, 150, -5}},     {color::kSpaceHsl, {120, 0, 60}},      {color::kSpaceHsl, {300, 80, 75}},
      {color::kSpaceHsl, {nan, 30, 100}},     {color::kSpaceHsv, {0, 100, 100}},     {color::kSpaceHsv, {360, 50, 50}},
      {color::kSpaceHsv, {210, 66.67, 60}},   {color::kSpaceHsv, {59.9, 100, 100}},  {color::kSpaceHsv, {300, 20, 10}},
      {color::kSpaceHsv, {400, -5, 150}},     {color::kSpaceHsv, {180, 0, 100}},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(testing::Message() << ModelName(input.space) << "(" << input.in[0] << ", " << input.in[1] << ", "
                                    << input.in[2] << ", " << input.in[3] << ")");
    ColorComponents c;
    SetFrom(c, input.space, input.in);
    const formula::Color expected = formula::Stored(input.space, input.in);
    // Stops the test here, because every later comparison would be meaningless with the wrong
    // space.
    ASSERT_EQ(c.space, expected.space);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.c[i], expected.c[i]) << "stored component " << i;

    // The looser limit serves the values on scales of 100 or 360, whose rounding errors are larger
    // in proportion.
    constexpr double kUnit = 1e-9, kHundred = 1e-7;
    ExpectAll(color::GetRgb(c).v, formula::Rgb(expected), kUnit, "RGB");
    ExpectAll(color::GetCmyk(c).v, formula::Cmyk(expected), kUnit, "CMYK");
    EXPECT_NEAR(color::GetGray(c), formula::Gray(expected), kUnit) << "Gray";
    ExpectAll(color::GetLab(c).v, formula::Lab(expected), kHundred, "LAB");
    ExpectAll(color::GetHsl(c).v, formula::Hsl(expected), kHundred, "HSL");
    ExpectAll(color::GetHsv(c).v, formula::Hsv(expected), kHundred, "HSV");
  }
}

}  // namespace
