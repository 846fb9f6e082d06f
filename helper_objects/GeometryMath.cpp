// IGeometryMath: argument checks around the geometry arithmetic.
#include "helper_objects/GeometryMath.h"

#include "helper_objects/GeometryOps.h"

namespace geo = helper_objects::geometry;

namespace {

// VARIANT_TRUE is -1, not 1, so a plain conversion from bool would store a value that fails a
// comparison with VARIANT_TRUE.
VARIANT_BOOL AsBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// A predicate of the inputs: result null E_POINTER; any input null false and E_INVALIDARG.
template <class F, class... Inputs>
HRESULT Predicate(VARIANT_BOOL* result, F test, Inputs*... inputs) {
  // The result pointer is tested first because the next step writes through it. When the result
  // and an input are both null, the caller therefore gets E_POINTER.
  if (result == nullptr) return E_POINTER;
  *result = VARIANT_FALSE;
  // The fold tests the whole pack before the call below dereferences it.
  if (((inputs == nullptr) || ...)) return E_INVALIDARG;
  *result = AsBool(test(*inputs...));
  return S_OK;
}

// A value of the inputs into *result.
template <class T, class F, class... Inputs>
HRESULT Value(T* result, F compute, Inputs*... inputs) {
  if (result == nullptr) return E_POINTER;
  // Unlike Predicate, this leaves *result untouched when an input is missing, so the caller must
  // look at the HRESULT before using the number.
  if (((inputs == nullptr) || ...)) return E_INVALIDARG;
  *result = compute(*inputs...);
  return S_OK;
}

// An operation writing `out` from the inputs.
template <class Out, class F, class... Inputs>
HRESULT Produce(Out* out, F compute, Inputs*... inputs) {
  if (out == nullptr) return E_POINTER;
  // With no inputs, as in SetIdentity, a fold over || is false and the operation runs.
  if (((inputs == nullptr) || ...)) return E_INVALIDARG;
  // Inputs and output are passed by reference, so they may be the same record. The operation
  // itself must read what it needs before writing: Multiply(m, m, m) works because geo::Multiply
  // copies both operands first. Keep to that when adding an operation here.
  compute(*inputs..., *out);
  return S_OK;
}

// An operation changing its records in place; any of them null: E_INVALIDARG.
template <class F, class... Records>
HRESULT InPlace(F change, Records*... records) {
  if (((records == nullptr) || ...)) return E_INVALIDARG;
  // The GEO_IN_PLACE methods pass a matrix and a target. The geo functions take the matrix as
  // const, so only the target changes.
  change(*records...);
  return S_OK;
}

// An operation whose input is missing still clears its output.
template <class Out, class F, class In>
HRESULT ProduceOrClear(Out* out, F compute, In* in) {
  if (out == nullptr) return E_POINTER;
  // Clearing gives a plain record zero in its fields, so a caller that ignores the error does not
  // go on with stale corners.
  if (in == nullptr) {
    *out = Out{};
    return E_INVALIDARG;
  }
  compute(*in, *out);
  return S_OK;
}

}  // namespace

// Each use defines one interface method. The lambda is needed because the name of a function
// template cannot be passed as a value until its type is settled, and M settles it. Name and Op
// are separate so that the double and float methods can share one geo template.
#define GEO_PREDICATE(Name, Op, M) \
  HRESULT GeometryMath::Name(M* m, VARIANT_BOOL* result) { \
    return Predicate(result, [](const M& x) { return geo::Op(x); }, m); \
  }
// These tests are exact, with no tolerance: a matrix whose a is 1.0001 is not the identity.
// IsInvertible compares a·d with c·b, so a=1, b=2, c=2, d=4 fails as 4 equals 4, while a nearly
// singular matrix passes.
GEO_PREDICATE(IsZero, IsZero, GeoMatrix)
GEO_PREDICATE(IsZeroF, IsZero, GeoMatrixF)
GEO_PREDICATE(IsIdentity, IsIdentity, GeoMatrix)
GEO_PREDICATE(IsIdentityF, IsIdentity, GeoMatrixF)
GEO_PREDICATE(IsInvertible, IsInvertible, GeoMatrix)
GEO_PREDICATE(IsInvertibleF, IsInvertible, GeoMatrixF)

