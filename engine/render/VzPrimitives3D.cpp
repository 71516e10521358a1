#include "engine/render/VzPrimitives3D.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/graphics/VzGraphics.h"
#include "engine/math/VzBounds.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr std::uint32_t kDynamicUsage = gpu::buffer_usage::Dynamic | gpu::buffer_usage::WriteOnly;

// The device when it accepts new default-pool objects: not lost, and not waiting for a reset.
// The reset handlers run before the engine clears its loss flag, so they only ask the device.
gpu::Device* ReadyDevice(TVzGraphics* Gfx) {
  gpu::Device* device = Gfx != nullptr ? Gfx->Device() : nullptr;
  return device != nullptr && !device->IsLost() ? device : nullptr;
}

gpu::Device* UsableDevice(TVzGraphics* Gfx) {
  return Gfx != nullptr && !Gfx->DeviceLost() ? ReadyDevice(Gfx) : nullptr;
}

gpu::Result MakeBuffer(gpu::Device& Device, std::uint32_t Bytes, std::uint32_t Format,
                       std::unique_ptr<gpu::VertexBuffer>& Out) {
  return gpu::VertexBuffer::Create(Device, Bytes, kDynamicUsage, Format, gpu::Pool::Default, Out);
}

gpu::Result MakeBuffer(gpu::Device& Device, std::uint32_t Bytes, std::uint32_t Format,
                       std::unique_ptr<gpu::IndexBuffer>& Out) {
  return gpu::IndexBuffer::Create(Device, Bytes, kDynamicUsage, static_cast<gpu::Format>(Format),
                                  gpu::Pool::Default, Out);
}

// The outward radial direction at angle Phi around the y axis.
TVzVec3 Radial(float Phi) { return {std::sin(Phi), 0.0f, std::cos(Phi)}; }

