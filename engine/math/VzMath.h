// Vectors, matrices and quaternions: plain records laid out like the GPU's own math types, and
// their arithmetic. Row vectors (p x M), translation in e30..e32, left-handed, radians.
//
// Every operation takes its inputs by const reference and writes its result through a reference
// that may alias an input (the cross product excepted by contract, though it tolerates it too).
// The hot operations go through the dispatch table at the end of this file, filled once from the
// processor's feature flags with a 4-wide SSE or a scalar implementation.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------------------------
// Records

struct TVzVec2 {
  float x, y;
};

struct TVzVec3 {
  float x, y, z;
};
using PVzVec3 = TVzVec3*;

struct TVzVec4 {
  float x, y, z, w;
};

// w is the scalar part; identity is (0, 0, 0, 1).
struct TVzQuat {
  float x, y, z, w;
};

// Row-major: eRC is row R, column C, stored row after row.
struct TVzMat {
  float e00, e01, e02, e03;
  float e10, e11, e12, e13;
  float e20, e21, e22, e23;
  float e30, e31, e32, e33;
};
using PVzMat = TVzMat*;

struct TVzMat2 {
  float e00, e01;
  float e10, e11;
};

// Open vertex list handed to the 2D primitives.
using TVzVec2Array = TVzVec2[];
using PVzVec2Array = TVzVec2*;

// Screen rectangle and depth range of a projection, laid out like the GPU's viewport.
struct TVzViewport {
  std::uint32_t X, Y, Width, Height;
  float MinZ, MaxZ;
};

static_assert(sizeof(TVzVec2) == 8 && sizeof(TVzVec3) == 12 && sizeof(TVzVec4) == 16);
static_assert(sizeof(TVzQuat) == 16 && sizeof(TVzMat) == 64 && sizeof(TVzMat2) == 16);
static_assert(sizeof(TVzViewport) == 24);
static_assert(std::is_trivially_copyable_v<TVzMat> && std::is_standard_layout_v<TVzMat>);

// ---------------------------------------------------------------------------------------------
// Dispatch table: the operations that run per vertex and per bone.

struct TVzMathTable {
  void (*MatAdd)(TVzMat& Out, const TVzMat& A, const TVzMat& B);
  void (*MatSubtract)(TVzMat& Out, const TVzMat& A, const TVzMat& B);
  void (*MatScale)(TVzMat& Out, const TVzMat& M, float S);
  void (*MatMultiply)(TVzMat& Out, const TVzMat& A, const TVzMat& B);
  void (*MatInverse)(TVzMat& Out, const TVzMat& M);
  void (*Vec3TransformNormal)(TVzVec3& Out, const TVzVec3& V, const TVzMat& M);
  void (*Vec3TransformAffine)(TVzVec3& Out, const TVzVec3& V, const TVzMat& M);
  void (*Vec3TransformCoord)(TVzVec3& Out, const TVzVec3& V, const TVzMat& M);
  void (*Vec4Transform)(TVzVec4& Out, const TVzVec4& V, const TVzMat& M);
  float (*Vec3Length)(const TVzVec3& V);
  float (*Vec4Length)(const TVzVec4& V);
  void (*Vec3Normalize)(TVzVec3& Out, const TVzVec3& V);
  void (*Vec4Normalize)(TVzVec4& Out, const TVzVec4& V);
  void (*Vec3Cross)(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B);
  void (*Mat2Multiply)(TVzMat2& Out, const TVzMat2& A, const TVzMat2& B);
  void (*Vec2Transform)(TVzVec2& Out, const TVzVec2& V, const TVzMat2& M);
};

// Feature flags of CPUID function 1; only Sse selects anything.
struct TVzCpuFlags {
  bool Mmx, Sse, Sse2, Sse3;
};

const TVzCpuFlags& VzCpuFlags();
// Exact division, Gauss-Jordan inverse.
const TVzMathTable& VzMathScalarTable();
// Broadcast-row product, cofactor inverse, reciprocal estimates for the projective divide and
// normalisation. The scalar table on processors without SSE.
const TVzMathTable& VzMathSimdTable();
const TVzMathTable& VzMathSelectTable(const TVzCpuFlags& Flags);
// The processor's table, or the scalar one when the environment sets VZ_MATH_SCALAR=1 (a test
// hook: the suites run once more on the exact path). Read once, by VzMathTable().
const TVzMathTable& VzMathStartUpTable();

