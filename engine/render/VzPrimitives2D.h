// Untextured, vertex-coloured shapes in back-buffer pixels: lines, strips, triangles, quads,
// rectangles, circles, rings, convex polygons and a soft-edged arrow. Each operation fills the
// module's own dynamic buffer and issues one draw call in whatever states are current.
#pragma once

#include <cstdint>

#include "engine/core/VzCore.h"
#include "engine/data/VzColor.h"
#include "engine/math/VzMath.h"
#include "engine/render/VzPrimitives3D.h"
#include "engine/render/VzRender.h"
#include "platform/gpu/Device.h"

class TVzPlugGraphics;

class TVzPrimitives2D : public TVzModule {
 public:
  // Pre-transformed position and diffuse: 20 bytes.
  struct TVzVertex {
    float x, y, z, rhw;
    TVzColor Color;
  };
  static_assert(sizeof(TVzVertex) == 20);
  static constexpr std::uint32_t kFVF = 0x44;
  static constexpr std::uint32_t kInitialVertices = 256;
  static constexpr std::uint32_t kInitialIndices = 1024;
  static constexpr std::uint32_t kArrowVertices = 14;
  static constexpr std::uint32_t kArrowTriangles = 19;
  // Shorter arrows have no room for their head.
  static constexpr float kArrowMinLength = 18.0f;

  TVzPrimitives2D();
  ~TVzPrimitives2D() override;

  // Subscribes to device loss and reset and makes the buffers at their initial sizes; neither
  // failure is reported (the first shape tries again).
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  TVzResult DrawLine(const TVzVec2& V1, const TVzVec2& V2, TVzColor Color);
  TVzResult DrawLine2Col(const TVzVec2& V1, const TVzVec2& V2, TVzColor C1, TVzColor C2);
  // At least 2 points.
  TVzResult DrawLineStrip(const TVzVec2* VArr, std::uint16_t VCount, TVzColor Color);
  TVzResult DrawTriangle(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3, TVzColor Color);
  TVzResult DrawTriangle3Col(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3, TVzColor C1,
                             TVzColor C2, TVzColor C3);
  // Quads take the strip order: v1 top-left, v2 top-right, v3 bottom-left, v4 bottom-right.
  TVzResult DrawQuad(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3, const TVzVec2& V4,
                     TVzColor Color);
  TVzResult DrawQuad4Col(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3, const TVzVec2& V4,
                         TVzColor C1, TVzColor C2, TVzColor C3, TVzColor C4);
  // The outline v1 → v2 → v4 → v3 → v1.
  TVzResult DrawQuadHollow(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3,
                           const TVzVec2& V4, TVzColor Color);
  TVzResult DrawQuadHollow4Col(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3,
                               const TVzVec2& V4, TVzColor C1, TVzColor C2, TVzColor C3,
                               TVzColor C4);

  // (X, Y, Width, Height) covers exactly Width × Height pixels; a TRect includes its Right and
  // Bottom. Colours: c1 top-left, c2 top-right, c3 bottom-left, c4 bottom-right.
  TVzResult DrawRect(float X, float Y, float Width, float Height, TVzColor Color);
  TVzResult DrawRect(const TRect& R, TVzColor Color);
  TVzResult DrawRect4Col(float X, float Y, float Width, float Height, TVzColor C1, TVzColor C2,
                         TVzColor C3, TVzColor C4);
  TVzResult DrawRect4Col(const TRect& R, TVzColor C1, TVzColor C2, TVzColor C3, TVzColor C4);
  TVzResult DrawRectHollow(float X, float Y, float Width, float Height, TVzColor Color);
  TVzResult DrawRectHollow(const TRect& R, TVzColor Color);
  TVzResult DrawRectHollow4Col(float X, float Y, float Width, float Height, TVzColor C1,
                               TVzColor C2, TVzColor C3, TVzColor C4);
  TVzResult DrawRectHollow4Col(const TRect& R, TVzColor C1, TVzColor C2, TVzColor C3, TVzColor C4);

  // At least 3 segments.
  TVzResult DrawCircle(const TVzVec2& Center, float Radius, TVzColor Color, std::uint16_t Segments);
  TVzResult DrawCircle2Col(const TVzVec2& Center, float Radius, TVzColor ColInt, TVzColor ColExt,
                           std::uint16_t Segments);
  TVzResult DrawCircleHollow(const TVzVec2& Center, float RadiusInt, float RadiusExt,
                             TVzColor Color, std::uint16_t Segments);
  TVzResult DrawCircleHollow2Col(const TVzVec2& Center, float RadiusInt, float RadiusExt,
                                 TVzColor ColInt, TVzColor ColExt, std::uint16_t Segments);
  // A fan from the first point: convex, or star-shaped around that point.
  TVzResult DrawPolyConvex(const TVzVec2* VArr, std::uint16_t VCount, TVzColor Color);
  // From the tail V1 to the tip V2, with fixed pixel sizes and edges that fade under blending.
  TVzResult DrawArrow(const TVzVec2& V1, const TVzVec2& V2, TVzColor Color);

  // What the last shape wrote: its vertices, and its indices (0 but for the arrow).
  std::uint32_t CurV() const { return m_CurV; }
  std::uint32_t CurI() const { return m_CurI; }
  std::uint32_t VBSize() const { return m_VB.Size(); }
  std::uint32_t IBSize() const { return m_IB.Size(); }
  const TVzDynamicVB& VB() const { return m_VB; }
  const TVzDynamicIB& IB() const { return m_IB; }

 private:
  struct TCorners {
    TVzVec2 V1, V2, V3, V4;
  };
  static TCorners RectCorners(float X, float Y, float Width, float Height);
  static TCorners RectCorners(const TRect& R);

  void OnDeviceLost();
  void OnDeviceReset();
  void ReleasePlugGraphics();

  // Writes Count vertices through Fill(TVzVertex*) and sets them as the stream.
  template <class TFill>
  TVzResult WriteVertices(std::uint32_t Count, TFill&& Fill);
  // The same, then draws Primitives of Type from them.
  template <class TFill>
  TVzResult DrawVertices(gpu::PrimitiveType Type, std::uint32_t Count, std::uint32_t Primitives,
                         TFill&& Fill);
  TVzResult WriteArrowIndices();
  TVzResult SetStream();

  TVzPlugGraphics* m_PlugGraphics = nullptr;
  TVzDynamicVB m_VB;
  TVzDynamicIB m_IB;
  std::uint32_t m_CurV = 0;
  std::uint32_t m_CurI = 0;
};
