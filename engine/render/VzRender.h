// The frame and 2D modules: TVzRender begins, ends, clears and presents the frame and binds
// textures; TVzRenderModes sets blend, filter, addressing and scissor presets through the state
// caches; TVzRender2D draws screen-space quads in pixel coordinates, one draw call each or
// collected into batches, plus multi-texture quads and a free-form primitive builder.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/VzCore.h"
#include "engine/core/VzHandlers.h"
#include "engine/data/VzColor.h"
#include "engine/graphics/VzBuffers.h"
#include "engine/math/VzMath.h"
#include "engine/render/VzPrimType.h"

class TVzGraphics;
class TVzPlugGraphics;
class TVzTextureBase;
class TVzTexture2DBase;

class TVzRender : public TVzModule {
 public:
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // Begin and end scene; grFail when the device refuses.
  TVzResult RenderStart();
  TVzResult RenderStop();
  // The current swap chain without waiting, else the device's own back buffer.
  TVzResult Present();
  TVzResult Clear(bool ClearStencil, bool ClearZBuffer, bool ClearTarget, TVzColor Color,
                  float Depth, std::uint32_t Stencil);
  // Nil Texture unbinds the stage.
  TVzResult TextureSet(const TVzTextureBase* Texture, std::uint32_t Stage);
  TVzResult TextureClear(std::uint32_t Stage);

  bool CanRender() const;

 private:
  gpu::Device* Device() const;

  TVzGraphics* m_Gfx = nullptr;
};

class TVzRenderModes : public TVzModule {
 public:
  void BlendModeNormal();
  void BlendModeAdd();
  void BlendModeAddColor();
  void BlendModeSubColor();
  void BlendModeMultiply();

  void FilteringPoint(std::uint32_t Stage);
  void FilteringLinear(std::uint32_t Stage);
  void FilteringAnisotropic(std::uint32_t Stage, std::uint32_t MaxAnisotropy);

  void TexAddressClamp(std::uint32_t Stage);
  void TexAddressWrap(std::uint32_t Stage);
  void TexAddressBorder(std::uint32_t Stage);
  void TexAddressMirror(std::uint32_t Stage);

  // The device's scissor rectangle := R (right and bottom exclusive, as the device takes it),
  // and the test on.
  void ScissorSet(const TRect& R);
  void ScissorDisable();

 private:
  TVzGraphics* Gfx() const;
  void SetBlend(std::uint32_t Src, std::uint32_t Dest);
  void SetFilters(std::uint32_t Stage, std::uint32_t Mag, std::uint32_t Min, std::uint32_t Mip);
  void SetAddress(std::uint32_t Stage, std::uint32_t Mode);
};

// Texture coordinates of a quad's corners in the corner order top-left, top-right, bottom-left,
// bottom-right.
using TVzQuadTexCoords = std::array<TVzVec2, 4>;

class TVzRender2D : public TVzModule {
 public:
  // Pre-transformed position, diffuse colour, one coordinate set: 28 bytes.
  struct TVertex {
    float x, y, z, rhw;
    TVzColor Color;
    float tu, tv;
  };
  struct TVertex2 {
    float x, y, z, rhw;
    TVzColor Color;
    float tu0, tv0, tu1, tv1;
  };
  struct TVertex3 {
    float x, y, z, rhw;
    TVzColor Color;
    float tu0, tv0, tu1, tv1, tu2, tv2;
  };
  static_assert(sizeof(TVertex) == 28 && sizeof(TVertex2) == 36 && sizeof(TVertex3) == 44);

  static constexpr std::uint32_t kFVF = 0x144;   // XYZRHW | DIFFUSE | TEX1
  static constexpr std::uint32_t kFVF2 = 0x244;  // … | TEX2
  static constexpr std::uint32_t kFVF3 = 0x344;  // … | TEX3
  // 16-bit indices reach 65536 vertices, four per quad.
  static constexpr std::int32_t kMaxBatchQuads = 16384;

