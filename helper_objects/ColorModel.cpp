// Conversions between the colour models, the setters with their clamps, and conversion of the
// stored value into another space.
#include "helper_objects/ColorModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace helper_objects::color {
namespace {

// D65, 2° observer.
constexpr double kWhiteX = 0.95047, kWhiteY = 1.0, kWhiteZ = 1.08883;

Triple Rgb(double r, double g, double b) { return Triple{{r, g, b}}; }

Triple StoredTriple(const ColorComponents& color) { return Triple{{color.c[0], color.c[1], color.c[2]}}; }

// Black is added to each ink and the sum capped at full ink, so c 0.5 with k 0.7 gives red 0 and
// not -0.2.
Triple RgbFromCmyk(double c, double m, double y, double k) {
  return Rgb(1 - std::min(1.0, c + k), 1 - std::min(1.0, m + k), 1 - std::min(1.0, y + k));
}

// One channel of an HSL colour, with t the hue as a fraction of a turn. Callers shift the hue by
// at most a third, so a single step brings t back into 0..1. Over the turn the channel climbs from
// p to q, stays at q, falls back to p and stays there.
double HueChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (6 * t < 1) return p + (q - p) * 6 * t;
  if (2 * t < 1) return q;
  if (3 * t < 2) return p + (q - p) * (2.0 / 3.0 - t) * 6;
  return p;
}

// A hue within 0..360, 360 read as 0.
double WrappedHue(double h) {
  h = Clamp(h, 0, 360);
  // Without this, 360 would give sector 6 in RgbFromHsv and land in its default case, turning red
  // into magenta.
  return h == 360 ? 0 : h;
}

Triple RgbFromHsl(double h, double s, double l) {
  s = Clamp(s, 0, 100) / 100;
  l = Clamp(l, 0, 100) / 100;
  if (s <= 0) return Rgb(l, l, l);
  h = WrappedHue(h) / 360;
  // q and p are the highest and lowest channel values. For hue 120, saturation 100 and lightness
  // 50, q is 1 and p is 0, and the three channels come out as 0, 1, 0.
  const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double p = 2 * l - q;
  return Rgb(HueChannel(p, q, h + 1.0 / 3.0), HueChannel(p, q, h), HueChannel(p, q, h - 1.0 / 3.0));
}

Triple RgbFromHsv(double h, double s, double v) {
  h = WrappedHue(h);
  s = Clamp(s, 0, 100) / 100;
  v = Clamp(v, 0, 100) / 100;
  if (s <= 0) return Rgb(v, v, v);
  // i is the 60 degree sector, 0 to 5, and f the position within it. Hue 90 at full saturation and
  // value gives i 1, f 0.5, p 0 and q 0.5, so the colour is (0.5, 1, 0).
  const int i = static_cast<int>(h / 60);
  const double f = h / 60 - i;
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: return Rgb(v, t, p);
    case 1: return Rgb(q, v, p);
    case 2: return Rgb(p, v, t);
    case 3: return Rgb(p, q, v);
    case 4: return Rgb(t, p, v);
    default: return Rgb(v, p, q);
  }
}

// Undoes LabForward: a cube above 6/29 and a straight line below it. The factor is 3 * (6/29)^2,
// which makes the two pieces meet at 6/29, so threshold and factor must change together.
double LabInverse(double f) { return f > 6.0 / 29.0 ? f * f * f : (f - 16.0 / 116.0) * 0.12841854934601665; }

// Applies the sRGB transfer curve to a linear channel; Linear is its inverse. The straight piece
// near black also takes the negative values that RgbFromLab can produce, which pow could not.
double Compand(double v) { return v > 0.0031308 ? 1.055 * std::pow(v, 1 / 2.4) - 0.055 : 12.92 * v; }

Triple RgbFromLab(double L, double a, double b) {
  const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const double X = kWhiteX * LabInverse(fx);
  // The two branches meet at L 8, where both give about 0.008856. L 50 gives fy 0.569 and Y 0.184.
  const double Y = L > 8 ? fy * fy * fy : L / 903.2962962962963;
  const double Z = kWhiteZ * LabInverse(fz);
  // The matrix takes XYZ to linear sRGB and belongs with the white point above and the opposite
  // matrix in LabFromRgb; changing one alone would tint greys.
  const double r = 3.2404541621141054 * X - 1.5371385127977166 * Y - 0.4985314095560162 * Z;
  const double g = -0.9692660305051867 * X + 1.8760108454466942 * Y + 0.04155601753034983 * Z;
  const double bl = 0.05564343095911477 * X - 0.20402591351675395 * Y + 1.0572251882231796 * Z;
  // Many LAB colours lie outside what RGB can show. They are clipped here, so converting them back
  // does not return the same LAB values.
  return Rgb(Clamp(Compand(r), 0, 1), Clamp(Compand(g), 0, 1), Clamp(Compand(bl), 0, 1));
}

