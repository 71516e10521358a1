/*
 * Draws the 3D scene by deferred shading, in fixed steps: the geometry pass fills the diffuse,
 * baked light, normals and depth targets, the query's occlusion test runs, then each fetched
 * light's shadow depth map is drawn. The diffuse times the baked light goes into RTAccum, each
 * light adds its light by drawing a volume shape, and the sky follows. m_CameraVP is set in the
 * geometry pass and read by the light volumes; the depth function saved in the light-volume pass
 * is put back when the sky is drawn. A shadow view whose face still holds the same camera and
 * fetched contents is not drawn again.
 */
#include "game/SceneRenderer.h"

#include <cmath>
#include <numbers>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/mesh/VzMeshInst.h"
#include "engine/render/VzPrimitives3D.h"
#include "engine/render/VzRender.h"
#include "engine/render/VzSkyBox.h"

namespace {

// Near plane of every shadow camera, and the least AttEnd a light needs for HasReach.
constexpr float kShadowNear = 0.01f;
constexpr std::int32_t kVolumeSegments = 32;
constexpr TVzColor kWhite = TVzColor::FromARGB(0xFFFFFFFFu);
constexpr std::uint32_t kClearZero = 0x00000001u;  // 0.0 in an R32F target
constexpr std::uint32_t kClearOne = 0xFFFFFFFFu;   // 1.0 in an R32F target

// Cube faces in the device's order: view direction and up vector.
struct TCubeFaceView {
  gpu::CubeFace Face;
  TVzVec3 Dir, Up;
};
// The index here is also the index into TLightPoint::ShadowFaces, so each face keeps its own
// cache.
constexpr TCubeFaceView kCubeFaces[6] = {
    {gpu::CubeFace::PositiveX, {1, 0, 0}, {0, 1, 0}},
    {gpu::CubeFace::NegativeX, {-1, 0, 0}, {0, 1, 0}},
    {gpu::CubeFace::PositiveY, {0, 1, 0}, {0, 0, -1}},
    {gpu::CubeFace::NegativeY, {0, -1, 0}, {0, 0, 1}},
    {gpu::CubeFace::PositiveZ, {0, 0, 1}, {0, 1, 0}},
    {gpu::CubeFace::NegativeZ, {0, 0, -1}, {0, 1, 0}},
};

// The values a light derives from its transform: position P, direction D, up U and side S (the
// last three as transformed, not normalised).
struct TLightFrame {
  TVzVec3 P, D, U, S;
};

// A light looks down its local -Y with local +Z as up and +X as side; P is the translation row.
TLightFrame FrameOf(const TVzSGLight& Light) {
  TLightFrame frame;
  const TVzMat& t = Light.Transform;
  frame.P = {t.e30, t.e31, t.e32};
  VzVec3TransformNormal(frame.D, {0, -1, 0}, t);
  VzVec3TransformNormal(frame.U, {0, 0, 1}, t);
  VzVec3TransformNormal(frame.S, {1, 0, 0}, t);
  return frame;
}

TVzVec3 Normalized(const TVzVec3& V) {
  TVzVec3 out;
  VzVec3Normalize(out, V);
  return out;
}

TVzVec3 Add(const TVzVec3& A, const TVzVec3& B) { return {A.x + B.x, A.y + B.y, A.z + B.z}; }

// A direction as a plane through P: (N, N·P).
TVzVec4 PlaneVector(const TVzVec3& N, const TVzVec3& P) { return {N.x, N.y, N.z, VzVec3Dot(N, P)}; }

TVzMat Product(const TVzMat& A, const TVzMat& B) {
  TVzMat out;
  VzMatMultiply(out, A, B);
  return out;
}

// A light with no reach lights nothing and has no shadow camera (its far plane would not lie
// beyond the near one).
bool HasReach(const TVzSGLight& Light) { return Light.AttEnd > kShadowNear; }

gpu::BaseTexture* TextureOf(const TVzTextureBase* Texture) {
  return Texture != nullptr ? Texture->Texture() : nullptr;
}

gpu::Surface* SurfaceOf(const TVzTexture2DRT* Target) {
  return Target != nullptr && Target->SurfaceRT() != nullptr ? Target->SurfaceRT()->Surface()
                                                             : nullptr;
}

template <class TTarget>
TTarget* MadeOrNull(TTarget* Target, bool& AllMade) {
  if (Target == nullptr) AllMade = false;
  return Target;
}

}  // namespace