float Angle(std::int64_t Step, std::int64_t Count) {
  return static_cast<float>(Step) / static_cast<float>(Count) * kTwoPi;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzDynamicBuffer

template <class TBuffer>
TVzResult TVzDynamicBuffer<TBuffer>::Verify(TVzGraphics* Gfx, std::uint32_t Count) {
  if (m_Buffer != nullptr && m_Size >= Count) return grOk;
  if (UsableDevice(Gfx) == nullptr) return grFail;
  m_Size = std::max(m_Size, Count);
  return Make(Gfx) ? grOk : grFail;
}

template <class TBuffer>
TVzResult TVzDynamicBuffer<TBuffer>::Lock(std::uint32_t Count, void*& Data) {
  if (m_Buffer == nullptr || Count > m_Size) return grFail;
  const gpu::Result result = m_Buffer->Lock(0, Count * m_Stride, &Data, gpu::buffer_lock::Discard);
  return gpu::Succeeded(result) && Data != nullptr ? grOk : grFail;
}

template <class TBuffer>
TVzResult TVzDynamicBuffer<TBuffer>::Unlock() {
  if (m_Buffer == nullptr) return grFail;
  return gpu::Succeeded(m_Buffer->Unlock()) ? grOk : grFail;
}

template <class TBuffer>
void TVzDynamicBuffer<TBuffer>::Restore(TVzGraphics* Gfx) {
  if (m_Size > 0 && ReadyDevice(Gfx) != nullptr) Make(Gfx);
}

template <class TBuffer>
bool TVzDynamicBuffer<TBuffer>::Make(TVzGraphics* Gfx) {
  m_Buffer.reset();
  gpu::Device* device = ReadyDevice(Gfx);
  if (device == nullptr || m_Size == 0 || m_Size > UINT32_MAX / m_Stride) return false;
  return gpu::Succeeded(MakeBuffer(*device, m_Size * m_Stride, m_Format, m_Buffer));
}

template class TVzDynamicBuffer<gpu::VertexBuffer>;
template class TVzDynamicBuffer<gpu::IndexBuffer>;

void VzQuadNormals(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, const TVzVec3& V4,
                   TVzVec3 (&Normals)[4]) {
  VzTriangleNormal(Normals[0], V1, V2, V3);
  VzTriangleNormal(Normals[3], V3, V2, V4);
  TVzVec3 sum;
  VzVec3Add(sum, Normals[0], Normals[3]);
  VzVec3Normalize(Normals[1], sum);
  Normals[2] = Normals[1];
}

// ---------------------------------------------------------------------------------------------
// TVzPrimitives3D

TVzPrimitives3D::TVzPrimitives3D()
    : m_VB(sizeof(TVzVertex), kFVF),
      m_IB(sizeof(TVzIndex), static_cast<std::uint32_t>(gpu::Format::Index16)) {}

TVzPrimitives3D::~TVzPrimitives3D() { TVzPrimitives3D::Finalize(); }

TVzResult TVzPrimitives3D::Initialize(TVzCore* VzCore) {
  TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  result = m_Core->RequestPlug(m_PlugGraphics);
  if (VzResFail(result)) {
    TVzModule::Finalize();
    return result;
  }
  m_PlugGraphics->m_OnDeviceLost = VzBind(this, &TVzPrimitives3D::OnDeviceLost);
  m_PlugGraphics->m_OnDeviceReset = VzBind(this, &TVzPrimitives3D::OnDeviceReset);
  // Without a usable device now (none yet, or lost) the buffers are made by the first draw.
  TVzGraphics* gfx = m_Core->Graphics();
  m_VB.Verify(gfx, kInitialVertices);
  m_IB.Verify(gfx, kInitialIndices);
  return grOk;
}

TVzResult TVzPrimitives3D::Finalize() {
  const TVzResult result = TVzModule::Finalize();
  if (VzResFail(result)) return result;
  ReleasePlugGraphics();
  m_VB.Release();
  m_IB.Release();
  return result;
}

void TVzPrimitives3D::ReleasePlugGraphics() {
  if (m_PlugGraphics == nullptr) return;
  // An engine that is already finalised keeps the plug until it dies: its slots must stop
  // pointing here.
  m_PlugGraphics->m_OnDeviceLost = nullptr;
  m_PlugGraphics->m_OnDeviceReset = nullptr;
  m_Core->ReleasePlug(m_PlugGraphics);
  m_PlugGraphics = nullptr;
}

void TVzPrimitives3D::OnDeviceLost() {
  m_VB.Release();
  m_IB.Release();
}

void TVzPrimitives3D::OnDeviceReset() {
  m_VB.Restore(m_Core->Graphics());
  m_IB.Restore(m_Core->Graphics());
}

TVzResult TVzPrimitives3D::SetStream() {
  gpu::Device* device = m_Core->Graphics()->Device();
  if (gpu::Failed(device->SetFVF(kFVF))) return grFail;
  return gpu::Succeeded(device->SetStreamSource(0, m_VB.Buffer(), 0, sizeof(TVzVertex))) ? grOk
                                                                                         : grFail;
}

TVzResult VzLockShapeBuffers(TVzGraphics* Gfx, const TVzShapeSize& Size, TVzDynamicVB& VB,
                             TVzDynamicIB& IB, void*& Vertices, void*& Indices) {
  const auto vertices = static_cast<std::uint32_t>(Size.Vertices);
  const auto indices = static_cast<std::uint32_t>(Size.Indices);
  if (VzResFail(VB.Verify(Gfx, vertices)) || VzResFail(IB.Verify(Gfx, indices))) return grFail;
  if (VzResFail(VB.Lock(vertices, Vertices))) return grFail;
  if (VzResFail(IB.Lock(indices, Indices))) {
    VB.Unlock();
    return grFail;
  }
  return grOk;
}

void TVzPrimitives3D::Vertex(const TVzVec3& Pos, const TVzVec3& Normal, TVzColor Color) {
  m_Vertices[m_CurV++] = {Pos.x, Pos.y, Pos.z, Normal.x, Normal.y, Normal.z, Color};
}

void TVzPrimitives3D::Triangle(TVzIndex A, TVzIndex B, TVzIndex C) {
  m_Indices[m_CurI++] = A;
  m_Indices[m_CurI++] = B;
  m_Indices[m_CurI++] = C;
}

TVzResult TVzPrimitives3D::Refused() {
  m_CurV = 0;
  m_CurI = 0;
  return grFail;
}

TVzResult TVzPrimitives3D::BeginShape(const TVzShapeSize& Size) {
  m_CurV = 0;
  m_CurI = 0;
  if (!m_Initialized || !Size.Fits()) return grFail;
  void* vertexData = nullptr;
  void* indexData = nullptr;
  if (VzResFail(VzLockShapeBuffers(m_Core->Graphics(), Size, m_VB, m_IB, vertexData, indexData)))
    return grFail;
  m_Vertices = static_cast<TVzVertex*>(vertexData);
  m_Indices = static_cast<TVzIndex*>(indexData);
  return grOk;
}

TVzResult TVzPrimitives3D::EndIndexedShape() {
  m_Vertices = nullptr;
  m_Indices = nullptr;
  const bool unlocked = VzResOk(m_VB.Unlock()) && VzResOk(m_IB.Unlock());
  if (!unlocked || VzResFail(SetStream())) return grFail;
  gpu::Device* device = m_Core->Graphics()->Device();
  device->SetIndices(m_IB.Buffer());
  return gpu::Succeeded(device->DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, m_CurV,
                                                     0, m_CurI / 3))
             ? grOk
             : grFail;
}

