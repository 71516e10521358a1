// What the modules that stream 3D shapes to the device share: dynamic buffers that grow to the
// largest shape and come back after a device reset, the limits of 16-bit indexed shapes, the box
// and quad geometry, and TVzShapeModule, the base that writes one shape at a time through cursors
// over its locked buffers and draws it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/VzCore.h"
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
  std::uint32_t Stride() const { return m_Stride; }
  std::uint32_t Format() const { return m_Format; }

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

// A module that draws shapes of one vertex type from a dynamic vertex buffer and a 16-bit index
// buffer. A shape is written between BeginShape and EndIndexedShape (or inside DrawVertices) and
// drawn at once; the buffers keep the largest shape's capacity.
class TVzShapeModule : public TVzModule {
 public:
  static constexpr std::uint32_t kInitialVertices = 256;
  static constexpr std::uint32_t kInitialIndices = 1024;

  ~TVzShapeModule() override;

  // Requests the graphics plug and makes the buffers at their initial sizes.
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // What the last shape wrote: its vertices, and its indices (0 for the unindexed ones).
  std::uint32_t CurV() const { return m_CurV; }
  std::uint32_t CurI() const { return m_CurI; }
  const TVzDynamicVB& VB() const { return m_VB; }
  const TVzDynamicIB& IB() const { return m_IB; }

 protected:
  // VertexSize bytes per vertex of the vertex format FVF.
  TVzShapeModule(std::uint32_t VertexSize, std::uint32_t FVF);

  // Loss drops the buffers; the reset makes them again at their sizes.
  virtual void OnDeviceLost();
  virtual void OnDeviceReset();

  gpu::Device* Device() const;
  // Buffer becomes stream 0 in its own vertex format.
  TVzResult SetStream(const TVzDynamicVB& Buffer);

  // A shape that cannot be built: nothing written, nothing drawn.
  TVzResult Refused();
  // Locks room for a shape and points the write cursors at it.
  TVzResult BeginShape(const TVzShapeSize& Size);
  // TVertex is the vertex type the module was made with.
  template <class TVertex>
  void Put(const TVertex& Vertex) {
    static_cast<TVertex*>(m_Vertices)[m_CurV++] = Vertex;
  }
  void Triangle(TVzIndex A, TVzIndex B, TVzIndex C);
  // Unlocks and draws what was written as an indexed triangle list.
  TVzResult EndIndexedShape();
  // Writes Count vertices through Fill and draws them unindexed.
  template <class TFill>
  TVzResult DrawVertices(gpu::PrimitiveType Type, std::uint32_t Count, TFill&& Fill) {
    if (VzResFail(LockVertices(Count))) return grFail;
    Fill();
    return DrawLockedVertices(Type, Count);
  }

  TVzDynamicVB m_VB;
  TVzDynamicIB m_IB;
  std::uint32_t m_CurV = 0;
  std::uint32_t m_CurI = 0;

 private:
  void ReleasePlugGraphics();
  TVzResult LockVertices(std::uint32_t Count);
  TVzResult DrawLockedVertices(gpu::PrimitiveType Type, std::uint32_t Count);

  TVzPlugGraphics* m_PlugGraphics = nullptr;
  void* m_Vertices = nullptr;
  TVzIndex* m_Indices = nullptr;
};