TVzResult CreateSceneTargets(TVzTextureMgr& MgrTextures, TVzSurfaceMgr& MgrSurfaces,
                             TSceneTargets& Out, std::int32_t Width, std::int32_t Height) {
  // Every target is tried even after one fails; the stored nulls make the renderer's Ready false.
  bool made = true;
  const auto target = [&](const char* Name, gpu::Format Format) {
    return MadeOrNull(MgrTextures.CreateTexture2DRT(Name, Width, Height, Format), made);
  };
  Out.RTDiffuse = target("RTDiffuse", gpu::Format::A8R8G8B8);
  Out.RTLight = target("RTLight", gpu::Format::A8R8G8B8);
  Out.RTNormals = target("RTNormals", gpu::Format::A8R8G8B8);
  Out.RTDepth = target("RTDepth", gpu::Format::R32F);
  Out.RTAccum = target("RTAccum", gpu::Format::A8R8G8B8);
  Out.SurfSceneDepth = MadeOrNull(
      MgrSurfaces.CreateDepthStencilSurface("DSScene", Width, Height, gpu::Format::D16), made);
  return made ? grOk : grFail;
}

TSceneRenderer::TSceneRenderer(TVzCore* Core, const TSceneRendererModules& Modules,
                               const TSceneTargets& Targets, TVzEffect* Shaders)
    : m_Core(Core), m_Modules(Modules), m_Targets(Targets), m_Shaders(Shaders) {
  auto depth = std::make_unique<TVzSurfaceDS>();
  depth->SetName("LightDepthDS");
  // The light depth buffer is made outside the surface manager, the same size as every shadow
  // target.
  if (VzResOk(depth->Initialize(m_Core)) &&
      VzResOk(depth->CreateDepthStencil(kLightSurfSize, kLightSurfSize, gpu::Format::D16))) {
    m_LightDepthDS = std::move(depth);
    TVzSurfaceDS* surface = m_LightDepthDS.get();
    // The link only exists when the surface was made; its callbacks capture the raw surface, which
    // m_LightDepthDS owns.
    m_LightDepthLink = std::make_unique<TDeviceLossLink>(
        m_Core, [surface] { surface->OnDeviceLost(); }, [surface] { surface->OnDeviceReset(); });
  }
}

TSceneRenderer::~TSceneRenderer() {
  // The link goes first, so no loss or reset callback can reach the surface after it is finalised.
  m_LightDepthLink.reset();
  if (m_LightDepthDS != nullptr) m_LightDepthDS->Finalize();
}

bool TSceneRenderer::Ready() const {
  const TSceneTargets& t = m_Targets;
  return m_Core != nullptr && Device() != nullptr && m_Modules.Render != nullptr &&
         m_Modules.Render2D != nullptr && m_Modules.RenderModes != nullptr &&
         m_Modules.Prim3D != nullptr && m_Shaders != nullptr && m_Shaders->Effect() != nullptr &&
         t.RTDiffuse != nullptr && t.RTLight != nullptr && t.RTNormals != nullptr &&
         t.RTDepth != nullptr && t.RTAccum != nullptr && t.SurfSceneDepth != nullptr &&
         m_LightDepthDS != nullptr;
}

TVzGraphics* TSceneRenderer::Gfx() const { return m_Core->Graphics(); }

gpu::Device* TSceneRenderer::Device() const {
  return m_Core->Graphics() != nullptr ? m_Core->Graphics()->Device() : nullptr;
}

void TSceneRenderer::RenderScene(TVzSceneGraph& Scene, PVzSGQuery Query, PVzSGQuery QueryLight) {
  // With any module, target or query missing, or the device unable to render, nothing of the scene
  // is drawn that frame.
  if (!Ready() || !Gfx()->CanRender() || Query == nullptr || QueryLight == nullptr) return;
  GeometryPass(Scene, Query);
  OcclusionPass(Query);
  // The shadow and volume passes walk the lights that Query fetched in the geometry pass.
  ShadowPass(Scene, Query, QueryLight);
  BaseImagePass();
  LightVolumePass(Query);
  SkyAndRestore();
}

// ---- Geometry pass -------------------------------------------------------------------------

