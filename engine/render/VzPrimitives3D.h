// Untextured, vertex-coloured 3D geometry drawn straight to the device in the current transforms
// and states: lines, triangles, quads and closed shapes with per-vertex normals, one draw call
// each. Also the dynamic buffers and the box the textured 3D renderer shares.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/VzCore.h"
#include "engine/data/VzColor.h"
#include "engine/math/VzMath.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"

class TVzGraphics;
class TVzPlugGraphics;

// A dynamic, write-only, default-pool buffer of one module. It grows to exactly the size asked
// and never shrinks; a device loss drops it and the reset makes it again at the recorded size.
template <class TBuffer>
class TVzDynamicBuffer {
 public:
  // Stride is bytes per element; Format is the FVF of a vertex buffer or the index format.
  TVzDynamicBuffer(std::uint32_t Stride, std::uint32_t Format)
      : m_Stride(Stride), m_Format(Format) {}

  TBuffer* Buffer() const { return m_Buffer.get(); }
  std::uint32_t Size() const { return m_Size; }  // capacity in elements

  // Makes sure the buffer exists and holds Count elements. Fails without a usable device: a
  // buffer made while the device is lost would keep it from being reset.
  TVzResult Verify(TVzGraphics* Gfx, std::uint32_t Count);
  // Locks Count elements from the start, discarding the old content.
  TVzResult Lock(std::uint32_t Count, void*& Data);
  TVzResult Unlock();
  void Release() { m_Buffer.reset(); }
  // Makes the buffer again at the recorded size (after a device reset).
  void Restore(TVzGraphics* Gfx);

 private:
  bool Make(TVzGraphics* Gfx);

  std::unique_ptr<TBuffer> m_Buffer;
  std::uint32_t m_Size = 0;
  std::uint32_t m_Stride;
  std::uint32_t m_Format;
};

using TVzDynamicVB = TVzDynamicBuffer<gpu::VertexBuffer>;
using TVzDynamicIB = TVzDynamicBuffer<gpu::IndexBuffer>;

using TVzIndex = std::uint16_t;

// Indices are 16-bit, so a shape addresses at most this many vertices.
constexpr std::uint32_t kVzMaxShapeVertices = 65536;

// What a shape needs of the buffers.
struct TVzShapeSize {
  std::uint64_t Vertices = 0;
  std::uint64_t Indices = 0;
  // A shape too large for 16-bit indices or for the buffers is refused.
  bool Fits() const {
    return Vertices > 0 && Vertices <= kVzMaxShapeVertices && Indices <= 0x3FFFFFFFu;
  }
};

// Segment counts past the vertex limit are refused before any product of them is formed.
constexpr bool VzSegmentsFit(std::int64_t A, std::int64_t B = 1) {
  return A <= kVzMaxShapeVertices && B <= kVzMaxShapeVertices;
}

// The box from (X, Y, Z) to (X + SizeX, Y + SizeY, Z + SizeZ): faces −y, +y, −z, +z, −x, +x,
// four vertices each (top-left, top-right, bottom-left, bottom-right as seen from outside, with
// the face's outward normal and the corner's (u, v) in 0 … 1) and the triangles (0, 1, 2),
// (2, 1, 3) of each face, wound clockwise as seen from outside.
// Sink: Vertex(const TVzVec3& Pos, const TVzVec3& Normal, float U, float V) and
// Triangle(TVzIndex A, TVzIndex B, TVzIndex C), with vertex numbers counted from the box's first.
// Makes both buffers hold the shape and locks them; on failure neither stays locked.
TVzResult VzLockShapeBuffers(TVzGraphics* Gfx, const TVzShapeSize& Size, TVzDynamicVB& VB,
                             TVzDynamicIB& IB, void*& Vertices, void*& Indices);

