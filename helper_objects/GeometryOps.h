#pragma once
// The arithmetic behind the geometry object, written once for its double, float and mixed
// forms. Each operation is a template over the record types it reads, so the same code serves
// the interface's records and any struct with the same field names:
//   matrix {a, b, c, d, e, f}   x' = a·x + c·y + e, y' = b·x + d·y + f
//   point  {x, y}
//   rect   {left, bottom, right, top}   y grows upward
//   quad   {p0, p1, p2, p3}             four points, each corner joined to the next
// The arithmetic runs in the precision of the record's own fields (a float matrix is computed
// in float); results are stored into the record's fields. Angles are in degrees, except the
// angle that Decompose returns (radians).
#include <cmath>
#include <type_traits>
#include <utility>

namespace helper_objects::geometry {

template <class R>
using Field = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<R&>().a)>>;

template <class Q>
auto& Corner(Q& quad, int index) {
  return (&quad.p0)[index];
}

template <class M>
bool IsZero(const M& m) {
  return m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0 && m.e == 0 && m.f == 0;
}

template <class M>
bool IsIdentity(const M& m) {
  return m.a == 1 && m.d == 1 && m.b == 0 && m.c == 0 && m.e == 0 && m.f == 0;
}

template <class M>
bool IsInvertible(const M& m) {
  return m.a * m.d != m.c * m.b;
}

template <class M>
bool IsEqual(const M& x, const M& y) {
  return x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e && x.f == y.f;
}

// 1/(a·d − c·b), or 1 for a singular matrix.
template <class M>
Field<M> InverseDeterminant(const M& m) {
  using T = Field<M>;
  const T det = m.a * m.d - m.c * m.b;
  return det == 0 ? T(1) : T(1) / det;
}

// The length of the image of the diagonal unit vector.
template <class M>
Field<M> ScaleFactor(const M& m) {
  using T = Field<M>;
  const T k = T(0.707106781);
  const T x = k * (m.a + m.c);
  const T y = k * (m.b + m.d);
  return std::sqrt(x * x + y * y);
}

template <class M>
void SetIdentity(M& m) {
  m.a = 1, m.b = 0, m.c = 0, m.d = 1, m.e = 0, m.f = 0;
}

// The inverse; a singular matrix is scaled by 1 instead (its result is then no inverse).
template <class M>
void Invert(const M& in, M& out) {
  using T = Field<M>;
  const M m = in;
  const T det = m.d * m.a - m.c * m.b;
  const T k = det == 0 ? T(1) : T(1) / det;
  out.a = m.d * k;
  out.b = -m.b * k;
  out.c = -m.c * k;
  out.d = m.a * k;
  out.e = (m.c * m.f - m.d * m.e) * k;
  out.f = (m.b * m.e - m.a * m.f) * k;
}

// out = A·B (A applied first). Both operands are read before out is written, so out may be
// either of them (or both).
template <class M>
void Multiply(const M& A, const M& B, M& out) {
  const M x = A;
  const M y = B;
  out.a = x.a * y.a + x.b * y.c;
  out.b = x.a * y.b + x.b * y.d;
  out.c = x.c * y.a + x.d * y.c;
  out.d = x.c * y.b + x.d * y.d;
  out.e = x.e * y.a + x.f * y.c + y.e;
  out.f = x.e * y.b + x.f * y.d + y.f;
}

// The matrix taking p0, p1, p2 to q0, q1, q2.
template <class M, class P>
void TriangleMap(const P& p0, const P& p1, const P& p2, const P& q0, const P& q1, const P& q2, M& out) {
  M from{p1.x - p0.x, p1.y - p0.y, p2.x - p0.x, p2.y - p0.y, p0.x, p0.y};
  const M to{q1.x - q0.x, q1.y - q0.y, q2.x - q0.x, q2.y - q0.y, q0.x, q0.y};
  Invert(from, from);
  Multiply(from, to, out);
}

// The rotation, uniform scaling and translation taking p0 to q0 and p1 to q1.
template <class M, class P>
void SegmentMap(const P& p0, const P& p1, const P& q0, const P& q1, M& out) {
  const P p2{p0.x - (p1.y - p0.y), p0.y + (p1.x - p0.x)};
  const P q2{q0.x - (q1.y - q0.y), q0.y + (q1.x - q0.x)};
  TriangleMap(p0, p1, p2, q0, q1, q2, out);
}

// Scales and moves `from` onto `to`; a rect of zero width or height is only moved.
template <class M, class R>
void RectMap(const R& from, const R& to, M& out) {
  using T = Field<M>;
  T sx = 1, sy = 1;
  const bool flat = from.right - from.left == 0 || from.top - from.bottom == 0 || to.right - to.left == 0 ||
                    to.top - to.bottom == 0;
  if (!flat) {
    sx = (to.right - to.left) / (from.right - from.left);
    sy = (to.top - to.bottom) / (from.top - from.bottom);
  }
  out = M{sx, 0, 0, sy, to.left - sx * from.left, to.bottom - sy * from.bottom};
}