void TSceneRenderer::GeometryPass(TVzSceneGraph& Scene, PVzSGQuery Query) {
  TVzGraphics& gfx = *Gfx();
  gpu::Device& device = *Device();
  TVzTransforms& transforms = *gfx.Transforms();
  gfx.SetDepthStencilSurface(m_Targets.SurfSceneDepth);
  // Query is filled from the camera frustum here, and the later passes read what it holds.
  Scene.QueryFetch(transforms.Frustum(), Query);

  // RTDepth is cleared alone first, together with the scene depth buffer, so kClearZero goes only
  // to the depth target.
  gfx.SetRenderTargetTexture2D(m_Targets.RTDepth);
  device.Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, kClearZero, 1.0f,
               0);
  gfx.SetRenderTargetTexture2D(m_Targets.RTDiffuse);
  device.SetRenderTarget(1, SurfaceOf(m_Targets.RTLight));
  device.SetRenderTarget(2, SurfaceOf(m_Targets.RTNormals));
  // Targets 0 to 2 are cleared to 0 together; RTDepth is bound to slot 3 only after this clear,
  // keeping its own clear value.
  device.Clear(0, nullptr, gpu::clear_flags::Target, 0, 1.0f, 0);
  device.SetRenderTarget(3, SurfaceOf(m_Targets.RTDepth));

  transforms.PushW();
  // Kept for the light volumes, which are drawn later with the same camera.
  m_CameraVP = transforms.VP();
  gfx.RenderStates()->SetZEnable(true);
  m_Modules.RenderModes->FilteringLinear(0);
  device.SetVertexDeclaration(Scene.DataFormats.DeclGeom.get());

  std::uint32_t passes = 0;
  m_Shaders->SetTechnique("General");
  m_Shaders->BeginEffect(passes, 0);
  m_Shaders->BeginPass(0);
  DrawLevel(Scene, Query, m_CameraVP, true);
  // Characters use pixel variant 4 and the level its per-material variants; VS_Index is set back
  // to 0 for the passes after.
  m_Shaders->SetInt("PS_Index", 4);
  DrawCharacters(Query, m_CameraVP, true);
  m_Shaders->SetInt("VS_Index", 0);
  m_Shaders->EndPass();
  m_Shaders->EndEffect();
  transforms.PopW();
}

void TSceneRenderer::OcclusionPass(PVzSGQuery Query) {
  // The occlusion boxes are drawn by a program that writes colour 0 only; on GL a target bound
  // to an output it does not write gets undefined values, so the scene targets 1-3 must be off
  // before the boxes, not after, or every box in front of the scene leaves garbage in the baked
  // light, the normals and the depth.
  for (std::uint32_t target = 1; target <= 3; ++target) Device()->SetRenderTarget(target, nullptr);
  Query->Occlude(Gfx()->Transforms()->Frustum());
}

// ---- Drawing procedures --------------------------------------------------------------------

void TSceneRenderer::SetObjectMatrices(const TVzMat& W, const TVzMat& VP) {
  m_Shaders->SetMatrix("g_W", W);
  // Row-vector order: W first, then VP.
  m_Shaders->SetMatrix("g_WVP", Product(W, VP));
}

void TSceneRenderer::SetGroupMaterial(const TVzSGMaterialGroup& Group) {
  static constexpr const char* kDiffuse[4] = {"TexDiffuse0", "TexDiffuse1", "TexDiffuse2",
                                              "TexDiffuse3"};
  static constexpr const char* kNormals[4] = {"TexNormals0", "TexNormals1", "TexNormals2",
                                              "TexNormals3"};
  const TVzSGMaterial& material = *Group.Material;
  // Example: a two-channel material binds TexDiffuse0/1 and TexNormals0/1 and picks variant 1 for
  // both shaders.
  const std::int32_t n = material.ChannelCount;
  // Wider materials keep the previous group's textures and variants.
  if (n > 4 || static_cast<std::size_t>(n) > material.Channels.size()) return;
  for (std::int32_t c = 0; c < n; ++c) {
    m_Shaders->SetTexture(kDiffuse[c], TextureOf(material.Channels[c].TexDiffuse));
    m_Shaders->SetTexture(kNormals[c], TextureOf(material.Channels[c].TexNormals));
  }
  // The light map comes from channel 0 only.
  m_Shaders->SetTexture("TexLightMap", TextureOf(material.Channels[0].TexLightMap));
  m_Shaders->SetInt("VS_Index", n - 1);
  m_Shaders->SetInt("PS_Index", n - 1);
}

