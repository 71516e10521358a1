/*
 * Computes bounding volumes, plane and ray geometry, and intersection tests over the vector and
 * matrix types of VzMath. An axis-aligned box is moved by turning it into a centre with three
 * half-axes, transforming those, and taking the bounds of the eight resulting corners. Ray tests
 * give hit distances in units of the ray's Dir, which VzRayTransform normalises. TVzFrustum holds
 * the only state: Update rebuilds its six planes from the referenced view and projection matrices,
 * and CheckBox reads the planes as Update last wrote them.
 */
#include "engine/math/VzBounds.h"

#include <algorithm>
#include <limits>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Boxes

void VzAABoxUnion(TVzAABox& Out, const TVzAABox& A, const TVzAABox& B) {
  // The braced value reads A and B completely before it is assigned, so Out may be the same object
  // as A or B.
  Out = {
      {std::min(A.MinV.x, B.MinV.x), std::min(A.MinV.y, B.MinV.y), std::min(A.MinV.z, B.MinV.z)},
      {std::max(A.MaxV.x, B.MaxV.x), std::max(A.MaxV.y, B.MaxV.y), std::max(A.MaxV.z, B.MaxV.z)}};
}

// P becomes a zero-size box {P, P}. For example, Box (0,0,0)-(1,1,1) with P (2,-1,0.5) gives
// (0,-1,0)-(2,1,1).
void VzAABoxInclude(TVzAABox& Out, const TVzAABox& Box, const TVzVec3& P) {
  VzAABoxUnion(Out, Box, {P, P});
}

bool VzAABoxOverlap(const TVzAABox& A, const TVzAABox& B) {
  // On each axis the two intervals must meet; with <= and >=, boxes that only share a face still
  // count.
  return A.MinV.x <= B.MaxV.x && A.MaxV.x >= B.MinV.x &&  //
         A.MinV.y <= B.MaxV.y && A.MaxV.y >= B.MinV.y &&  //
         A.MinV.z <= B.MaxV.z && A.MaxV.z >= B.MinV.z;
}

bool VzAABoxContains(const TVzAABox& Box, const TVzVec3& P) {
  return Box.MinV.x < P.x && P.x < Box.MaxV.x &&  //
         Box.MinV.y < P.y && P.y < Box.MaxV.y &&  //
         Box.MinV.z < P.z && P.z < Box.MaxV.z;
}

void VzAABoxToBox(TVzBox& Out, const TVzAABox& Box) {
  // The half-axes lie along the world axes. For example, (0,0,0)-(2,4,6) gives C (1,2,3), vx
  // (1,0,0), vy (0,2,0) and vz (0,0,3).
  Out = {{(Box.MinV.x + Box.MaxV.x) * 0.5f, (Box.MinV.y + Box.MaxV.y) * 0.5f,
          (Box.MinV.z + Box.MaxV.z) * 0.5f},
         {(Box.MaxV.x - Box.MinV.x) * 0.5f, 0.0f, 0.0f},
         {0.0f, (Box.MaxV.y - Box.MinV.y) * 0.5f, 0.0f},
         {0.0f, 0.0f, (Box.MaxV.z - Box.MinV.z) * 0.5f}};
}

// The result is the tight box around the moved corners, so rotation makes it grow. A unit cube
// turned 45 degrees about Y becomes about 1.414 wide in x and z.
void VzAABoxTransform(TVzAABox& Out, const TVzAABox& Box, const TVzMat& M) {
  TVzBox oriented;
  VzAABoxToBox(oriented, Box);
  VzBoxTransform(oriented, oriented, M);
  VzBoxToAABox(Out, oriented);
}

void VzBoxTransform(TVzBox& Out, const TVzBox& Box, const TVzMat& M) {
  VzVec3TransformAffine(Out.C, Box.C, M);
  VzVec3TransformNormal(Out.vx, Box.vx, M);
  VzVec3TransformNormal(Out.vy, Box.vy, M);
  VzVec3TransformNormal(Out.vz, Box.vz, M);
}

