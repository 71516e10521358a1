/*
 * Draws pre-transformed 2D shapes by filling this module's dynamic vertex buffer, and for the
 * arrow its index buffer too, then issuing one device draw per call. Each public shape other than
 * the arrow ends in DrawVertices, which zeroes the counters, has WriteVertices grow, lock, fill
 * and unlock the vertex buffer and bind it as stream 0, then draws from vertex 0. The arrow takes
 * the same vertex path, adds WriteArrowIndices and finishes with an indexed draw. Initialize must
 * run before any shape, since WriteVertices refuses to work uninitialised. Between Initialize and
 * Finalize, the graphics plug's loss and reset callbacks release and restore both buffers.
 */
#include "engine/render/VzPrimitives2D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/graphics/VzGraphics.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The arrow's triangles: an opaque head, a two-pixel opaque shaft and faded rims around both.
// clang-format off
constexpr std::array<TVzIndex, 57> kArrowIndices = {
    0, 9, 5,    5, 1, 0,     0, 1, 2,     2, 6, 0,     1, 3, 2,     1, 4, 3,     1, 5, 4,
    5, 9, 8,    8, 4, 5,     3, 7, 2,     2, 7, 6,     4, 8, 12,    12, 8, 13,   12, 13, 11,
    11, 13, 10, 11, 10, 7,   7, 3, 11,    3, 4, 12,    12, 11, 3};
// clang-format on

TVzVec2 Add(const TVzVec2& A, const TVzVec2& B) { return {A.x + B.x, A.y + B.y}; }
TVzVec2 Scaled(const TVzVec2& V, float S) { return {V.x * S, V.y * S}; }

// Point Step of Segments around the circle, counter-clockwise in maths terms from the +x side.
// Step == Segments gives an angle of a full turn, landing back on Step 0 up to rounding, which
// lets the loops below close the outline by emitting one extra point.
TVzVec2 OnCircle(const TVzVec2& Center, float Radius, std::uint32_t Step, std::uint32_t Segments) {
  const float a = static_cast<float>(Step) / static_cast<float>(Segments) * kTwoPi;
  return {Center.x + Radius * std::cos(a), Center.y + Radius * std::sin(a)};
}

}  // namespace

// Each buffer gets its element stride, plus the vertex format for the vertex buffer and the 16-bit
// index format for the index buffer.
TVzPrimitives2D::TVzPrimitives2D()
    : m_VB(sizeof(TVzVertex), kFVF),
      m_IB(sizeof(TVzIndex), static_cast<std::uint32_t>(gpu::Format::Index16)) {}

// The qualified name binds the call to this class's Finalize, so the plug is unhooked and both
// buffers are released on destruction.
TVzPrimitives2D::~TVzPrimitives2D() { TVzPrimitives2D::Finalize(); }

TVzResult TVzPrimitives2D::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // If the request fails, the pointer is cleared so that ReleasePlugGraphics skips it, and the
  // module then runs without loss and reset notifications.
  if (VzResOk(m_Core->RequestPlug(m_PlugGraphics))) {
    m_PlugGraphics->m_OnDeviceLost = VzBind(this, &TVzPrimitives2D::OnDeviceLost);
    m_PlugGraphics->m_OnDeviceReset = VzBind(this, &TVzPrimitives2D::OnDeviceReset);
  } else {
    m_PlugGraphics = nullptr;
  }
  // Both results are ignored: WriteVertices and WriteArrowIndices call Verify again with the size
  // each shape needs.
  m_VB.Verify(m_Core->Graphics(), kInitialVertices);
  m_IB.Verify(m_Core->Graphics(), kInitialIndices);
  return grOk;
}

TVzResult TVzPrimitives2D::Finalize() {
  const TVzResult result = TVzModule::Finalize();
  // A failing base Finalize returns before anything is unhooked or released.
  if (VzResFail(result)) return result;
  ReleasePlugGraphics();
  // Default-pool buffers must not outlive the module's subscription to loss and reset.
  m_VB.Release();
  m_IB.Release();
  return grOk;
}

void TVzPrimitives2D::ReleasePlugGraphics() {
  // The null guard makes this a no-op after a failed plug request or a second Finalize.
  if (m_PlugGraphics == nullptr) return;
  // A finalised engine keeps the plug until it dies: its slots must stop pointing here.
  m_PlugGraphics->m_OnDeviceLost = nullptr;
  m_PlugGraphics->m_OnDeviceReset = nullptr;
  m_Core->ReleasePlug(m_PlugGraphics);
  m_PlugGraphics = nullptr;
}