template <class T>
T Radians(T degrees) {
  return degrees * T(3.141592653589793) / T(180);
}

// out = in·R, R the rotation by `degrees`.
template <class M>
void Rotate(const M& in, Field<M> degrees, M& out) {
  using T = Field<M>;
  const T s = Radians(degrees);
  const T cs = std::cos(s), sn = std::sin(s);
  const M r{cs, sn, -sn, cs, 0, 0};
  out = in;
  Multiply(out, r, out);
}

template <class M>
void Scale(const M& in, Field<M> sx, Field<M> sy, M& out) {
  out = in;
  out.a *= sx, out.c *= sx, out.e *= sx;
  out.b *= sy, out.d *= sy, out.f *= sy;
}

// Skews by the tangents of ax and ay; a tangent that is not finite, or both tangents 0, leave
// the input unchanged.
template <class M>
void Skew(const M& in, Field<M> ax, Field<M> ay, M& out) {
  using T = Field<M>;
  out = in;
  const T tx = std::tan(Radians(ax)), ty = std::tan(Radians(ay));
  if (!std::isfinite(tx) || !std::isfinite(ty) || (tx == 0 && ty == 0)) return;
  if (IsIdentity(out)) {
    out.b = ty;
    out.c = tx;
    return;
  }
  auto pair = [tx, ty](T& x, T& y) {
    const T x0 = x, y0 = y;
    x = x0 + tx * y0;
    y = y0 + ty * x0;
  };
  pair(out.a, out.b);
  pair(out.c, out.d);
  pair(out.e, out.f);
}

template <class M>
void Translate(const M& in, Field<M> tx, Field<M> ty, M& out) {
  out = in;
  out.e += tx;
  out.f += ty;
}

struct Decomposition {
  double tx = 0, ty = 0, angle = 0, sx = 1, sy = 1, skew = 0;
};

// Translation, rotation (radians), scales and skew of a matrix; a singular matrix gives the
// neutral values. The cosine and sine are kept within [-1, 1] before their inverses are taken,
// so rounding never turns the angle into NaN.
template <class M>
Decomposition Decompose(const M& m) {
  Decomposition r;
  if (m.a * m.d == m.b * m.c) return r;
  const double a = m.a, b = m.b, c = m.c, d = m.d;
  r.tx = m.e;
  r.ty = m.f;
  const double P = a * a + b * b, Q = c * c + d * d, det = a * d - b * c;
  const double D = P * Q - det * det;
  double K = 0;
  if (std::fabs(D) >= 1e-10) {
    K = (P * Q + det * det - std::sqrt(4 * P * Q * det * det)) / D;
    if (K < 0) K = 0;
  }
  r.skew = std::sqrt(K);
  r.sx = std::sqrt(P / (1 + K));
  r.sy = std::sqrt(Q / (1 + K));
  const double cs = (a / r.sx + (b / r.sx) * r.skew) / (1 + K);
  const double sn = (b / r.sx - r.skew * (a / r.sx)) / (1 + K);
  r.angle = std::acos(std::fmax(-1.0, std::fmin(1.0, cs)));
  if (std::asin(std::fmax(-1.0, std::fmin(1.0, sn))) < 0) r.angle = -r.angle;
  const double E = ((c / r.sy) * r.skew + d / r.sy) / (1 + K);
  const double F = (r.skew * (d / r.sy) - c / r.sy) / (1 + K);
  if (E * cs < 0 || F * sn < 0) r.sy = -r.sy;
  return r;
}

// Point transforms; the matrix and the point may be of different precisions (the arithmetic
// then runs in the matrix's).
template <class M, class V>
void TransformXY(const M& m, V& x, V& y) {
  using T = Field<M>;
  const T x0 = x, y0 = y;
  x = static_cast<V>(m.a * x0 + m.c * y0 + m.e);
  y = static_cast<V>(m.b * x0 + m.d * y0 + m.f);
}

template <class M, class P>
void TransformPoint(const M& m, P& p) {
  TransformXY(m, p.x, p.y);
}

template <class M, class P>
void TransformVector(const M& m, P& p) {
  using T = Field<M>;
  using V = std::remove_reference_t<decltype(p.x)>;
  const T x0 = p.x, y0 = p.y;
  p.x = static_cast<V>(m.a * x0 + m.c * y0);
  p.y = static_cast<V>(m.b * x0 + m.d * y0);
}

namespace detail {
template <class M, class R, class Apply>
void TransformRectBy(const M& m, R& r, Apply apply) {
  using T = Field<M>;
  using V = std::remove_reference_t<decltype(r.left)>;
  const T xs[4] = {T(r.left), T(r.right), T(r.right), T(r.left)};
  const T ys[4] = {T(r.bottom), T(r.bottom), T(r.top), T(r.top)};
  T minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    T x = xs[i], y = ys[i];
    apply(m, x, y);
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || y > maxY) maxY = y;
  }
  r.left = static_cast<V>(minX), r.bottom = static_cast<V>(minY);
  r.right = static_cast<V>(maxX), r.top = static_cast<V>(maxY);
}
}  // namespace detail