void VzBoxToAABox(TVzAABox& Out, const TVzBox& Box) {
  TVzAABox bounds;
  // Bit 0 of corner picks the sign of vx, bit 1 the sign of vy and bit 2 the sign of vz. For
  // example, corner 5 (binary 101) is C - vx + vy - vz.
  for (int corner = 0; corner < 8; ++corner) {
    const float sx = (corner & 1) ? -1.0f : 1.0f;
    const float sy = (corner & 2) ? -1.0f : 1.0f;
    const float sz = (corner & 4) ? -1.0f : 1.0f;
    const TVzVec3 p = {Box.C.x + sx * Box.vx.x + sy * Box.vy.x + sz * Box.vz.x,
                       Box.C.y + sx * Box.vx.y + sy * Box.vy.y + sz * Box.vz.y,
                       Box.C.z + sx * Box.vx.z + sy * Box.vy.z + sz * Box.vz.z};
    // The first corner seeds the bounds, so no infinite starting box is needed.
    if (corner == 0)
      bounds = {p, p};
    else
      VzAABoxInclude(bounds, bounds, p);
  }
  Out = bounds;
}

// ---------------------------------------------------------------------------------------------
// Planes

void VzPlaneFromPointNormal(TVzPlane& Out, const TVzVec3& Point, const TVzVec3& Normal) {
  // D = -Point.N, so Point satisfies N.p + D = 0. For example, Point (0,2,0) with N (0,1,0) gives
  // D = -2, and (0,5,0) then lies at distance 3.
  Out = {Normal, -VzVec3Dot(Point, Normal)};
}

void VzPlaneProject(TVzVec3& Out, const TVzPlane& Plane, const TVzVec3& P) {
  const float distance = VzPlaneDistance(Plane, P);
  // Subtracting the signed distance along N lands on the plane only when N has unit length. With
  // the plane above, (1,5,0) projects to (1,2,0).
  Out = {P.x - distance * Plane.N.x, P.y - distance * Plane.N.y, P.z - distance * Plane.N.z};
}

// ---------------------------------------------------------------------------------------------
// Rays

void VzRayTransform(TVzRay& Out, const TVzRay& Ray, const TVzMat& M) {
  TVzRay r;
  VzVec3TransformAffine(r.Origin, Ray.Origin, M);
  VzVec3TransformNormal(r.Dir, Ray.Dir, M);
  // After normalising, a Dist measured with the moved ray is a length in the target space. Under
  // scaling it is not the same length in the source space.
  VzVec3Normalize(r.Dir, r.Dir);
  Out = r;
}

void VzRayTransformInverse(TVzRay& Out, const TVzRay& Ray, const TVzMat& M) {
  TVzMat inverse;
  VzMatInverse(inverse, M);
  VzRayTransform(Out, Ray, inverse);
}

// Moller-Trumbore: solves Origin + t Dir = A + u e1 + v e2 by Cramer's rule.
bool VzRayIntersectTri(const TVzRay& Ray, const TVzVec3& A, const TVzVec3& B, const TVzVec3& C,
                       float& U, float& V, float& Dist) {
  TVzVec3 e1, e2, p, s, q;
  VzVec3Subtract(e1, B, A);
  VzVec3Subtract(e2, C, A);
  // det is never checked for sign, which is why hits from both faces are reported.
  VzVec3Cross(p, Ray.Dir, e2);
  const float det = VzVec3Dot(e1, p);
  if (det == 0.0f) return false;  // ray parallel to the triangle's plane
  const float inv = 1.0f / det;
  VzVec3Subtract(s, Ray.Origin, A);
  const float u = VzVec3Dot(s, p) * inv;
  // Writing the test as a negation also rejects NaN coordinates.
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  VzVec3Cross(q, s, e1);
  const float v = VzVec3Dot(Ray.Dir, q) * inv;
  if (!(v >= 0.0f && u + v <= 1.0f)) return false;
  const float t = VzVec3Dot(e2, q) * inv;
  // A negative t means the triangle lies behind the origin. U, V and Dist are written only on a
  // hit. For example, A (0,0,0), B (1,0,0), C (0,1,0) and a ray from (0.25,0.25,1) along (0,0,-1)
  // give U = V = 0.25 and Dist = 1.
  if (!(t >= 0.0f)) return false;
  U = u;
  V = v;
  Dist = t;
  return true;
}

