/*
 * Builds lit 3D shapes from positions, normals and a colour per vertex, on top of TVzShapeModule's
 * buffer handling. Lines, triangles and quads hand a vertex count and a filling lambda to
 * DrawVertices. Boxes, spheres, cylinders, cones, capsules and tori instead reserve vertex and
 * index counts with BeginShape, emit every vertex through Vertex and every triangle through
 * Triangle, and finish with EndIndexedShape. Triangle indices are positions in the order the
 * vertices were written, so each shape's vertex loops and its index lambda share one layout. The
 * counts passed to BeginShape match what those loops emit.
 */
#include "engine/render/VzPrimitives3D.h"

#include <cmath>
#include <numbers>

#include "engine/math/VzBounds.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The outward radial direction at angle Phi around the y axis.
TVzVec3 Radial(float Phi) { return {std::sin(Phi), 0.0f, std::cos(Phi)}; }

// The fraction Step / Count of a full turn: Step 3 of 12 gives a quarter turn, which Radial maps
// to +x, while Step 0 maps to +z.
float Angle(std::int64_t Step, std::int64_t Count) {
  return static_cast<float>(Step) / static_cast<float>(Count) * kTwoPi;
}

}  // namespace

TVzPrimitives3D::TVzPrimitives3D() : TVzShapeModule(sizeof(TVzVertex), kFVF) {}

void TVzPrimitives3D::Vertex(const TVzVec3& Pos, const TVzVec3& Normal, TVzColor Color) {
  // Packs the position, normal and colour into one vertex and hands it to Put.
  Put(TVzVertex{Pos.x, Pos.y, Pos.z, Normal.x, Normal.y, Normal.z, Color});
}

TVzResult TVzPrimitives3D::DrawLine(const TVzVec3& V1, const TVzVec3& V2, TVzColor Color) {
  return DrawLine2Col(V1, V2, Color, Color);
}

TVzResult TVzPrimitives3D::DrawLine2Col(const TVzVec3& V1, const TVzVec3& V2, TVzColor C1,
                                        TVzColor C2) {
  return DrawVertices(gpu::PrimitiveType::LineList, 2, [&] {
    // A line has no surface, so both ends carry a zero normal.
    const TVzVec3 none = {0.0f, 0.0f, 0.0f};
    Vertex(V1, none, C1);
    Vertex(V2, none, C2);
  });
}

TVzResult TVzPrimitives3D::DrawTriangle(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                        TVzColor Color) {
  return DrawTriangle3Col(V1, V2, V3, Color, Color, Color);
}

TVzResult TVzPrimitives3D::DrawTriangle3Col(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                            TVzColor C1, TVzColor C2, TVzColor C3) {
  return DrawVertices(gpu::PrimitiveType::TriangleList, 3, [&] {
    TVzVec3 normal;
    // One face normal is shared by all three corners, so the triangle shades flat.
    VzTriangleNormal(normal, V1, V2, V3);
    Vertex(V1, normal, C1);
    Vertex(V2, normal, C2);
    Vertex(V3, normal, C3);
  });
}

TVzResult TVzPrimitives3D::DrawQuad(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                    const TVzVec3& V4, TVzColor Color) {
  return DrawQuad4Col(V1, V2, V3, V4, Color, Color, Color, Color);
}

TVzResult TVzPrimitives3D::DrawQuad4Col(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                        const TVzVec3& V4, TVzColor C1, TVzColor C2, TVzColor C3,
                                        TVzColor C4) {
  return DrawVertices(gpu::PrimitiveType::TriangleStrip, 4, [&] {
    TVzVec3 normals[4];
    // One normal per corner, in the same V1 to V4 order as the vertices that follow.
    VzQuadNormals(V1, V2, V3, V4, normals);
    Vertex(V1, normals[0], C1);
    Vertex(V2, normals[1], C2);
    Vertex(V3, normals[2], C3);
    Vertex(V4, normals[3], C4);
  });
}