void TSceneRenderer::DrawLevel(TVzSceneGraph& Scene, PVzSGQuery Query, const TVzMat& VP,
                               bool Textured) {
  gpu::Device& device = *Device();
  for (std::int32_t i = 0; i < Query->FetchedGeomCount(); ++i) {
    const auto* geom = dynamic_cast<const TVzSGGeom*>(Query->FetchedGeom(i));
    if (geom == nullptr || geom->VB == nullptr || geom->IB == nullptr) continue;
    SetObjectMatrices(geom->Transform, VP);
    device.SetStreamSource(0, geom->VB.get(), 0, sizeof(TVzSGVertexGeom));
    device.SetIndices(geom->IB.get());
    for (const TVzSGMaterialGroup& group : geom->Groups) {
      // Shadow views draw every group, even those without a material; textured drawing skips them.
      if (Textured) {
        if (group.Material == nullptr || group.Material->ChannelCount < 1) continue;
        SetGroupMaterial(group);
      }
      m_Shaders->CommitChanges();
      // FStart counts faces, so the first index is three times it. Example: FStart 10 starts at
      // index 30.
      device.DrawIndexedPrimitive(
          gpu::PrimitiveType::TriangleList, 0, static_cast<std::uint32_t>(group.VStart),
          static_cast<std::uint32_t>(group.VCount), static_cast<std::uint32_t>(group.FStart) * 3,
          static_cast<std::uint32_t>(group.FCount));
    }
  }
}

void TSceneRenderer::DrawCharacters(PVzSGQuery Query, const TVzMat& VP, bool Textured) {
  gpu::Device& device = *Device();
  for (std::int32_t i = 0; i < Query->FetchedCharCount(); ++i) {
    const auto* character = dynamic_cast<const TVzSGChar*>(Query->FetchedChar(i));
    if (character == nullptr || character->Mesh() == nullptr || character->MeshInst() == nullptr)
      continue;
    const TVzMesh& mesh = *character->Mesh();
    const TVzMeshInst& inst = *character->MeshInst();
    for (std::size_t g = 0; g < mesh.Geoms.size(); ++g) {
      const TVzMeshGeom& geom = mesh.Geoms[g];
      if (geom.Mesh == nullptr) continue;
      // Only textured drawing skips hidden parts; a shadow view still draws them.
      if (Textured && (g >= inst.GeomProperties.size() || !inst.GeomProperties[g].Visible))
        continue;
      TVzMat w = character->Transform;
      // A skinned part keeps the character's transform and gets its bones from the palette; a
      // rigid part multiplies its node transform in first.
      if (geom.Skinned) {
        const TVzMat* palette = inst.SkinTransforms(static_cast<std::int32_t>(g));
        if (palette == nullptr) continue;
        m_Shaders->SetMatrixArray("g_SkinPallete", palette,
                                  static_cast<std::uint32_t>(geom.BoneCount));
      } else if (geom.NodeID >= 0 &&
                 static_cast<std::size_t>(geom.NodeID) < inst.NodeTransforms.size()) {
        w = Product(inst.NodeTransforms[geom.NodeID].TransformRen, character->Transform);
      }
      SetObjectMatrices(w, VP);
      // Example: a textured part with up to 2 weights uses vertex variant 6; a shadow view uses 2.
      m_Shaders->SetInt("VS_Index", (Textured ? 4 : 0) + geom.MaxWeights);
      const auto subsets = geom.Mesh->AttributeTable();
      for (const gpu::AttributeRange& subset : subsets) {
        if (Textured) {
          const std::size_t k = subset.AttribId;
          const TVzMeshInstMaterial* material = nullptr;
          // An attribute with no valid material draws with the textures set to null.
          if (k < geom.Materials.size() && geom.Materials[k] >= 0 &&
              static_cast<std::size_t>(geom.Materials[k]) < inst.Materials.size())
            material = &inst.Materials[static_cast<std::size_t>(geom.Materials[k])];
          m_Shaders->SetTexture("TexDiffuse0",
                                material != nullptr ? TextureOf(material->MapDiffuse) : nullptr);
          m_Shaders->SetTexture("TexNormals0",
                                material != nullptr ? TextureOf(material->MapNormals) : nullptr);
        }
        m_Shaders->CommitChanges();
        geom.Mesh->DrawSubset(device, subset.AttribId);
      }
    }
  }
}

// ---- Shadow maps ---------------------------------------------------------------------------