template <class TSink>
void VzBuildBox(TSink& Sink, float X, float Y, float Z, float SizeX, float SizeY, float SizeZ) {
  struct TFace {
    TVzVec3 Normal, Up;
  };
  static constexpr TFace kFaces[6] = {
      {{0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 0, 1}},  {{0, 0, -1}, {0, 1, 0}},
      {{0, 0, 1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
  };
  const TVzVec3 half = {SizeX * 0.5f, SizeY * 0.5f, SizeZ * 0.5f};
  const TVzVec3 centre = {X + half.x, Y + half.y, Z + half.z};
  for (int face = 0; face < 6; ++face) {
    const TVzVec3& n = kFaces[face].Normal;
    const TVzVec3& up = kFaces[face].Up;
    TVzVec3 right;
    VzVec3Cross(right, n, up);
    for (int corner = 0; corner < 4; ++corner) {
      const float sr = (corner & 1) ? 1.0f : -1.0f;  // left, right
      const float su = (corner & 2) ? -1.0f : 1.0f;  // top, bottom
      const TVzVec3 pos = {centre.x + (n.x + sr * right.x + su * up.x) * half.x,
                           centre.y + (n.y + sr * right.y + su * up.y) * half.y,
                           centre.z + (n.z + sr * right.z + su * up.z) * half.z};
      Sink.Vertex(pos, n, (corner & 1) ? 1.0f : 0.0f, (corner & 2) ? 1.0f : 0.0f);
    }
    const auto base = static_cast<TVzIndex>(face * 4);
    Sink.Triangle(base, base + 1, base + 2);
    Sink.Triangle(base + 2, base + 1, base + 3);
  }
}

// The normals of a quad drawn as the strip v1, v2, v3, v4: the first triangle's at v1, the
// second's at v4, their normalised sum at v2 and v3.
void VzQuadNormals(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, const TVzVec3& V4,
                   TVzVec3 (&Normals)[4]);

class TVzPrimitives3D : public TVzModule {
 public:
  // Position, normal, diffuse: 28 bytes.
  struct TVzVertex {
    float x, y, z;
    float nx, ny, nz;
    TVzColor Color;
  };
  static constexpr std::uint32_t kFVF = 0x52;
  static constexpr std::uint32_t kInitialVertices = 256;
  static constexpr std::uint32_t kInitialIndices = 1024;

  TVzPrimitives3D();
  ~TVzPrimitives3D() override;

  // Requests the graphics plug and makes the buffers at their initial sizes.
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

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

  // What the last shape wrote: its vertices, and its indices (0 for the unindexed ones).
  std::uint32_t CurV() const { return m_CurV; }
  std::uint32_t CurI() const { return m_CurI; }
  const TVzDynamicVB& VB() const { return m_VB; }
  const TVzDynamicIB& IB() const { return m_IB; }

 private:
  void OnDeviceLost();
  void OnDeviceReset();
  void ReleasePlugGraphics();

  // A shape that cannot be built: nothing written, nothing drawn.
  TVzResult Refused();
  // Locks room for a shape and points the write cursors at it.
  TVzResult BeginShape(const TVzShapeSize& Size);
  // Unlocks and draws what was written as an indexed triangle list.
  TVzResult EndIndexedShape();
  // Writes Count vertices through Fill and draws them unindexed.
  template <class TFill>
  TVzResult DrawVertices(gpu::PrimitiveType Type, std::uint32_t Count, TFill&& Fill);
  TVzResult SetStream();

  void Vertex(const TVzVec3& Pos, const TVzVec3& Normal, TVzColor Color);
  void Triangle(TVzIndex A, TVzIndex B, TVzIndex C);

  TVzPlugGraphics* m_PlugGraphics = nullptr;
  TVzDynamicVB m_VB;
  TVzDynamicIB m_IB;
  std::uint32_t m_CurV = 0;
  std::uint32_t m_CurI = 0;
  TVzVertex* m_Vertices = nullptr;
  TVzIndex* m_Indices = nullptr;
};
