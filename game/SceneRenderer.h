// The game's deferred scene renderer. One geometry pass writes colour, baked light, normals and
// linear depth of what the camera sees into four targets at once; every visible light renders its
// shadow depth from its position, except the maps (or cube faces) that already hold exactly what
// they would show (game/ShadowCache.h); the targets are then combined in RTAccum: colour times
// baked light, plus each light's contribution over the pixels its volume covers, then the sky box
// behind everything. All shading is the effect "Shaders" (content/effects/Shaders.fx, which
// documents the encodings, the depth bias and the shadow filtering).
//
// How the application holds it:
// - At initialisation, after the texture and surface managers are requested: CreateSceneTargets
//   makes the five 1024 × 512 targets and "DSScene" through the managers (which own them and carry
//   them across device loss and reset); then construct TSceneRenderer with the core, the standard
//   modules, the targets and the effect. It makes and owns LightDepthDS, which lives outside the
//   managers and is therefore released and made again around a reset by the renderer itself.
// - Per frame, inside the scene and with the camera's view and projection in the transforms:
//   RenderScene(Scene, Query, QueryLight). Afterwards RTAccum holds the frame, the default render
//   target and depth-stencil are bound, Z test is off, Z write on, culling counter-clockwise,
//   blending normal and stage 0 filters by point.
// - Levels come and go without the renderer noticing: the scene and its queries are arguments.
//   The level's lights must be the game's (UseGameLights in game/Lights.h): a light of another
//   class casts no shadow and adds no light.
//
// The passes are public so that a profiler can time them one by one; RenderScene runs them in
// order and is the one entry point the game needs. No result of the device or the effect is
// checked: a failed draw leaves its target unchanged.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/graphics/VzTextures.h"
#include "engine/math/VzBounds.h"
#include "game/Lights.h"
#include "scene/VzSceneGraph.h"

class TVzRender;
class TVzRender2D;
class TVzRenderModes;
class TVzPrimitives3D;
class TVzSkyBox;

constexpr std::int32_t kSceneSurfWidth = 1024;
constexpr std::int32_t kSceneSurfHeight = 512;

// The size of the scene targets: Full is kSceneSurfWidth × kSceneSurfHeight, Half half of each.
// Auto is Half on a software rasteriser (gpu::Device::RastersInSoftware), where the deferred
// passes' pixels are most of the frame's processor time, and Full elsewhere.
enum class TSceneDetail : std::uint8_t { Auto, Full, Half };

// The scene targets; the managers that made them own them.
struct TSceneTargets {
  TVzTexture2DRT* RTDiffuse = nullptr;
  TVzTexture2DRT* RTLight = nullptr;
  TVzTexture2DRT* RTNormals = nullptr;
  TVzTexture2DRT* RTDepth = nullptr;  // R32F
  TVzTexture2DRT* RTAccum = nullptr;
  TVzSurfaceDS* SurfSceneDepth = nullptr;  // "DSScene", D16
};

// "RTDiffuse", "RTLight", "RTNormals" (A8R8G8B8), "RTDepth" (R32F), "RTAccum" (A8R8G8B8), all
// Width × Height, then "DSScene" in D16. grFail when any of them fails; the ones made stay with
// their managers.
TVzResult CreateSceneTargets(TVzTextureMgr& MgrTextures, TVzSurfaceMgr& MgrSurfaces,
                             TSceneTargets& Out, std::int32_t Width = kSceneSurfWidth,
                             std::int32_t Height = kSceneSurfHeight);

// The application's standard modules the renderer draws with.
struct TSceneRendererModules {
  TVzRender* Render = nullptr;
  TVzRender2D* Render2D = nullptr;
  TVzRenderModes* RenderModes = nullptr;
  TVzPrimitives3D* Prim3D = nullptr;
};

class TSceneRenderer {
 public:
  // Makes LightDepthDS ("LightDepthDS", kLightSurfSize square, D16). Nothing is owned but it.
  TSceneRenderer(TVzCore* Core, const TSceneRendererModules& Modules, const TSceneTargets& Targets,
                 TVzEffect* Shaders);
  ~TSceneRenderer();
  TSceneRenderer(const TSceneRenderer&) = delete;
  TSceneRenderer& operator=(const TSceneRenderer&) = delete;

