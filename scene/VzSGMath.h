// Vector arithmetic of the scene's collision: plain and exact. Contacts compare distances with
// strict limits (a sphere exactly at its radius from a plane is not touching), which the math
// table's reciprocal estimates would blur.
#pragma once

#include <cmath>

#include "engine/math/VzMath.h"

inline TVzVec3 VzSGAdd(const TVzVec3& A, const TVzVec3& B) {
  return {A.x + B.x, A.y + B.y, A.z + B.z};
}
inline TVzVec3 VzSGSub(const TVzVec3& A, const TVzVec3& B) {
  return {A.x - B.x, A.y - B.y, A.z - B.z};
}
inline TVzVec3 VzSGScale(const TVzVec3& V, float S) { return {V.x * S, V.y * S, V.z * S}; }
inline float VzSGDot(const TVzVec3& A, const TVzVec3& B) {
  return A.x * B.x + A.y * B.y + A.z * B.z;
}
inline float VzSGLength(const TVzVec3& V) {
  return static_cast<float>(std::sqrt(double{V.x} * V.x + double{V.y} * V.y + double{V.z} * V.z));
}
// The zero vector stays zero.
inline TVzVec3 VzSGNormalize(const TVzVec3& V) {
  const double length = std::sqrt(double{V.x} * V.x + double{V.y} * V.y + double{V.z} * V.z);
  if (!(length > 0)) return {0, 0, 0};
  return {static_cast<float>(V.x / length), static_cast<float>(V.y / length),
          static_cast<float>(V.z / length)};
}
inline TVzVec3 VzSGCross(const TVzVec3& A, const TVzVec3& B) {
  return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
// The point moved by M with the division by w (exact).
inline TVzVec3 VzSGTransformCoord(const TVzVec3& P, const TVzMat& M) {
  const float x = P.x * M.e00 + P.y * M.e10 + P.z * M.e20 + M.e30;
  const float y = P.x * M.e01 + P.y * M.e11 + P.z * M.e21 + M.e31;
  const float z = P.x * M.e02 + P.y * M.e12 + P.z * M.e22 + M.e32;
  const float w = P.x * M.e03 + P.y * M.e13 + P.z * M.e23 + M.e33;
  if (w == 1.0f) return {x, y, z};
  return {x / w, y / w, z / w};
}