void TSceneRenderer::ShadowPass(TVzSceneGraph& Scene, PVzSGQuery Query, PVzSGQuery QueryLight) {
  // Every shadow map shares this 256-square depth buffer.
  Gfx()->SetDepthStencilSurface(m_LightDepthDS.get());
  m_Modules.Render->TextureClear(0);
  // Only fetched lights of the three game light classes get shadow maps.
  for (std::int32_t i = 0; i < Query->FetchedLightCount(); ++i) {
    TVzSGFrame* frame = Query->FetchedLight(i);
    if (auto* point = dynamic_cast<TLightPoint*>(frame)) {
      ShadowPoint(Scene, *point, QueryLight);
    } else if (auto* spot = dynamic_cast<TLightSpot*>(frame)) {
      ShadowSpot(Scene, *spot, QueryLight);
    } else if (auto* dir = dynamic_cast<TLightDir*>(frame)) {
      ShadowDir(Scene, *dir, QueryLight);
    }
  }
}

void TSceneRenderer::SetLightView(TLightView& Out, const TVzVec3& Eye, const TVzVec3& Dir,
                                  const TVzVec3& Up, const TVzMat& Projection) {
  VzMatLookAtLH(Out.V, Eye, Add(Eye, Dir), Up);
  Out.P = Projection;
  Out.VP = Product(Out.V, Out.P);
  // The frustum points into Out's own V and P, so a TLightView is set and used in place.
  Out.Frustum.m_RefV = &Out.V;
  Out.Frustum.m_RefP = &Out.P;
  Out.Frustum.Update();
}

// QueryLight fetched with the view's frustum: true when Face does not hold that view yet.
bool TSceneRenderer::FetchShadowView(TVzSceneGraph& Scene, const TLightView& View,
                                     const TShadowCamera& Camera, PVzSGQuery QueryLight,
                                     const TShadowFace& Face) {
  // QueryLight now holds the view's contents, which DrawShadowView draws and remembers.
  Scene.QueryFetch(View.Frustum, QueryLight);
  return !Face.Holds(Camera, *QueryLight);
}

void TSceneRenderer::DrawShadowView(TVzSceneGraph& Scene, const TShadowCamera& Camera,
                                    PVzSGQuery QueryLight, TShadowFace& Face) {
  Device()->SetVertexDeclaration(Scene.DataFormats.DeclGeom.get());
  m_Shaders->SetInt("VS_Index", 0);
  DrawLevel(Scene, QueryLight, Camera.VP, false);
  DrawCharacters(QueryLight, Camera.VP, false);
  // Recorded after drawing, so the next frame's Holds finds this camera and contents.
  Face.Remember(Camera, *QueryLight);
}

void TSceneRenderer::ShadowPoint(TVzSceneGraph& Scene, TLightPoint& Light, PVzSGQuery QueryLight) {
  if (Light.DepthRT == nullptr || !HasReach(Light)) return;
  const TLightFrame frame = FrameOf(Light);
  std::uint32_t passes = 0;
  // One effect pass serves all six faces.
  m_Shaders->SetTechnique("DepthRadial");
  m_Shaders->BeginEffect(passes, 0);
  m_Shaders->BeginPass(0);
  m_Shaders->SetVec3("g_LightPosW", frame.P);
  m_Shaders->SetFloat("g_LightMaxDepthRcp", 1.0f / Light.AttEnd);
  TVzMat projection;
  // A 90° field with aspect 1 covers exactly one cube face.
  VzMatPerspectiveFovLH(projection, std::numbers::pi_v<float> / 2, 1.0f, kShadowNear, Light.AttEnd);
  TLightView view;
  TShadowCamera camera;
  camera.Origin = {frame.P.x, frame.P.y, frame.P.z, 1};
  // Example: AttEnd 10 gives 0.1, so stored depths reach 1.0 at the light's end.
  camera.MaxDepthRcp = 1.0f / Light.AttEnd;
  for (std::size_t f = 0; f < std::size(kCubeFaces); ++f) {
    const TCubeFaceView& face = kCubeFaces[f];
    SetLightView(view, frame.P, face.Dir, face.Up, projection);
    camera.VP = view.VP;
    // A face still holding this view keeps last frame's map and is neither cleared nor drawn.
    if (!FetchShadowView(Scene, view, camera, QueryLight, Light.ShadowFaces[f])) continue;
    Gfx()->SetRenderTargetSurface(Light.DepthRT->SurfacesRT(face.Face));
    Device()->Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, kClearOne,
                    1.0f, 0);
    DrawShadowView(Scene, camera, QueryLight, Light.ShadowFaces[f]);
  }
  m_Shaders->EndPass();
  m_Shaders->EndEffect();
}

