/*
 * Draws lit, textured 3D geometry on top of TVzShapeModule: single triangles and quads, a strip
 * widened across an axis and turned toward the point the transforms report as Vpos(), and indexed
 * shapes (box, sphere, cylinder, capsule, torus) built between BeginShape and EndIndexedShape.
 * Vertex packs position, normal, colour and one coordinate set into a TVertex and hands it to Put;
 * Grid and CapFan emit vertices and index triangles starting from m_CurV. DrawQuad2 alone uses
 * m_VB2, whose vertices carry two coordinate sets. The immediate builder runs DrawBegin, then any
 * Add calls, then DrawEnd, which uploads the arrays to m_VB and m_IB and draws.
 */
#include "engine/render/VzRender3D.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/math/VzBounds.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Returned by reference from RectFor; a namespace-scope constant, so the reference stays valid
// after the call.
constexpr TVzRect kUnitRect = {0.0f, 0.0f, 1.0f, 1.0f};
// Colour given by UploadImmediate to positions that have no colour of their own.
constexpr TVzColor kOpaqueWhite = {255, 255, 255, 255};

// The rectangle given, else the texture's draw rectangle, else the whole unit square.
const TVzRect& RectFor(const TVzTexture2DBase* Texture, const TVzRect* Rect) {
  // A caller's rectangle wins even when a texture is given.
  if (Rect != nullptr) return *Rect;
  return Texture != nullptr ? *Texture->DrawRect() : kUnitRect;
}

float Lerp(float A, float B, float T) { return A + (B - A) * T; }

// Count must be non-zero; the shape builders guarantee this by refusing small segment counts
// first.
float Fraction(std::int64_t Step, std::int64_t Count) {
  return static_cast<float>(Step) / static_cast<float>(Count);
}

}  // namespace

// The base module owns the single-set vertex buffer built with kFVF; m_VB2 has the wider TVertex2
// stride and kFVF2 for DrawQuad2.
TVzRender3D::TVzRender3D() : TVzShapeModule(sizeof(TVertex), kFVF), m_VB2(sizeof(TVertex2), kFVF2) {
  // 36 bytes is six floats of position and normal, a four-byte colour and two coordinate floats;
  // TVertex2 adds one more pair.
  static_assert(sizeof(TVertex) == 36 && sizeof(TVertex2) == 44);
}

// The qualified call runs this class's Finalize, which also releases m_VB2.
TVzRender3D::~TVzRender3D() { TVzRender3D::Finalize(); }

TVzResult TVzRender3D::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzShapeModule::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // The builder arrays start at kInitialArray entries, so Append only grows them once a draw
  // outgrows that size.
  m_PosArr.resize(kInitialArray);
  m_ColArr.resize(kInitialArray);
  m_TexArr.resize(kInitialArray);
  m_NrmArr.resize(kInitialArray);
  m_IndArr.resize(kInitialArray);
  m_Drawing = false;
  return grOk;
}

TVzResult TVzRender3D::Finalize() {
  const TVzResult result = TVzShapeModule::Finalize();
  if (VzResFail(result)) return result;
  // m_VB2 is released only after the base finalize succeeds; on failure the result is returned
  // before this.
  m_VB2.Release();
  m_Drawing = false;
  return result;
}

void TVzRender3D::OnDeviceLost() {
  TVzShapeModule::OnDeviceLost();
  // m_VB2 follows the base buffers through device loss and is restored on reset, so DrawQuad2
  // keeps working afterwards.
  m_VB2.Release();
}

void TVzRender3D::OnDeviceReset() {
  TVzShapeModule::OnDeviceReset();
  m_VB2.Restore(m_Core->Graphics());
}

void TVzRender3D::Vertex(const TVzVec3& Pos, const TVzVec3& Normal, TVzColor Color, float U,
                         float V) {
  // Field order follows TVertex: position, normal, colour, then one coordinate pair.
  Put(TVertex{Pos.x, Pos.y, Pos.z, Normal.x, Normal.y, Normal.z, Color, U, V});
}