template <class TFill>
TVzResult TVzPrimitives3D::DrawVertices(gpu::PrimitiveType Type, std::uint32_t Count,
                                        TFill&& Fill) {
  m_CurV = 0;
  m_CurI = 0;
  if (!m_Initialized || VzResFail(m_VB.Verify(m_Core->Graphics(), Count))) return grFail;
  void* data = nullptr;
  if (VzResFail(m_VB.Lock(Count, data))) return grFail;
  m_Vertices = static_cast<TVzVertex*>(data);
  Fill();
  m_Vertices = nullptr;
  if (VzResFail(m_VB.Unlock()) || VzResFail(SetStream())) return grFail;
  const std::uint32_t primitives = Type == gpu::PrimitiveType::LineList       ? Count / 2
                                   : Type == gpu::PrimitiveType::TriangleList ? Count / 3
                                                                              : Count - 2;
  return gpu::Succeeded(m_Core->Graphics()->Device()->DrawPrimitive(Type, 0, primitives)) ? grOk
                                                                                          : grFail;
}

TVzResult TVzPrimitives3D::DrawLine(const TVzVec3& V1, const TVzVec3& V2, TVzColor Color) {
  return DrawLine2Col(V1, V2, Color, Color);
}

TVzResult TVzPrimitives3D::DrawLine2Col(const TVzVec3& V1, const TVzVec3& V2, TVzColor C1,
                                        TVzColor C2) {
  return DrawVertices(gpu::PrimitiveType::LineList, 2, [&] {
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
    VzQuadNormals(V1, V2, V3, V4, normals);
    Vertex(V1, normals[0], C1);
    Vertex(V2, normals[1], C2);
    Vertex(V3, normals[2], C3);
    Vertex(V4, normals[3], C4);
  });
}