void TSceneRenderer::ShadowSpot(TVzSceneGraph& Scene, TLightSpot& Light, PVzSGQuery QueryLight) {
  if (Light.DepthRT == nullptr || !HasReach(Light)) return;
  const TLightFrame frame = FrameOf(Light);
  TVzMat projection;
  // SpotOutter is the cone's full angle, used as the field of view.
  VzMatPerspectiveFovLH(projection, Light.SpotOutter, 1.0f, kShadowNear, Light.AttEnd);
  TLightView view;
  SetLightView(view, frame.P, Normalized(frame.D), Normalized(frame.U), projection);
  TShadowCamera camera;
  camera.VP = view.VP;
  camera.Origin = {frame.P.x, frame.P.y, frame.P.z, 1};
  camera.MaxDepthRcp = 1.0f / Light.AttEnd;
  // The fetch comes before the effect begins, so a spot that is still cached begins no pass.
  if (!FetchShadowView(Scene, view, camera, QueryLight, Light.Shadow)) return;
  std::uint32_t passes = 0;
  m_Shaders->SetTechnique("DepthRadial");
  m_Shaders->BeginEffect(passes, 0);
  m_Shaders->BeginPass(0);
  m_Shaders->SetVec3("g_LightPosW", frame.P);
  m_Shaders->SetFloat("g_LightMaxDepthRcp", camera.MaxDepthRcp);
  Gfx()->SetRenderTargetTexture2D(Light.DepthRT.get());
  Device()->Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, kClearZero,
                  1.0f, 0);
  DrawShadowView(Scene, camera, QueryLight, Light.Shadow);
  m_Shaders->EndPass();
  m_Shaders->EndEffect();
}

void TSceneRenderer::ShadowDir(TVzSceneGraph& Scene, TLightDir& Light, PVzSGQuery QueryLight) {
  if (Light.DepthRT == nullptr || !HasReach(Light)) return;
  const TLightFrame frame = FrameOf(Light);
  const TVzVec3 d = Normalized(frame.D);
  TVzMat projection;
  // The box spans ±WidthOutter by ±HeightOutter across the light's direction.
  VzMatOrthoLH(projection, 2 * Light.WidthOutter, 2 * Light.HeightOutter, kShadowNear,
               Light.AttEnd);
  TLightView view;
  SetLightView(view, frame.P, d, Normalized(frame.U), projection);
  TShadowCamera camera;
  camera.VP = view.VP;
  // Origin is a plane, (d, d·P), not a point, so depth is the distance along d from the light's
  // plane. Example: d (0, -1, 0) from P (0, 5, 0) gives (0, -1, 0, -5).
  camera.Origin = PlaneVector(d, frame.P);
  camera.MaxDepthRcp = 1.0f / Light.AttEnd;
  if (!FetchShadowView(Scene, view, camera, QueryLight, Light.Shadow)) return;
  std::uint32_t passes = 0;
  m_Shaders->SetTechnique("DepthLinear");
  m_Shaders->BeginEffect(passes, 0);
  m_Shaders->BeginPass(0);
  m_Shaders->SetFloat("g_LightMaxDepthRcp", camera.MaxDepthRcp);
  Gfx()->SetRenderTargetTexture2D(Light.DepthRT.get());
  Device()->Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, kClearZero,
                  1.0f, 0);
  m_Shaders->SetVector("g_LightDirZ", camera.Origin);
  DrawShadowView(Scene, camera, QueryLight, Light.Shadow);
  m_Shaders->EndPass();
  m_Shaders->EndEffect();
}

// ---- Composition ---------------------------------------------------------------------------

void TSceneRenderer::BaseImagePass() {
  TVzGraphics& gfx = *Gfx();
  gfx.SetRenderTargetTexture2D(m_Targets.RTAccum);
  gfx.SetDepthStencilSurface(m_Targets.SurfSceneDepth);
  // Cleared to opaque black before the base image is laid down.
  Device()->Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  // The quads lie at depth 0: with the test on they would overwrite the scene depth that the
  // light volumes and the sky are tested against.
  gfx.RenderStates()->SetZEnable(false);
  m_Modules.RenderModes->BlendModeNormal();
  m_Modules.Render2D->DrawRect(0, 0, m_Targets.RTDiffuse);
  m_Modules.RenderModes->BlendModeMultiply();
  // The baked light target is drawn with multiply blending over the diffuse, so RTAccum holds
  // diffuse × light.
  m_Modules.Render2D->DrawRect(0, 0, m_Targets.RTLight);
  m_Modules.Render->TextureClear(0);
  gfx.RenderStates()->SetZEnable(true);
}

void TSceneRenderer::SetLightColor(const TVzSGLight& Light) {
  const TVzColor c = Light.Color;
  m_Shaders->SetVector("g_LightColor", {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f});
  m_Shaders->SetFloat("g_AttStart", Light.AttStart);
  m_Shaders->SetFloat("g_AttEnd", Light.AttEnd);
}