// Hue in degrees of an RGB colour whose maximum differs from its minimum.
double Hue(const Triple& rgb, double max, double min) {
  const double r = rgb.v[0], g = rgb.v[1], b = rgb.v[2], span = max - min;
  double h;
  // Exact comparison works because max is a copy of one of the channels. The largest channel picks
  // the base of 0, 120 or 240 degrees: (1, 0, 0.5) gives -0.5, then -30, and ends as 330.
  if (r == max)
    h = (g - b) / span;
  else if (g == max)
    h = (b - r) / span + 2;
  else
    h = (r - g) / span + 4;
  h *= 60;
  return h < 0 ? h + 360 : h;
}

Triple HslFromRgb(const Triple& rgb) {
  const double max = std::max({rgb.v[0], rgb.v[1], rgb.v[2]});
  const double min = std::min({rgb.v[0], rgb.v[1], rgb.v[2]});
  const double l = (max + min) / 2;
  // Near-greys get hue 0 and saturation 0, which keeps the divisions below away from a span of
  // zero.
  if (max - min < 0.00001) return Triple{{0, 0, l * 100}};
  const double s = l < 0.5 ? (max - min) / (max + min) : (max - min) / (2 - max - min);
  return Triple{{Hue(rgb, max, min), s * 100, l * 100}};
}

Triple HsvFromRgb(const Triple& rgb) {
  const double max = std::max({rgb.v[0], rgb.v[1], rgb.v[2]});
  const double min = std::min({rgb.v[0], rgb.v[1], rgb.v[2]});
  // This also catches black, for which the division by max below would be a division by zero.
  if (max - min < 0.00001) return Triple{{0, 0, max * 100}};
  return Triple{{Hue(rgb, max, min), (max - min) / max * 100, max * 100}};
}

// Goes straight from HSL to HSV so that the hue survives even for greys and black, where a detour
// through RGB would reset it to 0. HSL 200, 100, 50 becomes HSV 200, 100, 100.
Triple HsvFromHsl(double h, double s, double l) {
  s /= 100;
  l /= 100;
  const double v = l + s * std::min(l, 1 - l);
  const double sv = v != 0 ? 2 - 2 * l / v : 0;
  return Triple{{h, sv * 100, v * 100}};
}

Triple HslFromHsv(double h, double s, double v) {
  s /= 100;
  v /= 100;
  const double l = v * (1 - s / 2);
  // The excluded cases are black and white, where l is 0 or 1 and the divisor would be zero. For s
  // 50 and v 100, l is 0.75 and the saturation 0.25 / 0.25, so 100.
  const double sl = (v == 0 || (v == 1 && s == 0)) ? 0 : (v - l) / std::min(l, 1 - l);
  return Triple{{h, sl * 100, l * 100}};
}

double Linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The cube root holds above (6/29)^3; below it a line takes over, whose slope is the reciprocal of
// the factor in LabInverse.
double LabForward(double t) { return t > 0.008856451679035631 ? std::cbrt(t) : 7.787037037037037 * t + 16.0 / 116.0; }

// Two decimals, halves away from zero.
double TwoDecimals(double v) { return std::round(v * 100) / 100; }

Triple LabFromRgb(const Triple& rgb) {
  const double r = Linear(Clamp(rgb.v[0], 0, 1)), g = Linear(Clamp(rgb.v[1], 0, 1)), b = Linear(Clamp(rgb.v[2], 0, 1));
  const double X = 0.4124564390896921 * r + 0.357576077643909 * g + 0.1804374832663988 * b;
  const double Y = 0.21267285140562248 * r + 0.715152155287818 * g + 0.07217499330655952 * b;
  const double Z = 0.019333895582329296 * r + 0.11919202588130297 * g + 0.9503040785363671 * b;
  const double fx = LabForward(X / kWhiteX), fy = LabForward(Y / kWhiteY), fz = LabForward(Z / kWhiteZ);
  // Rounding removes the tiny remainders of the matrix arithmetic, so that greys come out with a
  // and b at 0. Only converted values are rounded; a stored LAB colour is returned by GetLab as it
  // is.
  return Triple{{TwoDecimals(116 * fy - 16), TwoDecimals(500 * (fx - fy)), TwoDecimals(200 * (fy - fz))}};
}

