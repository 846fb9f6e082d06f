// The geometry arithmetic in its double, float and mixed forms: products and their aliasing,
// inverses, the three maps, rotate/scale/skew, decomposition, transforms, rects and quads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "helper_objects/GeometryOps.h"

namespace geo = helper_objects::geometry;

namespace {

// A point maps to x' = a*x + c*y + e and y' = b*x + d*y + f, so e and f are the move. The geometry
// functions are called with these local types and find the fields by name, so the names matter as
// well as the order used in brace lists.
struct Matrix {
  double a, b, c, d, e, f;
};
struct MatrixF {
  float a, b, c, d, e, f;
};
struct Point {
  double x, y;
};
struct PointF {
  float x, y;
};
// Fields run left, bottom, right, top, with y growing upwards: in a normalized rect bottom is not
// above top.
struct Rect {
  double left, bottom, right, top;
};
struct RectF {
  float left, bottom, right, top;
};
// Corners follow the outline. RectToQuad puts the bottom left in p0, then goes on through bottom
// right and top right to top left.
struct Quad {
  Point p0, p1, p2, p3;
};
struct QuadF {
  PointF p0, p1, p2, p3;
};

constexpr double kPi = 3.141592653589793;
constexpr double kTight = 1e-12;

// Entry by entry and absolute. A tolerance of 0 demands equal values, and a NaN in either matrix
// fails at any tolerance.
template <class M>
void ExpectMatrixNear(const M& actual, const M& expected, double tolerance) {
  EXPECT_NEAR(actual.a, expected.a, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
  EXPECT_NEAR(actual.c, expected.c, tolerance);
  EXPECT_NEAR(actual.d, expected.d, tolerance);
  EXPECT_NEAR(actual.e, expected.e, tolerance);
  EXPECT_NEAR(actual.f, expected.f, tolerance);
}

// The point is taken by value because TransformPoint overwrites its argument. That lets calls be
// nested without changing the caller's point.
Point Apply(const Matrix& m, Point p) {
  geo::TransformPoint(m, p);
  return p;
}

TEST(GeometryOps, PredicatesAndScalars) {
  // The third matrix has determinant 1*4 - 2*2 = 0; its move of 5, 6 has no say in whether it can
  // be inverted.
  const Matrix zero{0, 0, 0, 0, 0, 0}, identity{1, 0, 0, 1, 0, 0}, singular{1, 2, 2, 4, 5, 6};
  EXPECT_TRUE(geo::IsZero(zero));
  EXPECT_FALSE(geo::IsZero(identity));
  EXPECT_TRUE(geo::IsIdentity(identity));
  EXPECT_FALSE(geo::IsIdentity(Matrix{1, 0, 0, 1, 0, 1}));
  EXPECT_FALSE(geo::IsInvertible(singular));
  EXPECT_TRUE(geo::IsInvertible(identity));
  EXPECT_TRUE(geo::IsEqual(singular, Matrix{1, 2, 2, 4, 5, 6}));
  EXPECT_FALSE(geo::IsEqual(singular, Matrix{1, 2, 2, 4, 5, 7}));
  // A zero determinant gives 1 and not a division by zero. For the next matrix the result is 1 /
  // (2*4) = 0.125, whatever e and f are.
  EXPECT_EQ(geo::InverseDeterminant(zero), 1.0);
  EXPECT_DOUBLE_EQ(geo::InverseDeterminant(Matrix{2, 0, 0, 4, 9, 9}), 0.125);
  // The diagonal unit vector under a uniform scale by 3 has length 3.
  EXPECT_NEAR(geo::ScaleFactor(Matrix{3, 0, 0, 3, 0, 0}), 3.0, 1e-8);
  Matrix m{7, 7, 7, 7, 7, 7};
  geo::SetIdentity(m);
  EXPECT_TRUE(geo::IsIdentity(m));
}

TEST(GeometryOps, ProductAppliesTheFirstMatrixFirst) {
  const Matrix move{1, 0, 0, 1, 10, 0}, twice{2, 0, 0, 2, 0, 0};
  Matrix out{};
  geo::Multiply(move, twice, out);  // move, then scale: (0,0) -> (20,0)
  // The order shows in the result: the move takes the origin to (10,0) and the scale then doubles
  // it to (20,0). The other way round it would end at (10,0).
  const Point p = Apply(out, Point{0, 0});
  EXPECT_DOUBLE_EQ(p.x, 20);
  EXPECT_DOUBLE_EQ(p.y, 0);
}

TEST(GeometryOps, ProductMayWriteOverItsFirstOperand) {
  // The first two entries show the danger. The product has a = 1*0.5 + 2*2 = 4.5 and b = 1*-1 +
  // 2*1.5 = 2. If a were stored before b was worked out, b would become 4.5*-1 + 3 = -1.5.
  const Matrix a0{1, 2, 3, 4, 5, 6}, b{0.5, -1, 2, 1.5, -3, 7};
  Matrix expected{};
  geo::Multiply(a0, b, expected);
  Matrix a = a0;
  geo::Multiply(a, b, a);
  ExpectMatrixNear(a, expected, 0);
}

TEST(GeometryOps, InverseUndoesTheMatrixAndAZeroMatrixStaysZero) {
  // The determinant is 2*3 - 1*(-1) = 7, so the inverse has sevenths that a double cannot hold
  // exactly, hence the tolerance. The point (1.5,-2.5) goes to (9.5,-11) and must come back.
  const Matrix m{2, 1, -1, 3, 4, -5};
  Matrix inverse{};
  geo::Invert(m, inverse);
  const Point p = Apply(inverse, Apply(m, Point{1.5, -2.5}));
  EXPECT_NEAR(p.x, 1.5, kTight);
  EXPECT_NEAR(p.y, -2.5, kTight);

  Matrix zero{0, 0, 0, 0, 0, 0};
  // Input and output are the same object here, and the zero determinant must not bring in
  // infinities or NaNs.
  geo::Invert(zero, zero);
  EXPECT_TRUE(geo::IsZero(zero));
}

TEST(GeometryOps, MapsTakeTheirFiguresOntoEachOther) {
  // The three source points must not lie on one line, or no unique map exists; here the cross
  // product of their edges is 3*4 - 1*(-1) = 13. For the targets it is -47, so this map also
  // mirrors.
  const Point p0{1, 1}, p1{4, 2}, p2{0, 5}, q0{-2, 3}, q1{6, 0}, q2{1, -4};
  Matrix tri{};
  geo::TriangleMap(p0, p1, p2, q0, q1, q2, tri);
  for (auto [from, to] : {std::pair{p0, q0}, std::pair{p1, q1}, std::pair{p2, q2}}) {
    const Point got = Apply(tri, from);
    EXPECT_NEAR(got.x, to.x, 1e-9);
    EXPECT_NEAR(got.y, to.y, 1e-9);
  }

  Matrix seg{};
  // Two pairs of points fix a turn, one scale and a move, with no freedom left. The edge (3,1)
  // must become (8,-3), which needs a = 2.1 and b = -1.7: x = 2.1*3 + 1.7*1 = 8 and y = -1.7*3 +
  // 2.1*1 = -3.
  geo::SegmentMap(p0, p1, q0, q1, seg);
  const Point g0 = Apply(seg, p0), g1 = Apply(seg, p1);
  EXPECT_NEAR(g0.x, q0.x, 1e-9);
  EXPECT_NEAR(g0.y, q0.y, 1e-9);
  EXPECT_NEAR(g1.x, q1.x, 1e-9);
  EXPECT_NEAR(g1.y, q1.y, 1e-9);
  // Rotation and uniform scale only: a = d and b = -c.
  EXPECT_NEAR(seg.a, seg.d, 1e-12);
  EXPECT_NEAR(seg.b, -seg.c, 1e-12);

  Matrix rect{};
  // The width goes from 2 to 6 and the height from 4 to 2, giving scales of 3 and 0.5. The source
  // corner is the origin, so the move is simply the target corner.
  geo::RectMap(Rect{0, 0, 2, 4}, Rect{10, 20, 16, 22}, rect);
  ExpectMatrixNear(rect, Matrix{3, 0, 0, 0.5, 10, 20}, kTight);
  // A zero-width source only moves.
  geo::RectMap(Rect{5, 1, 5, 9}, Rect{10, 20, 16, 22}, rect);
  // The move is 10 - 5 = 5 and 20 - 1 = 19. The height is not scaled either, although 8 to 2 could
  // have been.
  ExpectMatrixNear(rect, Matrix{1, 0, 0, 1, 5, 19}, kTight);
}

TEST(GeometryOps, RotateScaleTranslate) {
  const Matrix identity{1, 0, 0, 1, 0, 0};
  Matrix m{};
  // Angles are in degrees, and a positive one turns the x axis towards the y axis.
  geo::Rotate(identity, 90.0, m);
  const Point p = Apply(m, Point{1, 0});
  EXPECT_NEAR(p.x, 0, kTight);
  EXPECT_NEAR(p.y, 1, kTight);

  geo::Scale(Matrix{1, 2, 3, 4, 5, 6}, 2.0, 10.0, m);
  // The new step comes after the matrix: a, c and e, which make x, are multiplied by 2, and b, d
  // and f by 10. The existing move is scaled along with the rest.
  ExpectMatrixNear(m, Matrix{2, 20, 6, 40, 10, 60}, 0);
  geo::Translate(Matrix{1, 2, 3, 4, 5, 6}, -5.0, 1.0, m);
  // The move is added in the output's coordinates, so only e and f change, to 5 - 5 = 0 and 6 + 1
  // = 7, without passing through the other entries.
  ExpectMatrixNear(m, Matrix{1, 2, 3, 4, 0, 7}, 0);
  // In place.
  m = Matrix{1, 0, 0, 1, 0, 0};
  geo::Rotate(m, 180.0, m);
  ExpectMatrixNear(m, Matrix{-1, 0, 0, -1, 0, 0}, kTight);
}

// Angles are in degrees; ax adds a share of y to x, and ay a share of x to y.
struct SkewCase {
  const char* name;
  Matrix in;
  double ax, ay;
  Matrix expected;
};

TEST(GeometryOps, SkewTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both shares are taken from the original entries. For 30 and 10 degrees, a becomes 2 +
  // tan(30)*1 and b becomes 1 + tan(10)*2, using the old a of 2. The moves 4 and 5 are mixed in
  // the same way.
  const Matrix m{2, 1, 1, 3, 4, 5};
  const double t30 = std::tan(30 * kPi / 180), t10 = std::tan(10 * kPi / 180);
  const SkewCase cases[] = {
      {"identity by 45, 0", {1, 0, 0, 1, 0, 0}, 45, 0, {1, 0, 1, 1, 0, 0}},
      {"identity by 0, 30", {1, 0, 0, 1, 0, 0}, 0, 30, {1, t30, 0, 1, 0, 0}},
      {"NaN angle leaves the input", m, nan, 10, m},
      {"both 0 leave the input", m, 0, 0, m},
      {"infinite angle leaves the input", m, std::numeric_limits<double>::infinity(), 0, m},
      {"general matrix, each pair", m, 30, 10,
       {2 + t30 * 1, 1 + t10 * 2, 1 + t30 * 3, 3 + t10 * 1, 4 + t30 * 5, 5 + t10 * 4}},
  };
  for (const SkewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as zeros, so for a NaN or infinite angle the input has to be copied into the output;
    // merely returning early would fail the row.
    Matrix out{};
    geo::Skew(c.in, c.ax, c.ay, out);
    ExpectMatrixNear(out, c.expected, 1e-12);
  }
}

TEST(GeometryOps, SkewByNinetyDegreesIsFiniteAndApplies) {
  Matrix out{};
  geo::Skew(Matrix{1, 0, 0, 1, 0, 0}, 90.0, 0.0, out);
  EXPECT_TRUE(std::isfinite(out.c));
  // 90 degrees in radians is not exactly a quarter turn in floating point, so the tangent is a
  // huge finite number, about 1.6e16 in double.
  EXPECT_GT(out.c, 1e15);
  MatrixF outF{};
  geo::Skew(MatrixF{1, 0, 0, 1, 0, 0}, 90.0f, 0.0f, outF);
  EXPECT_TRUE(std::isfinite(outF.c));
  // The float nearest to a quarter turn lies slightly beyond it, where the tangent is negative.
  // Only the size is checked for that reason.
  EXPECT_GT(std::fabs(outF.c), 1e6f);
}

struct DecomposeCase {
  const char* name;
  Matrix m;
  geo::Decomposition expected;
};

// Decompose gives its angle in radians, unlike Rotate, which takes degrees. The mirror in x is
// reported as a half turn with scales 1 and -1, not as a negative first scale. For a singular
// matrix even the move is dropped: 9, 9 comes back as 0, 0.
TEST(GeometryOps, DecomposeTable) {
  const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
  const DecomposeCase cases[] = {
      {"rotation by 30 with scale 2", {2 * c30, 2 * s30, -2 * s30, 2 * c30, 3, 4}, {3, 4, kPi / 6, 2, 2, 0}},
      {"mirror", {-1, 0, 0, 1, 0, 0}, {0, 0, kPi, 1, -1, 0}},
      {"singular gives the neutral values", {1, 2, 2, 4, 9, 9}, {0, 0, 0, 1, 1, 0}},
      {"scale only", {3, 0, 0, 5, 0, 0}, {0, 0, 0, 3, 5, 0}},
      {"rotation by -90", {0, -1, 1, 0, 0, 0}, {0, 0, -kPi / 2, 1, 1, 0}},
  };
  for (const DecomposeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const geo::Decomposition r = geo::Decompose(c.m);
    EXPECT_NEAR(r.tx, c.expected.tx, 1e-12);
    EXPECT_NEAR(r.ty, c.expected.ty, 1e-12);
    EXPECT_NEAR(r.angle, c.expected.angle, 1e-9);
    EXPECT_NEAR(r.sx, c.expected.sx, 1e-9);
    EXPECT_NEAR(r.sy, c.expected.sy, 1e-9);
    EXPECT_NEAR(r.skew, c.expected.skew, 1e-6);
  }
}

TEST(GeometryOps, TransformsInEachForm) {
  const Matrix m{0, 1, -1, 0, 10, 20};  // quarter turn, then move
  double x = 2, y = 3;
  // x = -1*3 + 10 = 7 and y = 1*2 + 20 = 22.
  geo::TransformXY(m, x, y);
  EXPECT_DOUBLE_EQ(x, 7);
  EXPECT_DOUBLE_EQ(y, 22);

  PointF pf{2, 3};
  geo::TransformPoint(m, pf);  // double matrix, float point
  EXPECT_FLOAT_EQ(pf.x, 7);
  EXPECT_FLOAT_EQ(pf.y, 22);

  Point v{2, 3};
  // A vector has no position, so the move is left out: the same 2, 3 gives -3, 2.
  geo::TransformVector(m, v);
  EXPECT_DOUBLE_EQ(v.x, -3);
  EXPECT_DOUBLE_EQ(v.y, 2);

  Rect r{0, 0, 4, 2};
  // The corners (0,0) and (4,2) land on (10,20) and (8,24), so left and right change places. The
  // result has to be put in order again and is not just two mapped corners.
  geo::TransformRect(m, r);
  EXPECT_DOUBLE_EQ(r.left, 8);
  EXPECT_DOUBLE_EQ(r.bottom, 20);
  EXPECT_DOUBLE_EQ(r.right, 10);
  EXPECT_DOUBLE_EQ(r.top, 24);

  RectF rf{0, 0, 4, 2};
  geo::TransformRectLinear(m, rf);  // the move is not applied
  EXPECT_FLOAT_EQ(rf.left, -2);
  EXPECT_FLOAT_EQ(rf.bottom, 0);
  EXPECT_FLOAT_EQ(rf.right, 0);
  EXPECT_FLOAT_EQ(rf.top, 4);

  Quad q{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Each corner is mapped on its own and keeps its place in the quad: (1,1) goes to (9,21) and
  // (0,1) to (9,20).
  geo::TransformQuad(m, q);
  EXPECT_DOUBLE_EQ(q.p2.x, 9);
  EXPECT_DOUBLE_EQ(q.p2.y, 21);
  EXPECT_DOUBLE_EQ(q.p3.x, 9);
  EXPECT_DOUBLE_EQ(q.p3.y, 20);
}

TEST(GeometryOps, Rects) {
  const Rect a{0, 0, 10, 10}, b{5, 5, 20, 20}, apart{30, 30, 40, 40}, edge{10, 0, 20, 10};
  Rect out{};
  geo::IntersectRects(a, b, out);
  EXPECT_TRUE(geo::RectsEqual(out, Rect{5, 5, 10, 10}));
  geo::IntersectRects(a, apart, out);  // disjoint: zero width and height, never negative
  EXPECT_EQ(out.right - out.left, 0);
  EXPECT_EQ(out.top - out.bottom, 0);

  EXPECT_TRUE(geo::RectsOverlap(a, b));
  EXPECT_FALSE(geo::RectsOverlap(a, edge));  // only an edge in common
  EXPECT_FALSE(geo::RectsOverlap(a, Rect{2, 2, 2, 8}));  // empty
  // The union is the smallest rect around both, so it also covers the gap between them.
  geo::UnionRects(a, apart, out);
  EXPECT_TRUE(geo::RectsEqual(out, Rect{0, 0, 40, 40}));

  // Both axes are reversed, left 10 against right 2 and bottom 8 against top 1, and each pair is
  // swapped separately.
  Rect flipped{10, 8, 2, 1};
  geo::NormalizeRect(flipped);
  EXPECT_TRUE(geo::RectsEqual(flipped, Rect{2, 1, 10, 8}));

  // Left and top edges belong to the rect, right and bottom edges do not. Of two rects that share
  // an edge, only one therefore contains a point on it.
  EXPECT_TRUE(geo::PointInRect(a, Point{0, 10}));    // left, top
  EXPECT_FALSE(geo::PointInRect(a, Point{10, 10}));  // right, top
  EXPECT_FALSE(geo::PointInRect(a, Point{5, 0}));    // bottom
}

TEST(GeometryOps, Quads) {
  Quad square{};
  geo::RectToQuad(Rect{0, 0, 10, 10}, square);
  EXPECT_EQ(square.p1.x, 10);
  EXPECT_EQ(square.p1.y, 0);
  EXPECT_EQ(square.p3.x, 0);
  EXPECT_EQ(square.p3.y, 10);
  // A diamond: the corners of the square lie outside, its centre inside.
  const Quad diamond{{5, 0}, {10, 5}, {5, 10}, {0, 5}};
  EXPECT_TRUE(geo::PointInQuad(diamond, Point{5, 5}));
  // (1,1) is within the diamond's bounds, yet its distances from the centre add up to 4 + 4 = 8,
  // more than the 5 the diamond reaches. A test of the bounds alone would accept it.
  EXPECT_FALSE(geo::PointInQuad(diamond, Point{1, 1}));
  EXPECT_FALSE(geo::PointInQuad(diamond, Point{9, 9}));

  const Quad inner{{2, 2}, {3, 2}, {3, 3}, {2, 3}};
  Quad outer{};
  geo::RectToQuad(Rect{-5, -5, 15, 15}, outer);
  EXPECT_TRUE(geo::QuadsIntersect(inner, outer));  // lies inside: no edges cross
  // Containment has to be found whichever quad is given first.
  EXPECT_TRUE(geo::QuadsIntersect(outer, inner));
  EXPECT_TRUE(geo::QuadsIntersect(square, diamond));
  Quad away{};
  geo::RectToQuad(Rect{20, 20, 30, 30}, away);
  EXPECT_FALSE(geo::QuadsIntersect(square, away));

  Rect bounds{};
  geo::QuadBounds(diamond, bounds);
  EXPECT_TRUE(geo::RectsEqual(bounds, Rect{0, 0, 10, 10}));
}

// Random matrices with a fixed seed: entries in [-100, 100].
TEST(GeometryOps, RandomMatricesDecomposeFinitelyInvertAndAgreeInFloat) {
  // The seed fixes the engine's sequence, but the standard leaves the distribution's method to the
  // library, so the values can differ between standard libraries.
  constexpr unsigned kSeed = 20261217;
  constexpr int kCount = 5000;
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> entry(-100.0, 100.0);
  int inverted = 0;
  for (int i = 0; i < kCount; ++i) {
    // Brace lists are evaluated from left to right, so the draws fill a to f in a fixed order.
    // Function arguments would not promise that.
    const Matrix m{entry(random), entry(random), entry(random), entry(random), entry(random), entry(random)};
    SCOPED_TRACE(i);
    const geo::Decomposition r = geo::Decompose(m);
    // ASSERT ends the test at the first bad matrix, and the trace gives its index.
    for (double v : {r.tx, r.ty, r.angle, r.sx, r.sy, r.skew}) ASSERT_TRUE(std::isfinite(v));

    const double det = m.a * m.d - m.b * m.c;
    // Matrices close to singular are skipped, since rounding would swamp their inverse. The
    // counter keeps track of how many were really checked.
    if (std::fabs(det) > 1e-3) {
      ++inverted;
      Matrix inverse{}, product{};
      geo::Invert(m, inverse);
      geo::Multiply(m, inverse, product);
      // Relative to the size of the entries involved.
      const double scale = (std::fabs(m.a) + std::fabs(m.b) + std::fabs(m.c) + std::fabs(m.d)) *
                           (std::fabs(inverse.a) + std::fabs(inverse.b) + std::fabs(inverse.c) + std::fabs(inverse.d));
      // Rounding grows with the entries of both factors, and a nearly singular matrix has a large
      // inverse, so a fixed limit would be too tight for some and too loose for others.
      ExpectMatrixNear(product, Matrix{1, 0, 0, 1, 0, 0}, 1e-12 * (1 + scale) * 100);
    }

    const MatrixF mf{float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
    Matrix rd{};
    MatrixF rf{};
    geo::Rotate(m, 33.0, rd);
    geo::Rotate(mf, 33.0f, rf);
    // This comes to 0.004. The largest coordinate possible below is 100*1.5 + 100*2.25 + 100 =
    // 475, where neighbouring floats are about 0.00003 apart.
    const double tolerance = 1e-5 * 400;  // float precision over entries up to 100
    EXPECT_NEAR(rf.a, rd.a, tolerance);
    EXPECT_NEAR(rf.d, rd.d, tolerance);
    EXPECT_NEAR(rf.f, rd.f, tolerance);
    PointF pf{1.5f, -2.25f};
    Point pd{1.5, -2.25};
    geo::TransformPoint(mf, pf);
    geo::TransformPoint(m, pd);
    EXPECT_NEAR(pf.x, pd.x, tolerance);
    EXPECT_NEAR(pf.y, pd.y, tolerance);
  }
  // Guards against a test that passes because nearly all matrices were skipped: more than 4500 of
  // the 5000 must have been inverted.
  EXPECT_GT(inverted, kCount * 9 / 10);
}

// The casts are spelled out because a brace list does not allow a double to be narrowed to a float
// implicitly.
MatrixF ToFloat(const Matrix& m) {
  return MatrixF{float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
}

// Each float form against the double form of the same (float-exact) inputs: they agree within
// float precision, measured against the size of the values involved.
TEST(GeometryOps, FloatFormsAgreeWithDoubleFormsOnRandomValues) {
  constexpr unsigned kSeed = 1217;
  constexpr int kCount = 2000;
  std::mt19937 random(kSeed);
  // The numbers are drawn as floats, which a double holds exactly. Both forms thus start from
  // equal inputs, and any difference comes from the arithmetic.
  std::uniform_real_distribution<float> entry(-10.0f, 10.0f), angle(-180.0f, 180.0f);
  auto agree = [](const MatrixF& f, const Matrix& d) {
    // The limit grows with the double result: 1e-5 for a zero matrix, about 0.002 when the entries
    // add up to 200.
    const double scale = 1 + std::fabs(d.a) + std::fabs(d.b) + std::fabs(d.c) + std::fabs(d.d) + std::fabs(d.e) + std::fabs(d.f);
    ExpectMatrixNear(Matrix{f.a, f.b, f.c, f.d, f.e, f.f}, d, 1e-5 * scale);
  };
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(i);
    const Matrix m{entry(random), entry(random), entry(random), entry(random), entry(random), entry(random)};
    const Matrix n{entry(random), entry(random), entry(random), entry(random), entry(random), entry(random)};
    const MatrixF mf = ToFloat(m), nf = ToFloat(n);
    // Declarators are initialized in order, so the draws keep their sequence. A quarter of the
    // angle keeps the skews within 45 degrees, where the tangent does not exceed 1.
    const float turn = angle(random), sx = entry(random), sy = entry(random), ax = angle(random) / 4, ay = angle(random) / 4;
    Matrix d{};
    MatrixF f{};
    // The comma operator runs the parts in order: double form, float form, comparison. The same d
    // and f serve each operation, so each has to fill all six entries.
    geo::Multiply(m, n, d), geo::Multiply(mf, nf, f), agree(f, d);
    geo::Rotate(m, double(turn), d), geo::Rotate(mf, turn, f), agree(f, d);
    geo::Scale(m, double(sx), double(sy), d), geo::Scale(mf, sx, sy, f), agree(f, d);
    geo::Skew(m, double(ax), double(ay), d), geo::Skew(mf, ax, ay, f), agree(f, d);
    geo::Translate(m, double(sx), double(sy), d), geo::Translate(mf, sx, sy, f), agree(f, d);
    if (std::fabs(m.a * m.d - m.b * m.c) > 1) {  // well away from singular: the inverse is tame
      geo::Invert(m, d), geo::Invert(mf, f), agree(f, d);
      EXPECT_NEAR(geo::InverseDeterminant(mf), geo::InverseDeterminant(m), 1e-6);
    }
    EXPECT_NEAR(geo::ScaleFactor(mf), geo::ScaleFactor(m), 1e-5 * (1 + geo::ScaleFactor(m)));

    // The edges are drawn freely, so left may exceed right and bottom may exceed top; both forms
    // get the same edges.
    RectF rf{entry(random), entry(random), entry(random), entry(random)};
    Rect rd{rf.left, rf.bottom, rf.right, rf.top};
    geo::TransformRect(mf, rf), geo::TransformRect(m, rd);
    const double rectScale = 1 + std::fabs(rd.left) + std::fabs(rd.right) + std::fabs(rd.bottom) + std::fabs(rd.top);
    EXPECT_NEAR(rf.left, rd.left, 1e-5 * rectScale);
    EXPECT_NEAR(rf.top, rd.top, 1e-5 * rectScale);
  }
}

// A method whose output is its input gives what it gives into another matrix.
TEST(GeometryOps, OutputsThatAreTheInputGiveTheSameResult) {
  // No entry is zero, so reading an entry that was already overwritten shows in the result. The
  // determinant is 1.5*2 - 0.5*(-0.25) = 3.125, which Invert needs.
  const Matrix m{1.5, 0.5, -0.25, 2, 3, -4};
  struct {
    const char* name;
    // A plain function pointer, so the lambdas in the rows cannot capture anything; the right-hand
    // matrix of the product is therefore made inside its own lambda.
    void (*apply)(const Matrix& in, Matrix& out);
  } const rows[] = {
      {"Invert", [](const Matrix& in, Matrix& out) { geo::Invert(in, out); }},
      {"Rotate", [](const Matrix& in, Matrix& out) { geo::Rotate(in, 33.0, out); }},
      {"Scale", [](const Matrix& in, Matrix& out) { geo::Scale(in, 2.0, -3.0, out); }},
      {"Skew", [](const Matrix& in, Matrix& out) { geo::Skew(in, 20.0, -10.0, out); }},
      {"Translate", [](const Matrix& in, Matrix& out) { geo::Translate(in, 7.0, 8.0, out); }},
      {"Multiply by n", [](const Matrix& in, Matrix& out) {
         const Matrix right{-4, 0.75, 5, -1.5, 2.5, 1};
         geo::Multiply(in, right, out);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Matrix separate{}, inPlace = m;
    row.apply(m, separate);
    row.apply(inPlace, inPlace);
    // Both calls do the same arithmetic on the same numbers, so nothing less than equality will
    // do.
    ExpectMatrixNear(inPlace, separate, 0);
  }
}

}  // namespace