void TSceneRenderer::SetVolumeMatrices(const TVzSGLight& Light, float ScaleX, float ScaleY,
                                       float ScaleZ) {
  TVzMat scale;
  VzMatScaling(scale, ScaleX, ScaleY, ScaleZ);
  const TVzMat wvp = Product(Product(scale, Light.Transform), m_CameraVP);
  m_Shaders->SetMatrix("g_WVP", wvp);
  m_Shaders->SetMatrix("g_TexWVP", Product(wvp, m_Targets.RTAccum->ProjMatrix()));
}

void TSceneRenderer::LightVolumePass(PVzSGQuery Query) {
  TVzRenderStates& states = *Gfx()->RenderStates();
  // Culling switches from the usual CCW to CW and the depth test to GreaterEqual, so a volume's
  // drawn faces pass only where they lie at or behind the stored scene depth.
  states.SetCullMode(gpu::cull::CW);
  m_SavedZFunc = states.ZFunc();
  states.SetZFunc(gpu::cmp::GreaterEqual);
  // Volumes don't write depth, so overlapping lights don't hide each other.
  states.SetZWriteEnable(false);
  // Each light is added onto RTAccum.
  m_Modules.RenderModes->BlendModeAdd();
  TVzMat inverse;
  VzMatInverse(inverse, m_CameraVP);
  // The inverse of the camera's view-projection, set once for every volume.
  m_Shaders->SetMatrix("g_WVPi", inverse);

  std::uint32_t passes = 0;
  m_Shaders->SetTechnique("DeferredShading");
  m_Shaders->BeginEffect(passes, 0);
  // Set before BeginPass; each volume sets its own variant before drawing.
  m_Shaders->SetInt("PS_Index", 1);
  m_Shaders->SetTexture("TexDSColor", TextureOf(m_Targets.RTDiffuse));
  m_Shaders->SetTexture("TexDSNormals", TextureOf(m_Targets.RTNormals));
  m_Shaders->SetTexture("TexDSDepth", TextureOf(m_Targets.RTDepth));
  m_Shaders->BeginPass(0);
  for (std::int32_t i = 0; i < Query->FetchedLightCount(); ++i) {
    TVzSGFrame* frame = Query->FetchedLight(i);
    if (auto* point = dynamic_cast<TLightPoint*>(frame)) {
      VolumePoint(*point);
    } else if (auto* spot = dynamic_cast<TLightSpot*>(frame)) {
      VolumeSpot(*spot);
    } else if (auto* dir = dynamic_cast<TLightDir*>(frame)) {
      VolumeDir(*dir);
    }
  }
  m_Shaders->EndPass();
  m_Shaders->EndEffect();
}

void TSceneRenderer::VolumePoint(TLightPoint& Light) {
  if (Light.DepthRT == nullptr || !HasReach(Light)) return;
  const TLightFrame frame = FrameOf(Light);
  m_Shaders->SetInt("PS_Index", 0);
  m_Shaders->SetTexture("TexLightDepthCube", Light.DepthRT->Texture());
  m_Shaders->SetFloat("g_LightMaxDepthRcp", 1.0f / Light.AttEnd);
  m_Shaders->SetVec3("g_LightPosW", frame.P);
  SetLightColor(Light);
  // The unit sphere scaled by AttEnd on every axis has radius AttEnd. Example: AttEnd 8 gives a
  // sphere of radius 8 around the light.
  SetVolumeMatrices(Light, Light.AttEnd, Light.AttEnd, Light.AttEnd);
  m_Shaders->CommitChanges();
  m_Modules.Prim3D->DrawSphere(0, 0, 0, 1, kWhite, kVolumeSegments, kVolumeSegments);
}