  TVzRender2D();
  ~TVzRender2D() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // --- Quads: corners top-left v1, top-right v2, bottom-left v3, bottom-right v4. ---
  // Nil Texture unbinds stage 0.
  TVzResult DrawQuad(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3, const TVzVec2& v4,
                     TVzColor c1, TVzColor c2, TVzColor c3, TVzColor c4,
                     const TVzTexture2DBase* Texture, const TVzVec2& tc1, const TVzVec2& tc2,
                     const TVzVec2& tc3, const TVzVec2& tc4);
  // Leaves the bound texture alone.
  TVzResult DrawQuadRaw(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3, const TVzVec2& v4,
                        TVzColor c1, TVzColor c2, TVzColor c3, TVzColor c4, const TVzVec2& tc1,
                        const TVzVec2& tc2, const TVzVec2& tc3, const TVzVec2& tc4);
  // Always immediate; texture n goes to stage n (nil unbinds it) with coordinate set n.
  TVzResult DrawQuad2(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3, const TVzVec2& v4,
                      TVzColor c1, TVzColor c2, TVzColor c3, TVzColor c4,
                      const TVzTexture2DBase* Texture0, const TVzTexture2DBase* Texture1,
                      const TVzQuadTexCoords& Tc0, const TVzQuadTexCoords& Tc1);
  TVzResult DrawQuad3(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3, const TVzVec2& v4,
                      TVzColor c1, TVzColor c2, TVzColor c3, TVzColor c4,
                      const TVzTexture2DBase* Texture0, const TVzTexture2DBase* Texture1,
                      const TVzTexture2DBase* Texture2, const TVzQuadTexCoords& Tc0,
                      const TVzQuadTexCoords& Tc1, const TVzQuadTexCoords& Tc2);

  // --- Rectangles. The pixel rectangle of (X, Y, Width, Height) runs from (X − 0.5, Y − 0.5) to
  // (X + Width − 0.5, Y + Height − 0.5), so texels land on pixels. White unless a colour is
  // given. Every form needs a texture (grInvalidCall without). ---
  TVzResult DrawRect(float X, float Y, const TVzTexture2DBase* Texture);
  // Right and bottom inclusive.
  TVzResult DrawRect(const TRect& R, const TVzTexture2DBase* Texture);
  // TexRect in texels of the allocated texture.
  TVzResult DrawRect(float X, float Y, float Width, float Height, const TRect& TexRect,
                     const TVzTexture2DBase* Texture);
  TVzResult DrawRect(float X, float Y, float Width, float Height, const TRect& TexRect,
                     TVzColor Color, const TVzTexture2DBase* Texture);
  TVzResult DrawRect(float X, float Y, float Width, float Height, TVzColor Color,
                     const TVzTexture2DBase* Texture);
  // Scaled and rotated (radians) about the rectangle's centre.
  TVzResult DrawRect(float X, float Y, float Width, float Height, TVzColor Color,
                     const TVzTexture2DBase* Texture, float Rotation, float ScaleX, float ScaleY,
                     bool FlipLeftRight, bool FlipTopBottom);
  // One PatternWidth × PatternHeight cell of a sprite sheet, frames counted row by row
  // (grInvalidCall when no whole cell fits the texture's width).
  TVzResult DrawRect(float X, float Y, float Width, float Height, TVzColor Color,
                     const TVzTexture2DBase* Texture, float Rotation, float ScaleX, float ScaleY,
                     bool FlipLeftRight, bool FlipTopBottom, std::int32_t PatternWidth,
                     std::int32_t PatternHeight, std::int32_t PatternFrame);

  // --- Primitive builder: DrawBegin, Add…, DrawEnd. Missing colours are opaque white, missing
  // texture coordinates (0, 0). ---
  TVzResult DrawBegin(TVzPrimType PrimType);
  void AddPos(const TVzVec2& p);
  void AddPos(float x, float y) { AddPos(TVzVec2{x, y}); }
  void AddCol(TVzColor c);
  // Count 0: one for every position that has no colour yet.
  void AddCol(TVzColor c, std::int32_t Count);
  void AddTex(const TVzVec2& t);
  // Indices are stored plus BaseVertexIndex.
  void AddInd(std::uint16_t i);
  void AddFace(std::uint16_t i0, std::uint16_t i1, std::uint16_t i2);
  TVzResult DrawEnd();

  // --- Batching: quads collected until the texture changes or the batch is full. ---
  TVzResult BatchBegin(std::int32_t MaxQuads);
  TVzResult BatchEnd();
  TVzResult BatchFlush();

  std::uint32_t BatchDrawCalls() const { return m_BatchDrawCalls; }
  std::int64_t CurPos() const { return m_CurPos; }
  std::int64_t CurCol() const { return m_CurCol; }
  std::int64_t CurTex() const { return m_CurTex; }
  std::int64_t CurInd() const { return m_CurInd; }
  std::uint32_t BaseVertexIndex() const { return m_BaseVertexIndex; }
  void SetBaseVertexIndex(std::uint32_t Value) { m_BaseVertexIndex = Value; }
  bool Batching() const { return m_Batching; }
  bool Drawing() const { return m_Drawing; }
  // Capacities in vertices (indices for the builder's index buffer).
  std::uint32_t VBSize() const { return m_VBSize; }
  std::uint32_t IBSize() const { return m_IBSize; }

