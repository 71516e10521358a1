// The operations of VzMath that are not dispatched: builders, quaternions, decomposition and
// projection.
#include "engine/math/VzMath.h"

#include <algorithm>
#include <cstring>

namespace {

// Squared length below which VzQuatFromTo treats the cross product of its two vectors as too short
// to serve as an axis.
constexpr float kFromToMinAxisSq = 0.00001f;
// Below this 1 - cos(angle) slerp falls back to a straight blend (sin(angle) is too small).
constexpr float kSlerpLinearLimit = 0.001f;

// Byte offset of an element, counting 16 floats row by row in the same e00, e01 ... e33 order the
// aggregate initialisers below use. For example, Row 3 and Column 2 give 14 * 4 = 56.
unsigned ElementOffset(unsigned Row, unsigned Column) { return (Row * 4 + Column) * sizeof(float); }

// Exact, unlike the dispatched normalise: a rotation axis off unit length by the 12-bit estimate
// would leave the quaternion visibly non-unit.
TVzVec3 NormalizedExact(const TVzVec3& V) {
  const float len = std::sqrt(VzVec3Dot(V, V));
  // The negated test sends a zero or NaN length to the zero vector instead of dividing by it.
  if (!(len > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {V.x / len, V.y / len, V.z / len};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Constructors and element access

void VzMatFromValues(TVzMat& Out, const float (&Values)[16]) {
  // Values are read column by column: Values[1] goes to row 1 of column 0, and Values[4] goes to
  // row 0 of column 1.
  for (unsigned i = 0; i < 16; ++i) VzMatSetElement(Out, i % 4, i / 4, Values[i]);
}

void VzMatSetElement(TVzMat& M, unsigned Row, unsigned Column, float Value) {
  if (Row > 3 || Column > 3) return;
  // Out-of-range indices are ignored. memcpy writes the float at a byte offset without a pointer
  // cast to float.
  std::memcpy(reinterpret_cast<unsigned char*>(&M) + ElementOffset(Row, Column), &Value,
              sizeof(float));
}

float VzMatGetElement(const TVzMat& M, unsigned Row, unsigned Column) {
  float value = 0.0f;
  // Out-of-range indices read as 0.
  if (Row > 3 || Column > 3) return value;
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&M) + ElementOffset(Row, Column),
              sizeof(float));
  return value;
}

bool VzMatEqual(const TVzMat& A, const TVzMat& B) {
  // The comparison is bitwise, so +0 and -0 differ while identical NaN bit patterns compare equal.
  return std::memcmp(&A, &B, sizeof(TVzMat)) == 0;
}

// ---------------------------------------------------------------------------------------------
// Vectors

void VzVec2Normalize(TVzVec2& Out, const TVzVec2& V) {
  const float len = VzVec2Length(V);
  // A zero or NaN length gives the zero vector.
  if (!(len > 0.0f)) {
    Out = {0.0f, 0.0f};
    return;
  }
  Out = {V.x / len, V.y / len};
}

// The cosine is clamped: rounding can push it just past +-1 for (anti)parallel vectors.
float VzVec3Angle(const TVzVec3& A, const TVzVec3& B) {
  const float lengths = VzVec3Length(A) * VzVec3Length(B);
  // If either vector has zero length, the angle is reported as 0.
  if (!(lengths > 0.0f)) return 0.0f;
  return std::acos(std::clamp(VzVec3Dot(A, B) / lengths, -1.0f, 1.0f));
}

// ---------------------------------------------------------------------------------------------
// Matrix builders

void VzMatIdentity(TVzMat& Out) {
  Out = {1.0f, 0.0f, 0.0f, 0.0f,  //
         0.0f, 1.0f, 0.0f, 0.0f,  //
         0.0f, 0.0f, 1.0f, 0.0f,  //
         0.0f, 0.0f, 0.0f, 1.0f};
}

void VzMatTranspose(TVzMat& Out, const TVzMat& M) {
  // The result is built in t first, so Out may be the same object as M.
  const TVzMat t = {M.e00, M.e10, M.e20, M.e30,  //
                    M.e01, M.e11, M.e21, M.e31,  //
                    M.e02, M.e12, M.e22, M.e32,  //
                    M.e03, M.e13, M.e23, M.e33};
  Out = t;
}

void VzMatTranslation(TVzMat& Out, const TVzVec3& V) {
  VzMatIdentity(Out);
  // The translation sits in row 3, so points are row vectors transformed as p * M. VzMatDecompose
  // and VzMatLookAtLH use the same layout.
  Out.e30 = V.x;
  Out.e31 = V.y;
  Out.e32 = V.z;
}

void VzMatScaling(TVzMat& Out, float X, float Y, float Z) {
  VzMatIdentity(Out);
  Out.e00 = X;
  Out.e11 = Y;
  Out.e22 = Z;
}

void VzMatScaling(TVzMat& Out, const TVzVec3& V) { VzMatScaling(Out, V.x, V.y, V.z); }

void VzMatScaling(TVzMat& Out, float S) { VzMatScaling(Out, S, S, S); }

void VzMatRotationY(TVzMat& Out, float Angle) {
  // For example, Angle pi/2 turns the x axis (row 0) into (0,0,-1).
  const float c = std::cos(Angle), s = std::sin(Angle);
  VzMatIdentity(Out);
  Out.e00 = c;
  Out.e02 = -s;
  Out.e20 = s;
  Out.e22 = c;
}

void VzMatRotationQuat(TVzMat& Out, const TVzQuat& Q) {
  const float x = Q.x, y = Q.y, z = Q.z, w = Q.w;
  // Expects a unit quaternion: the diagonal uses 1 - 2(y^2 + z^2), which equals the general form
  // only when the length is 1. The identity fills row 3 and column 3.
  VzMatIdentity(Out);
  Out.e00 = 1.0f - 2.0f * y * y - 2.0f * z * z;
  Out.e01 = 2.0f * x * y + 2.0f * z * w;
  Out.e02 = 2.0f * x * z - 2.0f * y * w;
  Out.e10 = 2.0f * x * y - 2.0f * z * w;
  Out.e11 = 1.0f - 2.0f * x * x - 2.0f * z * z;
  Out.e12 = 2.0f * y * z + 2.0f * x * w;
  Out.e20 = 2.0f * x * z + 2.0f * y * w;
  Out.e21 = 2.0f * y * z - 2.0f * x * w;
  Out.e22 = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void VzMatTranslateInPlace(TVzMat& M, const TVzVec3& V) {
  TVzMat t;
  VzMatTranslation(t, V);
  // M * t applies the translation after M's own transform, and the two rotate functions below do
  // the same.
  VzMatMultiply(M, M, t);
}

void VzMatRotateYInPlace(TVzMat& M, float Angle) {
  TVzMat r;
  VzMatRotationY(r, Angle);
  VzMatMultiply(M, M, r);
}

void VzMatRotateQuatInPlace(TVzMat& M, const TVzQuat& Q) {
  TVzMat r;
  VzMatRotationQuat(r, Q);
  VzMatMultiply(M, M, r);
}

void VzMatScaleInPlace(TVzMat& M, float X, float Y, float Z) {
  TVzMat s;
  VzMatScaling(s, X, Y, Z);
  // Unlike the functions above, the scale goes before M (s * M), so it acts in M's local frame.
  VzMatMultiply(M, s, M);
}

void VzMatLookAtLH(TVzMat& Out, const TVzVec3& Eye, const TVzVec3& Target, const TVzVec3& Up) {
  TVzVec3 x, y, z, t;
  VzVec3Subtract(t, Target, Eye);
  VzVec3Normalize(z, t);
  // Up only has to be non-parallel to the view direction. y is rebuilt from z and x, so Up need
  // not be perpendicular.
  VzVec3Cross(t, Up, z);
  VzVec3Normalize(x, t);
  VzVec3Cross(t, z, x);
  VzVec3Normalize(y, t);
  // clang-format off
  Out = {x.x, y.x, z.x, 0.0f,  //
         x.y, y.y, z.y, 0.0f,  //
         x.z, y.z, z.z, 0.0f,  //
         -VzVec3Dot(x, Eye), -VzVec3Dot(y, Eye), -VzVec3Dot(z, Eye), 1.0f};
  // clang-format on
}

void VzMatOrthoLH(TVzMat& Out, float Width, float Height, float Near, float Far) {
  VzMatIdentity(Out);
  // x from -Width/2 to Width/2 maps to -1 to 1, and z from Near to Far maps to 0 to 1. For
  // example, at z = Near, e22 * Near + e32 = 0.
  Out.e00 = 2.0f / Width;
  Out.e11 = 2.0f / Height;
  Out.e22 = 1.0f / (Far - Near);
  Out.e32 = -Near / (Far - Near);
}

void VzMatPerspectiveFovLH(TVzMat& Out, float FovY, float Aspect, float Near, float Far) {
  const float s = 1.0f / std::tan(FovY * 0.5f);
  VzMatIdentity(Out);
  Out.e00 = s / Aspect;
  Out.e11 = s;
  // e23 copies view z into w. With Near 1 and Far 101, e22 = 1.01 and e32 = -1.01: z = 1 gives 0 /
  // 1 = 0, and z = 101 gives 101 / 101 = 1 after the divide.
  Out.e22 = Far / (Far - Near);
  Out.e32 = -Near * Far / (Far - Near);
  Out.e23 = 1.0f;
  Out.e33 = 0.0f;
}

bool VzMatDecompose(TVzVec3& Scale, TVzQuat& Rotation, TVzVec3& Translation, const TVzMat& M) {
  const TVzVec3 row0 = {M.e00, M.e01, M.e02}, row1 = {M.e10, M.e11, M.e12},
                row2 = {M.e20, M.e21, M.e22};
  // Each scale factor is the length of a basis row. Scale and Translation are written even when
  // the function returns false; Rotation is left untouched then.
  const TVzVec3 scale = {std::sqrt(VzVec3Dot(row0, row0)), std::sqrt(VzVec3Dot(row1, row1)),
                         std::sqrt(VzVec3Dot(row2, row2))};
  Translation = {M.e30, M.e31, M.e32};
  Scale = scale;
  if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) return false;

  TVzMat rotation;
  VzMatIdentity(rotation);
  // Dividing each row by its length leaves an orthonormal rotation when M has no shear.
  rotation.e00 = row0.x / scale.x;
  rotation.e01 = row0.y / scale.x;
  rotation.e02 = row0.z / scale.x;
  rotation.e10 = row1.x / scale.y;
  rotation.e11 = row1.y / scale.y;
  rotation.e12 = row1.z / scale.y;
  rotation.e20 = row2.x / scale.z;
  rotation.e21 = row2.y / scale.z;
  rotation.e22 = row2.z / scale.z;
  VzQuatRotationMatrix(Rotation, rotation);
  return true;
}

// ---------------------------------------------------------------------------------------------
// 2x2 matrices

void VzMat2Scaling(TVzMat2& Out, float Sx, float Sy) { Out = {Sx, 0.0f, 0.0f, Sy}; }

void VzMat2Rotation(TVzMat2& Out, float Angle) {
  const float c = std::cos(Angle), s = std::sin(Angle);
  Out = {c, s, -s, c};
}

// ---------------------------------------------------------------------------------------------
// Quaternions

void VzQuatRotationAxis(TVzQuat& Out, const TVzVec3& Axis, float Angle) {
  // A zero axis normalises to zero, which gives {0, 0, 0, cos(Angle/2)}.
  const TVzVec3 axis = NormalizedExact(Axis);
  const float s = std::sin(Angle * 0.5f);
  Out = {axis.x * s, axis.y * s, axis.z * s, std::cos(Angle * 0.5f)};
}

// Branches on the largest of trace and diagonal so that the divisor stays far from zero.
void VzQuatRotationMatrix(TVzQuat& Out, const TVzMat& M) {
  const float trace = M.e00 + M.e11 + M.e22;
  if (trace > 0.0f) {
    // For example, the identity has trace 3, so s = 4, w = 1 and x = y = z = 0.
    const float s = 2.0f * std::sqrt(trace + 1.0f);
    Out = {(M.e12 - M.e21) / s, (M.e20 - M.e02) / s, (M.e01 - M.e10) / s, 0.25f * s};
  } else if (M.e00 >= M.e11 && M.e00 >= M.e22) {
    const float s = 2.0f * std::sqrt(1.0f + M.e00 - M.e11 - M.e22);
    Out = {0.25f * s, (M.e01 + M.e10) / s, (M.e02 + M.e20) / s, (M.e12 - M.e21) / s};
  } else if (M.e11 >= M.e22) {
    const float s = 2.0f * std::sqrt(1.0f + M.e11 - M.e00 - M.e22);
    Out = {(M.e01 + M.e10) / s, 0.25f * s, (M.e12 + M.e21) / s, (M.e20 - M.e02) / s};
  } else {
    const float s = 2.0f * std::sqrt(1.0f + M.e22 - M.e00 - M.e11);
    Out = {(M.e02 + M.e20) / s, (M.e12 + M.e21) / s, 0.25f * s, (M.e01 - M.e10) / s};
  }
}

void VzQuatFromTo(TVzQuat& Out, const TVzVec3& A, const TVzVec3& B) {
  const float angle = VzVec3Angle(A, B);
  TVzVec3 axis;
  VzVec3Cross(axis, A, B);
  // Parallel or opposite vectors have a near-zero cross product, so the Y axis is used instead.
  if (VzVec3LengthSq(axis) < kFromToMinAxisSq) axis = {0.0f, 1.0f, 0.0f};
  VzQuatRotationAxis(Out, axis, angle);
}

void VzQuatSlerp(TVzQuat& Out, const TVzQuat& A, const TVzQuat& B, float T) {
  float cosine = VzQuatDot(A, B);
  float sign = 1.0f;
  // A and -A are the same rotation. Negating B's weight makes the blend take the shorter arc.
  if (cosine < 0.0f) {
    sign = -1.0f;
    cosine = -cosine;
  }
  float weightA = 1.0f - T, weightB = T;
  if (1.0f - cosine > kSlerpLinearLimit) {
    const float theta = std::acos(cosine);
    const float sine = std::sin(theta);
    weightA = std::sin(theta * weightA) / sine;
    // For example, cosine 0 and T = 0.5 give theta = pi/2 and both weights sin(pi/4), about 0.707.
    // In the linear fallback the weights stay 1 - T and T, and the result is not renormalised.
    weightB = std::sin(theta * weightB) / sine;
  }
  weightB *= sign;
  Out = {weightA * A.x + weightB * B.x, weightA * A.y + weightB * B.y,
         weightA * A.z + weightB * B.z, weightA * A.w + weightB * B.w};
}

// ---------------------------------------------------------------------------------------------
// Projection. The divide by w is exact here: screen positions and picking rays need more than
// the 12 bits of the dispatched projective transform.

namespace {

void WorldViewProj(TVzMat& Out, const TVzMat& World, const TVzMat& View, const TVzMat& Proj) {
  // The order is World * View * Proj, matching row-vector points.
  VzMatMultiply(Out, World, View);
  VzMatMultiply(Out, Out, Proj);
}

void TransformExact(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  TVzVec4 p;
  VzVec4Transform(p, VzVec4(V, 1.0f), M);
  // A point with w of zero, which lies in the eye's plane, divides to infinities or NaN.
  Out = {p.x / p.w, p.y / p.w, p.z / p.w};
}

}  // namespace

void VzVec3Project(TVzVec3& Out, const TVzVec3& V, const TVzMat& World, const TVzMat& View,
                   const TVzMat& Proj, const TVzViewport& Viewport) {
  TVzMat m;
  WorldViewProj(m, World, View, Proj);
  TVzVec3 clip;
  TransformExact(clip, V, m);
  // Clip x -1..1 spans Viewport.X to X + Width, clip y is flipped so +1 is the top edge
  // (Viewport.Y), and z 0..1 maps to MinZ..MaxZ. For example, with Width 800, clip.x 0 lands at X
  // + 400.
  Out = {
      static_cast<float>(Viewport.X) + (1.0f + clip.x) * static_cast<float>(Viewport.Width) * 0.5f,
      static_cast<float>(Viewport.Y) + (1.0f - clip.y) * static_cast<float>(Viewport.Height) * 0.5f,
      Viewport.MinZ + clip.z * (Viewport.MaxZ - Viewport.MinZ)};
}

void VzVec3Unproject(TVzVec3& Out, const TVzVec3& V, const TVzMat& World, const TVzMat& View,
                     const TVzMat& Proj, const TVzViewport& Viewport) {
  TVzMat m;
  WorldViewProj(m, World, View, Proj);
  VzMatInverse(m, m);
  // This undoes the viewport mapping of VzVec3Project before the inverse of World * View * Proj is
  // applied. For example, V.x = X + 400 with Width 800 gives clip.x 0.
  const TVzVec3 clip = {
      2.0f * (V.x - static_cast<float>(Viewport.X)) / static_cast<float>(Viewport.Width) - 1.0f,
      1.0f - 2.0f * (V.y - static_cast<float>(Viewport.Y)) / static_cast<float>(Viewport.Height),
      (V.z - Viewport.MinZ) / (Viewport.MaxZ - Viewport.MinZ)};
  TransformExact(Out, clip, m);
}
