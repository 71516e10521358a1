// Builders, element order, quaternions, decomposition and projection, through the active table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/math/VzMath.h"
#include "tests/math/math_support.h"

namespace {

// q and -q are the same rotation.
void ExpectSameRotation(const TVzQuat& A, const TVzQuat& B, float Tol,
                        const std::string& What = "") {
  // Flips B into A's hemisphere before comparing. For example, A = (0, 0, 0, 1) and B = (0, 0, 0,
  // -1) give a dot of -1, so sign is -1 and every component then matches.
  const float sign = VzQuatDot(A, B) < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(A.x, sign * B.x, Tol) << What;
  EXPECT_NEAR(A.y, sign * B.y, Tol) << What;
  EXPECT_NEAR(A.z, sign * B.z, Tol) << What;
  EXPECT_NEAR(A.w, sign * B.w, Tol) << What;
}

// Returns the affine-transformed point, so expectations can be written inline.
TVzVec3 Transform(const TVzVec3& P, const TVzMat& M) {
  TVzVec3 out;
  VzVec3TransformAffine(out, P, M);
  return out;
}

// Values fill e00, e10, e20, e30, then e01, and so on, so the first digit of eRC changes fastest.
// The seventh value, 7, lands in e21, which is what VzMatGetElement(m, 2, 1) reads.
TEST(MathMatrix, FromValuesFillsColumnByColumn) {
  TVzMat m;
  VzMatFromValues(m, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  EXPECT_EQ(m.e00, 1.0f);
  EXPECT_EQ(m.e10, 2.0f);
  EXPECT_EQ(m.e20, 3.0f);
  EXPECT_EQ(m.e30, 4.0f);
  EXPECT_EQ(m.e01, 5.0f);
  EXPECT_EQ(m.e33, 16.0f);
  EXPECT_EQ(VzMatGetElement(m, 2, 1), 7.0f);

  // VzMatSetElement takes its indices in the same order as VzMatGetElement: (3, 2) writes e32.
  VzMatSetElement(m, 3, 2, -1.5f);
  EXPECT_EQ(m.e32, -1.5f);
  const TVzMat before = m;
  // An index of 4 is out of range; the test requires the whole matrix to stay bit-for-bit
  // unchanged.
  VzMatSetElement(m, 4, 0, 99.0f);  // outside: ignored
  EXPECT_TRUE(VzMatEqual(m, before));
}

// VzMatEqual compares bits, not float values. -0 differs from +0 although the two compare equal as
// floats, and a NaN copied bit for bit equals itself although NaN != NaN.
TEST(MathMatrix, EqualityIsBitwise) {
  TVzMat a, b;
  VzMatIdentity(a);
  b = a;
  EXPECT_TRUE(VzMatEqual(a, b));
  // The identity holds +0 in e12, so only the sign bit changes here.
  b.e12 = -0.0f;
  EXPECT_FALSE(VzMatEqual(a, b));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  a.e21 = nan;
  b = a;
  EXPECT_TRUE(VzMatEqual(a, b));
}

// TransformAffine adds the translation to a point; TransformNormal leaves it out, so the origin
// stays at the origin.
TEST(MathMatrix, AffineTransformMovesAndNormalTransformDoesNot) {
  TVzMat t;
  VzMatTranslation(t, {1.0f, 2.0f, 3.0f});
  TVzVec3 p;
  VzVec3TransformAffine(p, {0.0f, 0.0f, 0.0f}, t);
  ExpectVec3Near(p, {1.0f, 2.0f, 3.0f}, 0.0f);
  VzVec3TransformNormal(p, {0.0f, 0.0f, 0.0f}, t);
  ExpectVec3Near(p, {0.0f, 0.0f, 0.0f}, 0.0f);
  TVzVec3 translation;
  VzMatGetTranslation(translation, t);
  ExpectVec3Near(translation, {1.0f, 2.0f, 3.0f}, 0.0f);
}

// Scale in place applies before the existing transform; translate and rotate apply after it.
TEST(MathMatrix, InPlaceOperationsApplyInTheirOrder) {
  // Each pair of steps would give a different point if the in-place operation were applied on the
  // other side of the existing matrix.
  TVzQuat quarterY;
  VzQuatRotationAxis(quarterY, {0.0f, 1.0f, 0.0f}, kPi / 2);
  TVzMat m;
  const TVzVec3 origin = {0.0f, 0.0f, 0.0f};

  VzMatTranslation(m, {1.0f, 0.0f, 0.0f});
  // The scale acts on the origin first, leaving it at the origin, and the translation then gives
  // (1, 0, 0). Scaling after translating would give (2, 0, 0).
  VzMatScaleInPlace(m, 2.0f, 2.0f, 2.0f);
  ExpectVec3Near(Transform(origin, m), {1.0f, 0.0f, 0.0f}, 1e-6f, "scale");

  VzMatScaling(m, 2.0f);
  // Here the translation comes after the scale, so the origin reaches (1, 0, 0) rather than (2, 0,
  // 0).
  VzMatTranslateInPlace(m, {1.0f, 0.0f, 0.0f});
  ExpectVec3Near(Transform(origin, m), {1.0f, 0.0f, 0.0f}, 1e-6f, "translate");

  VzMatTranslation(m, {1.0f, 0.0f, 0.0f});
  // The rotation applies after the translation, so (1, 0, 0) turns a quarter about y to (0, 0,
  // -1), the direction a positive y angle takes +x in this left-handed setup.
  VzMatRotateYInPlace(m, kPi / 2);
  ExpectVec3Near(Transform(origin, m), {0.0f, 0.0f, -1.0f}, 1e-6f, "rotate y");

  VzMatTranslation(m, {1.0f, 0.0f, 0.0f});
  // The quaternion version must place the point exactly where VzMatRotateYInPlace did.
  VzMatRotateQuatInPlace(m, quarterY);
  ExpectVec3Near(Transform(origin, m), {0.0f, 0.0f, -1.0f}, 1e-6f, "rotate quat");
}

// The angles include 0 and a half turn (kPi), where the quaternion's w is 0. All 16 elements must
// agree.
TEST(MathMatrix, QuaternionRotationMatchesRotationY) {
  for (float angle : {0.0f, 0.3f, -1.2f, kPi}) {
    TVzQuat q;
    VzQuatRotationAxis(q, {0.0f, 1.0f, 0.0f}, angle);
    TVzMat fromQuat, rotationY;
    VzMatRotationQuat(fromQuat, q);
    VzMatRotationY(rotationY, angle);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(VzMatGetElement(fromQuat, r, c), VzMatGetElement(rotationY, r, c), 1e-6f)
            << angle << " e" << r << c;
  }
}

TEST(MathMatrix, TransposeSwapsRowsAndColumns) {
  TVzMat m, t;
  VzMatFromValues(m, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  VzMatTranspose(t, m);
  EXPECT_EQ(t.e01, m.e10);
  EXPECT_EQ(t.e30, m.e03);
  // The output aliases the input here, so a second transpose must still restore m exactly.
  VzMatTranspose(t, t);
  EXPECT_TRUE(VzMatEqual(t, m));
}

TEST(MathMatrix, ViewAndProjectionAreLeftHandedWithDepthZeroToOne) {
  // The view's axes are normalised (one estimate each) and its translation is the eye's
  // distance along them.
  const float eyeDistance = 5.0f;
  // The view's results pass through estimates, so the tolerance comes from EstimateTol scaled to
  // the eye distance rather than a fixed epsilon.
  const float viewTol = EstimateTol(eyeDistance);
  TVzMat view, perspective, ortho;
  VzMatLookAtLH(view, {0.0f, 0.0f, -eyeDistance}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  // The eye sits at z = -5 looking toward +z, so the world origin lands 5 units in front of it on
  // +z, which is the left-handed convention.
  ExpectVec3Near(Transform({0.0f, 0.0f, 0.0f}, view), {0.0f, 0.0f, 5.0f}, viewTol);
  ExpectVec3Near(Transform({0.0f, 0.0f, -5.0f}, view), {0.0f, 0.0f, 0.0f}, viewTol);
  // A step along +x in the world stays +x in view space: the view does not mirror.
  ExpectVec3Near(Transform({1.0f, 0.0f, -5.0f}, view), {1.0f, 0.0f, 0.0f}, viewTol);

  // The divide by w multiplies by one reciprocal estimate, even of w = 1.
  VzMatPerspectiveFovLH(perspective, kPi / 2, 2.0f, 1.0f, 100.0f);
  TVzVec3 p;
  VzVec3TransformCoord(p, {0.0f, 0.0f, 1.0f}, perspective);
  EXPECT_NEAR(p.z, 0.0f, 1e-6f);
  VzVec3TransformCoord(p, {0.0f, 0.0f, 100.0f}, perspective);
  EXPECT_NEAR(p.z, 1.0f, EstimateTol(1.0));
  // At z = 10, the half height is 10 * tan(45°) = 10 and the half width is 2 * 10 = 20, so (20,
  // 10, 10) maps to x = 1, y = 1. This shows that the field of view is vertical.
  VzVec3TransformCoord(p, {20.0f, 10.0f, 10.0f}, perspective);  // corner of the 90-degree view
  EXPECT_NEAR(p.x, 1.0f, EstimateTol(1.0));
  EXPECT_NEAR(p.y, 1.0f, EstimateTol(1.0));

  // The ortho volume is 8 wide, 4 high, with depth from 2 to 10. x = 4 is half the width and maps
  // to 1, y = -2 maps to -1, and z = 2 is the near plane, so it maps to 0.
  VzMatOrthoLH(ortho, 8.0f, 4.0f, 2.0f, 10.0f);
  VzVec3TransformCoord(p, {4.0f, -2.0f, 2.0f}, ortho);
  ExpectVec3Near(p, {1.0f, -1.0f, 0.0f}, EstimateTol(1.0));
  VzVec3TransformCoord(p, {0.0f, 0.0f, 10.0f}, ortho);
  EXPECT_NEAR(p.z, 1.0f, EstimateTol(1.0));
}

// Each matrix is built as scale, then rotation, then translation. Decompose must return those
// three parts. The half turns give quaternions with w = 0.
TEST(MathMatrix, DecomposeRecoversScaleRotationTranslation) {
  struct {
    const char* Name;
    TVzVec3 Axis;
    float Angle;
  } rotations[] = {
      {"none", {0, 1, 0}, 0.0f},       {"general", {1, 2, 3}, 0.8f},
      {"half turn x", {1, 0, 0}, kPi}, {"half turn y", {0, 1, 0}, kPi},
      {"half turn z", {0, 0, 1}, kPi}, {"large", {-2, 1, 0.5f}, 2.9f},
  };
  const TVzVec3 scale = {2.0f, 3.0f, 0.5f}, move = {5.0f, -6.0f, 7.0f};
  for (const auto& r : rotations) {
    TVzQuat q;
    VzQuatRotationAxis(q, r.Axis, r.Angle);
    TVzMat m;
    VzMatScaling(m, scale);
    VzMatRotateQuatInPlace(m, q);
    VzMatTranslateInPlace(m, move);

    TVzVec3 s, t;
    TVzQuat rotation;
    ASSERT_TRUE(VzMatDecompose(s, rotation, t, m)) << r.Name;
    ExpectVec3Near(s, scale, 2e-3f, r.Name);
    // The translation must come back exactly, while scale and rotation are allowed 2e-3.
    ExpectVec3Near(t, move, 0.0f, r.Name);
    ExpectSameRotation(rotation, q, 2e-3f, r.Name);
  }
  TVzMat flat;
  // A zero y scale flattens the matrix, so it cannot be decomposed, and the call must report
  // failure.
  VzMatScaling(flat, 1.0f, 0.0f, 1.0f);
  TVzVec3 s, t;
  TVzQuat rotation;
  EXPECT_FALSE(VzMatDecompose(s, rotation, t, flat));
}

TEST(MathMat2, RotationAndScaling) {
  TVzMat2 rotation, scaling, both;
  VzMat2Rotation(rotation, kPi / 2);
  VzMat2Scaling(scaling, 2.0f, 3.0f);
  TVzVec2 v;
  VzVec2Transform(v, {1.0f, 0.0f}, rotation);
  EXPECT_NEAR(v.x, 0.0f, 1e-6f);
  EXPECT_NEAR(v.y, 1.0f, 1e-6f);
  // The matrix scales first and rotates second. (1, 1) scales to (2, 3), and the quarter turn then
  // gives (-3, 2).
  VzMat2Multiply(both, scaling, rotation);  // scale first
  VzVec2Transform(v, {1.0f, 1.0f}, both);
  EXPECT_NEAR(v.x, -3.0f, 1e-5f);
  EXPECT_NEAR(v.y, 2.0f, 1e-5f);
}

TEST(MathVector, TwoDimensionalHelpers) {
  TVzVec2 v = {3.0f, 4.0f};
  // (3, 4) has length 5, so it normalises to (0.6, 0.8).
  VzVec2Normalize(v);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);
  TVzVec2 zero = {0.0f, 0.0f};
  // A zero vector stays zero instead of becoming NaN.
  VzVec2Normalize(zero);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);

  // The result is a quarter turn counter-clockwise: (1, 2) becomes (-2, 1).
  VzVec2Perpendicular(v, {1.0f, 2.0f});
  EXPECT_EQ(v.x, -2.0f);
  EXPECT_EQ(v.y, 1.0f);
  // The angle is that of the direction from the first point to the second, measured from +x. (1,
  // 3) - (1, 1) = (0, 2), which gives pi/2, and (0, 1) - (1, 1) = (-1, 0), which gives pi.
  EXPECT_FLOAT_EQ(VzVec2Angle({1.0f, 1.0f}, {1.0f, 3.0f}), kPi / 2);
  EXPECT_FLOAT_EQ(VzVec2Angle({1.0f, 1.0f}, {0.0f, 1.0f}), kPi);
  // Takes integer coordinates and returns them as floats.
  const TVzVec2 p = VzVec2FromPoint(-3, 7);
  EXPECT_EQ(p.x, -3.0f);
  EXPECT_EQ(p.y, 7.0f);
}

TEST(MathVector, LerpIsUnclamped) {
  // t is not clamped: at t = 1.5, 2 + (4 - 2) * 1.5 = 5.
  EXPECT_FLOAT_EQ(VzLerp(2.0f, 4.0f, 0.25f), 2.5f);
  EXPECT_FLOAT_EQ(VzLerp(2.0f, 4.0f, 1.5f), 5.0f);
  TVzVec3 v;
  // At t = -0.5, (2, 4, -8) * -0.5 gives (-1, -2, 4), past the start point.
  VzVec3Lerp(v, {0, 0, 0}, {2, 4, -8}, -0.5f);
  ExpectVec3Near(v, {-1.0f, -2.0f, 4.0f}, 0.0f);
}

TEST(MathVector, AngleBetweenVectors) {
  struct {
    TVzVec3 A, B;
    float Expected;
  } cases[] = {
      {{0, 0, 0}, {1, 2, 3}, 0.0f},
      {{1, 2, 3}, {0, 0, 0}, 0.0f},
      {{1, 0, 0}, {0, 5, 0}, kPi / 2},
      {{1, 0, 0}, {-2, 0, 0}, kPi},
      {{0.1f, 0.7f, 0.3f}, {0.1f, 0.7f, 0.3f}, 0.0f},  // rounding must not reach acos(>1)
      {{1, 1, 0}, {1, 0, 0}, kPi / 4},
  };
  for (const auto& c : cases) {
    const float angle = VzVec3Angle(c.A, c.B);
    EXPECT_FALSE(std::isnan(angle));
    // Every case must be a number, and each must lie within 2e-3 of the expected angle.
    EXPECT_NEAR(angle, c.Expected, 2e-3f);
  }
}

TEST(MathQuat, RotationAxisNormalizesTheAxis) {
  TVzQuat unit, stretched;
  // A rotation of angle 1 stores half the angle: y = sin(0.5) and w = cos(0.5).
  VzQuatRotationAxis(unit, {0.0f, 1.0f, 0.0f}, 1.0f);
  VzQuatRotationAxis(stretched, {0.0f, 5.0f, 0.0f}, 1.0f);
  // The axis takes the exact path (5 / 5 is 1): the estimate's 12 bits would show here.
  EXPECT_NEAR(stretched.x, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(stretched.y, std::sin(0.5f));
  EXPECT_NEAR(stretched.z, 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(stretched.w, std::cos(0.5f));
  ExpectSameRotation(stretched, unit, 1e-6f);
}

TEST(MathQuat, FromToTurnsAIntoB) {
  struct {
    const char* Name;
    TVzVec3 A, B;
    TVzQuat Expected;
  } cases[] = {
      {"same", {1, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}},
      {"opposite uses y", {1, 0, 0}, {-1, 0, 0}, {0, 1, 0, 0}},
      {"quarter", {1, 0, 0}, {0, 0, 1}, {0, -std::sin(kPi / 4), 0, std::cos(kPi / 4)}},
  };
  for (const auto& c : cases) {
    TVzQuat q;
    VzQuatFromTo(q, c.A, c.B);
    ExpectSameRotation(q, c.Expected, 2e-3f, c.Name);
    TVzMat m;
    // The quaternion is checked through VzMatRotationQuat as well, so its convention must agree
    // with the matrix builder's.
    VzMatRotationQuat(m, q);
    TVzVec3 turned;
    VzVec3TransformNormal(turned, c.A, m);
    ExpectVec3Near(turned, c.B, 2e-3f, c.Name);
  }
}

TEST(MathQuat, SlerpEndpointsMidpointAndShortestPath) {
  TVzQuat identity, quarter, eighth;
  VzQuatIdentity(identity);
  VzQuatRotationAxis(quarter, {0.0f, 1.0f, 0.0f}, kPi / 2);
  VzQuatRotationAxis(eighth, {0.0f, 1.0f, 0.0f}, kPi / 4);
  TVzQuat out;
  VzQuatSlerp(out, identity, quarter, 0.0f);
  ExpectSameRotation(out, identity, 1e-6f, "start");
  VzQuatSlerp(out, identity, quarter, 1.0f);
  ExpectSameRotation(out, quarter, 1e-6f, "end");
  VzQuatSlerp(out, identity, quarter, 0.5f);
  ExpectSameRotation(out, eighth, 1e-5f, "middle");
  // The slerp midpoint must stay unit length.
  EXPECT_NEAR(VzQuatDot(out, out), 1.0f, 1e-5f);

  const TVzQuat negated = {-quarter.x, -quarter.y, -quarter.z, -quarter.w};
  // -quarter is the same rotation as quarter. Unless slerp flips it into identity's hemisphere,
  // the midpoint turns the long way round and is not the eighth turn.
  VzQuatSlerp(out, identity, negated, 0.5f);
  ExpectSameRotation(out, eighth, 1e-5f, "shortest path");

  VzQuatSlerp(out, quarter, quarter, 0.3f);  // nearly equal: blended, not divided by sin 0
  ExpectSameRotation(out, quarter, 1e-6f, "equal");
}

TEST(MathProjection, ProjectAndUnprojectRoundTrip) {
  TVzMat world, view, proj;
  VzMatTranslation(world, {1.0f, 0.0f, 0.0f});
  VzMatLookAtLH(view, {0.0f, 2.0f, -10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  VzMatPerspectiveFovLH(proj, kPi / 3, 4.0f / 3.0f, 1.0f, 100.0f);
  // The viewport origin is (10, 20) and its size is 640 x 480, with depth from 0 to 1. The world
  // matrix moves (-1, 0, 0) to the look-at target, which must project to the viewport's centre
  // (330, 260).
  const TVzViewport viewport = {10, 20, 640, 480, 0.0f, 1.0f};

  TVzVec3 screen;
  VzVec3Project(screen, {-1.0f, 0.0f, 0.0f}, world, view, proj, viewport);  // the target
  EXPECT_NEAR(screen.x, 10.0f + 320.0f, 0.5f);
  EXPECT_NEAR(screen.y, 20.0f + 240.0f, 0.5f);
  EXPECT_GT(screen.z, 0.0f);
  EXPECT_LT(screen.z, 1.0f);

  const TVzVec3 points[] = {{0, 0, 0}, {2, 1, 3}, {-3, -1, 20}, {0.5f, 4, -2}};
  for (const TVzVec3& p : points) {
    TVzVec3 back;
    VzVec3Project(screen, p, world, view, proj, viewport);
    VzVec3Unproject(back, screen, world, view, proj, viewport);
    // The tolerance widens with |z|, because perspective depth keeps less precision farther from
    // the eye.
    ExpectVec3Near(back, p, 2e-3f * (1.0f + std::fabs(p.z)));
  }
}

}  // namespace
