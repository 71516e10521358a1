// Bounding volumes, planes, rays, the view frustum and the intersection tests built on VzMath.
#pragma once

#include <cstdint>

#include "engine/math/VzMath.h"

struct TVzAABox {
  TVzVec3 MinV, MaxV;
};

// Centre and three half-axes (neither orthogonal nor unit by necessity): corners C +- vx +- vy +-
// vz.
struct TVzBox {
  TVzVec3 C, vx, vy, vz;
};

struct TVzSphere {
  TVzVec3 C;
  float R;
};

// N.p + D = 0; laid out like the GPU's plane type.
struct TVzPlane {
  TVzVec3 N;
  float D;
};

// Distances along a ray are in units of Dir.
struct TVzRay {
  TVzVec3 Origin, Dir;
};

enum TVzFrustumCheck : std::uint8_t { fcInside, fcIntersect, fcOutside };

static_assert(sizeof(TVzAABox) == 24 && sizeof(TVzBox) == 48 && sizeof(TVzSphere) == 16);
static_assert(sizeof(TVzPlane) == 16 && sizeof(TVzRay) == 24);

// ---------------------------------------------------------------------------------------------
// Axis-aligned and oriented boxes

constexpr TVzAABox VzAABox(const TVzVec3& MinV, const TVzVec3& MaxV) { return {MinV, MaxV}; }
void VzAABoxUnion(TVzAABox& Out, const TVzAABox& A, const TVzAABox& B);
void VzAABoxInclude(TVzAABox& Out, const TVzAABox& Box, const TVzVec3& P);
// Touching boxes overlap.
bool VzAABoxOverlap(const TVzAABox& A, const TVzAABox& B);
// Strict: a point on a face is outside.
bool VzAABoxContains(const TVzAABox& Box, const TVzVec3& P);
void VzAABoxToBox(TVzBox& Out, const TVzAABox& Box);
// Through an oriented box: the bounds of the moved box.
void VzAABoxTransform(TVzAABox& Out, const TVzAABox& Box, const TVzMat& M);

// Centre by the affine transform, half-axes by the normal transform (not renormalised).
void VzBoxTransform(TVzBox& Out, const TVzBox& Box, const TVzMat& M);
void VzBoxToAABox(TVzAABox& Out, const TVzBox& Box);

constexpr TVzSphere VzSphere(const TVzVec3& C, float R) { return {C, R}; }

// ---------------------------------------------------------------------------------------------
// Planes (N assumed unit length where a distance is meant)

void VzPlaneFromPointNormal(TVzPlane& Out, const TVzVec3& Point, const TVzVec3& Normal);
inline float VzPlaneDotNormal(const TVzPlane& Plane, const TVzVec3& V) {
  return VzVec3Dot(Plane.N, V);
}
inline float VzPlaneDistance(const TVzPlane& Plane, const TVzVec3& P) {
  return VzVec3Dot(Plane.N, P) + Plane.D;
}
void VzPlaneProject(TVzVec3& Out, const TVzPlane& Plane, const TVzVec3& P);

// ---------------------------------------------------------------------------------------------
// Rays

constexpr TVzRay VzRay(const TVzVec3& Origin, const TVzVec3& Dir) { return {Origin, Dir}; }
// Origin by the affine transform, Dir by the normal transform, then Dir normalised.
void VzRayTransform(TVzRay& Out, const TVzRay& Ray, const TVzMat& M);
// The same with the inverse of M: a world ray into an object's local space.
void VzRayTransformInverse(TVzRay& Out, const TVzRay& Ray, const TVzMat& M);
// Both faces count. On a hit: point = A + U(B - A) + V(C - A) = Origin + Dist * Dir, Dist >= 0.
bool VzRayIntersectTri(const TVzRay& Ray, const TVzVec3& A, const TVzVec3& B, const TVzVec3& C,
                       float& U, float& V, float& Dist);
// Slab test; a ray starting inside the box meets it.
bool VzRayIntersectAABox(const TVzRay& Ray, const TVzAABox& Box);

// ---------------------------------------------------------------------------------------------
// Triangles and segments

void VzTriangleNormal(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B, const TVzVec3& C);
// Edges count as inside; a degenerate triangle contains nothing.
bool VzPointInTriangle(const TVzVec3& P, const TVzVec3& A, const TVzVec3& B, const TVzVec3& C);
// Projects P on the line A-B (unclamped). Returns |P - Point|; Within tells 0 <= t <= 1.
float VzClosestPointOnSegment(const TVzVec3& A, const TVzVec3& B, const TVzVec3& P, TVzVec3& Point,
                              bool& Within);

// ---------------------------------------------------------------------------------------------
// View frustum. The owner points m_RefV and m_RefP at its own view and projection matrices
// (not owned here) and calls Update whenever either changes.

struct TVzFrustum {
  // Left, right, top, bottom, near, far; normals point into the volume.
  TVzPlane m_Planes[6] = {};
  PVzMat m_RefV = nullptr;
  PVzMat m_RefP = nullptr;

  // Keeps the planes as they are while either reference is missing.
  void Update();
  const TVzPlane& Plane(unsigned Index) const { return m_Planes[Index]; }
  // Planes in order; outside as soon as one plane has the whole box behind it, that is, the
  // distance of its nearest corner is not >= 0 (so NaN corners are outside).
  TVzFrustumCheck CheckBox(const TVzVec3& MinV, const TVzVec3& MaxV) const;
  bool BoxVisible(const TVzAABox& Box) const { return CheckBox(Box.MinV, Box.MaxV) != fcOutside; }
};