 private:
  class TImmediateInBatch;
  using TQuad = std::array<TVertex, 4>;
  using TDrawQuadFunc = TVzResult (TVzRender2D::*)(const TQuad& Quad,
                                                   const TVzTexture2DBase* Texture);
  using TDrawQuadRawFunc = TVzResult (TVzRender2D::*)(const TQuad& Quad);

  gpu::Device* Device() const;
  void OnDeviceLost();
  void OnDeviceReset();
  void ReleasePlug();

  // Grow a buffer to hold Needed entries; grFail when it cannot be made (or, for the default-pool
  // index buffer, while the device is lost: it would keep the reset from succeeding).
  TVzResult EnsureVB(TVzVB& VB, std::uint32_t& Size, std::uint32_t Stride, std::uint32_t FVF,
                     std::uint32_t Needed);
  TVzResult EnsureIB(std::uint32_t Needed);
  TVzResult MakeBatchIndices(std::int32_t MaxQuads);

  static TQuad MakeQuad(const TVzVec2& v1, const TVzVec2& v2, const TVzVec2& v3, const TVzVec2& v4,
                        TVzColor c1, TVzColor c2, TVzColor c3, TVzColor c4, const TVzVec2& tc1,
                        const TVzVec2& tc2, const TVzVec2& tc3, const TVzVec2& tc4);
  // Corners of an axis-aligned rectangle with texture rectangle (u0, v0)–(u1, v1).
  TVzResult DrawRectCorners(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                            float v1, TVzColor Color, const TVzTexture2DBase* Texture);
  // Centre plus the corners (±hx, ±hy) scaled then rotated.
  TVzResult DrawRectTransformed(const TVzVec2& Centre, float hx, float hy, float ScaleX,
                                float ScaleY, float Rotation, float u0, float v0, float u1,
                                float v1, TVzColor Color, const TVzTexture2DBase* Texture);

  TVzResult DrawQuadImmediate(const TQuad& Quad, const TVzTexture2DBase* Texture);
  TVzResult DrawQuadRawImmediate(const TQuad& Quad);
  TVzResult DrawQuadBatched(const TQuad& Quad, const TVzTexture2DBase* Texture);
  TVzResult DrawQuadRawBatched(const TQuad& Quad);
  // Writes the four vertices into m_VB and draws them as a strip.
  TVzResult DrawQuadStrip(const TQuad& Quad);
  // Stage's texture := Texture's when it differs; nil unbinds.
  TVzResult BindTexture(std::uint32_t Stage, const TVzTexture2DBase* Texture);
  void AppendQuad(const TQuad& Quad);
  void SelectRoutines(bool Batched);

  // Builder upload and draw.
  TVzResult UploadBuilderVertices();
  TVzResult UploadBuilderIndices();

  template <class T>
  static void Append(std::vector<T>& Arr, std::int64_t& Cur, const T& Value);

  TVzGraphics* m_Gfx = nullptr;
  TVzPlugGraphics* m_PlugGraphics = nullptr;
  TVzVB m_VB;
  std::uint32_t m_VBSize = 0;
  TVzVB m_VB2;
  std::uint32_t m_VB2Size = 0;
  TVzVB m_VB3;
  std::uint32_t m_VB3Size = 0;
  TVzIB m_IB;
  std::uint32_t m_IBSize = 0;
  TVzIB m_IBBatch;
  TDrawQuadFunc m_DrawQuadFunc = &TVzRender2D::DrawQuadImmediate;
  TDrawQuadRawFunc m_DrawQuadRawFunc = &TVzRender2D::DrawQuadRawImmediate;
  std::int32_t m_MaxQuads = 0;
  std::int32_t m_CurQuad = 0;
  std::uint32_t m_BatchDrawCalls = 0;
  const TVzTexture2DBase* m_CurTexture = nullptr;
  bool m_Batching = false;
  std::vector<TVertex> m_Vertices;
  bool m_Drawing = false;
  TVzPrimType m_PrimType = ptTriangleList;
  std::vector<TVzVec2> m_PosArr;
  std::vector<TVzColor> m_ColArr;
  std::vector<TVzVec2> m_TexArr;
  std::vector<std::uint16_t> m_IndArr;
  std::int64_t m_CurPos = 0;
  std::int64_t m_CurCol = 0;
  std::int64_t m_CurTex = 0;
  std::int64_t m_CurInd = 0;
  std::uint32_t m_BaseVertexIndex = 0;
  bool m_DeviceLost = false;
};