#define GEO_PAIR_PREDICATE(Name, Op, T, U) \
  HRESULT GeometryMath::Name(T* x, U* y, VARIANT_BOOL* result) { \
    return Predicate(result, [](const T& a, const U& b) { return geo::Op(a, b); }, x, y); \
  }
GEO_PAIR_PREDICATE(IsEqual, IsEqual, GeoMatrix, GeoMatrix)
GEO_PAIR_PREDICATE(IsEqualF, IsEqual, GeoMatrixF, GeoMatrixF)
GEO_PAIR_PREDICATE(RectsOverlap, RectsOverlap, HelperRect, HelperRect)
GEO_PAIR_PREDICATE(RectsOverlapF, RectsOverlap, HelperRectF, HelperRectF)
GEO_PAIR_PREDICATE(RectsEqual, RectsEqual, HelperRect, HelperRect)
GEO_PAIR_PREDICATE(RectsEqualF, RectsEqual, HelperRectF, HelperRectF)
GEO_PAIR_PREDICATE(PointInRect, PointInRect, HelperRect, GeoPoint)
GEO_PAIR_PREDICATE(PointInRectF, PointInRect, HelperRectF, GeoPointF)
GEO_PAIR_PREDICATE(PointInQuad, PointInQuad, GeoQuad, GeoPoint)
GEO_PAIR_PREDICATE(PointInQuadF, PointInQuad, GeoQuadF, GeoPointF)
GEO_PAIR_PREDICATE(QuadsIntersect, QuadsIntersect, GeoQuad, GeoQuad)
GEO_PAIR_PREDICATE(QuadsIntersectF, QuadsIntersect, GeoQuadF, GeoQuadF)

#define GEO_VALUE(Name, Op, M, T) \
  HRESULT GeometryMath::Name(M* m, T* result) { \
    return Value(result, [](const M& x) { return geo::Op(x); }, m); \
  }
GEO_VALUE(InverseDeterminant, InverseDeterminant, GeoMatrix, double)
GEO_VALUE(InverseDeterminantF, InverseDeterminant, GeoMatrixF, float)
GEO_VALUE(ScaleFactor, ScaleFactor, GeoMatrix, double)
GEO_VALUE(ScaleFactorF, ScaleFactor, GeoMatrixF, float)

HRESULT GeometryMath::SetIdentity(GeoMatrix* m) { return Produce(m, [](GeoMatrix& out) { geo::SetIdentity(out); }); }
// The matrix is purely an output here, so null gives E_POINTER, whereas the methods that read a
// matrix answer E_INVALIDARG.
HRESULT GeometryMath::SetIdentityF(GeoMatrixF* m) { return Produce(m, [](GeoMatrixF& out) { geo::SetIdentity(out); }); }

#define GEO_UNARY(Name, Op, T, Out) \
  HRESULT GeometryMath::Name(T* in, Out* out) { \
    return Produce(out, [](const T& x, Out& o) { geo::Op(x, o); }, in); \
  }
// A singular matrix still returns S_OK: {1, 2, 2, 4, 0, 0} gives {4, -2, -2, 1, 0, 0}, which
// undoes nothing. Callers that need a true inverse ask IsInvertible first. For an invertible case,
// {2, 0, 0, 4, 6, 8} gives scales 0.5 and 0.25 and offsets -3 and -2.
GEO_UNARY(Invert, Invert, GeoMatrix, GeoMatrix)
GEO_UNARY(InvertF, Invert, GeoMatrixF, GeoMatrixF)

#define GEO_BINARY(Name, Op, T, Out) \
  HRESULT GeometryMath::Name(T* x, T* y, Out* out) { \
    return Produce(out, [](const T& a, const T& b, Out& o) { geo::Op(a, b, o); }, x, y); \
  }
GEO_BINARY(Multiply, Multiply, GeoMatrix, GeoMatrix)
GEO_BINARY(MultiplyF, Multiply, GeoMatrixF, GeoMatrixF)
GEO_BINARY(RectMap, RectMap, HelperRect, GeoMatrix)
GEO_BINARY(RectMapF, RectMap, HelperRectF, GeoMatrixF)
GEO_BINARY(IntersectRects, IntersectRects, HelperRect, HelperRect)
GEO_BINARY(IntersectRectsF, IntersectRects, HelperRectF, HelperRectF)
GEO_BINARY(UnionRects, UnionRects, HelperRect, HelperRect)
GEO_BINARY(UnionRectsF, UnionRects, HelperRectF, HelperRectF)

