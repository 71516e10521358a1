// Shared by the 3D renderer, 3D primitive and sky box tests: the graphics fixture with a camera
// looking at the origin, pixel reads, and the last shape read back from a module's buffers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numbers>
#include <tuple>
#include <vector>

#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/math/VzMath.h"
#include "engine/render/VzPrimitives3D.h"
#include "tests/graphics/graphics_support.h"

namespace render3d_test {

// A drawn shape as the buffers hold it: positions with normals, and triangles.
struct TShape {
  struct TPoint {
    TVzVec3 Pos, Normal;
  };
  std::vector<TPoint> Points;
  std::vector<std::uint16_t> Indices;
  std::size_t Triangles() const { return Indices.size() / 3; }
};

// Reads Vertices vertices (position and normal lead every vertex format here) and Indices
// indices of the last shape.
inline TShape ReadShape(const TVzDynamicVB& VB, std::uint32_t Stride, std::uint32_t Vertices,
                        const TVzDynamicIB& IB, std::uint32_t Indices) {
  TShape shape;
  const std::uint8_t* vertexData = VB.Buffer()->Data();
  for (std::uint32_t i = 0; i < Vertices; ++i) {
    float v[6];
    std::memcpy(v, vertexData + std::size_t{i} * Stride, sizeof v);
    shape.Points.push_back({{v[0], v[1], v[2]}, {v[3], v[4], v[5]}});
  }
  const auto* indexData = reinterpret_cast<const std::uint16_t*>(IB.Buffer()->Data());
  shape.Indices.assign(indexData, indexData + Indices);
  return shape;
}

inline TVzVec3 Sub(const TVzVec3& A, const TVzVec3& B) { return {A.x - B.x, A.y - B.y, A.z - B.z}; }

// Positions of the surface snapped to a grid, so that split vertices (creases, seams) meet.
using TKey = std::tuple<long, long, long>;
inline TKey KeyOf(const TVzVec3& P) {
  return {std::lround(P.x * 1e4f), std::lround(P.y * 1e4f), std::lround(P.z * 1e4f)};
}

// Every directed edge of a triangle with area is met exactly once the other way round: the
// surface is closed and consistently wound.
inline void ExpectClosedAndConsistent(const TShape& Shape) {
  std::map<std::pair<TKey, TKey>, int> edges;
  for (std::size_t t = 0; t < Shape.Triangles(); ++t) {
    const TKey k0 = KeyOf(Shape.Points.at(Shape.Indices[t * 3]).Pos);
    const TKey k1 = KeyOf(Shape.Points.at(Shape.Indices[t * 3 + 1]).Pos);
    const TKey k2 = KeyOf(Shape.Points.at(Shape.Indices[t * 3 + 2]).Pos);
    if (k0 == k1 || k1 == k2 || k2 == k0) continue;  // zero area: closes nothing
    for (int e = 0; e < 3; ++e) {
      const TKey a = KeyOf(Shape.Points.at(Shape.Indices[t * 3 + e]).Pos);
      const TKey b = KeyOf(Shape.Points.at(Shape.Indices[t * 3 + (e + 1) % 3]).Pos);
      ++edges[{a, b}];
    }
  }
  int unmatched = 0;
  for (const auto& [edge, count] : edges) {
    const auto back = edges.find({edge.second, edge.first});
    if (count != 1 || back == edges.end() || back->second != 1) ++unmatched;
  }
  EXPECT_EQ(unmatched, 0) << "edges without exactly one opposite partner";
}

// Each triangle, wound clockwise as seen from outside, faces the same way as its vertices'
// normals, and every normal is of unit length (zero-area triangles at poles are skipped).
inline void ExpectWindingFollowsNormals(const TShape& Shape) {
  int against = 0;
  for (std::size_t t = 0; t < Shape.Triangles(); ++t) {
    const TShape::TPoint& a = Shape.Points.at(Shape.Indices[t * 3]);
    const TShape::TPoint& b = Shape.Points.at(Shape.Indices[t * 3 + 1]);
    const TShape::TPoint& c = Shape.Points.at(Shape.Indices[t * 3 + 2]);
    TVzVec3 face;
    VzVec3Cross(face, Sub(b.Pos, a.Pos), Sub(c.Pos, a.Pos));
    if (VzVec3Length(face) < 1e-6f) continue;
    TVzVec3 normals = {a.Normal.x + b.Normal.x + c.Normal.x, a.Normal.y + b.Normal.y + c.Normal.y,
                       a.Normal.z + b.Normal.z + c.Normal.z};
    if (VzVec3Dot(face, normals) <= 0.0f) ++against;
  }
  EXPECT_EQ(against, 0) << "triangles wound against their normals";
  for (const TShape::TPoint& p : Shape.Points) EXPECT_NEAR(VzVec3Length(p.Normal), 1.0f, 1e-4f);
}

// Normals point away from Centre (for shapes that are convex about it).
inline void ExpectNormalsOutward(const TShape& Shape, const TVzVec3& Centre) {
  int inward = 0;
  for (const TShape::TPoint& p : Shape.Points) {
    if (VzVec3Dot(p.Normal, Sub(p.Pos, Centre)) <= 0.0f) ++inward;
  }
  EXPECT_EQ(inward, 0) << "normals pointing inward";
}

// The graphics fixture with the camera at (0, 0, -5) looking at the origin, +x to the right.
class Render3DTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    LookFrom({0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, 0.0f});
    TVzMat proj;
    VzMatPerspectiveFovLH(proj, std::numbers::pi_v<float> / 4.0f,
                          static_cast<float>(kWidth) / kHeight, 0.1f, 100.0f);
    Transforms().SetP(proj);
    Transforms().ApplyP();
  }

  TVzTransforms& Transforms() const { return *Gfx()->Transforms(); }
  TVzRenderStates& States() const { return *Gfx()->RenderStates(); }

  void LookFrom(const TVzVec3& Eye, const TVzVec3& Target, const TVzVec3& Up = {0, 1, 0}) {
    TVzMat view;
    VzMatLookAtLH(view, Eye, Target, Up);
    Transforms().SetV(view);
    Transforms().ApplyV();
  }

  std::uint32_t PixelAt(int X, int Y) const {
    return TargetPixels()[static_cast<std::size_t>(Y) * kWidth + X];
  }
  static int Brightness(std::uint32_t Argb) {
    return static_cast<int>(((Argb >> 16) & 0xFF) + ((Argb >> 8) & 0xFF) + (Argb & 0xFF));
  }
};

}  // namespace render3d_test
