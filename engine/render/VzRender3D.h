// Textured 3D geometry drawn straight to the device in the current transforms and states:
// triangles, quads with one or two texture layers, camera-facing beams, textured shapes, and an
// immediate mode in which the caller streams vertex data between DrawBegin and DrawEnd.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/VzCore.h"
#include "engine/data/VzColor.h"
#include "engine/graphics/VzTextures.h"
#include "engine/math/VzMath.h"
#include "engine/render/VzPrimType.h"
#include "engine/render/VzShapeModule.h"

class TVzRender3D : public TVzShapeModule {
 public:
  // Position, normal, diffuse, one texture coordinate set: 36 bytes.
  struct TVertex {
    float x, y, z;
    float nx, ny, nz;
    TVzColor Color;
    float tu, tv;
  };
  // As TVertex with two coordinate sets: 44 bytes.
  struct TVertex2 {
    float x, y, z;
    float nx, ny, nz;
    TVzColor Color;
    float tu0, tv0, tu1, tv1;
  };
  using TIndex = TVzIndex;
  static constexpr std::uint32_t kFVF = 0x152;
  static constexpr std::uint32_t kFVF2 = 0x252;
  static constexpr std::size_t kInitialArray = 4;

  TVzRender3D();
  ~TVzRender3D() override;

  // As a shape module, and gives the immediate-mode arrays their first entries; the two-layer
  // buffer is made by its first use.
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  // --- Shapes. Texture rectangles default to the texture's draw rectangle, or 0 … 1 without a
  // texture. ---
  TVzResult DrawTriangle(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, TVzColor Color,
                         const TVzVec2& Tc1, const TVzVec2& Tc2, const TVzVec2& Tc3);
  // Binds no texture.
  TVzResult DrawTriangle3Col(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, TVzColor C1,
                             TVzColor C2, TVzColor C3, const TVzVec2& Tc1, const TVzVec2& Tc2,
                             const TVzVec2& Tc3);
  // v1 top-left, v2 top-right, v3 bottom-left, v4 bottom-right; a given texture goes to stage 0.
  TVzResult DrawQuad(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, const TVzVec3& V4,
                     TVzColor Color, TVzTexture2DBase* Texture = nullptr,
                     const TVzRect* TextureRect = nullptr);
  TVzResult DrawQuad4Col(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, const TVzVec3& V4,
                         TVzColor C1, TVzColor C2, TVzColor C3, TVzColor C4,
                         TVzTexture2DBase* Texture = nullptr, const TVzRect* TextureRect = nullptr);
  // Texture0 goes to stage 0 and Texture1 to stage 1 when given.
  TVzResult DrawQuad2(const TVzVec3& V1, const TVzVec3& V2, const TVzVec3& V3, const TVzVec3& V4,
                      TVzColor Color, TVzTexture2DBase* Texture0, const TVzRect* TextureRect0,
                      TVzTexture2DBase* Texture1, const TVzRect* TextureRect1);
  // A beam from Pos0 (Rad0 wide each side) to Pos1 (Rad1), turned about its axis to the camera.
  TVzResult DrawAxisRect(const TVzVec3& Pos0, const TVzVec3& Pos1, float Rad0, float Rad1,
                         TVzColor Color, TVzTexture2DBase* Texture = nullptr,
                         const TVzRect* TextureRect = nullptr);

  // Textured shapes take only the texture's draw rectangle and bind nothing (the caller binds the
  // texture); without a texture they fail.
  TVzResult DrawBox(float X, float Y, float Z, float SizeX, float SizeY, float SizeZ,
                    TVzColor Color, const TVzTexture2DBase* Texture);
  TVzResult DrawSphere(float X, float Y, float Z, float Radius, TVzColor Color,
                       const TVzTexture2DBase* Texture, std::int32_t VSegments,
                       std::int32_t HSegments);
  TVzResult DrawCylinder(float X, float Y, float Z, float Height, float Radius, TVzColor Color,
                         const TVzTexture2DBase* Texture, std::int32_t Segments);
  TVzResult DrawCapsule(float X, float Y, float Z, float Height, float Radius, TVzColor Color,
                        const TVzTexture2DBase* Texture, std::int32_t VCapSegments,
                        std::int32_t HSegments);
  TVzResult DrawTorus(float X, float Y, float Z, float RadiusInt, float RadiusExt, TVzColor Color,
                      const TVzTexture2DBase* Texture, std::int32_t Sides, std::int32_t Segments);

  // --- Immediate mode ---
  TVzResult DrawBegin(TVzPrimType PrimType);
  void AddPos(const TVzVec3& P);
  void AddPos(float X, float Y, float Z) { AddPos({X, Y, Z}); }
  void AddCol(TVzColor C);
  void AddCol(TVzColor C, std::uint32_t Count);
  void AddTex(const TVzVec2& T);
  void AddTex(float U, float V) { AddTex({U, V}); }
  void AddNrm(const TVzVec3& N);
  void AddNrm(float X, float Y, float Z) { AddNrm({X, Y, Z}); }
  // Stores I + BaseVertexIndex.
  void AddInd(TIndex I);
  TVzResult DrawEnd();

  bool Drawing() const { return m_Drawing; }
  std::uint64_t CurPos() const { return m_CurPos; }
  std::uint64_t CurCol() const { return m_CurCol; }
  std::uint64_t CurTex() const { return m_CurTex; }
  std::uint64_t CurNrm() const { return m_CurNrm; }
  std::uint64_t CurInd() const { return m_CurInd; }
  std::uint32_t BaseVertexIndex() const { return m_BaseVertexIndex; }
  void SetBaseVertexIndex(std::uint32_t Value) { m_BaseVertexIndex = Value; }
  const TIndex* IndArr() const { return m_IndArr.data(); }

  // The two-layer quads' vertices.
  const TVzDynamicVB& VB2() const { return m_VB2; }

 protected:
  void OnDeviceLost() override;
  void OnDeviceReset() override;

 private:
  void Vertex(const TVzVec3& Pos, const TVzVec3& Normal, TVzColor Color, float U, float V);
  // Rows × Columns vertices from Point(row, column, pos, normal, u, v) and two triangles per cell,
  // (r, c), (r + 1, c), (r, c + 1) and (r, c + 1), (r + 1, c), (r + 1, c + 1).
  template <class TPoint>
  void Grid(std::int64_t Rows, std::int64_t Columns, TPoint&& Point);
  // Centre and a ring of Count points with normal Normal, wound to face along it.
  void CapFan(const TVzVec3& Centre, float Radius, const TVzVec3& Normal, std::int64_t Count,
              TVzColor Color, const TVzRect& Rect);

  // Grows an immediate-mode array when its counter reached its size.
  template <class T>
  static void Append(std::vector<T>& Array, std::uint64_t& Count, const T& Value);
  TVzResult UploadImmediate();

  TVzDynamicVB m_VB2;
  bool m_Drawing = false;
  TVzPrimType m_PrimType = ptTriangleList;
  std::vector<TVzVec3> m_PosArr;
  std::vector<TVzColor> m_ColArr;
  std::vector<TVzVec2> m_TexArr;
  std::vector<TVzVec3> m_NrmArr;
  std::vector<TIndex> m_IndArr;
  std::uint64_t m_CurPos = 0;
  std::uint64_t m_CurCol = 0;
  std::uint64_t m_CurTex = 0;
  std::uint64_t m_CurNrm = 0;
  std::uint64_t m_CurInd = 0;
  std::uint32_t m_BaseVertexIndex = 0;
};