TVzResult TVzPrimitives3D::DrawBox(float X, float Y, float Z, float SizeX, float SizeY, float SizeZ,
                                   TVzColor Color) {
  if (VzResFail(BeginShape({24, 36}))) return grFail;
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
  const std::int64_t rings = VSegments - 1;
  const std::int64_t h = HSegments;
  if (VzResFail(BeginShape({static_cast<std::uint64_t>(h * rings + 2),
                            static_cast<std::uint64_t>(6 * h * rings)}))) {
    return grFail;
  }
  const TVzVec3 centre = {X, Y, Z};
  Vertex({X, Y + Radius, Z}, {0.0f, 1.0f, 0.0f}, Color);
  for (std::int64_t ring = 1; ring <= rings; ++ring) {
    const float theta =
        static_cast<float>(ring) / static_cast<float>(VSegments) * std::numbers::pi_v<float>;
    for (std::int64_t k = 0; k < h; ++k) {
      const TVzVec3 radial = Radial(Angle(k, h));
      const TVzVec3 n = {std::sin(theta) * radial.x, std::cos(theta), std::sin(theta) * radial.z};
      TVzVec3 pos;
      VzVec3Scale(pos, n, Radius);
      VzVec3Add(pos, pos, centre);
      Vertex(pos, n, Color);
    }
  }
  Vertex({X, Y - Radius, Z}, {0.0f, -1.0f, 0.0f}, Color);

  const auto at = [h](std::int64_t Ring, std::int64_t K) {
    return static_cast<TVzIndex>(1 + Ring * h + K);
  };
  for (std::int64_t k = 0; k < h; ++k) Triangle(0, at(0, k), at(0, (k + 1) % h));
  for (std::int64_t m = 0; m + 1 < rings; ++m) {
    for (std::int64_t k = 0; k < h; ++k) {
      const std::int64_t next = (k + 1) % h;
      Triangle(at(m, k), at(m + 1, k), at(m, next));
      Triangle(at(m, next), at(m + 1, k), at(m + 1, next));
    }
  }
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
  if (Segments <= 2 || !VzSegmentsFit(Segments)) return Refused();
  const std::int64_t s = Segments;
  if (VzResFail(BeginShape(
          {static_cast<std::uint64_t>(4 * s + 2), static_cast<std::uint64_t>(12 * s)}))) {
    return grFail;
  }
  const TVzVec3 up = {0.0f, 1.0f, 0.0f};
  const TVzVec3 down = {0.0f, -1.0f, 0.0f};
  for (std::int64_t i = 0; i < s; ++i) {
    const TVzVec3 radial = Radial(Angle(i, s));
    const TVzVec3 top = {X + RadiusTop * radial.x, Y + Height, Z + RadiusTop * radial.z};
    const TVzVec3 base = {X + RadiusBottom * radial.x, Y, Z + RadiusBottom * radial.z};
    Vertex(top, up, Color);
    Vertex(top, radial, Color);
    Vertex(base, radial, Color);
    Vertex(base, down, Color);
  }
  const auto topCentre = static_cast<TVzIndex>(4 * s);
  const auto bottomCentre = static_cast<TVzIndex>(4 * s + 1);
  Vertex({X, Y + Height, Z}, up, Color);
  Vertex({X, Y, Z}, down, Color);
  for (std::int64_t i = 0; i < s; ++i) {
    const auto e = static_cast<TVzIndex>(4 * i);
    const auto next = static_cast<TVzIndex>(4 * ((i + 1) % s));
    Triangle(topCentre, e, next);
    Triangle(e + 1, e + 2, next + 1);
    Triangle(e + 2, next + 2, next + 1);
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
      const TVzVec3 n = {radial.x * std::sin(psi), std::cos(psi), radial.z * std::sin(psi)};
      const float x = X + Radius * n.x;
      const float z = Z + Radius * n.z;
      Vertex({x, Y + halfHeight + Radius * n.y, z}, n, Color);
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
    return static_cast<TVzIndex>((K * v + i - 1) * 2 + (upper ? 0 : 1));
  };
  for (std::int64_t k = 0; k < h; ++k) {
    const std::int64_t next = (k + 1) % h;
    Triangle(top, at(k, 1), at(next, 1));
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
  const float tube = (RadiusExt - RadiusInt) * 0.5f;
  const float ring = RadiusInt + tube;
  for (std::int64_t s = 0; s < segments; ++s) {
    const TVzVec3 radial = Radial(Angle(s, segments));
    for (std::int64_t k = 0; k < sides; ++k) {
      const float alpha = Angle(k, sides);
      const TVzVec3 n = {radial.x * std::cos(alpha), std::sin(alpha), radial.z * std::cos(alpha)};
      Vertex({X + ring * radial.x + tube * n.x, Y + tube * n.y, Z + ring * radial.z + tube * n.z},
             n, Color);
    }
  }
  const auto at = [sides, segments](std::int64_t S, std::int64_t K) {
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