  // False when a module, a target, the effect or the shadow depth buffer is missing: RenderScene
  // then draws nothing, as it does while the device is lost.
  bool Ready() const;

  // Not owned; drawn last when set.
  void SetSkyBox(TVzSkyBox* Value) { m_SkyBox = Value; }
  TVzSkyBox* SkyBox() const { return m_SkyBox; }
  const TSceneTargets& Targets() const { return m_Targets; }
  TVzSurfaceDS* LightDepthDS() const { return m_LightDepthDS.get(); }

  void RenderScene(TVzSceneGraph& Scene, PVzSGQuery Query, PVzSGQuery QueryLight);

  // --- The passes, in RenderScene's order ---
  void GeometryPass(TVzSceneGraph& Scene, PVzSGQuery Query);
  void OcclusionPass(PVzSGQuery Query);
  void ShadowPass(TVzSceneGraph& Scene, PVzSGQuery Query, PVzSGQuery QueryLight);
  void BaseImagePass();
  void LightVolumePass(PVzSGQuery Query);
  void SkyAndRestore();

 private:
  // A light's shadow camera: its view, projection, their product and the frustum over them.
  struct TLightView {
    TVzMat V{}, P{}, VP{};
    TVzFrustum Frustum;
  };

  void SetLightView(TLightView& Out, const TVzVec3& Eye, const TVzVec3& Dir, const TVzVec3& Up,
                    const TVzMat& Projection);
  void ShadowPoint(TVzSceneGraph& Scene, TLightPoint& Light, PVzSGQuery QueryLight);
  void ShadowSpot(TVzSceneGraph& Scene, TLightSpot& Light, PVzSGQuery QueryLight);
  void ShadowDir(TVzSceneGraph& Scene, TLightDir& Light, PVzSGQuery QueryLight);
  // A shadow view is fetched, and drawn (its target set and cleared first) only when the face
  // does not hold it already.
  bool FetchShadowView(TVzSceneGraph& Scene, const TLightView& View, const TShadowCamera& Camera,
                       PVzSGQuery QueryLight, const TShadowFace& Face);
  void DrawShadowView(TVzSceneGraph& Scene, const TShadowCamera& Camera, PVzSGQuery QueryLight,
                      TShadowFace& Face);
  void VolumePoint(TLightPoint& Light);
  void VolumeSpot(TLightSpot& Light);
  void VolumeDir(TLightDir& Light);
  // g_WVP and g_TexWVP of a unit volume scaled by Scale and placed by the light's transform.
  void SetVolumeMatrices(const TVzSGLight& Light, float ScaleX, float ScaleY, float ScaleZ);
  void SetLightColor(const TVzSGLight& Light);

  // Level geometry of a query, textured per material group when Textured (the geometry pass).
  void DrawLevel(TVzSceneGraph& Scene, PVzSGQuery Query, const TVzMat& VP, bool Textured);
  void SetGroupMaterial(const TVzSGMaterialGroup& Group);
  // Characters of a query; the geometry pass (Textured) skips invisible geometries and sets
  // "VS_Index" 4 + MaxWeights and the textures, the shadow passes set MaxWeights.
  void DrawCharacters(PVzSGQuery Query, const TVzMat& VP, bool Textured);
  void SetObjectMatrices(const TVzMat& W, const TVzMat& VP);

  TVzGraphics* Gfx() const;
  gpu::Device* Device() const;

  TVzCore* m_Core;
  TSceneRendererModules m_Modules;
  TSceneTargets m_Targets;
  TVzEffect* m_Shaders;
  TVzSkyBox* m_SkyBox = nullptr;
  std::unique_ptr<TVzSurfaceDS> m_LightDepthDS;
  std::unique_ptr<TDeviceLossLink> m_LightDepthLink;
  TVzMat m_CameraVP{};
  std::uint32_t m_SavedZFunc = 0;
};
