// Untextured, vertex-coloured 3D geometry drawn straight to the device in the current transforms
// and states: lines, triangles, quads and closed shapes with per-vertex normals, one draw call
// each.
#pragma once

#include <cstdint>

#include "engine/data/VzColor.h"
#include "engine/math/VzMath.h"
#include "engine/render/VzShapeModule.h"

class TVzPrimitives3D : public TVzShapeModule {
 public:
  // Position, normal, diffuse: 28 bytes.
  struct TVzVertex {
    float x, y, z;
    float nx, ny, nz;
    TVzColor Color;
  };
  static constexpr std::uint32_t kFVF = 0x52;

  TVzPrimitives3D();

  TVzResult DrawLine(const TVzVec3& V1, const TVzVec3& V2, TVzColor Color);
  TVzResult DrawLine2Col(const TVzVec3& V1, const TVzVec3& V2, TVzColor C1, TVzColor C2);
  TVzResult DrawTriangle(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, TVzColor Color);
  TVzResult DrawTriangle3Col(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, TVzColor C1,
                             TVzColor C2, TVzColor C3);
  TVzResult DrawQuad(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, const TVzVec3& V4,
                     TVzColor Color);
  TVzResult DrawQuad4Col(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, const TVzVec3& V4,
                         TVzColor C1, TVzColor C2, TVzColor C3, TVzColor C4);
  TVzResult DrawBox(float X, float Y, float Z, float SizeX, float SizeY, float SizeZ,
                    TVzColor Color);
  // Fewer than 2 rows or 3 columns make no closed sphere and are refused.
  TVzResult DrawSphere(float X, float Y, float Z, float Radius, TVzColor Color,
                       std::int32_t VSegments, std::int32_t HSegments);
  TVzResult DrawCylinder(float X, float Y, float Z, float Height, float Radius, TVzColor Color,
                         std::int32_t Segments);
  TVzResult DrawCone(float X, float Y, float Z, float Height, float RadiusTop, float RadiusBottom,
                     TVzColor Color, std::int32_t Segments);
  TVzResult DrawCapsule(float X, float Y, float Z, float Height, float Radius, TVzColor Color,
                        std::int32_t VCapSegments, std::int32_t HSegments);
  TVzResult DrawTorus(float X, float Y, float Z, float RadiusInt, float RadiusExt, TVzColor Color,
                      std::int32_t Sides, std::int32_t Segments);

 private:
  void Vertex(const TVzVec3& Pos, const TVzVec3& Normal, TVzColor Color);
};