// The table every caller goes through. A function-local static, so static initialisers of other
// units may use math before main without depending on initialisation order.
inline const TVzMathTable& VzMathTable() {
  static const TVzMathTable Table = VzMathStartUpTable();
  return Table;
}

// ---------------------------------------------------------------------------------------------
// Constructors and conversions

constexpr TVzVec2 VzVec2(float x, float y) { return {x, y}; }
constexpr TVzVec3 VzVec3(float x, float y, float z) { return {x, y, z}; }
constexpr TVzVec4 VzVec4(float x, float y, float z, float w) { return {x, y, z, w}; }
constexpr TVzVec4 VzVec4(const TVzVec3& V, float w) { return {V.x, V.y, V.z, w}; }
constexpr TVzQuat VzQuat(float x, float y, float z, float w) { return {x, y, z, w}; }
constexpr TVzVec2 VzVec2FromPoint(std::int32_t X, std::int32_t Y) {
  return {static_cast<float>(X), static_cast<float>(Y)};
}

// The values are taken column by column: e00, e10, e20, e30, e01, e11, ...
void VzMatFromValues(TVzMat& Out, const float (&Values)[16]);
// Row and column outside 0..3 are ignored (reads give 0).
void VzMatSetElement(TVzMat& M, unsigned Row, unsigned Column, float Value);
float VzMatGetElement(const TVzMat& M, unsigned Row, unsigned Column);
inline void VzMatCopy(TVzMat& Out, const TVzMat& M) { Out = M; }
// Bitwise: +0 and -0 differ, identical NaNs are equal.
bool VzMatEqual(const TVzMat& A, const TVzMat& B);

// ---------------------------------------------------------------------------------------------
// Scalars and 2D vectors

constexpr float VzLerp(float A, float B, float T) { return A + (B - A) * T; }

inline void VzVec2Add(TVzVec2& Out, const TVzVec2& A, const TVzVec2& B) {
  Out = {A.x + B.x, A.y + B.y};
}
inline void VzVec2Subtract(TVzVec2& Out, const TVzVec2& A, const TVzVec2& B) {
  Out = {A.x - B.x, A.y - B.y};
}
inline void VzVec2Scale(TVzVec2& Out, const TVzVec2& V, float S) { Out = {V.x * S, V.y * S}; }
// No check for S = 0.
inline void VzVec2Divide(TVzVec2& Out, const TVzVec2& V, float S) { VzVec2Scale(Out, V, 1.0f / S); }
inline float VzVec2Dot(const TVzVec2& A, const TVzVec2& B) { return A.x * B.x + A.y * B.y; }
inline float VzVec2Length(const TVzVec2& V) { return std::sqrt(VzVec2Dot(V, V)); }
// A zero vector stays zero.
void VzVec2Normalize(TVzVec2& Out, const TVzVec2& V);
inline void VzVec2Normalize(TVzVec2& V) { VzVec2Normalize(V, V); }
inline void VzVec2Perpendicular(TVzVec2& Out, const TVzVec2& V) { Out = {-V.y, V.x}; }
// Angle of the direction from A to B.
inline float VzVec2Angle(const TVzVec2& A, const TVzVec2& B) {
  return std::atan2(B.y - A.y, B.x - A.x);
}
inline void VzVec2Lerp(TVzVec2& Out, const TVzVec2& A, const TVzVec2& B, float T) {
  Out = {VzLerp(A.x, B.x, T), VzLerp(A.y, B.y, T)};
}
inline void VzVec2Transform(TVzVec2& Out, const TVzVec2& V, const TVzMat2& M) {
  VzMathTable().Vec2Transform(Out, V, M);
}

// ---------------------------------------------------------------------------------------------
// 3D vectors