TVzResult TVzPrimitives3D::DrawBox(float X, float Y, float Z, float SizeX, float SizeY, float SizeZ,
                                   TVzColor Color) {
  // A box reserves 24 vertices and 36 indices, which VzBuildBox is then expected to fill.
  if (VzResFail(BeginShape({24, 36}))) return grFail;
  // Adapts VzBuildBox's vertex and triangle callbacks to this module, giving every vertex the one
  // colour and dropping the callback's two trailing floats.
  struct TSink {
    TVzPrimitives3D& Self;
    TVzColor Color;
    void Vertex(const TVzVec3& Pos, const TVzVec3& Normal, float, float) {
      Self.Vertex(Pos, Normal, Color);
    }
    void Triangle(TVzIndex A, TVzIndex B, TVzIndex C) { Self.Triangle(A, B, C); }
  } sink{*this, Color};
  VzBuildBox(sink, X, Y, Z, SizeX, SizeY, SizeZ);
  return EndIndexedShape();
}

TVzResult TVzPrimitives3D::DrawSphere(float X, float Y, float Z, float Radius, TVzColor Color,
                                      std::int32_t VSegments, std::int32_t HSegments) {
  if (VSegments < 2 || HSegments < 3 || !VzSegmentsFit(VSegments, HSegments)) return Refused();
  // The poles are emitted apart from the rings, so VSegments bands need VSegments - 1 rings of h
  // vertices each.
  const std::int64_t rings = VSegments - 1;
  const std::int64_t h = HSegments;
  // The counts are computed in 64 bits, so the product of two 32-bit segment counts cannot
  // overflow before the cast. VSegments 2 and HSegments 3 give 1 ring, 5 vertices and 18 indices.
  if (VzResFail(BeginShape({static_cast<std::uint64_t>(h * rings + 2),
                            static_cast<std::uint64_t>(6 * h * rings)}))) {
    return grFail;
  }
  const TVzVec3 centre = {X, Y, Z};
  Vertex({X, Y + Radius, Z}, {0.0f, 1.0f, 0.0f}, Color);
  for (std::int64_t ring = 1; ring <= rings; ++ring) {
    // Ring r sits at polar angle r / VSegments of a half turn from the top pole, so no ring lands
    // exactly on a pole.
    const float theta =
        static_cast<float>(ring) / static_cast<float>(VSegments) * std::numbers::pi_v<float>;
    for (std::int64_t k = 0; k < h; ++k) {
      const TVzVec3 radial = Radial(Angle(k, h));
      // n is already unit length, so it doubles as the normal and, scaled by Radius, as the offset
      // from the centre.
      const TVzVec3 n = {std::sin(theta) * radial.x, std::cos(theta), std::sin(theta) * radial.z};
      TVzVec3 pos;
      VzVec3Scale(pos, n, Radius);
      VzVec3Add(pos, pos, centre);
      Vertex(pos, n, Color);
    }
  }
  Vertex({X, Y - Radius, Z}, {0.0f, -1.0f, 0.0f}, Color);

  const auto at = [h](std::int64_t Ring, std::int64_t K) {
    // Ring m starts at vertex 1 + m·h, the 1 skipping the top pole written first.
    return static_cast<TVzIndex>(1 + Ring * h + K);
  };
  // The top cap is a fan of h triangles from vertex 0 to the first ring, with (k + 1) % h wrapping
  // back to k = 0.
  for (std::int64_t k = 0; k < h; ++k) Triangle(0, at(0, k), at(0, (k + 1) % h));
  for (std::int64_t m = 0; m + 1 < rings; ++m) {
    for (std::int64_t k = 0; k < h; ++k) {
      const std::int64_t next = (k + 1) % h;
      // Each quad between rings m and m + 1 splits into two triangles, both wound the same way as
      // the top fan.
      Triangle(at(m, k), at(m + 1, k), at(m, next));
      Triangle(at(m, next), at(m + 1, k), at(m + 1, next));
    }
  }
  // The bottom pole was written last, after all h·rings ring vertices.
  const auto bottom = static_cast<TVzIndex>(h * rings + 1);
  for (std::int64_t k = 0; k < h; ++k)
    Triangle(bottom, at(rings - 1, (k + 1) % h), at(rings - 1, k));
  return EndIndexedShape();
}

TVzResult TVzPrimitives3D::DrawCylinder(float X, float Y, float Z, float Height, float Radius,
                                        TVzColor Color, std::int32_t Segments) {
  return DrawCone(X, Y, Z, Height, Radius, Radius, Color, Segments);
}