// Writes all four components, so nothing of the previous model stays behind in the unused ones.
void Store(ColorComponents& color, int32_t space, double c0, double c1, double c2, double c3) {
  color.space = space;
  color.c[0] = static_cast<float>(c0);
  color.c[1] = static_cast<float>(c1);
  color.c[2] = static_cast<float>(c2);
  color.c[3] = static_cast<float>(c3);
}

}  // namespace

double Clamp(double value, double lo, double hi) {
  // Every comparison with NaN is false, so the negated form catches it; written as value < lo, NaN
  // would pass through.
  if (!(value >= lo)) return lo;
  return value > hi ? hi : value;
}

// Only LAB, HSL and HSV have cases of their own. RGB, CMYK, Gray and the special values share
// 0..1, and index is not checked.
void ComponentRange(int32_t space, int32_t index, float& lo, float& hi) {
  switch (space) {
    case kSpaceLab:
      lo = index == 0 ? 0.0f : -128.0f;
      hi = index == 0 ? 100.0f : 127.0f;
      return;
    case kSpaceHsl:
    case kSpaceHsv:
      lo = 0.0f;
      hi = index == 0 ? 360.0f : 100.0f;
      return;
    default:
      lo = 0.0f;
      hi = 1.0f;
  }
}

int32_t ComponentCount(int32_t space) {
  switch (space) {
    case kSpaceCmyk: return 4;
    case kSpaceGray: return 1;
    case kSpaceRgb:
    case kSpaceLab:
    case kSpaceHsl:
    case kSpaceHsv: return 3;
    default: return 0;
  }
}

Triple GetRgb(const ColorComponents& color) {
  const float* c = color.c;
  switch (color.space) {
    case kSpaceRgb: return StoredTriple(color);
    case kSpaceCmyk: return RgbFromCmyk(c[0], c[1], c[2], c[3]);
    case kSpaceGray: return Rgb(c[0], c[0], c[0]);
    case kSpaceLab: return RgbFromLab(c[0], c[1], c[2]);
    case kSpaceHsl: return RgbFromHsl(c[0], c[1], c[2]);
    case kSpaceHsv: return RgbFromHsv(c[0], c[1], c[2]);
    default: return Triple{};
  }
}

Quadruple GetCmyk(const ColorComponents& color) {
  const float* c = color.c;
  if (color.space == kSpaceCmyk) return Quadruple{{c[0], c[1], c[2], c[3]}};
  if (color.space == kSpaceGray) return Quadruple{{0, 0, 0, 1 - double(c[0])}};
  // Needed because the zeros GetRgb gives for a special value would otherwise be read as black and
  // yield k 1.
  if (IsSpecial(color.space)) return Quadruple{};
  const Triple rgb = GetRgb(color);
  const double r = rgb.v[0], g = rgb.v[1], b = rgb.v[2];
  // The part common to all three inks moves into black by subtraction: RGB (0.2, 0.4, 0.6) gives
  // inks 0.8, 0.6, 0.4, so k is 0.4 and the rest 0.4, 0.2, 0. RgbFromCmyk adds k back and restores
  // the colour.
  const double k = std::min({1 - r, 1 - g, 1 - b});
  return Quadruple{{1 - r - k, 1 - g - k, 1 - b - k, k}};
}

double GetGray(const ColorComponents& color) {
  const float* c = color.c;
  if (color.space == kSpaceGray) return c[0];
  // The inks are weighted before black is added and the sum capped, which differs from going
  // through RGB: c 1 with k 0.5 gives 0.2 here, but 0.35 by way of RGB.
  if (color.space == kSpaceCmyk) return 1 - std::min(1.0, 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2] + c[3]);
  const Triple rgb = GetRgb(color);
  return 0.3 * rgb.v[0] + 0.59 * rgb.v[1] + 0.11 * rgb.v[2];
}

Triple GetLab(const ColorComponents& color) {
  if (color.space == kSpaceLab) return StoredTriple(color);
  if (IsSpecial(color.space)) return Triple{};
  return LabFromRgb(GetRgb(color));
}

Triple GetHsl(const ColorComponents& color) {
  const float* c = color.c;
  if (color.space == kSpaceHsl) return StoredTriple(color);
  if (color.space == kSpaceHsv) return HslFromHsv(c[0], c[1], c[2]);
  if (IsSpecial(color.space)) return Triple{};
  return HslFromRgb(GetRgb(color));
}