// The bounds of the four transformed corners.
template <class M, class R>
void TransformRect(const M& m, R& r) {
  detail::TransformRectBy(m, r, [](const M& mm, Field<M>& x, Field<M>& y) { TransformXY(mm, x, y); });
}

// The same without the translation (only a, b, c, d are read).
template <class M, class R>
void TransformRectLinear(const M& m, R& r) {
  detail::TransformRectBy(m, r, [](const M& mm, Field<M>& x, Field<M>& y) {
    const Field<M> x0 = x, y0 = y;
    x = mm.a * x0 + mm.c * y0;
    y = mm.b * x0 + mm.d * y0;
  });
}

template <class M, class Q>
void TransformQuad(const M& m, Q& q) {
  for (int i = 0; i < 4; ++i) TransformPoint(m, Corner(q, i));
}

template <class T>
T Max(T x, T y) {
  return x > y ? x : y;
}
template <class T>
T Min(T x, T y) {
  return x < y ? x : y;
}

// The common part; disjoint rects give zero width or height, never a negative one.
template <class R>
void IntersectRects(const R& x, const R& y, R& out) {
  const auto left = Max(x.left, y.left);
  const auto right = Max(left, Min(x.right, y.right));
  const auto top = Min(x.top, y.top);
  const auto bottom = Min(Max(x.bottom, y.bottom), top);
  out.left = left, out.right = right, out.top = top, out.bottom = bottom;
}

// Both rects non-empty and overlapping with an area (a shared edge is no overlap).
template <class R>
bool RectsOverlap(const R& x, const R& y) {
  const bool filled = x.right - x.left > 0 && x.top - x.bottom > 0 && y.right - y.left > 0 && y.top - y.bottom > 0;
  return filled && x.right > y.left && x.left < y.right && x.bottom < y.top && x.top > y.bottom;
}

template <class R>
void UnionRects(const R& x, const R& y, R& out) {
  const R u{Min(x.left, y.left), Min(x.bottom, y.bottom), Max(x.right, y.right), Max(x.top, y.top)};
  out = u;
}

template <class R>
bool RectsEqual(const R& x, const R& y) {
  return x.left == y.left && x.bottom == y.bottom && x.right == y.right && x.top == y.top;
}

template <class R>
void NormalizeRect(R& r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.bottom > r.top) std::swap(r.bottom, r.top);
}

// left ≤ x < right and bottom < y ≤ top.
template <class R, class P>
bool PointInRect(const R& r, const P& p) {
  return r.left <= p.x && p.x < r.right && r.bottom < p.y && p.y <= r.top;
}

// Even-odd rule over the four edges.
template <class Q, class P>
bool PointInQuad(const Q& q, const P& p) {
  bool inside = false;
  for (int i = 0; i < 4; ++i) {
    const auto& u = Corner(q, i);
    const auto& v = Corner(q, (i + 1) % 4);
    const auto low = Min(u.y, v.y), high = Max(u.y, v.y);
    if (!(low <= p.y && p.y < high)) continue;
    const auto x = u.x + (p.y - u.y) * (v.x - u.x) / (v.y - u.y);
    if (x < p.x) inside = !inside;
  }
  return inside;
}

namespace detail {
template <class P>
bool CrossNegative(const P& a, const P& b, const P& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0;
}
}  // namespace detail

// An edge of one crosses an edge of the other, or the first corner of either lies in the other.
template <class Q>
bool QuadsIntersect(const Q& x, const Q& y) {
  for (int i = 0; i < 4; ++i) {
    const auto& a = Corner(x, i);
    const auto& b = Corner(x, (i + 1) % 4);
    for (int j = 0; j < 4; ++j) {
      const auto& c = Corner(y, j);
      const auto& d = Corner(y, (j + 1) % 4);
      const bool cdSplit = detail::CrossNegative(a, b, c) != detail::CrossNegative(a, b, d);
      const bool abSplit = detail::CrossNegative(c, d, a) != detail::CrossNegative(c, d, b);
      if (cdSplit && abSplit) return true;
    }
  }
  return PointInQuad(y, x.p0) || PointInQuad(x, y.p0);
}

template <class R, class Q>
void RectToQuad(const R& r, Q& q) {
  q.p0.x = r.left, q.p0.y = r.bottom;
  q.p1.x = r.right, q.p1.y = r.bottom;
  q.p2.x = r.right, q.p2.y = r.top;
  q.p3.x = r.left, q.p3.y = r.top;
}

template <class Q, class R>
void QuadBounds(const Q& q, R& r) {
  R b{q.p0.x, q.p0.y, q.p0.x, q.p0.y};
  for (int i = 1; i < 4; ++i) {
    const auto& p = Corner(q, i);
    b.left = Min(b.left, p.x), b.right = Max(b.right, p.x);
    b.bottom = Min(b.bottom, p.y), b.top = Max(b.top, p.y);
  }
  r = b;
}

}  // namespace helper_objects::geometry