void TSceneRenderer::VolumeSpot(TLightSpot& Light) {
  if (Light.DepthRT == nullptr || !HasReach(Light)) return;
  const TLightFrame frame = FrameOf(Light);
  TVzMat projection;
  VzMatPerspectiveFovLH(projection, Light.SpotOutter, 1.0f, kShadowNear, Light.AttEnd);
  TVzMat view;
  VzMatLookAtLH(view, frame.P, Add(frame.P, frame.D), frame.U);
  const TVzMat lightWVP = Product(view, projection);
  m_Shaders->SetMatrix("g_LightWVP", lightWVP);
  m_Shaders->SetMatrix("g_LightTexWVP", Product(lightWVP, Light.DepthRT->ProjMatrix()));
  m_Shaders->SetInt("PS_Index", 1);
  m_Shaders->SetTexture("TexLightDepth", Light.DepthRT->Texture());
  m_Shaders->SetFloat("g_LightMaxDepthRcp", 1.0f / Light.AttEnd);
  m_Shaders->SetVec3("g_LightPosW", frame.P);
  m_Shaders->SetVec3("g_LightDirW", frame.D);
  SetLightColor(Light);
  // The shader gets cosines of the half angles. Example: SpotOutter 1.0 gives cos 0.5, about
  // 0.878.
  m_Shaders->SetFloat("g_SpotInner", std::cos(Light.SpotInner / 2));
  m_Shaders->SetFloat("g_SpotOutter", std::cos(Light.SpotOutter / 2));
  // The base radius of the cone at AttEnd. Example: AttEnd 10 and SpotOutter π/2 give r = 10 ×
  // tan(π/4) = 10.
  const float r = Light.AttEnd * std::tan(Light.SpotOutter / 2);
  // The cone's axis runs along the light's local Y with length AttEnd, matching the light looking
  // down -Y.
  SetVolumeMatrices(Light, r, Light.AttEnd, r);
  m_Shaders->CommitChanges();
  m_Modules.Prim3D->DrawCone(0, -1, 0, 1, 0, 1, kWhite, kVolumeSegments);
}

void TSceneRenderer::VolumeDir(TLightDir& Light) {
  if (Light.DepthRT == nullptr || !HasReach(Light)) return;
  const TLightFrame frame = FrameOf(Light);
  const TVzVec3 d = Normalized(frame.D), u = Normalized(frame.U), s = Normalized(frame.S);
  TVzMat projection;
  VzMatOrthoLH(projection, 2 * Light.WidthOutter, 2 * Light.HeightOutter, kShadowNear,
               Light.AttEnd);
  TVzMat view;
  VzMatLookAtLH(view, frame.P, Add(frame.P, d), u);
  const TVzMat lightWVP = Product(view, projection);
  m_Shaders->SetMatrix("g_LightWVP", lightWVP);
  m_Shaders->SetMatrix("g_LightTexWVP", Product(lightWVP, Light.DepthRT->ProjMatrix()));
  m_Shaders->SetInt("PS_Index", 2);
  m_Shaders->SetTexture("TexLightDepth", Light.DepthRT->Texture());
  m_Shaders->SetFloat("g_LightMaxDepthRcp", 1.0f / Light.AttEnd);
  m_Shaders->SetVec3("g_LightDirW", d);
  m_Shaders->SetVector("g_LightDirX", PlaneVector(s, frame.P));
  m_Shaders->SetVector("g_LightDirY", PlaneVector(u, frame.P));
  m_Shaders->SetVector("g_LightDirZ", PlaneVector(d, frame.P));
  SetLightColor(Light);
  m_Shaders->SetFloat("g_LightOutterX", Light.WidthOutter);
  m_Shaders->SetFloat("g_LightInnerX", Light.WidthInner);
  m_Shaders->SetFloat("g_LightOutterY", Light.HeightOutter);
  m_Shaders->SetFloat("g_LightInnerY", Light.HeightInner);
  // Scaled to the same WidthOutter, AttEnd and HeightOutter as the orthographic shadow camera.
  SetVolumeMatrices(Light, Light.WidthOutter, Light.AttEnd, Light.HeightOutter);
  m_Shaders->CommitChanges();
  m_Modules.Prim3D->DrawBox(-1, -1, -1, 2, 1, 2, kWhite);
}

void TSceneRenderer::SkyAndRestore() {
  TVzGraphics& gfx = *Gfx();
  TVzRenderStates& states = *gfx.RenderStates();
  m_Modules.RenderModes->BlendModeNormal();
  states.SetCullMode(gpu::cull::CCW);
  // The depth function is restored before the sky, so the sky is tested against the scene depth as
  // usual.
  states.SetZFunc(m_SavedZFunc);
  if (m_SkyBox != nullptr) m_SkyBox->Render();
  // Depth writes come back only after the sky, so the sky leaves the depth buffer unchanged.
  states.SetZWriteEnable(true);
  states.SetZEnable(false);
  m_Modules.RenderModes->FilteringPoint(0);
  // Later 2D drawing goes to the default target and depth buffer with depth testing off and point
  // filtering.
  gfx.SetRenderTargetDefault();
  gfx.SetDepthStencilDefault();
}
