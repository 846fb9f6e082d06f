/*
 * Offers affine geometry to COM callers through one object. A caller builds a matrix, feeding the
 * output of one step into the next, then applies it to coordinates, points, rects or quads, which
 * are overwritten in place. Each added step acts after those already in the matrix. Plain names
 * work on double records, the suffix F on float ones, and DF applies a double matrix to float
 * data.
 */
#pragma once
// The geometry object: stateless 2-D affine matrix, point, rect and quad operations on the
// caller's records (GeometryOps.h), in double, float and mixed forms. Out-pointers that are null
// give E_POINTER, missing inputs E_INVALIDARG; methods with an input and an output matrix copy
// the inputs first, so the output may be any of the inputs.
#include <windows.h>

#include "com_framework/ComObject.h"
#include "helper_objects/HelperTypeInfo.h"

// The class has no fields of its own, so one call leaves nothing behind for the next and the
// methods need no order among themselves.
class GeometryMath : public ComObject<GeometryMath, IGeometryMath> {
 public:
  static TypeInfoHolder& TypeInfo() { return helper_objects::HelperTypeInfo<IGeometryMath>(); }

  // By COM rules the caller releases the reference it receives.
  static HRESULT Create(IGeometryMath** out) { return CreateInstance(out); }

  HRESULT STDMETHODCALLTYPE IsZero(GeoMatrix* m, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE IsZeroF(GeoMatrixF* m, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE IsIdentity(GeoMatrix* m, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE IsIdentityF(GeoMatrixF* m, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE IsInvertible(GeoMatrix* m, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE IsInvertibleF(GeoMatrixF* m, VARIANT_BOOL* result) override;
  // Fields are compared exactly: 0.1 + 0.2 against 0.3 in double is unequal, and a matrix holding
  // a NaN does not equal itself.
  HRESULT STDMETHODCALLTYPE IsEqual(GeoMatrix* m1, GeoMatrix* m2, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE IsEqualF(GeoMatrixF* m1, GeoMatrixF* m2, VARIANT_BOOL* result) override;
  // A result of 1 is ambiguous, since both the identity and a singular matrix give it;
  // IsInvertible tells them apart.
  HRESULT STDMETHODCALLTYPE InverseDeterminant(GeoMatrix* m, double* result) override;
  HRESULT STDMETHODCALLTYPE InverseDeterminantF(GeoMatrixF* m, float* result) override;
  // Uniform scaling by 2 gives 2, whatever the rotation. Uneven scales are blended: 3 and 4 give
  // about 3.54, that is 5 times 0.7071.
  HRESULT STDMETHODCALLTYPE ScaleFactor(GeoMatrix* m, double* result) override;
  HRESULT STDMETHODCALLTYPE ScaleFactorF(GeoMatrixF* m, float* result) override;
  HRESULT STDMETHODCALLTYPE SetIdentity(GeoMatrix* m) override;
  HRESULT STDMETHODCALLTYPE SetIdentityF(GeoMatrixF* m) override;
  HRESULT STDMETHODCALLTYPE Invert(GeoMatrix* m, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE InvertF(GeoMatrixF* m, GeoMatrixF* out) override;
  // Order matters. With m1 doubling and m2 moving by 10, x = 1 becomes 12; with the operands
  // exchanged it becomes 22.
  HRESULT STDMETHODCALLTYPE Multiply(GeoMatrix* m1, GeoMatrix* m2, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE MultiplyF(GeoMatrixF* m1, GeoMatrixF* m2, GeoMatrixF* out) override;
  // Each segment gets a third point by a quarter turn about its start, and the triangle mapping
  // does the rest. Taking (0,0)-(1,0) to (0,0)-(0,2) gives {0, 2, -2, 0, 0, 0}, a quarter turn
  // with scale 2. p0 and p1 must differ, or there is no such mapping.
  HRESULT STDMETHODCALLTYPE SegmentMap(GeoPoint* p0, GeoPoint* p1, GeoPoint* q0, GeoPoint* q1, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE SegmentMapF(GeoPointF* p0, GeoPointF* p1, GeoPointF* q0, GeoPointF* q1,
                                        GeoMatrixF* out) override;
  // Inverts the matrix spanned by the p points and multiplies it by that of the q points, so p0,
  // p1 and p2 must not lie on one line.
  HRESULT STDMETHODCALLTYPE TriangleMap(GeoPoint* p0, GeoPoint* p1, GeoPoint* p2, GeoPoint* q0, GeoPoint* q1,
                                        GeoPoint* q2, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE TriangleMapF(GeoPointF* p0, GeoPointF* p1, GeoPointF* p2, GeoPointF* q0, GeoPointF* q1,
                                         GeoPointF* q2, GeoMatrixF* out) override;
  // From 0, 0, 2, 2 to 10, 10, 14, 16 the scales are 2 and 3 and the offsets 10 and 10. If either
  // rect is flat in one direction, both scales stay 1.
  HRESULT STDMETHODCALLTYPE RectMap(HelperRect* from, HelperRect* to, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE RectMapF(HelperRectF* from, HelperRectF* to, GeoMatrixF* out) override;
  HRESULT STDMETHODCALLTYPE Rotate(GeoMatrix* m, double angle, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE RotateF(GeoMatrixF* m, float angle, GeoMatrixF* out) override;
  HRESULT STDMETHODCALLTYPE Scale(GeoMatrix* m, double sx, double sy, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE ScaleF(GeoMatrixF* m, float sx, float sy, GeoMatrixF* out) override;
  // ax shifts x in proportion to y, and ay shifts y in proportion to x: with ax 45 and ay 0 on the
  // identity, (0, 1) goes to about (1, 1).
  HRESULT STDMETHODCALLTYPE Skew(GeoMatrix* m, double ax, double ay, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE SkewF(GeoMatrixF* m, float ax, float ay, GeoMatrixF* out) override;
  HRESULT STDMETHODCALLTYPE Translate(GeoMatrix* m, double tx, double ty, GeoMatrix* out) override;
  HRESULT STDMETHODCALLTYPE TranslateF(GeoMatrixF* m, float tx, float ty, GeoMatrixF* out) override;
  HRESULT STDMETHODCALLTYPE Decompose(GeoMatrix* m, double* tx, double* ty, double* angle, double* sx, double* sy,
                                      double* skew) override;
  HRESULT STDMETHODCALLTYPE TransformXY(GeoMatrix* m, double* x, double* y) override;
  HRESULT STDMETHODCALLTYPE TransformXYF(GeoMatrixF* m, float* x, float* y) override;
  HRESULT STDMETHODCALLTYPE TransformXYDF(GeoMatrix* m, float* x, float* y) override;
  HRESULT STDMETHODCALLTYPE TransformPoint(GeoMatrix* m, GeoPoint* p) override;
  HRESULT STDMETHODCALLTYPE TransformPointF(GeoMatrixF* m, GeoPointF* p) override;
  HRESULT STDMETHODCALLTYPE TransformPointDF(GeoMatrix* m, GeoPointF* p) override;
  // Ignores the translation, as suits directions and distances: a matrix that only moves leaves
  // (3, 4) as it is.
  HRESULT STDMETHODCALLTYPE TransformVector(GeoMatrix* m, GeoPoint* v) override;
  HRESULT STDMETHODCALLTYPE TransformVectorF(GeoMatrixF* m, GeoPointF* v) override;
  HRESULT STDMETHODCALLTYPE TransformVectorDF(GeoMatrix* m, GeoPointF* v) override;
  // The result is an upright box around the turned corners, so it can grow: a unit square turned
  // by 45 degrees becomes about 1.414 wide and high. Applying the inverse afterwards does not
  // restore the original.
  HRESULT STDMETHODCALLTYPE TransformRect(GeoMatrix* m, HelperRect* r) override;
  HRESULT STDMETHODCALLTYPE TransformRectF(GeoMatrixF* m, HelperRectF* r) override;
  HRESULT STDMETHODCALLTYPE TransformRectDF(GeoMatrix* m, HelperRectF* r) override;
  HRESULT STDMETHODCALLTYPE TransformRectLinear(GeoMatrix* m, HelperRect* r) override;
  HRESULT STDMETHODCALLTYPE TransformRectLinearF(GeoMatrixF* m, HelperRectF* r) override;
  HRESULT STDMETHODCALLTYPE TransformRectLinearDF(GeoMatrix* m, HelperRectF* r) override;
  // Disjoint rects still return S_OK: 0, 0, 2, 2 with 5, 0, 6, 2 gives left and right both 5.
  HRESULT STDMETHODCALLTYPE IntersectRects(HelperRect* r1, HelperRect* r2, HelperRect* out) override;
  HRESULT STDMETHODCALLTYPE IntersectRectsF(HelperRectF* r1, HelperRectF* r2, HelperRectF* out) override;
  HRESULT STDMETHODCALLTYPE RectsOverlap(HelperRect* r1, HelperRect* r2, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE RectsOverlapF(HelperRectF* r1, HelperRectF* r2, VARIANT_BOOL* result) override;
  // Empty rects are not skipped: 0, 0, 0, 0 joined with 5, 5, 6, 6 gives 0, 0, 6, 6.
  HRESULT STDMETHODCALLTYPE UnionRects(HelperRect* r1, HelperRect* r2, HelperRect* out) override;
  HRESULT STDMETHODCALLTYPE UnionRectsF(HelperRectF* r1, HelperRectF* r2, HelperRectF* out) override;
  HRESULT STDMETHODCALLTYPE RectsEqual(HelperRect* r1, HelperRect* r2, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE RectsEqualF(HelperRectF* r1, HelperRectF* r2, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE NormalizeRect(HelperRect* r) override;
  HRESULT STDMETHODCALLTYPE NormalizeRectF(HelperRectF* r) override;
  // Only the left and top edges belong to the rect, so neighbours do not both claim a shared edge.
  // An unnormalized rect contains no point.
  HRESULT STDMETHODCALLTYPE PointInRect(HelperRect* r, GeoPoint* p, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE PointInRectF(HelperRectF* r, GeoPointF* p, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE TransformQuad(GeoMatrix* m, GeoQuad* q) override;
  HRESULT STDMETHODCALLTYPE TransformQuadF(GeoMatrixF* m, GeoQuadF* q) override;
  HRESULT STDMETHODCALLTYPE TransformQuadDF(GeoMatrix* m, GeoQuadF* q) override;
  // Counts the edges that pass to the left of the point; an odd count means inside. Horizontal
  // edges are skipped, which also avoids dividing by zero.
  HRESULT STDMETHODCALLTYPE PointInQuad(GeoQuad* q, GeoPoint* p, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE PointInQuadF(GeoQuadF* q, GeoPointF* p, VARIANT_BOOL* result) override;
  // The corner test after the edge test catches a quad lying wholly inside the other, where no
  // edges cross.
  HRESULT STDMETHODCALLTYPE QuadsIntersect(GeoQuad* q1, GeoQuad* q2, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE QuadsIntersectF(GeoQuadF* q1, GeoQuadF* q2, VARIANT_BOOL* result) override;
  HRESULT STDMETHODCALLTYPE RectToQuad(HelperRect* r, GeoQuad* q) override;
  HRESULT STDMETHODCALLTYPE RectToQuadF(HelperRectF* r, GeoQuadF* q) override;
  HRESULT STDMETHODCALLTYPE QuadBounds(GeoQuad* q, HelperRect* r) override;
  HRESULT STDMETHODCALLTYPE QuadBoundsF(GeoQuadF* q, HelperRectF* r) override;
};
