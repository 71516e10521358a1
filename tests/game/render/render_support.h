// Shared fixture of the renderer tests: a scene with the game's light classes, the scene targets,
// the effect "Shaders" from the content folder through an effect manager, the renderer, and
// helpers that build lit scenes from quads, boxes and lights and read RTAccum back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/render/VzPrimitives3D.h"
#include "engine/render/VzRender.h"
#include "game/Lights.h"
#include "game/SceneRenderer.h"
#include "tests/scene/scene_support.h"

namespace render_test {

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kGrey = 0xFF808080u;  // the albedo of lit surfaces: 128 / 255

inline TVzVec3 Normalized(const TVzVec3& V) {
  const float length = std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z);
  return {V.x / length, V.y / length, V.z / length};
}

inline float Distance(const TVzVec3& A, const TVzVec3& B) {
  const TVzVec3 d = {A.x - B.x, A.y - B.y, A.z - B.z};
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// A light's world matrix at Position whose local −y is Dir (its shining direction).
inline TVzMat LightTransform(const TVzVec3& Position, const TVzVec3& Dir) {
  const TVzVec3 y = Normalized({-Dir.x, -Dir.y, -Dir.z});
  const TVzVec3 a = std::fabs(y.z) < 0.9f ? TVzVec3{0, 0, 1} : TVzVec3{1, 0, 0};
  const TVzVec3 x =
      Normalized({y.y * a.z - y.z * a.y, y.z * a.x - y.x * a.z, y.x * a.y - y.y * a.x});
  const TVzVec3 z = {x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
  TVzMat m{};
  m.e00 = x.x, m.e01 = x.y, m.e02 = x.z;
  m.e10 = y.x, m.e11 = y.y, m.e12 = y.z;
  m.e20 = z.x, m.e21 = z.y, m.e22 = z.z;
  m.e30 = Position.x, m.e31 = Position.y, m.e32 = Position.z, m.e33 = 1;
  return m;
}

class RenderTest : public scene_test::SceneTest {
 protected:
  static constexpr int kTargetWidth = kSceneSurfWidth;
  static constexpr int kTargetHeight = kSceneSurfHeight;

  void SetUp() override {
    SceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    UseGameLights(Scene().DataFormats);
    TVzTextureMgr* textures = nullptr;
    TVzSurfaceMgr* surfaces = nullptr;
    TVzEffectMgr* effects = nullptr;
    ASSERT_TRUE(VzResOk(Core()->RequestMod(textures)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(surfaces)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(effects)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Modules.Render)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Modules.Render2D)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Modules.RenderModes)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Modules.Prim3D)));
    ASSERT_EQ(CreateSceneTargets(*textures, *surfaces, m_Targets), grOk);
    m_Shaders =
        effects->CreateEffectFromFile(u"Shaders", VZ_SOURCE_DIR "/content/effects/Shaders.fx");
    ASSERT_NE(m_Shaders, nullptr) << "content/effects/Shaders.fx did not load";
    m_Renderer = std::make_unique<TSceneRenderer>(Core(), m_Modules, m_Targets, m_Shaders);
    ASSERT_TRUE(m_Renderer->Ready());
    m_Query = Scene().QueryCreate();
    m_QueryLight = Scene().QueryCreate();
    m_Black = SolidTexture("black.png", kBlack);
    m_Grey = Material(kGrey, m_Black);
  }

  void TearDown() override {
    m_Renderer.reset();
    SceneTest::TearDown();
  }

  TVzTexture2D* SolidTexture(const char* Name, std::uint32_t Color) {
    TVzTexture2D* texture = Scene().MgrTextures->CreateTexture2D(
        Name, 4, 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
    EXPECT_NE(texture, nullptr);
    if (texture == nullptr) return nullptr;
    gpu::LockedRect locked;
    EXPECT_TRUE(gpu::Succeeded(texture->Texture2D()->LockRect(0, locked, nullptr, 0)));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        std::memcpy(static_cast<std::uint8_t*>(locked.Bits) + y * locked.Pitch + x * 4, &Color, 4);
    texture->Texture2D()->UnlockRect(0);
    return texture;
  }

  // One channel of a solid colour over a light map; the normal map is the scene's flat default.
  PVzSGMaterial Material(std::uint32_t Diffuse, TVzTexture2D* LightMap) {
    static int count = 0;
    const std::string name = "diffuse" + std::to_string(++count) + ".png";
    PVzSGMaterial material = Scene().MaterialAdd();
    material->ChannelCount = 1;
    material->Channels.resize(1);
    material->Channels[0].TexDiffuse = SolidTexture(name.c_str(), Diffuse);
    material->Channels[0].TexNormals =
        dynamic_cast<TVzTexture2D*>(Scene().MgrTextures->FindResource("NULL_NORMALS"));
    material->Channels[0].TexLightMap = LightMap;
    return material;
  }

  // Geometry drawn with one material group over all of it, every vertex with Normal.
  TVzSGGeom* AddShape(const std::vector<TVzVec3>& Positions,
                      const std::vector<std::uint16_t>& Faces, const TVzVec3& Normal,
                      PVzSGMaterial Mat) {
    TVzSGGeom* geom = AddGeom(Positions, Faces);
    for (TVzSGVertexGeom& v : geom->Vertices) v.Normal = Normal;
    geom->Groups = {{Mat, 0, geom->VCount, 0, geom->FCount}};
    geom->GCount = 1;
    geom->SetRender(true);
    return geom;
  }
  // A floor at y = 0 from (X0, Z0) to (X1, Z1), facing up.
  TVzSGGeom* AddFloor(float X0, float Z0, float X1, float Z1, PVzSGMaterial Mat) {
    return AddShape({{X0, 0, Z0}, {X0, 0, Z1}, {X1, 0, Z1}, {X1, 0, Z0}}, {0, 1, 2, 0, 2, 3},
                    {0, 1, 0}, Mat);
  }
  // A closed box from Min to Max: six faces of four vertices, each with its outward normal and
  // wound clockwise seen from outside.
  TVzSGGeom* AddBox(const TVzVec3& Min, const TVzVec3& Max, PVzSGMaterial Mat) {
    const TVzVec3 a = Min, b = Max;
    // Corners of each face in the order top-left, top-right, bottom-right, bottom-left as seen
    // from outside, and its normal.
    const struct {
      TVzVec3 Corners[4];
      TVzVec3 Normal;
    } faces[6] = {
        {{{a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}, {a.x, a.y, a.z}}, {0, 0, -1}},
        {{{b.x, b.y, b.z}, {a.x, b.y, b.z}, {a.x, a.y, b.z}, {b.x, a.y, b.z}}, {0, 0, 1}},
        {{{a.x, b.y, b.z}, {a.x, b.y, a.z}, {a.x, a.y, a.z}, {a.x, a.y, b.z}}, {-1, 0, 0}},
        {{{b.x, b.y, a.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z}}, {1, 0, 0}},
        {{{a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}}, {0, 1, 0}},
        {{{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, a.y, b.z}, {a.x, a.y, b.z}}, {0, -1, 0}},
    };
    std::vector<TVzVec3> positions;
    std::vector<std::uint16_t> indices;
    for (const auto& face : faces) {
      const auto first = static_cast<std::uint16_t>(positions.size());
      positions.insert(positions.end(), std::begin(face.Corners), std::end(face.Corners));
      for (const int k : {0, 1, 2, 0, 2, 3})
        indices.push_back(static_cast<std::uint16_t>(first + k));
    }
    TVzSGGeom* geom = AddShape(positions, indices, {0, 1, 0}, Mat);
    geom->SetRender(false);
    for (std::size_t v = 0; v < geom->Vertices.size(); ++v)
      geom->Vertices[v].Normal = faces[v / 4].Normal;
    geom->SetRender(true);
    return geom;
  }

  TLightPoint* AddPoint(const TVzVec3& Position, float AttStart, float AttEnd) {
    auto* light = new TLightPoint(&Scene());
    light->Transform = LightTransform(Position, {0, -1, 0});
    Shine(*light, AttStart, AttEnd);
    return light;
  }
  // Cone angles in degrees, full angles.
  TLightSpot* AddSpot(const TVzVec3& Position, const TVzVec3& Dir, float Inner, float Outer,
                      float AttStart, float AttEnd) {
    auto* light = new TLightSpot(&Scene());
    light->Transform = LightTransform(Position, Dir);
    light->SpotInner = Inner * kDegree;
    light->SpotOutter = Outer * kDegree;
    Shine(*light, AttStart, AttEnd);
    return light;
  }
  // Half widths of the lit box, inner (full light) and outer (none beyond).
  TLightDir* AddDir(const TVzVec3& Position, const TVzVec3& Dir, float Inner, float Outer,
                    float AttStart, float AttEnd) {
    auto* light = new TLightDir(&Scene());
    light->Transform = LightTransform(Position, Dir);
    light->WidthInner = light->HeightInner = Inner;
    light->WidthOutter = light->HeightOutter = Outer;
    Shine(*light, AttStart, AttEnd);
    return light;
  }
  static void Shine(TVzSGLight& Light, float AttStart, float AttEnd) {
    Light.Color = TVzColor::FromARGB(0xFFFFFFFFu);
    Light.AttStart = AttStart;
    Light.AttEnd = AttEnd;
    Light.SetRender(true);
  }

  // Every frame's box and grid range, then the octree built over them.
  void FileFrames() {
    for (TVzSGFrame* frame : Scene().Frames) frame->Update();
    Scene().OcTreeRebuildCheck();
  }

  // The camera at Eye looking at Target, one radian high over the targets' 2 : 1.
  void LookAt(const TVzVec3& Eye, const TVzVec3& Target, const TVzVec3& Up = {0, 1, 0}) {
    TVzTransforms& transforms = *Gfx()->Transforms();
    TVzMat view, projection, world;
    VzMatLookAtLH(view, Eye, Target, Up);
    VzMatPerspectiveFovLH(projection, 1.0f, 2.0f, 0.5f, 200.0f);
    VzMatIdentity(world);
    transforms.SetV(view);
    transforms.SetP(projection);
    transforms.SetW(world);
    transforms.ApplyV();
    transforms.ApplyP();
    transforms.ApplyW();
  }

  // One frame inside the device's scene; the pixels of RTAccum, top row first.
  std::vector<std::uint32_t> Render() {
    m_Modules.Render->RenderStart();
    m_Renderer->RenderScene(Scene(), m_Query, m_QueryLight);
    m_Modules.Render->RenderStop();
    return Accum();
  }
  std::vector<std::uint32_t> Accum() const { return Pixels(m_Targets.RTAccum); }
  std::vector<std::uint32_t> Pixels(const TVzTexture2DRT* Target) const {
    return ReadPixels(*Target->SurfaceRT()->Surface());
  }

  // The target pixel a world point lands on, through the camera of the transforms.
  struct TPixel {
    int X = -1, Y = -1;
  };
  TPixel PixelOf(const TVzVec3& World) const {
    TVzVec3 ndc;
    VzVec3TransformCoord(ndc, World, Gfx()->Transforms()->VP());
    const TPixel pixel = {static_cast<int>(std::floor((ndc.x * 0.5f + 0.5f) * kTargetWidth)),
                          static_cast<int>(std::floor((0.5f - ndc.y * 0.5f) * kTargetHeight))};
    EXPECT_TRUE(pixel.X >= 0 && pixel.X < kTargetWidth && pixel.Y >= 0 && pixel.Y < kTargetHeight)
        << World.x << ", " << World.y << ", " << World.z << " is off the target";
    return pixel;
  }
  std::uint32_t At(const std::vector<std::uint32_t>& Pixels, const TVzVec3& World) const {
    const TPixel p = PixelOf(World);
    if (p.X < 0 || p.X >= kTargetWidth || p.Y < 0 || p.Y >= kTargetHeight) return 0;
    return Pixels[static_cast<std::size_t>(p.Y) * kTargetWidth + static_cast<std::size_t>(p.X)];
  }
  static int Green(std::uint32_t Pixel) { return static_cast<int>((Pixel >> 8) & 0xFF); }

  TSceneRendererModules m_Modules;
  TSceneTargets m_Targets;
  TVzEffect* m_Shaders = nullptr;
  std::unique_ptr<TSceneRenderer> m_Renderer;
  PVzSGQuery m_Query = nullptr;
  PVzSGQuery m_QueryLight = nullptr;
  TVzTexture2D* m_Black = nullptr;
  PVzSGMaterial m_Grey = nullptr;
};

}  // namespace render_test