void TVzPrimitives2D::OnDeviceLost() {
  m_VB.Release();
  m_IB.Release();
}

void TVzPrimitives2D::OnDeviceReset() {
  // Both buffers are rebuilt against the current graphics object after the device comes back.
  m_VB.Restore(m_Core->Graphics());
  m_IB.Restore(m_Core->Graphics());
}

TVzResult TVzPrimitives2D::SetStream() {
  gpu::Device* device = m_Core->Graphics()->Device();
  if (gpu::Failed(device->SetFVF(kFVF))) return grFail;
  // Offset 0 and the vertex stride match the draws, which always start at vertex 0 of the buffer.
  return gpu::Succeeded(device->SetStreamSource(0, m_VB.Buffer(), 0, sizeof(TVzVertex))) ? grOk
                                                                                         : grFail;
}

template <class TFill>
TVzResult TVzPrimitives2D::WriteVertices(std::uint32_t Count, TFill&& Fill) {
  // Verify with the exact count, so a shape larger than the current buffer grows it before the
  // lock.
  if (!m_Initialized || VzResFail(m_VB.Verify(m_Core->Graphics(), Count))) return grFail;
  void* data = nullptr;
  if (VzResFail(m_VB.Lock(Count, data))) return grFail;
  Fill(static_cast<TVzVertex*>(data));
  // Recorded before Unlock, so CurV reports Count even when the unlock or the stream binding then
  // fails.
  m_CurV = Count;
  if (VzResFail(m_VB.Unlock())) return grFail;
  return SetStream();
}

template <class TFill>
TVzResult TVzPrimitives2D::DrawVertices(gpu::PrimitiveType Type, std::uint32_t Count,
                                        std::uint32_t Primitives, TFill&& Fill) {
  // Zeroed first, so a refused or failed write leaves both counters at 0 rather than at the
  // previous shape's values.
  m_CurV = 0;
  m_CurI = 0;
  if (VzResFail(WriteVertices(Count, Fill))) return grFail;
  // Primitives comes from the caller and is not derived from Count; each caller must keep the two
  // consistent, for example 4 strip vertices make 2 triangles.
  return gpu::Succeeded(m_Core->Graphics()->Device()->DrawPrimitive(Type, 0, Primitives)) ? grOk
                                                                                          : grFail;
}

// ---------------------------------------------------------------------------------------------
// Lines, triangles and quads

TVzResult TVzPrimitives2D::DrawLine(const TVzVec2& V1, const TVzVec2& V2, TVzColor Color) {
  return DrawLine2Col(V1, V2, Color, Color);
}

TVzResult TVzPrimitives2D::DrawLine2Col(const TVzVec2& V1, const TVzVec2& V2, TVzColor C1,
                                        TVzColor C2) {
  // Two vertices of a strip make one segment, the same as a line list would.
  return DrawVertices(gpu::PrimitiveType::LineStrip, 2, 1, [&](TVzVertex* V) {
    V[0] = {V1.x, V1.y, 0.0f, 1.0f, C1};
    V[1] = {V2.x, V2.y, 0.0f, 1.0f, C2};
  });
}

TVzResult TVzPrimitives2D::DrawLineStrip(const TVzVec2* VArr, std::uint16_t VCount,
                                         TVzColor Color) {
  // Checked before VCount - 1u is taken, so a zero count cannot wrap around to a huge primitive
  // count.
  if (VArr == nullptr || VCount < 2) return grFail;
  // VCount 5 draws 4 connected segments.
  return DrawVertices(gpu::PrimitiveType::LineStrip, VCount, VCount - 1u, [&](TVzVertex* V) {
    for (std::uint32_t i = 0; i < VCount; ++i) V[i] = {VArr[i].x, VArr[i].y, 0.0f, 1.0f, Color};
  });
}

TVzResult TVzPrimitives2D::DrawTriangle(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3,
                                        TVzColor Color) {
  return DrawTriangle3Col(V1, V2, V3, Color, Color, Color);
}

TVzResult TVzPrimitives2D::DrawTriangle3Col(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3,
                                            TVzColor C1, TVzColor C2, TVzColor C3) {
  return DrawVertices(gpu::PrimitiveType::TriangleList, 3, 1, [&](TVzVertex* V) {
    V[0] = {V1.x, V1.y, 0.0f, 1.0f, C1};
    V[1] = {V2.x, V2.y, 0.0f, 1.0f, C2};
    V[2] = {V3.x, V3.y, 0.0f, 1.0f, C3};
  });
}

