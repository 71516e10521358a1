// Boxes, planes, rays, triangles, segments and the frustum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/math/VzBounds.h"
#include "tests/math/math_support.h"

namespace {

// Each case is checked in both argument orders, so overlap must be symmetric. Boxes that only
// share a face or an edge count as overlapping, while a 0.01 gap on x does not.
TEST(MathBounds, AABoxOverlapAndContainment) {
  const TVzAABox unit = VzAABox({0, 0, 0}, {1, 1, 1});
  struct {
    const char* Name;
    TVzAABox Other;
    bool Overlap;
  } overlaps[] = {
      {"shared face", VzAABox({1, 0, 0}, {2, 1, 1}), true},
      {"shared edge", VzAABox({1, 1, 0}, {2, 2, 1}), true},
      {"gap on x", VzAABox({1.01f, 0, 0}, {2, 1, 1}), false},
      {"gap on z", VzAABox({0, 0, -3}, {1, 1, -0.5f}), false},
      {"inside", VzAABox({0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}), true},
      {"around", VzAABox({-1, -1, -1}, {2, 2, 2}), true},
  };
  for (const auto& c : overlaps) {
    EXPECT_EQ(VzAABoxOverlap(unit, c.Other), c.Overlap) << c.Name;
    EXPECT_EQ(VzAABoxOverlap(c.Other, unit), c.Overlap) << c.Name;
  }
  // Containment is strict: a point on the boundary (x = 1, or the minimum corner) is outside,
  // while (0.999, 0.001, 0.5) is inside. Overlap, by contrast, accepts touching.
  struct {
    TVzVec3 P;
    bool Inside;
  } points[] = {
      {{0.5f, 0.5f, 0.5f}, true},  {{1, 0.5f, 0.5f}, false},       {{0, 0, 0}, false},
      {{0.5f, 0.5f, 1.5f}, false}, {{0.999f, 0.001f, 0.5f}, true},
  };
  for (const auto& c : points) EXPECT_EQ(VzAABoxContains(unit, c.P), c.Inside);
}

TEST(MathBounds, UnionAndInclude) {
  TVzAABox box;
  // The union takes the per-axis minimum and maximum: x from -1 and 1, y from 0 and 3, z from 0
  // and 1. Min and max are exact, hence the zero tolerance.
  VzAABoxUnion(box, VzAABox({0, 0, 0}, {1, 1, 1}), VzAABox({-1, 0.5f, 0}, {0.5f, 3, 0.5f}));
  ExpectVec3Near(box.MinV, {-1, 0, 0}, 0.0f);
  ExpectVec3Near(box.MaxV, {1, 3, 1}, 0.0f);
  // The same box is both output and input. Including (0, -2, 5) lowers the y minimum to -2 and
  // raises the z maximum to 5, and x is untouched.
  VzAABoxInclude(box, box, {0, -2, 5});
  ExpectVec3Near(box.MinV, {-1, -2, 0}, 0.0f);
  ExpectVec3Near(box.MaxV, {1, 3, 5}, 0.0f);
}

TEST(MathBounds, AABoxThroughOrientedBoxAndBack) {
  const TVzAABox box = VzAABox({-1, 2, 3}, {4, 5, 10});
  TVzBox oriented;
  // The centre is the midpoint and the axes are half-extents: x gives (-1 + 4) / 2 = 1.5 and (4 -
  // -1) / 2 = 2.5, z gives (3 + 10) / 2 = 6.5 and 3.5.
  VzAABoxToBox(oriented, box);
  ExpectVec3Near(oriented.C, {1.5f, 3.5f, 6.5f}, 0.0f);
  ExpectVec3Near(oriented.vx, {2.5f, 0, 0}, 0.0f);
  ExpectVec3Near(oriented.vy, {0, 1.5f, 0}, 0.0f);
  ExpectVec3Near(oriented.vz, {0, 0, 3.5f}, 0.0f);
  TVzAABox back;
  VzBoxToAABox(back, oriented);
  ExpectVec3Near(back.MinV, box.MinV, 0.0f);
  ExpectVec3Near(back.MaxV, box.MaxV, 0.0f);

  // A quarter turn about y maps x to -z and z to x; then the translation.
  TVzMat m;
  VzMatRotationY(m, kPi / 2);
  VzMatTranslateInPlace(m, {10, 0, 0});
  TVzAABox moved;
  // The result bounds the moved box. The x range [-1, 4] becomes z range [-4, 1], and the z range
  // [3, 10] becomes x, then shifts by 10 to [13, 20]. Sine and cosine of kPi / 2 are not exact in
  // float, hence 1e-5.
  VzAABoxTransform(moved, box, m);
  ExpectVec3Near(moved.MinV, {13, 2, -4}, 1e-5f);
  ExpectVec3Near(moved.MaxV, {20, 5, 1}, 1e-5f);
}

TEST(MathBounds, PlaneFromPointAndNormal) {
  TVzPlane plane;
  // Through (1, 2, 3) with normal (0, 1, 0), D = -N·P = -2. For (5, 7, -1) the distance is 7 - 2 =
  // 5, DotNormal is N·P = 7 without D, and the projection drops to y = 2.
  VzPlaneFromPointNormal(plane, {1, 2, 3}, {0, 1, 0});
  EXPECT_EQ(plane.D, -2.0f);
  EXPECT_EQ(VzPlaneDistance(plane, {5, 7, -1}), 5.0f);
  EXPECT_EQ(VzPlaneDotNormal(plane, {5, 7, -1}), 7.0f);
  TVzVec3 projected;
  VzPlaneProject(projected, plane, {5, 7, -1});
  ExpectVec3Near(projected, {5, 2, -1}, 0.0f);
}

TEST(MathBounds, RayTransformKeepsUnitDirection) {
  TVzMat m;
  // Non-uniform scale stretches the direction, so a unit result shows it is renormalised after
  // transforming. The origin must match a plain affine point transform.
  VzMatScaling(m, 3.0f, 0.5f, 2.0f);
  VzMatRotateYInPlace(m, 0.4f);
  VzMatTranslateInPlace(m, {1, -2, 3});
  const TVzRay ray = VzRay({1, 1, 1}, {0.6f, 0.0f, 0.8f});

  TVzRay moved;
  VzRayTransform(moved, ray, m);
  TVzVec3 origin;
  VzVec3TransformAffine(origin, ray.Origin, m);
  ExpectVec3Near(moved.Origin, origin, 1e-5f);
  EXPECT_NEAR(VzVec3Length(moved.Dir), 1.0f, EstimateTol(1.0));

  // Back through both normalises (the inverse's reciprocal is refined, far below the estimate).
  TVzRay local;
  VzRayTransformInverse(local, moved, m);
  ExpectVec3Near(local.Origin, ray.Origin, 1e-4f);
  ExpectVec3Near(local.Dir, ray.Dir, EstimateTol(1.0, 2));
}

TEST(MathBounds, RayAgainstTriangle) {
  // The triangle lies in z = 5 with legs of 4, so a hit at (x, y) has U = x / 4 and V = y / 4, the
  // weights of b and c. Back faces still hit, so there is no culling. With a direction of length
  // 2, the distance 2.5 is in units of Dir. A hit behind the origin (t = -1) is rejected. The
  // oblique ray reaches z = 5 at t = 1, point (1, 1, 5).
  const TVzVec3 a = {0, 0, 5}, b = {4, 0, 5}, c = {0, 4, 5};
  struct {
    const char* Name;
    TVzRay Ray;
    bool Hit;
    float U, V, Dist;
  } cases[] = {
      {"front", VzRay({1, 2, 0}, {0, 0, 1}), true, 0.25f, 0.5f, 5.0f},
      {"back face", VzRay({1, 1, 9}, {0, 0, -1}), true, 0.25f, 0.25f, 4.0f},
      {"dist in units of dir", VzRay({1, 2, 0}, {0, 0, 2}), true, 0.25f, 0.5f, 2.5f},
      {"vertex", VzRay({4, 0, 0}, {0, 0, 1}), true, 1.0f, 0.0f, 5.0f},
      {"beside", VzRay({3, 3, 0}, {0, 0, 1}), false, 0, 0, 0},
      {"behind the origin", VzRay({1, 1, 6}, {0, 0, 1}), false, 0, 0, 0},
      {"parallel", VzRay({1, 1, 5}, {1, 0, 0}), false, 0, 0, 0},
      {"oblique", VzRay({0, 0, 0}, {1, 1, 5}), true, 0.25f, 0.25f, 1.0f},
  };
  for (const auto& t : cases) {
    // The outputs start at -1 so a hit that leaves them unwritten fails. ASSERT stops before stale
    // values of a wrongly flagged case are compared.
    float u = -1, v = -1, dist = -1;
    ASSERT_EQ(VzRayIntersectTri(t.Ray, a, b, c, u, v, dist), t.Hit) << t.Name;
    if (!t.Hit) continue;
    EXPECT_NEAR(u, t.U, 1e-5f) << t.Name;
    EXPECT_NEAR(v, t.V, 1e-5f) << t.Name;
    EXPECT_NEAR(dist, t.Dist, 1e-5f) << t.Name;
  }
}

// A ray runs forward only ("pointing away" misses). From (-5, 0, -2.5) along (1, 0, 1), x lies in
// the box for t in [4, 6], but z is then in [1.5, 3.5], a miss. The graze touches only (-1, 1, 1)
// at t = 4, and boundary contact counts. A zero direction component works when the origin lies
// within or on that slab.
TEST(MathBounds, RayAgainstBoxSlabs) {
  const TVzAABox box = VzAABox({-1, -1, -1}, {1, 1, 1});
  struct {
    const char* Name;
    TVzRay Ray;
    bool Hit;
  } cases[] = {
      {"straight in", VzRay({0, 0, -5}, {0, 0, 1}), true},
      {"diagonal in", VzRay({-5, -5, -5}, {1, 1, 1}), true},
      {"pointing away", VzRay({0, 0, -5}, {0, 0, -1}), false},
      {"passes beside", VzRay({3, 0, -5}, {0, 0, 1}), false},
      {"misses the corner", VzRay({-5, 0, -2.5f}, {1, 0, 1}), false},
      {"grazes an edge", VzRay({-5, 1, -3}, {1, 0, 1}), true},
      {"starts inside", VzRay({0.5f, 0, 0}, {0, 1, 0}), true},
      {"parallel inside the slab", VzRay({0.5f, 0.5f, -9}, {0, 0, 1}), true},
      {"parallel outside the slab", VzRay({1.5f, 0.5f, -9}, {0, 0, 1}), false},
      {"parallel on a face", VzRay({1, 0.5f, -9}, {0, 0, 1}), true},
  };
  for (const auto& t : cases) EXPECT_EQ(VzRayIntersectAABox(t.Ray, box), t.Hit) << t.Name;
}

// The normal is the normalised cross of (b - a) and (c - a): (2, 0, 0) × (0, 3, 0) = (0, 0, 6),
// giving (0, 0, 1). Swapping b and c flips its sign.
TEST(MathBounds, TriangleNormalFollowsWinding) {
  TVzVec3 n;
  VzTriangleNormal(n, {0, 0, 0}, {2, 0, 0}, {0, 3, 0});
  ExpectVec3Near(n, {0, 0, 1}, EstimateTol(1.0));
  VzTriangleNormal(n, {0, 0, 0}, {0, 3, 0}, {2, 0, 0});
  ExpectVec3Near(n, {0, 0, -1}, EstimateTol(1.0));
}

// Unlike box containment, vertices and edges count as inside: (1, 0, 0) is a vertex and (0.5, 0.5)
// lies on the hypotenuse.
TEST(MathBounds, PointInTriangle) {
  const TVzVec3 a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
  struct {
    TVzVec3 P;
    bool Inside;
  } cases[] = {
      {{0.25f, 0.25f, 0}, true}, {{1, 0, 0}, true},         {{0.5f, 0.5f, 0}, true},
      {{0.6f, 0.6f, 0}, false},  {{-0.1f, 0.5f, 0}, false}, {{0.5f, -0.1f, 0}, false},
  };
  for (const auto& t : cases)
    EXPECT_EQ(VzPointInTriangle(t.P, a, b, c), t.Inside) << t.P.x << ", " << t.P.y;
  // Degenerate triangles, one point or three collinear points, report false even for a point lying
  // on them.
  EXPECT_FALSE(VzPointInTriangle({0, 0, 0}, a, a, a));
  EXPECT_FALSE(VzPointInTriangle({0.5f, 0, 0}, a, b, {2, 0, 0}));
}

// The closest point is taken on the infinite line through a and b, not clamped. P = (2, 1, 0)
// gives (2, 0, 0), distance 1, with Within false. The endpoints themselves report Within true.
TEST(MathBounds, ClosestPointOnSegment) {
  const TVzVec3 a = {0, 0, 0}, b = {1, 0, 0};
  struct {
    TVzVec3 P, Point;
    float Distance;
    bool Within;
  } cases[] = {
      {{2, 1, 0}, {2, 0, 0}, 1.0f, false},   {{0.5f, 1, 0}, {0.5f, 0, 0}, 1.0f, true},
      {{0, 0, 2}, {0, 0, 0}, 2.0f, true},    {{1, -3, 0}, {1, 0, 0}, 3.0f, true},
      {{-1, 0, 0}, {-1, 0, 0}, 0.0f, false},
  };
  for (const auto& t : cases) {
    TVzVec3 point;
    // Within starts as the opposite of the expected value, so a call that never writes it fails.
    bool within = !t.Within;
    EXPECT_NEAR(VzClosestPointOnSegment(a, b, t.P, point, within), t.Distance, 1e-6f);
    ExpectVec3Near(point, t.Point, 1e-6f);
    EXPECT_EQ(within, t.Within);
  }
}

// The fixture uses an identity view and a 90-degree perspective with aspect 1, near 1 and far 100.
// The frustum keeps pointers to m_View and m_Proj, so edits to those matrices count only after
// another Update.
class MathFrustum : public ::testing::Test {
 protected:
  void SetUp() override {
    VzMatIdentity(m_View);
    VzMatPerspectiveFovLH(m_Proj, kPi / 2, 1.0f, 1.0f, 100.0f);
    m_Frustum.m_RefV = &m_View;
    m_Frustum.m_RefP = &m_Proj;
    m_Frustum.Update();
  }