Triple GetHsv(const ColorComponents& color) {
  const float* c = color.c;
  if (color.space == kSpaceHsv) return StoredTriple(color);
  if (color.space == kSpaceHsl) return HsvFromHsl(c[0], c[1], c[2]);
  if (IsSpecial(color.space)) return Triple{};
  return HsvFromRgb(GetRgb(color));
}

void SetRgb(ColorComponents& color, double r, double g, double b) {
  Store(color, kSpaceRgb, Clamp(r, 0, 1), Clamp(g, 0, 1), Clamp(b, 0, 1), 0);
}

void SetCmyk(ColorComponents& color, double c, double m, double y, double k) {
  Store(color, kSpaceCmyk, Clamp(c, 0, 1), Clamp(m, 0, 1), Clamp(y, 0, 1), Clamp(k, 0, 1));
}

void SetGray(ColorComponents& color, double gray) { Store(color, kSpaceGray, Clamp(gray, 0, 1), 0, 0, 0); }

void SetLab(ColorComponents& color, double L, double a, double b) {
  Store(color, kSpaceLab, Clamp(L, 0, 100), Clamp(a, -128, 127), Clamp(b, -128, 127), 0);
}

void SetHsl(ColorComponents& color, double h, double s, double l) {
  Store(color, kSpaceHsl, Clamp(h, 0, 360), Clamp(s, 0, 100), Clamp(l, 0, 100), 0);
}

void SetHsv(ColorComponents& color, double h, double s, double v) {
  Store(color, kSpaceHsv, Clamp(h, 0, 360), Clamp(s, 0, 100), Clamp(v, 0, 100), 0);
}

bool GetColorRef(const ColorComponents& color, uint32_t& colorRef) {
  colorRef = 0;
  if (IsSpecial(color.space)) return false;
  const Triple rgb = GetRgb(color);
  uint32_t value = 0xFF000000u;
  // Adding 0.5 before the cut rounds to the nearest byte, so 0.5 becomes 128. Red goes into the
  // lowest byte, green and blue above it.
  for (int i = 0; i < 3; ++i) value |= (static_cast<uint32_t>(static_cast<int>(rgb.v[i] * 255 + 0.5)) & 0xFF) << (8 * i);
  colorRef = value;
  return true;
}

// The top byte is ignored. GetColorRef rounds, so the three colour bytes survive the trip through
// float unchanged.
void SetColorRef(ColorComponents& color, uint32_t colorRef) {
  SetRgb(color, (colorRef & 0xFF) / 255.0, ((colorRef >> 8) & 0xFF) / 255.0, ((colorRef >> 16) & 0xFF) / 255.0);
}

HRESULT ConvertTo(ColorComponents& color, int32_t space) {
  if (space == color.space) return S_OK;
  switch (space) {
    case kSpaceRgb: {
      const Triple t = GetRgb(color);
      SetRgb(color, t.v[0], t.v[1], t.v[2]);
      break;
    }
    case kSpaceCmyk: {
      const Quadruple q = GetCmyk(color);
      SetCmyk(color, q.v[0], q.v[1], q.v[2], q.v[3]);
      break;
    }
    case kSpaceGray: SetGray(color, GetGray(color)); break;
    case kSpaceLab: {
      const Triple t = GetLab(color);
      SetLab(color, t.v[0], t.v[1], t.v[2]);
      break;
    }
    case kSpaceHsl: {
      const Triple t = GetHsl(color);
      SetHsl(color, t.v[0], t.v[1], t.v[2]);
      break;
    }
    case kSpaceHsv: {
      const Triple t = GetHsv(color);
      SetHsv(color, t.v[0], t.v[1], t.v[2]);
      break;
    }
    case kSpaceN:
    case kSpaceD:
    // The old colour is lost here: the components return to those of a new value, and converting
    // back to a model starts from zeros.
    case kSpaceA: Store(color, space, 0, 0, 0, 1.0); break;
    default: break;
  }
  return S_FALSE;
}

bool IsEqual(const ColorComponents& x, const ColorComponents& y) {
  if (x.space != y.space) return false;
  // Only the components the model uses are compared, so leftovers beyond them do not count, and
  // two equal special values match with zero bytes compared. Being a comparison of bits, it tells
  // 0 from -0.
  return std::memcmp(x.c, y.c, sizeof(float) * ComponentCount(x.space)) == 0;
}

}  // namespace helper_objects::color