TVzResult TVzPrimitives2D::DrawQuad(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3,
                                    const TVzVec2& V4, TVzColor Color) {
  return DrawQuad4Col(V1, V2, V3, V4, Color, Color, Color, Color);
}

TVzResult TVzPrimitives2D::DrawQuad4Col(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3,
                                        const TVzVec2& V4, TVzColor C1, TVzColor C2, TVzColor C3,
                                        TVzColor C4) {
  // A strip of V1, V2, V3, V4 forms the triangles V1 V2 V3 and V2 V3 V4, which is why quads take
  // the top-left, top-right, bottom-left, bottom-right order.
  return DrawVertices(gpu::PrimitiveType::TriangleStrip, 4, 2, [&](TVzVertex* V) {
    V[0] = {V1.x, V1.y, 0.0f, 1.0f, C1};
    V[1] = {V2.x, V2.y, 0.0f, 1.0f, C2};
    V[2] = {V3.x, V3.y, 0.0f, 1.0f, C3};
    V[3] = {V4.x, V4.y, 0.0f, 1.0f, C4};
  });
}

TVzResult TVzPrimitives2D::DrawQuadHollow(const TVzVec2& V1, const TVzVec2& V2, const TVzVec2& V3,
                                          const TVzVec2& V4, TVzColor Color) {
  return DrawQuadHollow4Col(V1, V2, V3, V4, Color, Color, Color, Color);
}

TVzResult TVzPrimitives2D::DrawQuadHollow4Col(const TVzVec2& V1, const TVzVec2& V2,
                                              const TVzVec2& V3, const TVzVec2& V4, TVzColor C1,
                                              TVzColor C2, TVzColor C3, TVzColor C4) {
  // V3 and V4 are swapped relative to the fill order so that the strip walks the perimeter, and
  // the fifth vertex repeats the first to close it: 5 vertices, 4 edges.
  return DrawVertices(gpu::PrimitiveType::LineStrip, 5, 4, [&](TVzVertex* V) {
    V[0] = {V1.x, V1.y, 0.0f, 1.0f, C1};
    V[1] = {V2.x, V2.y, 0.0f, 1.0f, C2};
    V[2] = {V4.x, V4.y, 0.0f, 1.0f, C4};
    V[3] = {V3.x, V3.y, 0.0f, 1.0f, C3};
    V[4] = V[0];
  });
}

// ---------------------------------------------------------------------------------------------
// Rectangles

TVzPrimitives2D::TCorners TVzPrimitives2D::RectCorners(float X, float Y, float Width,
                                                       float Height) {
  // Each pixel-centre edge is pushed half a pixel outward. X 10 with Width 4 gives x0 9.5 and x1
  // 10 + 4 - 1 + 0.5 = 13.5, so exactly the pixels 10 to 13 are covered.
  const float x0 = X - 0.5f;
  const float y0 = Y - 0.5f;
  const float x1 = X + Width - 1.0f + 0.5f;
  const float y1 = Y + Height - 1.0f + 0.5f;
  // Corners come out in the quad strip order: top-left, top-right, bottom-left, bottom-right.
  return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
}