#define GEO_SEGMENT(Name, P, M) \
  HRESULT GeometryMath::Name(P* p0, P* p1, P* q0, P* q1, M* out) { \
    return Produce(out, [](const P& a, const P& b, const P& c, const P& d, M& o) { geo::SegmentMap(a, b, c, d, o); }, \
                   p0, p1, q0, q1); \
  }
GEO_SEGMENT(SegmentMap, GeoPoint, GeoMatrix)
GEO_SEGMENT(SegmentMapF, GeoPointF, GeoMatrixF)

#define GEO_TRIANGLE(Name, P, M) \
  HRESULT GeometryMath::Name(P* p0, P* p1, P* p2, P* q0, P* q1, P* q2, M* out) { \
    return Produce(out, \
                   [](const P& a, const P& b, const P& c, const P& d, const P& e, const P& f, M& o) { \
                     geo::TriangleMap(a, b, c, d, e, f, o); \
                   }, \
                   p0, p1, p2, q0, q1, q2); \
  }
GEO_TRIANGLE(TriangleMap, GeoPoint, GeoMatrix)
GEO_TRIANGLE(TriangleMapF, GeoPointF, GeoMatrixF)

HRESULT GeometryMath::Rotate(GeoMatrix* m, double angle, GeoMatrix* out) {
  // The rotation is applied after m, so m's own offset turns too: an offset of (1, 0) rotated by
  // 90 degrees becomes about (0, 1).
  return Produce(out, [angle](const GeoMatrix& x, GeoMatrix& o) { geo::Rotate(x, angle, o); }, m);
}
HRESULT GeometryMath::RotateF(GeoMatrixF* m, float angle, GeoMatrixF* out) {
  return Produce(out, [angle](const GeoMatrixF& x, GeoMatrixF& o) { geo::Rotate(x, angle, o); }, m);
}

// The meaning of u and v depends on Op: factors for Scale, degrees for Skew, distances for
// Translate.
#define GEO_TWO_NUMBERS(Name, Op, M, T) \
  HRESULT GeometryMath::Name(M* m, T u, T v, M* out) { \
    return Produce(out, [u, v](const M& x, M& o) { geo::Op(x, u, v, o); }, m); \
  }
// These also act after the existing matrix. With offsets e=10 and f=10, Scale by 2 and 3 gives 20
// and 30, while Translate by 2 and 3 gives 12 and 13.
GEO_TWO_NUMBERS(Scale, Scale, GeoMatrix, double)
GEO_TWO_NUMBERS(ScaleF, Scale, GeoMatrixF, float)
GEO_TWO_NUMBERS(Skew, Skew, GeoMatrix, double)
GEO_TWO_NUMBERS(SkewF, Skew, GeoMatrixF, float)
GEO_TWO_NUMBERS(Translate, Translate, GeoMatrix, double)
GEO_TWO_NUMBERS(TranslateF, Translate, GeoMatrixF, float)

HRESULT GeometryMath::Decompose(GeoMatrix* m, double* tx, double* ty, double* angle, double* sx, double* sy,
                                double* skew) {
  // All six outputs are required, and they are checked before the first is written, so a failed
  // call changes none of them. A null output gives E_INVALIDARG here, not E_POINTER.
  if (m == nullptr || tx == nullptr || ty == nullptr || angle == nullptr || sx == nullptr || sy == nullptr ||
      skew == nullptr)
    return E_INVALIDARG;
  // The local result is complete before the outputs are stored. A singular matrix also returns
  // S_OK, with scales 1 and the rest 0; even its translation is dropped, so {1, 2, 2, 4, 5, 6}
  // reports tx 0.
  const geo::Decomposition r = geo::Decompose(*m);
  *tx = r.tx, *ty = r.ty, *angle = r.angle, *sx = r.sx, *sy = r.sy, *skew = r.skew;
  return S_OK;
}