// The ray's parameter interval [0, inf) is clipped against the three slabs. An axis the ray
// runs parallel to is a containment check instead, which avoids 0 * inf on a slab's face.
bool VzRayIntersectAABox(const TVzRay& Ray, const TVzAABox& Box) {
  const float origin[3] = {Ray.Origin.x, Ray.Origin.y, Ray.Origin.z};
  const float dir[3] = {Ray.Dir.x, Ray.Dir.y, Ray.Dir.z};
  const float lo[3] = {Box.MinV.x, Box.MinV.y, Box.MinV.z};
  const float hi[3] = {Box.MaxV.x, Box.MaxV.y, Box.MaxV.z};
  // Starting tNear at 0 drops hits behind the origin. A ray that starts inside the box keeps tNear
  // at 0 and still passes.
  float tNear = 0.0f, tFar = std::numeric_limits<float>::infinity();
  for (int axis = 0; axis < 3; ++axis) {
    if (dir[axis] == 0.0f) {
      if (origin[axis] < lo[axis] || origin[axis] > hi[axis]) return false;
      continue;
    }
    const float inv = 1.0f / dir[axis];
    float t0 = (lo[axis] - origin[axis]) * inv;
    float t1 = (hi[axis] - origin[axis]) * inv;
    // A negative direction enters through the hi face, so the two values swap.
    if (t0 > t1) std::swap(t0, t1);
    tNear = std::max(tNear, t0);
    tFar = std::min(tFar, t1);
    // For example, origin (-5,0,0), Dir (1,0,0) and box (-1,-1,-1)-(1,1,1) give x slab t 4 to 6; y
    // and z pass the containment test. A box wholly behind the origin makes tFar negative, below
    // tNear = 0.
    if (tNear > tFar) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Triangles and segments

void VzTriangleNormal(TVzVec3& Out, const TVzVec3& A, const TVzVec3& B, const TVzVec3& C) {
  TVzVec3 ab, ac, n;
  VzVec3Subtract(ab, B, A);
  VzVec3Subtract(ac, C, A);
  // The normal points to the side from which A, B, C wind as ab x ac.
  VzVec3Cross(n, ab, ac);
  VzVec3Normalize(Out, n);
}

// Barycentric coordinates from the dot products of the edges. A degenerate triangle makes inv
// non-finite, and the comparisons with NaN then fail.
bool VzPointInTriangle(const TVzVec3& P, const TVzVec3& A, const TVzVec3& B, const TVzVec3& C) {
  TVzVec3 e0, e1, e2;
  VzVec3Subtract(e0, B, A);
  VzVec3Subtract(e1, C, A);
  VzVec3Subtract(e2, P, A);
  const float d00 = VzVec3Dot(e0, e0), d01 = VzVec3Dot(e0, e1), d11 = VzVec3Dot(e1, e1);
  const float d20 = VzVec3Dot(e2, e0), d21 = VzVec3Dot(e2, e1);
  // The dot products solve for the point's projection onto the triangle's plane, so a point off
  // the plane is judged by its projection. For example, A (0,0,0), B (1,0,0), C (0,1,0) with P
  // (0.25,0.25,5) gives inv = -1, u = v = 0.25, and P counts as inside.
  const float inv = 1.0f / (d01 * d01 - d00 * d11);
  const float u = (d01 * d21 - d11 * d20) * inv;
  if (u < 0.0f || u > 1.0f) return false;
  const float v = (d01 * d20 - d00 * d21) * inv;
  return v >= 0.0f && u + v <= 1.0f;
}

float VzClosestPointOnSegment(const TVzVec3& A, const TVzVec3& B, const TVzVec3& P, TVzVec3& Point,
                              bool& Within) {
  TVzVec3 ab, ap, offset;
  VzVec3Subtract(ab, B, A);
  VzVec3Subtract(ap, P, A);
  // t is the fraction of AB. For example, A (0,0,0), B (2,0,0) and P (3,1,0) give t = 1.5, Point
  // (3,0,0), Within false, and a returned distance of 1. When A equals B the result is 0/0, so
  // Point is NaN and Within is false.
  const float t = VzVec3Dot(ap, ab) / VzVec3LengthSq(ab);
  Point = {A.x + ab.x * t, A.y + ab.y * t, A.z + ab.z * t};
  Within = t >= 0.0f && t <= 1.0f;
  VzVec3Subtract(offset, P, Point);
  return VzVec3Length(offset);
}

// ---------------------------------------------------------------------------------------------
// Frustum

void TVzFrustum::Update() {
  if (m_RefV == nullptr || m_RefP == nullptr) return;
  TVzMat m;
  // With points as row vectors, clip = p * m, so each clip coordinate is p dotted with one column
  // of m. Then x >= -w becomes p.(column3 + column0) >= 0, which is the left plane, and near is z
  // >= 0.
  VzMatMultiply(m, *m_RefV, *m_RefP);
  const TVzVec4 column[4] = {{m.e00, m.e10, m.e20, m.e30},
                             {m.e01, m.e11, m.e21, m.e31},
                             {m.e02, m.e12, m.e22, m.e32},
                             {m.e03, m.e13, m.e23, m.e33}};
  TVzVec4 planes[6];
  VzVec4Add(planes[0], column[3], column[0]);
  VzVec4Subtract(planes[1], column[3], column[0]);
  VzVec4Subtract(planes[2], column[3], column[1]);
  VzVec4Add(planes[3], column[3], column[1]);
  planes[4] = column[2];
  VzVec4Subtract(planes[5], column[3], column[2]);
  for (int i = 0; i < 6; ++i) {
    const TVzVec3 n = {planes[i].x, planes[i].y, planes[i].z};
    // Dividing all four terms by |n| makes VzPlaneDistance a true distance. A zero-length normal
    // yields infinities.
    const float inv = 1.0f / VzVec3Length(n);
    m_Planes[i] = {{n.x * inv, n.y * inv, n.z * inv}, planes[i].w * inv};
  }
}

TVzFrustumCheck TVzFrustum::CheckBox(const TVzVec3& MinV, const TVzVec3& MaxV) const {
  TVzFrustumCheck result = fcInside;
  for (const TVzPlane& plane : m_Planes) {
    // This is the corner farthest along N. If even that corner is behind the plane, every corner
    // is behind it.
    const TVzVec3 positive = {plane.N.x > 0.0f ? MaxV.x : MinV.x,
                              plane.N.y > 0.0f ? MaxV.y : MinV.y,
                              plane.N.z > 0.0f ? MaxV.z : MinV.z};
    if (!(VzPlaneDistance(plane, positive) >= 0.0f)) return fcOutside;
    const TVzVec3 negative = {plane.N.x > 0.0f ? MinV.x : MaxV.x,
                              plane.N.y > 0.0f ? MinV.y : MaxV.y,
                              plane.N.z > 0.0f ? MinV.z : MaxV.z};
    // This is the corner nearest along N. If it is not strictly in front, the box crosses the
    // plane. For example, N (1,0,0), D 0 and box -1..1 give distances 1 and -1, so the result is
    // fcIntersect unless a later plane returns fcOutside.
    if (!(VzPlaneDistance(plane, negative) > 0.0f)) result = fcIntersect;
  }
  return result;
}
