// The colour model: one table of colours in every model, read back through every getter from
// every stored model; round trips through ConvertTo; clamps; COLORREF; the special values.
#include <gtest/gtest.h>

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
  const char* name;
  double rgb[3];
  double cmyk[4];
  double gray;
  double lab[3];
  double hsl[3];
  double hsv[3];
  bool achromatic;
};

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

const char* ModelName(int32_t space) {
  static const char* const names[] = {"RGB", "CMYK", "Gray", "LAB", "HSL", "HSV"};
  return names[space];
}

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

void ExpectNear(const double* actual, const double* expected, int n, double tolerance, const char* what) {
  for (int i = 0; i < n; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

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
    for (int32_t target : {color::kSpaceHsl, color::kSpaceHsv, color::kSpaceCmyk, color::kSpaceLab, color::kSpaceGray}) {
      SCOPED_TRACE(std::string(row.name) + " through " + ModelName(target));
      ColorComponents c = Stored(row, color::kSpaceRgb);
      EXPECT_EQ(color::ConvertTo(c, target), S_FALSE);
      EXPECT_EQ(c.space, target);
      EXPECT_EQ(color::ConvertTo(c, color::kSpaceRgb), S_FALSE);
      const double tolerance = target == color::kSpaceLab ? 2e-3 : 2e-5;
      if (target == color::kSpaceGray) {
        // Lossy: only the gray level survives.
        const double gray[3] = {row.gray, row.gray, row.gray};
        ExpectNear(color::GetRgb(c).v, gray, 3, tolerance, "RGB");
      } else {
        ExpectNear(color::GetRgb(c).v, row.rgb, 3, tolerance, "RGB");
      }
    }
  }
}

TEST(ColorModel, ConvertToTheSameSpaceOrAnUnknownOneChangesNothing) {
  ColorComponents c;
  color::SetRgb(c, 0.25f, 0.5f, 0.75f);
  const ColorComponents before = c;
  EXPECT_EQ(color::ConvertTo(c, color::kSpaceRgb), S_OK);
  EXPECT_TRUE(color::IsEqual(c, before));
  EXPECT_EQ(color::ConvertTo(c, 6), S_FALSE);
  EXPECT_EQ(color::ConvertTo(c, -4), S_FALSE);
  EXPECT_TRUE(color::IsEqual(c, before));
}

TEST(ColorModel, SpecialValuesHoldNoColour) {
  ColorComponents c;
  color::SetRgb(c, 1, 0, 0);
  EXPECT_EQ(color::ConvertTo(c, color::kSpaceD), S_FALSE);
  EXPECT_EQ(c.space, color::kSpaceD);
  EXPECT_EQ(c.c[0], 0.0f);
  EXPECT_EQ(c.c[3], 1.0f);
  const double zeros[4] = {0, 0, 0, 0};
  ExpectNear(color::GetRgb(c).v, zeros, 3, 0, "RGB");
  ExpectNear(color::GetCmyk(c).v, zeros, 4, 0, "CMYK");
  ExpectNear(color::GetLab(c).v, zeros, 3, 0, "LAB");
  ExpectNear(color::GetHsv(c).v, zeros, 3, 0, "HSV");
  EXPECT_EQ(color::GetGray(c), 0.0);
  uint32_t ref = 123;
  EXPECT_FALSE(color::GetColorRef(c, ref));
  EXPECT_EQ(ref, 0u);
  EXPECT_EQ(color::ComponentCount(c.space), 0);
  // A converted special value starts from black.
  EXPECT_EQ(color::ConvertTo(c, color::kSpaceRgb), S_FALSE);
  ExpectNear(color::GetRgb(c).v, zeros, 3, 0, "RGB");
}

struct ClampCase {
  const char* name;
  int32_t space;
  double in[4];
  float stored[4];
};

TEST(ColorModel, SettersClampAndNaNTakesTheLowerBound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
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
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.c[i], k.stored[i]) << "component " << i;
  }
}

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
  y.c[0] = 0.5000001f;
  EXPECT_FALSE(color::IsEqual(x, y));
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
    float lo = -1, hi = -1;
    color::ComponentRange(r.space, 0, lo, hi);
    EXPECT_EQ(lo, r.lo0);
    EXPECT_EQ(hi, r.hi0);
    color::ComponentRange(r.space, 2, lo, hi);
    EXPECT_EQ(lo, r.lo1);
    EXPECT_EQ(hi, r.hi1);
  }
}

}  // namespace