// x and y are both input and output. geo::TransformXY saves the old pair before writing, since the
// new y still needs the old x: {2, 0, 0, 3, 10, 20} takes (1, 1) to (12, 23).
#define GEO_XY(Name, M, T) \
  HRESULT GeometryMath::Name(M* m, T* x, T* y) { \
    if (m == nullptr || x == nullptr || y == nullptr) return E_INVALIDARG; \
    geo::TransformXY(*m, *x, *y); \
    return S_OK; \
  }
// The last of these three takes a double matrix with float coordinates: it computes in double and
// rounds to float only when storing.
GEO_XY(TransformXY, GeoMatrix, double)
GEO_XY(TransformXYF, GeoMatrixF, float)
GEO_XY(TransformXYDF, GeoMatrix, float)

#define GEO_IN_PLACE(Name, Op, M, R) \
  HRESULT GeometryMath::Name(M* m, R* r) { \
    return InPlace([](M& x, R& y) { geo::Op(x, y); }, m, r); \
  }
GEO_IN_PLACE(TransformPoint, TransformPoint, GeoMatrix, GeoPoint)
GEO_IN_PLACE(TransformPointF, TransformPoint, GeoMatrixF, GeoPointF)
GEO_IN_PLACE(TransformPointDF, TransformPoint, GeoMatrix, GeoPointF)
GEO_IN_PLACE(TransformVector, TransformVector, GeoMatrix, GeoPoint)
GEO_IN_PLACE(TransformVectorF, TransformVector, GeoMatrixF, GeoPointF)
GEO_IN_PLACE(TransformVectorDF, TransformVector, GeoMatrix, GeoPointF)
GEO_IN_PLACE(TransformRect, TransformRect, GeoMatrix, HelperRect)
GEO_IN_PLACE(TransformRectF, TransformRect, GeoMatrixF, HelperRectF)
GEO_IN_PLACE(TransformRectDF, TransformRect, GeoMatrix, HelperRectF)
GEO_IN_PLACE(TransformRectLinear, TransformRectLinear, GeoMatrix, HelperRect)
GEO_IN_PLACE(TransformRectLinearF, TransformRectLinear, GeoMatrixF, HelperRectF)
GEO_IN_PLACE(TransformRectLinearDF, TransformRectLinear, GeoMatrix, HelperRectF)
GEO_IN_PLACE(TransformQuad, TransformQuad, GeoMatrix, GeoQuad)
GEO_IN_PLACE(TransformQuadF, TransformQuad, GeoMatrixF, GeoQuadF)
GEO_IN_PLACE(TransformQuadDF, TransformQuad, GeoMatrix, GeoQuadF)

HRESULT GeometryMath::NormalizeRect(HelperRect* r) {
  // A null rect gives E_POINTER here, where the InPlace methods answer E_INVALIDARG.
  if (r == nullptr) return E_POINTER;
  // Each axis is swapped on its own, so left 5 and right 2 become 2 and 5 whatever bottom and top
  // hold.
  geo::NormalizeRect(*r);
  return S_OK;
}
HRESULT GeometryMath::NormalizeRectF(HelperRectF* r) {
  if (r == nullptr) return E_POINTER;
  geo::NormalizeRect(*r);
  return S_OK;
}

#define GEO_CLEARING(Name, Op, In, Out) \
  HRESULT GeometryMath::Name(In* in, Out* out) { \
    return ProduceOrClear(out, [](const In& x, Out& o) { geo::Op(x, o); }, in); \
  }
// Corners run left-bottom, right-bottom, right-top, left-top: the rect 0, 0, 4, 3 becomes (0,0),
// (4,0), (4,3), (0,3), and QuadBounds turns that back into the same rect. The bounds of a tilted
// quad are larger than the quad, so that direction loses its shape.
GEO_CLEARING(RectToQuad, RectToQuad, HelperRect, GeoQuad)
GEO_CLEARING(RectToQuadF, RectToQuad, HelperRectF, GeoQuadF)
GEO_CLEARING(QuadBounds, QuadBounds, GeoQuad, HelperRect)
GEO_CLEARING(QuadBoundsF, QuadBounds, GeoQuadF, HelperRectF)