TVzResult TVzPrimitives3D::DrawCone(float X, float Y, float Z, float Height, float RadiusTop,
                                    float RadiusBottom, TVzColor Color, std::int32_t Segments) {
  // Segments must reach 3 and pass VzSegmentsFit before any count is computed.
  if (Segments <= 2 || !VzSegmentsFit(Segments)) return Refused();
  const std::int64_t s = Segments;
  if (VzResFail(BeginShape(
          {static_cast<std::uint64_t>(4 * s + 2), static_cast<std::uint64_t>(12 * s)}))) {
    return grFail;
  }
  const TVzVec3 up = {0.0f, 1.0f, 0.0f};
  const TVzVec3 down = {0.0f, -1.0f, 0.0f};
  // Each rim point is written four times: the top copy has the up normal, two side copies have the
  // radial normal, and the base copy has the down normal. Keeping them separate stops the caps and
  // the side from sharing normals at the rim.
  for (std::int64_t i = 0; i < s; ++i) {
    const TVzVec3 radial = Radial(Angle(i, s));
    const TVzVec3 top = {X + RadiusTop * radial.x, Y + Height, Z + RadiusTop * radial.z};
    const TVzVec3 base = {X + RadiusBottom * radial.x, Y, Z + RadiusBottom * radial.z};
    Vertex(top, up, Color);
    Vertex(top, radial, Color);
    Vertex(base, radial, Color);
    Vertex(base, down, Color);
  }
  // The two centres follow all 4·s rim vertices, at 4s and 4s + 1.
  const auto topCentre = static_cast<TVzIndex>(4 * s);
  const auto bottomCentre = static_cast<TVzIndex>(4 * s + 1);
  Vertex({X, Y + Height, Z}, up, Color);
  Vertex({X, Y, Z}, down, Color);
  for (std::int64_t i = 0; i < s; ++i) {
    // e is the first of segment i's four copies. e + 1 and e + 2 are the side copies at top and
    // base, and e + 3 is the base cap copy.
    const auto e = static_cast<TVzIndex>(4 * i);
    const auto next = static_cast<TVzIndex>(4 * ((i + 1) % s));
    Triangle(topCentre, e, next);
    Triangle(e + 1, e + 2, next + 1);
    Triangle(e + 2, next + 2, next + 1);
    // The bottom fan lists next before e, the reverse of the top fan, so both caps face outward.
    Triangle(bottomCentre, next + 3, e + 3);
  }
  return EndIndexedShape();
}