inline void VzVec3Add(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B) {
  Out = {A.x + B.x, A.y + B.y, A.z + B.z};
}
inline void VzVec3Subtract(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B) {
  Out = {A.x - B.x, A.y - B.y, A.z - B.z};
}
inline void VzVec3AddScalar(TVzVec3& Out, const TVzVec3& V, float S) {
  Out = {V.x + S, V.y + S, V.z + S};
}
inline void VzVec3SubtractScalar(TVzVec3& Out, const TVzVec3& V, float S) {
  Out = {V.x - S, V.y - S, V.z - S};
}
inline void VzVec3Scale(TVzVec3& Out, const TVzVec3& V, float S) {
  Out = {V.x * S, V.y * S, V.z * S};
}
inline void VzVec3Divide(TVzVec3& Out, const TVzVec3& V, float S) { VzVec3Scale(Out, V, 1.0f / S); }
inline void VzVec3Negate(TVzVec3& Out, const TVzVec3& V) { Out = {-V.x, -V.y, -V.z}; }
inline float VzVec3Dot(const TVzVec3& A, const TVzVec3& B) {
  return A.x * B.x + A.y * B.y + A.z * B.z;
}
inline float VzVec3LengthSq(const TVzVec3& V) { return VzVec3Dot(V, V); }
inline void VzVec3Lerp(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B, float T) {
  Out = {VzLerp(A.x, B.x, T), VzLerp(A.y, B.y, T), VzLerp(A.z, B.z, T)};
}
// 0 when either vector has zero length.
float VzVec3Angle(const TVzVec3& A, const TVzVec3& B);

// Out must not be A or B by contract.
inline void VzVec3Cross(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B) {
  VzMathTable().Vec3Cross(Out, A, B);
}
inline float VzVec3Length(const TVzVec3& V) { return VzMathTable().Vec3Length(V); }
// Length 0 gives the zero vector, never NaN.
inline void VzVec3Normalize(TVzVec3& Out, const TVzVec3& V) { VzMathTable().Vec3Normalize(Out, V); }
// Upper 3x3 only; translation ignored.
inline void VzVec3TransformNormal(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  VzMathTable().Vec3TransformNormal(Out, V, M);
}
// (x, y, z, 1) x M without the divide by w.
inline void VzVec3TransformAffine(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  VzMathTable().Vec3TransformAffine(Out, V, M);
}
// (x, y, z, 1) x M divided by the resulting w.
inline void VzVec3TransformCoord(TVzVec3& Out, const TVzVec3& V, const TVzMat& M) {
  VzMathTable().Vec3TransformCoord(Out, V, M);
}

// ---------------------------------------------------------------------------------------------
// 4D vectors

inline void VzVec4Add(TVzVec4& Out, const TVzVec4& A, const TVzVec4& B) {
  Out = {A.x + B.x, A.y + B.y, A.z + B.z, A.w + B.w};
}
inline void VzVec4Subtract(TVzVec4& Out, const TVzVec4& A, const TVzVec4& B) {
  Out = {A.x - B.x, A.y - B.y, A.z - B.z, A.w - B.w};
}
inline void VzVec4Scale(TVzVec4& Out, const TVzVec4& V, float S) {
  Out = {V.x * S, V.y * S, V.z * S, V.w * S};
}
inline void VzVec4Divide(TVzVec4& Out, const TVzVec4& V, float S) { VzVec4Scale(Out, V, 1.0f / S); }
inline float VzVec4Dot(const TVzVec4& A, const TVzVec4& B) {
  return A.x * B.x + A.y * B.y + A.z * B.z + A.w * B.w;
}
inline void VzVec4Lerp(TVzVec4& Out, const TVzVec4& A, const TVzVec4& B, float T) {
  Out = {VzLerp(A.x, B.x, T), VzLerp(A.y, B.y, T), VzLerp(A.z, B.z, T), VzLerp(A.w, B.w, T)};
}
inline float VzVec4Length(const TVzVec4& V) { return VzMathTable().Vec4Length(V); }
inline void VzVec4Normalize(TVzVec4& Out, const TVzVec4& V) { VzMathTable().Vec4Normalize(Out, V); }
inline void VzVec4Transform(TVzVec4& Out, const TVzVec4& V, const TVzMat& M) {
  VzMathTable().Vec4Transform(Out, V, M);
}

// ---------------------------------------------------------------------------------------------
// 4x4 matrices. Builders overwrite all 16 elements.