  TVzFrustumCheck Check(const TVzVec3& MinV, const TVzVec3& MaxV) const {
    return m_Frustum.CheckBox(MinV, MaxV);
  }

  TVzMat m_View, m_Proj;
  TVzFrustum m_Frustum;
};

// As labelled here, planes 0 to 3 are left, right, top and bottom, then 4 is near and 5 is far.
// Near is z - 1 and far is 100 - z. All normals point inward, so (0, 0, 50) is on the positive
// side of all six.
TEST_F(MathFrustum, PlanesPointInwards) {
  const TVzPlane& nearPlane = m_Frustum.Plane(4);
  ExpectVec3Near(nearPlane.N, {0, 0, 1}, 1e-6f);
  EXPECT_NEAR(nearPlane.D, -1.0f, 1e-6f);  // z = n
  const TVzPlane& farPlane = m_Frustum.Plane(5);
  ExpectVec3Near(farPlane.N, {0, 0, -1}, 1e-6f);
  EXPECT_NEAR(farPlane.D, 100.0f, 1e-3f);
  // 90-degree field of view: the side planes are at 45 degrees. Planes divide by their exact
  // length, so only rounding separates them from the ideal.
  const float d = std::sqrt(0.5f);
  ExpectVec3Near(m_Frustum.Plane(0).N, {d, 0, d}, 1e-6f, "left");
  ExpectVec3Near(m_Frustum.Plane(1).N, {-d, 0, d}, 1e-6f, "right");
  ExpectVec3Near(m_Frustum.Plane(2).N, {0, -d, d}, 1e-6f, "top");
  ExpectVec3Near(m_Frustum.Plane(3).N, {0, d, d}, 1e-6f, "bottom");
  for (const TVzPlane& plane : m_Frustum.m_Planes)
    EXPECT_GT(VzPlaneDistance(plane, {0, 0, 50}), 0.0f);
}

// Inside means every corner is in every plane, Intersect means the box crosses a plane, and
// Outside means it is wholly beyond one. A box around the whole frustum gives Intersect, and a NaN
// in any coordinate gives Outside. Take the left plane x ≥ -z at z 10 to 12: x = -20 lies outside
// it and -5 inside, so the box straddles it. BoxVisible must be true exactly when the result is
// not fcOutside.
TEST_F(MathFrustum, BoxChecks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct {
    const char* Name;
    TVzVec3 MinV, MaxV;
    TVzFrustumCheck Expected;
  } cases[] = {
      {"well inside", {-1, -1, 10}, {1, 1, 12}, fcInside},
      {"straddles the left plane", {-20, -1, 10}, {-5, 1, 12}, fcIntersect},
      {"straddles the near plane", {-0.1f, -0.1f, 0.5f}, {0.1f, 0.1f, 2}, fcIntersect},
      {"between eye and near plane", {-0.1f, -0.1f, 0.2f}, {0.1f, 0.1f, 0.5f}, fcOutside},
      {"behind the eye", {-1, -1, -10}, {1, 1, -5}, fcOutside},
      {"beyond the far plane", {-1, -1, 150}, {1, 1, 160}, fcOutside},
      {"far off to the right", {50, -1, 10}, {60, 1, 12}, fcOutside},
      {"contains the frustum", {-500, -500, -500}, {500, 500, 500}, fcIntersect},
      {"NaN corners", {nan, nan, nan}, {nan, nan, nan}, fcOutside},
      {"one NaN in the minimum", {-1, nan, 10}, {1, 1, 12}, fcOutside},
      {"one NaN in the maximum", {-1, -1, 10}, {1, 1, nan}, fcOutside},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(Check(t.MinV, t.MaxV), t.Expected) << t.Name;
    EXPECT_EQ(m_Frustum.BoxVisible(VzAABox(t.MinV, t.MaxV)), t.Expected != fcOutside) << t.Name;
  }
}

// Before Update the planes still face +z. The box at x 10 to 12 then fails the right plane x ≤ z
// at every corner, so it is outside.
TEST_F(MathFrustum, FollowsTheReferencedViewOnUpdate) {
  // Look along +x: what was ahead (+z) is now to the side.
  VzMatLookAtLH(m_View, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(Check({10, -1, -1}, {12, 1, 1}), fcOutside);  // planes not rebuilt yet
  m_Frustum.Update();
  EXPECT_EQ(Check({10, -1, -1}, {12, 1, 1}), fcInside);
  EXPECT_EQ(Check({-1, -1, 10}, {1, 1, 12}), fcOutside);
}

// A frustum whose matrix references were never set keeps the planes written into it across Update.
TEST(MathFrustumReferences, UpdateWithoutMatricesKeepsThePlanes) {
  TVzFrustum frustum;
  frustum.m_Planes[4] = {{0, 0, 1}, -2};
  frustum.Update();
  EXPECT_EQ(frustum.Plane(4).D, -2.0f);
}

}  // namespace