TVzPrimitives2D::TCorners TVzPrimitives2D::RectCorners(const TRect& R) {
  // Right and Bottom are inclusive, so Left 10 with Right 13 maps to the same 9.5 to 13.5 span as
  // the overload above.
  const float x0 = static_cast<float>(R.Left) - 0.5f;
  const float y0 = static_cast<float>(R.Top) - 0.5f;
  const float x1 = static_cast<float>(R.Right) + 0.5f;
  const float y1 = static_cast<float>(R.Bottom) + 0.5f;
  return {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
}

TVzResult TVzPrimitives2D::DrawRect(float X, float Y, float Width, float Height, TVzColor Color) {
  return DrawRect4Col(X, Y, Width, Height, Color, Color, Color, Color);
}

TVzResult TVzPrimitives2D::DrawRect(const TRect& R, TVzColor Color) {
  return DrawRect4Col(R, Color, Color, Color, Color);
}

TVzResult TVzPrimitives2D::DrawRect4Col(float X, float Y, float Width, float Height, TVzColor C1,
                                        TVzColor C2, TVzColor C3, TVzColor C4) {
  const TCorners c = RectCorners(X, Y, Width, Height);
  return DrawQuad4Col(c.V1, c.V2, c.V3, c.V4, C1, C2, C3, C4);
}

TVzResult TVzPrimitives2D::DrawRect4Col(const TRect& R, TVzColor C1, TVzColor C2, TVzColor C3,
                                        TVzColor C4) {
  const TCorners c = RectCorners(R);
  return DrawQuad4Col(c.V1, c.V2, c.V3, c.V4, C1, C2, C3, C4);
}

TVzResult TVzPrimitives2D::DrawRectHollow(float X, float Y, float Width, float Height,
                                          TVzColor Color) {
  return DrawRectHollow4Col(X, Y, Width, Height, Color, Color, Color, Color);
}

TVzResult TVzPrimitives2D::DrawRectHollow(const TRect& R, TVzColor Color) {
  return DrawRectHollow4Col(R, Color, Color, Color, Color);
}

TVzResult TVzPrimitives2D::DrawRectHollow4Col(float X, float Y, float Width, float Height,
                                              TVzColor C1, TVzColor C2, TVzColor C3, TVzColor C4) {
  const TCorners c = RectCorners(X, Y, Width, Height);
  return DrawQuadHollow4Col(c.V1, c.V2, c.V3, c.V4, C1, C2, C3, C4);
}

TVzResult TVzPrimitives2D::DrawRectHollow4Col(const TRect& R, TVzColor C1, TVzColor C2, TVzColor C3,
                                              TVzColor C4) {
  const TCorners c = RectCorners(R);
  return DrawQuadHollow4Col(c.V1, c.V2, c.V3, c.V4, C1, C2, C3, C4);
}

// ---------------------------------------------------------------------------------------------
// Circles, rings and polygons

TVzResult TVzPrimitives2D::DrawCircle(const TVzVec2& Center, float Radius, TVzColor Color,
                                      std::uint16_t Segments) {
  return DrawCircle2Col(Center, Radius, Color, Color, Segments);
}

TVzResult TVzPrimitives2D::DrawCircle2Col(const TVzVec2& Center, float Radius, TVzColor ColInt,
                                          TVzColor ColExt, std::uint16_t Segments) {
  if (Segments < 3) return grFail;
  const std::uint32_t s = Segments;
  // The centre plus s + 1 rim points, the last repeating the first, make s + 2 vertices and s
  // triangles. With s = 8 that is 10 vertices and 8 triangles.
  return DrawVertices(gpu::PrimitiveType::TriangleFan, s + 2, s, [&](TVzVertex* V) {
    V[0] = {Center.x, Center.y, 0.0f, 1.0f, ColInt};
    for (std::uint32_t k = 0; k <= s; ++k) {
      const TVzVec2 p = OnCircle(Center, Radius, k, s);
      V[k + 1] = {p.x, p.y, 0.0f, 1.0f, ColExt};
    }
  });
}

TVzResult TVzPrimitives2D::DrawCircleHollow(const TVzVec2& Center, float RadiusInt, float RadiusExt,
                                            TVzColor Color, std::uint16_t Segments) {
  return DrawCircleHollow2Col(Center, RadiusInt, RadiusExt, Color, Color, Segments);
}

TVzResult TVzPrimitives2D::DrawCircleHollow2Col(const TVzVec2& Center, float RadiusInt,
                                                float RadiusExt, TVzColor ColInt, TVzColor ColExt,
                                                std::uint16_t Segments) {
  if (Segments < 3) return grFail;
  const std::uint32_t s = Segments;
  // Inner and outer points alternate for k = 0 to s, so the strip zig-zags across the ring. With s
  // = 8 that is 18 vertices and 16 triangles, the last pair repeating the first to close it.
  return DrawVertices(gpu::PrimitiveType::TriangleStrip, 2 * (s + 1), 2 * s, [&](TVzVertex* V) {
    for (std::uint32_t k = 0; k <= s; ++k) {
      const TVzVec2 inner = OnCircle(Center, RadiusInt, k, s);
      const TVzVec2 outer = OnCircle(Center, RadiusExt, k, s);
      V[2 * k] = {inner.x, inner.y, 0.0f, 1.0f, ColInt};
      V[2 * k + 1] = {outer.x, outer.y, 0.0f, 1.0f, ColExt};
    }
  });
}

TVzResult TVzPrimitives2D::DrawPolyConvex(const TVzVec2* VArr, std::uint16_t VCount,
                                          TVzColor Color) {
  if (VArr == nullptr || VCount < 2) return grFail;
  // Two points make no triangle; the device refuses the empty draw.
  return DrawVertices(gpu::PrimitiveType::TriangleFan, VCount, VCount - 2u, [&](TVzVertex* V) {
    for (std::uint32_t i = 0; i < VCount; ++i) V[i] = {VArr[i].x, VArr[i].y, 0.0f, 1.0f, Color};
  });
}

// ---------------------------------------------------------------------------------------------
// Arrow

TVzResult TVzPrimitives2D::WriteArrowIndices() {
  // All 57 indices are rewritten on every arrow, so the index buffer never holds data from an
  // earlier shape.
  if (VzResFail(m_IB.Verify(m_Core->Graphics(), kArrowIndices.size()))) return grFail;
  void* data = nullptr;
  if (VzResFail(m_IB.Lock(kArrowIndices.size(), data))) return grFail;
  std::copy(kArrowIndices.begin(), kArrowIndices.end(), static_cast<TVzIndex*>(data));
  // Set before Unlock, like CurV, so it reports 57 even when the unlock or SetIndices fails.
  m_CurI = kArrowIndices.size();
  if (VzResFail(m_IB.Unlock())) return grFail;
  return gpu::Succeeded(m_Core->Graphics()->Device()->SetIndices(m_IB.Buffer())) ? grOk : grFail;
}

TVzResult TVzPrimitives2D::DrawArrow(const TVzVec2& V1, const TVzVec2& V2, TVzColor Color) {
  m_CurV = 0;
  m_CurI = 0;
  const TVzVec2 D = {V2.x - V1.x, V2.y - V1.y};
  const float L = VzVec2Length(D);
  // The negated comparison also rejects a NaN length, which every ordered comparison fails.
  if (!(L >= kArrowMinLength)) return grFail;

  // d is the unit direction from tail to tip, and N is d turned a quarter turn. The offsets along
  // them are fixed pixel distances, independent of the arrow's length.
  const TVzVec2 d = Scaled(D, 1.0f / L);
  const TVzVec2 N = {-d.y, d.x};
  // A, 15 pixels back from the tip, carries the opaque head. B, 18 pixels back, carries the faded
  // rim behind it.
  const TVzVec2 A = Add(V2, Scaled(d, -15.0f));
  const TVzVec2 B = Add(V2, Scaled(d, -18.0f));
  // The same colour with zero alpha, so blending fades each rim triangle out towards its outer
  // edge.
  TVzColor faded = Color;
  faded.a = 0;
  // The opaque shaft starts 3 pixels in from the tail, leaving room for the faded vertices at V1
  // itself.
  const TVzVec2 shaft = Add(V1, Scaled(d, 3.0f));
  const struct {
    TVzVec2 Pos;
    TVzColor Color;
  } points[kArrowVertices] = {
      {V2, faded},
      {Add(A, Scaled(d, 10.5f)), Color},
      {Add(A, Scaled(N, -6.0f)), Color},
      {Add(A, Scaled(N, -1.0f)), Color},
      {Add(A, N), Color},
      {Add(A, Scaled(N, 6.0f)), Color},
      {Add(B, Scaled(N, -10.5f)), faded},
      {Add(B, Scaled(N, -4.0f)), faded},
      {Add(B, Scaled(N, 4.0f)), faded},
      {Add(B, Scaled(N, 10.5f)), faded},
      {Add(V1, Scaled(N, -4.0f)), faded},
      {Add(shaft, Scaled(N, -1.0f)), Color},
      {Add(shaft, N), Color},
      {Add(V1, Scaled(N, 4.0f)), faded},
  };
  const auto fill = [&](TVzVertex* V) {
    for (std::uint32_t i = 0; i < kArrowVertices; ++i)
      V[i] = {points[i].Pos.x, points[i].Pos.y, 1.0f, 1.0f, points[i].Color};
  };
  // Vertices are written first. The || short-circuits, so a failed vertex write skips the index
  // write and leaves CurI at 0.
  if (VzResFail(WriteVertices(kArrowVertices, fill)) || VzResFail(WriteArrowIndices())) {
    return grFail;
  }
  // Base vertex 0, minimum index 0, a range of 14 vertices, and 19 triangles starting at index 0,
  // which uses all 57 indices.
  return gpu::Succeeded(m_Core->Graphics()->Device()->DrawIndexedPrimitive(
             gpu::PrimitiveType::TriangleList, 0, 0, kArrowVertices, 0, kArrowTriangles))
             ? grOk
             : grFail;
}