void VzMatIdentity(TVzMat& Out);
inline void VzMatAdd(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  VzMathTable().MatAdd(Out, A, B);
}
inline void VzMatSubtract(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  VzMathTable().MatSubtract(Out, A, B);
}
inline void VzMatScale(TVzMat& Out, const TVzMat& M, float S) { VzMathTable().MatScale(Out, M, S); }
// A x B: A applies first, then B.
inline void VzMatMultiply(TVzMat& Out, const TVzMat& A, const TVzMat& B) {
  VzMathTable().MatMultiply(Out, A, B);
}
// No singularity check: a singular matrix yields non-finite elements.
inline void VzMatInverse(TVzMat& Out, const TVzMat& M) { VzMathTable().MatInverse(Out, M); }
void VzMatTranspose(TVzMat& Out, const TVzMat& M);

void VzMatTranslation(TVzMat& Out, const TVzVec3& V);
void VzMatScaling(TVzMat& Out, float X, float Y, float Z);
void VzMatScaling(TVzMat& Out, const TVzVec3& V);
void VzMatScaling(TVzMat& Out, float S);
void VzMatRotationY(TVzMat& Out, float Angle);
void VzMatRotationQuat(TVzMat& Out, const TVzQuat& Q);

// M := M x translation / rotation: applied after the existing transform.
void VzMatTranslateInPlace(TVzMat& M, const TVzVec3& V);
void VzMatRotateYInPlace(TVzMat& M, float Angle);
void VzMatRotateQuatInPlace(TVzMat& M, const TVzQuat& Q);
// M := scaling x M: applied before the existing transform.
void VzMatScaleInPlace(TVzMat& M, float X, float Y, float Z);

void VzMatLookAtLH(TVzMat& Out, const TVzVec3& Eye, const TVzVec3& Target, const TVzVec3& Up);
void VzMatOrthoLH(TVzMat& Out, float Width, float Height, float Near, float Far);
void VzMatPerspectiveFovLH(TVzMat& Out, float FovY, float Aspect, float Near, float Far);

inline void VzMatGetTranslation(TVzVec3& Out, const TVzMat& M) { Out = {M.e30, M.e31, M.e32}; }
// Scale, rotation and translation of an affine matrix; false (outputs undefined) when a scale
// is zero.
bool VzMatDecompose(TVzVec3& Scale, TVzQuat& Rotation, TVzVec3& Translation, const TVzMat& M);

// ---------------------------------------------------------------------------------------------
// 2x2 matrices

void VzMat2Scaling(TVzMat2& Out, float Sx, float Sy);
void VzMat2Rotation(TVzMat2& Out, float Angle);
inline void VzMat2Multiply(TVzMat2& Out, const TVzMat2& A, const TVzMat2& B) {
  VzMathTable().Mat2Multiply(Out, A, B);
}

// ---------------------------------------------------------------------------------------------
// Quaternions

inline void VzQuatIdentity(TVzQuat& Out) { Out = {0.0f, 0.0f, 0.0f, 1.0f}; }
inline float VzQuatDot(const TVzQuat& A, const TVzQuat& B) {
  return A.x * B.x + A.y * B.y + A.z * B.z + A.w * B.w;
}
// The axis need not be unit length.
void VzQuatRotationAxis(TVzQuat& Out, const TVzVec3& Axis, float Angle);
// The rotation of an orthonormal matrix's upper 3x3.
void VzQuatRotationMatrix(TVzQuat& Out, const TVzMat& M);
// Turns direction A towards B; about (0, 1, 0) when A and B are (anti)parallel.
void VzQuatFromTo(TVzQuat& Out, const TVzVec3& A, const TVzVec3& B);
// Spherical interpolation along the shorter arc.
void VzQuatSlerp(TVzQuat& Out, const TVzQuat& A, const TVzQuat& B, float T);

// ---------------------------------------------------------------------------------------------
// Projection to and from the screen through World x View x Proj and a viewport.

void VzVec3Project(TVzVec3& Out, const TVzVec3& V, const TVzMat& World, const TVzMat& View,
                   const TVzMat& Proj, const TVzViewport& Viewport);
void VzVec3Unproject(TVzVec3& Out, const TVzVec3& V, const TVzMat& World, const TVzMat& View,
                     const TVzMat& Proj, const TVzViewport& Viewport);