template <class TPoint>
void TVzRender3D::Grid(std::int64_t Rows, std::int64_t Columns, TPoint&& Point) {
  // Grid indexes from the vertex count at entry, so Point must add exactly one vertex per call, in
  // row-major order.
  const auto first = static_cast<std::int64_t>(m_CurV);
  for (std::int64_t row = 0; row < Rows; ++row) {
    for (std::int64_t column = 0; column < Columns; ++column) Point(row, column);
  }
  // Vertex index of a grid point. For example, with first 10 and Columns 9, point (2, 3) is 10 +
  // 18 + 3 = 31.
  const auto at = [first, Columns](std::int64_t Row, std::int64_t Column) {
    return static_cast<TIndex>(first + Row * Columns + Column);
  };
  for (std::int64_t row = 0; row + 1 < Rows; ++row) {
    for (std::int64_t column = 0; column + 1 < Columns; ++column) {
      // Each cell becomes two triangles with the same winding: (r,c),(r+1,c),(r,c+1) and
      // (r,c+1),(r+1,c),(r+1,c+1). This gives 6 indices per cell, 6·(Rows−1)·(Columns−1) in total.
      Triangle(at(row, column), at(row + 1, column), at(row, column + 1));
      Triangle(at(row, column + 1), at(row + 1, column), at(row + 1, column + 1));
    }
  }
}