TVzResult TVzPrimitives3D::DrawCapsule(float X, float Y, float Z, float Height, float Radius,
                                       TVzColor Color, std::int32_t VCapSegments,
                                       std::int32_t HSegments) {
  if (VCapSegments <= 0 || HSegments <= 2 || !VzSegmentsFit(VCapSegments, HSegments)) {
    return Refused();
  }
  const std::int64_t v = VCapSegments;
  const std::int64_t h = HSegments;
  // Pole fans, the quads between cap rings and the band: 4 × v × h triangles.
  if (VzResFail(BeginShape(
          {static_cast<std::uint64_t>(2 * v * h + 2), static_cast<std::uint64_t>(12 * v * h)}))) {
    return grFail;
  }
  const float halfHeight = Height * 0.5f;
  for (std::int64_t k = 0; k < h; ++k) {
    const TVzVec3 radial = Radial(Angle(k, h));
    for (std::int64_t i = 1; i <= v; ++i) {
      const float psi =
          static_cast<float>(i) / static_cast<float>(v) * std::numbers::pi_v<float> * 0.5f;
      // psi runs from a quarter turn divided by v up to a quarter turn, so i = v lies on the
      // equator with a horizontal normal.
      const TVzVec3 n = {radial.x * std::sin(psi), std::cos(psi), radial.z * std::sin(psi)};
      const float x = X + Radius * n.x;
      const float z = Z + Radius * n.z;
      Vertex({x, Y + halfHeight + Radius * n.y, z}, n, Color);
      // Each upper point is mirrored into the lower cap with the vertical part of its normal
      // negated, the two interleaved as even and odd vertices.
      Vertex({x, Y - halfHeight - Radius * n.y, z}, {n.x, -n.y, n.z}, Color);
    }
  }
  const auto top = static_cast<TVzIndex>(2 * v * h);
  const auto bottom = static_cast<TVzIndex>(top + 1);
  Vertex({X, Y + halfHeight + Radius, Z}, {0.0f, 1.0f, 0.0f}, Color);
  Vertex({X, Y - halfHeight - Radius, Z}, {0.0f, -1.0f, 0.0f}, Color);

  // Ring r runs from the top (r = 1, next to the top pole) to the bottom (r = 2v); the rings
  // v and v + 1 bound the band.
  const auto at = [v](std::int64_t K, std::int64_t Ring) {
    const bool upper = Ring <= v;
    const std::int64_t i = upper ? Ring : 2 * v + 1 - Ring;
    // With v = 2, rings 1 and 2 are the upper points i = 1 and i = 2, and rings 3 and 4 are the
    // lower points i = 2 and i = 1. Rings 2 and 3 therefore share x and z and bound the
    // cylindrical band.
    return static_cast<TVzIndex>((K * v + i - 1) * 2 + (upper ? 0 : 1));
  };
  for (std::int64_t k = 0; k < h; ++k) {
    const std::int64_t next = (k + 1) % h;
    Triangle(top, at(k, 1), at(next, 1));
    // 2v - 1 ring gaps per column give, with the two pole triangles, 4v triangles per column and
    // 12·v·h indices in all.
    for (std::int64_t ring = 1; ring < 2 * v; ++ring) {
      Triangle(at(k, ring), at(k, ring + 1), at(next, ring));
      Triangle(at(next, ring), at(k, ring + 1), at(next, ring + 1));
    }
    Triangle(bottom, at(next, 2 * v), at(k, 2 * v));
  }
  return EndIndexedShape();
}

TVzResult TVzPrimitives3D::DrawTorus(float X, float Y, float Z, float RadiusInt, float RadiusExt,
                                     TVzColor Color, std::int32_t Sides, std::int32_t Segments) {
  if (Sides <= 2 || Segments <= 2 || !VzSegmentsFit(Sides, Segments)) return Refused();
  const std::int64_t sides = Sides;
  const std::int64_t segments = Segments;
  if (VzResFail(BeginShape({static_cast<std::uint64_t>(sides * segments),
                            static_cast<std::uint64_t>(6 * sides * segments)}))) {
    return grFail;
  }
  // The tube's radius is half the gap between the two radii, and the ring runs through the gap's
  // middle. RadiusInt 1 and RadiusExt 3 give a tube of 1 on a ring of 2.
  const float tube = (RadiusExt - RadiusInt) * 0.5f;
  const float ring = RadiusInt + tube;
  for (std::int64_t s = 0; s < segments; ++s) {
    const TVzVec3 radial = Radial(Angle(s, segments));
    for (std::int64_t k = 0; k < sides; ++k) {
      const float alpha = Angle(k, sides);
      // The tube angle alpha turns the normal from the outward radial direction towards +y and on
      // around, and the vertex is the ring point moved by tube along that normal.
      const TVzVec3 n = {radial.x * std::cos(alpha), std::sin(alpha), radial.z * std::cos(alpha)};
      Vertex({X + ring * radial.x + tube * n.x, Y + tube * n.y, Z + ring * radial.z + tube * n.z},
             n, Color);
    }
  }
  const auto at = [sides, segments](std::int64_t S, std::int64_t K) {
    // Both indices wrap, so s + 1 and k + 1 at the last segment or side join back to the first
    // without duplicate vertices.
    return static_cast<TVzIndex>((S % segments) * sides + K % sides);
  };
  // Around the ring first, then around the tube: wound clockwise as seen from outside.
  for (std::int64_t s = 0; s < segments; ++s) {
    for (std::int64_t k = 0; k < sides; ++k) {
      Triangle(at(s, k), at(s + 1, k), at(s, k + 1));
      Triangle(at(s + 1, k), at(s + 1, k + 1), at(s, k + 1));
    }
  }
  return EndIndexedShape();
}