void TVzRender3D::CapFan(const TVzVec3& Centre, float Radius, const TVzVec3& Normal,
                         std::int64_t Count, TVzColor Color, const TVzRect& Rect) {
  // The centre vertex is added first, so rim vertex k sits at centre + 1 + k.
  const auto centre = static_cast<TIndex>(m_CurV);
  Vertex(Centre, Normal, Color, Lerp(Rect.Left, Rect.Right, 0.5f),
         Lerp(Rect.Top, Rect.Bottom, 0.5f));
  for (std::int64_t k = 0; k < Count; ++k) {
    const float phi = Fraction(k, Count) * 2.0f * kPi;
    const float s = std::sin(phi);
    const float c = std::cos(phi);
    // The rim runs in the XZ plane at Centre.y. Its texture coordinates place the unit circle
    // inside Rect, so phi 0 (s 0, c 1) maps to the horizontal middle of Rect's top edge.
    Vertex({Centre.x + Radius * s, Centre.y, Centre.z + Radius * c}, Normal, Color,
           Lerp(Rect.Left, Rect.Right, 0.5f + 0.5f * s),
           Lerp(Rect.Top, Rect.Bottom, 0.5f - 0.5f * c));
  }
  // The winding flips with the normal's sign, so the top cap (Normal.y > 0) and the bottom cap
  // both face outward.
  const bool up = Normal.y > 0.0f;
  for (std::int64_t k = 0; k < Count; ++k) {
    const auto a = static_cast<TIndex>(centre + 1 + k);
    // The modulo closes the fan without a repeated seam vertex. With Count 3, the last triangle
    // uses rims centre+3 and centre+1.
    const auto b = static_cast<TIndex>(centre + 1 + (k + 1) % Count);
    if (up) {
      Triangle(centre, a, b);
    } else {
      Triangle(centre, b, a);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Triangles, quads and beams

TVzResult TVzRender3D::DrawTriangle(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                    TVzColor Color, const TVzVec2& Tc1, const TVzVec2& Tc2,
                                    const TVzVec2& Tc3) {
  return DrawTriangle3Col(V1, V2, V3, Color, Color, Color, Tc1, Tc2, Tc3);
}

TVzResult TVzRender3D::DrawTriangle3Col(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                        TVzColor C1, TVzColor C2, TVzColor C3, const TVzVec2& Tc1,
                                        const TVzVec2& Tc2, const TVzVec2& Tc3) {
  // Non-indexed list of three vertices, all sharing one flat normal computed from the triangle.
  return DrawVertices(gpu::PrimitiveType::TriangleList, 3, [&] {
    TVzVec3 normal;
    VzTriangleNormal(normal, V1, V2, V3);
    Vertex(V1, normal, C1, Tc1.x, Tc1.y);
    Vertex(V2, normal, C2, Tc2.x, Tc2.y);
    Vertex(V3, normal, C3, Tc3.x, Tc3.y);
  });
}

TVzResult TVzRender3D::DrawQuad(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                const TVzVec3& V4, TVzColor Color, TVzTexture2DBase* Texture,
                                const TVzRect* TextureRect) {
  return DrawQuad4Col(V1, V2, V3, V4, Color, Color, Color, Color, Texture, TextureRect);
}

TVzResult TVzRender3D::DrawQuad4Col(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                    const TVzVec3& V4, TVzColor C1, TVzColor C2, TVzColor C3,
                                    TVzColor C4, TVzTexture2DBase* Texture,
                                    const TVzRect* TextureRect) {
  if (!m_Initialized) return grFail;
  // A null texture leaves whatever is bound to stage 0 in place; only the coordinates fall back to
  // kUnitRect.
  if (Texture != nullptr) Device()->SetTexture(0, Texture->Texture());
  const TVzRect& r = RectFor(Texture, TextureRect);
  // Strip order is V1 top-left, V2 top-right, V3 bottom-left, V4 bottom-right, which gives two
  // triangles. Each corner gets its own normal from VzQuadNormals.
  return DrawVertices(gpu::PrimitiveType::TriangleStrip, 4, [&] {
    TVzVec3 normals[4];
    VzQuadNormals(V1, V2, V3, V4, normals);
    Vertex(V1, normals[0], C1, r.Left, r.Top);
    Vertex(V2, normals[1], C2, r.Right, r.Top);
    Vertex(V3, normals[2], C3, r.Left, r.Bottom);
    Vertex(V4, normals[3], C4, r.Right, r.Bottom);
  });
}

TVzResult TVzRender3D::DrawQuad2(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3,
                                 const TVzVec3& V4, TVzColor Color, TVzTexture2DBase* Texture0,
                                 const TVzRect* TextureRect0, TVzTexture2DBase* Texture1,
                                 const TVzRect* TextureRect1) {
  // The counters are cleared before any check, so a failed call still leaves m_CurV and m_CurI at
  // zero.
  m_CurV = 0;
  m_CurI = 0;
  // Verify makes m_VB2 ready to hold four vertices; without it the Lock below could fail.
  if (!m_Initialized || VzResFail(m_VB2.Verify(m_Core->Graphics(), 4))) return grFail;
  if (Texture0 != nullptr) Device()->SetTexture(0, Texture0->Texture());
  if (Texture1 != nullptr) Device()->SetTexture(1, Texture1->Texture());
  const TVzRect& r0 = RectFor(Texture0, TextureRect0);
  const TVzRect& r1 = RectFor(Texture1, TextureRect1);
  void* data = nullptr;
  if (VzResFail(m_VB2.Lock(4, data))) return grFail;
  auto* vertices = static_cast<TVertex2*>(data);
  TVzVec3 normals[4];
  VzQuadNormals(V1, V2, V3, V4, normals);
  const TVzVec3* corners[4] = {&V1, &V2, &V3, &V4};
  for (int i = 0; i < 4; ++i) {
    // Bit 0 picks the right edge and bit 1 the bottom edge: i = 0, 1, 2, 3 gives top-left,
    // top-right, bottom-left, bottom-right, the strip order.
    const bool right = (i & 1) != 0;
    const bool bottom = (i & 2) != 0;
    const TVzVec3& p = *corners[i];
    vertices[i] = {p.x,
                   p.y,
                   p.z,
                   normals[i].x,
                   normals[i].y,
                   normals[i].z,
                   Color,
                   right ? r0.Right : r0.Left,
                   bottom ? r0.Bottom : r0.Top,
                   right ? r1.Right : r1.Left,
                   bottom ? r1.Bottom : r1.Top};
  }
  // Records the four vertices written; this path bypasses Put.
  m_CurV = 4;
  if (VzResFail(m_VB2.Unlock()) || VzResFail(SetStream(m_VB2))) return grFail;
  // Four strip vertices make two triangles.
  return gpu::Succeeded(Device()->DrawPrimitive(gpu::PrimitiveType::TriangleStrip, 0, 2)) ? grOk
                                                                                          : grFail;
}

TVzResult TVzRender3D::DrawAxisRect(const TVzVec3& Pos0, const TVzVec3& Pos1, float Rad0,
                                    float Rad1, TVzColor Color, TVzTexture2DBase* Texture,
                                    const TVzRect* TextureRect) {
  if (!m_Initialized) return grFail;
  TVzVec3 axis, toEye, side, normal, cross;
  // axis runs from Pos1 to Pos0; toEye runs from Pos0 to Vpos().
  VzVec3Subtract(axis, Pos0, Pos1);
  VzVec3Subtract(toEye, m_Core->Graphics()->Transforms()->Vpos(), Pos0);
  // side is perpendicular to both the axis and the view direction. Widening along it turns the
  // strip to face Vpos() as far as the axis allows.
  VzVec3Cross(cross, toEye, axis);
  VzVec3Normalize(side, cross);
  // The normal is perpendicular to the axis and to side, so it lies in the plane the axis and the
  // view direction share.
  VzVec3Cross(cross, axis, side);
  VzVec3Normalize(normal, cross);
  if (Texture != nullptr) Device()->SetTexture(0, Texture->Texture());
  const TVzRect& r = RectFor(Texture, TextureRect);
  return DrawVertices(gpu::PrimitiveType::TriangleStrip, 4, [&] {
    TVzVec3 offset, p;
    // Half-width Rad0 at Pos0 and Rad1 at Pos1, so the strip can taper.
    VzVec3Scale(offset, side, Rad0);
    VzVec3Subtract(p, Pos0, offset);
    Vertex(p, normal, Color, r.Left, r.Top);
    VzVec3Add(p, Pos0, offset);
    Vertex(p, normal, Color, r.Right, r.Top);
    VzVec3Scale(offset, side, Rad1);
    VzVec3Subtract(p, Pos1, offset);
    Vertex(p, normal, Color, r.Left, r.Bottom);
    VzVec3Add(p, Pos1, offset);
    Vertex(p, normal, Color, r.Right, r.Bottom);
  });
}

// ---------------------------------------------------------------------------------------------
// Textured shapes

TVzResult TVzRender3D::DrawBox(float X, float Y, float Z, float SizeX, float SizeY, float SizeZ,
                               TVzColor Color, const TVzTexture2DBase* Texture) {
  // Every textured shape needs a texture, because its coordinates come from the texture's draw
  // rectangle.
  if (Texture == nullptr) return Refused();
  // Vertex and index counts for the box: 24 vertices and 36 indices.
  if (VzResFail(BeginShape({24, 36}))) return grFail;
  // TSink is the adapter VzBuildBox fills. It turns the builder's U, V into the draw rectangle (0
  // maps to Left/Top, 1 to Right/Bottom) and passes triangles straight through.
  struct TSink {
    TVzRender3D& Self;
    TVzColor Color;
    const TVzRect& Rect;
    void Vertex(const TVzVec3& Pos, const TVzVec3& Normal, float U, float V) {
      Self.Vertex(Pos, Normal, Color, Lerp(Rect.Left, Rect.Right, U),
                  Lerp(Rect.Top, Rect.Bottom, V));
    }
    void Triangle(TIndex A, TIndex B, TIndex C) { Self.Triangle(A, B, C); }
  } sink{*this, Color, *Texture->DrawRect()};
  VzBuildBox(sink, X, Y, Z, SizeX, SizeY, SizeZ);
  return EndIndexedShape();
}

TVzResult TVzRender3D::DrawSphere(float X, float Y, float Z, float Radius, TVzColor Color,
                                  const TVzTexture2DBase* Texture, std::int32_t VSegments,
                                  std::int32_t HSegments) {
  // At least two rows are needed because the row fraction divides by rows − 1. Three columns is
  // the smallest closed ring.
  if (Texture == nullptr || VSegments < 2 || HSegments < 3 ||
      !VzSegmentsFit(VSegments, HSegments)) {
    return Refused();
  }
  const std::int64_t rows = VSegments;
  // The seam column is repeated so u runs fully from Left to Right. Each pole row also holds one
  // vertex per column.
  const std::int64_t columns = std::int64_t{HSegments} + 1;
  // For example, VSegments 4 and HSegments 8 give 4·9 = 36 vertices and 6·3·8 = 144 indices,
  // matching Grid.
  if (VzResFail(BeginShape({static_cast<std::uint64_t>(rows * columns),
                            static_cast<std::uint64_t>(6 * (rows - 1) * HSegments)}))) {
    return grFail;
  }
  const TVzRect& r = *Texture->DrawRect();
  Grid(rows, columns, [&](std::int64_t Row, std::int64_t Column) {
    // theta runs from 0 at the top pole (n.y = 1) to π at the bottom. Radius·n is the position
    // offset, and n is the unit normal.
    const float theta = Fraction(Row, rows - 1) * kPi;
    const float phi = Fraction(Column, HSegments) * 2.0f * kPi;
    const TVzVec3 n = {std::sin(theta) * std::sin(phi), std::cos(theta),
                       std::sin(theta) * std::cos(phi)};
    Vertex({X + Radius * n.x, Y + Radius * n.y, Z + Radius * n.z}, n, Color,
           Lerp(r.Left, r.Right, Fraction(Column, HSegments)),
           Lerp(r.Top, r.Bottom, Fraction(Row, rows - 1)));
  });
  return EndIndexedShape();
}

TVzResult TVzRender3D::DrawCylinder(float X, float Y, float Z, float Height, float Radius,
                                    TVzColor Color, const TVzTexture2DBase* Texture,
                                    std::int32_t Segments) {
  if (Texture == nullptr || Segments <= 2 || !VzSegmentsFit(Segments)) return Refused();
  const std::int64_t s = Segments;
  // The side as a 2-row grid with the seam repeated, and a fan for each cap.
  if (VzResFail(BeginShape(
          {static_cast<std::uint64_t>(4 * s + 4), static_cast<std::uint64_t>(12 * s)}))) {
    return grFail;
  }
  const TVzRect& r = *Texture->DrawRect();
  Grid(2, s + 1, [&](std::int64_t Row, std::int64_t Column) {
    const float phi = Fraction(Column, s) * 2.0f * kPi;
    const TVzVec3 n = {std::sin(phi), 0.0f, std::cos(phi)};
    Vertex({X + Radius * n.x, Row == 0 ? Y + Height : Y, Z + Radius * n.z}, n, Color,
           Lerp(r.Left, r.Right, Fraction(Column, s)), Row == 0 ? r.Top : r.Bottom);
  });
  CapFan({X, Y + Height, Z}, Radius, {0.0f, 1.0f, 0.0f}, s, Color, r);
  CapFan({X, Y, Z}, Radius, {0.0f, -1.0f, 0.0f}, s, Color, r);
  return EndIndexedShape();
}

TVzResult TVzRender3D::DrawCapsule(float X, float Y, float Z, float Height, float Radius,
                                   TVzColor Color, const TVzTexture2DBase* Texture,
                                   std::int32_t VCapSegments, std::int32_t HSegments) {
  if (Texture == nullptr || VCapSegments <= 0 || HSegments <= 2 ||
      !VzSegmentsFit(VCapSegments, HSegments)) {
    return Refused();
  }
  const std::int64_t v = VCapSegments;
  // Upper rows 0…v run from the top pole to the equator, and lower rows v+1…2v+1 mirror them back
  // to the bottom pole. The two equator rows sit at ±halfHeight, and the cells between them form
  // the straight side. For example, v = 2 gives 6 rows.
  const std::int64_t rows = 2 * (v + 1);  // pole … equator of each cap
  const std::int64_t columns = std::int64_t{HSegments} + 1;
  if (VzResFail(BeginShape({static_cast<std::uint64_t>(rows * columns),
                            static_cast<std::uint64_t>(6 * (rows - 1) * HSegments)}))) {
    return grFail;
  }
  const TVzRect& r = *Texture->DrawRect();
  const float halfHeight = Height * 0.5f;
  Grid(rows, columns, [&](std::int64_t Row, std::int64_t Column) {
    const bool upper = Row <= v;
    // In the lower half, i counts down from v to 0: rows 3, 4, 5 map to i 2, 1, 0 when v = 2.
    const std::int64_t i = upper ? Row : rows - 1 - Row;
    const float psi = Fraction(i, v) * kPi * 0.5f;
    const float phi = Fraction(Column, HSegments) * 2.0f * kPi;
    const float sign = upper ? 1.0f : -1.0f;
    const TVzVec3 n = {std::sin(phi) * std::sin(psi), sign * std::cos(psi),
                       std::cos(phi) * std::sin(psi)};
    // Each half's sphere is shifted by ±halfHeight along Y. v follows the overall row, so the
    // texture stretches over both caps and the side.
    Vertex({X + Radius * n.x, Y + sign * halfHeight + Radius * n.y, Z + Radius * n.z}, n, Color,
           Lerp(r.Left, r.Right, Fraction(Column, HSegments)),
           Lerp(r.Top, r.Bottom, Fraction(Row, rows - 1)));
  });
  return EndIndexedShape();
}

TVzResult TVzRender3D::DrawTorus(float X, float Y, float Z, float RadiusInt, float RadiusExt,
                                 TVzColor Color, const TVzTexture2DBase* Texture,
                                 std::int32_t Sides, std::int32_t Segments) {
  if (Texture == nullptr || Sides <= 2 || Segments <= 2 || !VzSegmentsFit(Sides, Segments)) {
    return Refused();
  }
  const std::int64_t rows = std::int64_t{Segments} + 1;
  const std::int64_t columns = std::int64_t{Sides} + 1;
  if (VzResFail(BeginShape({static_cast<std::uint64_t>(rows * columns),
                            static_cast<std::uint64_t>(6 * std::int64_t{Segments} * Sides)}))) {
    return grFail;
  }
  const TVzRect& r = *Texture->DrawRect();
  // The tube radius is half the gap between the inner and outer radius, and ring is the tube
  // centre's distance from the axis. For example, inner 1 and outer 3 give tube 1 and ring 2.
  const float tube = (RadiusExt - RadiusInt) * 0.5f;
  const float ring = RadiusInt + tube;
  // Rows go around the ring (u), columns around the tube (v).
  Grid(rows, columns, [&](std::int64_t Row, std::int64_t Column) {
    // Rows and columns each repeat their seam, so both coordinates reach the rectangle's far edge.
    const float theta = Fraction(Row, Segments) * 2.0f * kPi;
    const float alpha = Fraction(Column, Sides) * 2.0f * kPi;
    const TVzVec3 n = {std::sin(theta) * std::cos(alpha), std::sin(alpha),
                       std::cos(theta) * std::cos(alpha)};
    Vertex({X + ring * std::sin(theta) + tube * n.x, Y + tube * n.y,
            Z + ring * std::cos(theta) + tube * n.z},
           n, Color, Lerp(r.Left, r.Right, Fraction(Row, Segments)),
           Lerp(r.Top, r.Bottom, Fraction(Column, Sides)));
  });
  return EndIndexedShape();
}

// ---------------------------------------------------------------------------------------------
// Immediate mode

TVzResult TVzRender3D::DrawBegin(TVzPrimType PrimType) {
  // Nested DrawBegin calls are refused; the open builder is left as it is.
  if (m_Drawing) return grInvalidCall;
  // Only the counters reset, so the arrays keep their grown sizes between draws. Indices added
  // afterwards start with no base offset.
  m_CurPos = m_CurCol = m_CurTex = m_CurNrm = m_CurInd = 0;
  m_BaseVertexIndex = 0;
  m_PrimType = PrimType;
  m_Drawing = true;
  return grOk;
}

template <class T>
void TVzRender3D::Append(std::vector<T>& Array, std::uint64_t& Count, const T& Value) {
  // resize rather than reserve, so Array[Count] is a valid element. Growth doubles, and an empty
  // array jumps to kInitialArray.
  if (Count >= Array.size()) Array.resize(std::max<std::size_t>(Array.size() * 2, kInitialArray));
  Array[Count++] = Value;
}

void TVzRender3D::AddPos(const TVzVec3& P) { Append(m_PosArr, m_CurPos, P); }
void TVzRender3D::AddCol(TVzColor C) { Append(m_ColArr, m_CurCol, C); }
void TVzRender3D::AddCol(TVzColor C, std::uint32_t Count) {
  // Appends exactly Count copies; 0 appends none.
  for (std::uint32_t i = 0; i < Count; ++i) Append(m_ColArr, m_CurCol, C);
}
void TVzRender3D::AddTex(const TVzVec2& T) { Append(m_TexArr, m_CurTex, T); }
void TVzRender3D::AddNrm(const TVzVec3& N) { Append(m_NrmArr, m_CurNrm, N); }
void TVzRender3D::AddInd(TIndex I) {
  // The base offset is added when the index is stored, so changing BaseVertexIndex later leaves
  // earlier indices alone. The sum is cast back to TIndex.
  Append(m_IndArr, m_CurInd, static_cast<TIndex>(I + m_BaseVertexIndex));
}

TVzResult TVzRender3D::UploadImmediate() {
  // The caps keep the byte sizes within 32 bits; with 36-byte vertices that is 119 304 647
  // vertices.
  constexpr std::uint64_t kMaxVertices =
      std::numeric_limits<std::uint32_t>::max() / sizeof(TVertex);
  constexpr std::uint64_t kMaxIndices = std::numeric_limits<std::uint32_t>::max() / sizeof(TIndex);
  if (m_CurPos > kMaxVertices || m_CurInd > kMaxIndices) return grFail;
  const auto count = static_cast<std::uint32_t>(m_CurPos);
  void* data = nullptr;
  if (VzResFail(m_VB.Verify(m_Core->Graphics(), count)) || VzResFail(m_VB.Lock(count, data))) {
    return grFail;
  }
  auto* vertices = static_cast<TVertex*>(data);
  // The position count decides the vertex count. Shorter colour, coordinate or normal arrays are
  // padded per vertex, and longer ones are ignored past m_CurPos.
  for (std::uint64_t i = 0; i < m_CurPos; ++i) {
    const TVzVec3& p = m_PosArr[i];
    const TVzVec3 n = i < m_CurNrm ? m_NrmArr[i] : TVzVec3{0.0f, 0.0f, 0.0f};
    const TVzColor c = i < m_CurCol ? m_ColArr[i] : kOpaqueWhite;
    const TVzVec2 t = i < m_CurTex ? m_TexArr[i] : TVzVec2{0.0f, 0.0f};
    vertices[i] = {p.x, p.y, p.z, n.x, n.y, n.z, c, t.x, t.y};
  }
  if (VzResFail(m_VB.Unlock())) return grFail;
  // Point lists and index-free draws skip the index buffer; DrawEnd makes the same choice.
  if (m_CurInd == 0 || m_PrimType == ptPointList) return grOk;

  const auto indices = static_cast<std::uint32_t>(m_CurInd);
  if (VzResFail(m_IB.Verify(m_Core->Graphics(), indices)) || VzResFail(m_IB.Lock(indices, data))) {
    return grFail;
  }
  std::copy_n(m_IndArr.data(), indices, static_cast<TIndex*>(data));
  if (VzResFail(m_IB.Unlock())) return grFail;
  // The index buffer is bound here, so DrawEnd only issues the draw.
  Device()->SetIndices(m_IB.Buffer());
  return grOk;
}

TVzResult TVzRender3D::DrawEnd() {
  if (!m_Drawing) return grInvalidCall;
  // Cleared before any failure return, so a failed DrawEnd still closes the builder and a new
  // DrawBegin is accepted.
  m_Drawing = false;
  if (m_CurPos == 0) return grOk;
  if (!m_Initialized || VzResFail(UploadImmediate())) return grFail;
  if (VzResFail(SetStream(m_VB))) return grFail;

  // Indexed draws count primitives from the indices, others from the positions.
  const bool indexed = m_CurInd > 0 && m_PrimType != ptPointList;
  const std::int64_t primitives =
      VzPrimitiveCount(m_PrimType, static_cast<std::int64_t>(indexed ? m_CurInd : m_CurPos));
  if (primitives < 1) return grOk;  // too few vertices for one primitive: nothing to draw
  // The builder's primitive type is cast straight to the device enum, so the two enums' values
  // must match.
  const auto type = static_cast<gpu::PrimitiveType>(m_PrimType);
  const gpu::Result result =
      indexed ? Device()->DrawIndexedPrimitive(type, 0, 0, static_cast<std::uint32_t>(m_CurPos), 0,
                                               static_cast<std::uint32_t>(primitives))
              : Device()->DrawPrimitive(type, 0, static_cast<std::uint32_t>(primitives));
  return gpu::Succeeded(result) ? grOk : grFail;
}
