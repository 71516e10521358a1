/*
 * Loads the game's sky cube, its level mesh and its character meshes from the linked pack into a
 * scene graph built on the stage's core, then draws them through the engine's device, transforms
 * and state objects. The caller loads first. Then, between the stage's Begin and End, it sets the
 * camera and the lights, draws the sky before the level, and poses the placed character nodes
 * before drawing them. DrawLevel and DrawCharacter push and pop the world transform around their
 * work. DrawSky and DrawLevel unbind the textures they bound. DrawLevel also puts the texture
 * stages back to the 2D defaults. The scene graph owns the loaded geometry and every character
 * node that Place creates.
 */
#include "tools/vzcontent/preview/VzPreviewWorld.h"

#include <algorithm>
#include <cmath>

#include "engine/data/VzPack.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTextures.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "engine/render/VzRender.h"
#include "engine/render/VzSkyBox.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderState.h"
#include "scene/VzSceneGraph.h"

namespace {

// Each byte becomes one UTF-16 code unit with the same value, so only single-byte characters carry
// over unchanged.
std::u16string Wide(const std::string& S) { return {S.begin(), S.end()}; }

// The level's own material groups, each with its diffuse texture in stage 0 and its light map
// (texture coordinates 1) multiplied in by stage 1.
void DrawGeom(gpu::Device& Device, TVzTransforms& Transforms, const TVzSGGeom& Geom) {
  // A geometry without both buffers has nothing drawable and is skipped before any device state is
  // touched.
  if (Geom.VB == nullptr || Geom.IB == nullptr) return;
  Transforms.SetW(Geom.Transform);
  Transforms.ApplyW();
  Device.SetStreamSource(0, Geom.VB.get(), 0, sizeof(TVzSGVertexGeom));
  Device.SetIndices(Geom.IB.get());
  // Each group draws its own slice of the shared buffers. The first index is FStart * 3, because
  // three indices make one triangle, and FCount is passed as the triangle count.
  for (const TVzSGMaterialGroup& group : Geom.Groups) {
    const PVzSGMaterial material = group.Material;
    // A group whose material is missing or has no channel keeps whatever textures the previous
    // group left bound.
    if (material != nullptr && !material->Channels.empty()) {
      const TVzSGMaterialChannel& channel = material->Channels.front();
      Device.SetTexture(0, channel.TexDiffuse ? channel.TexDiffuse->Texture() : nullptr);
      Device.SetTexture(1, channel.TexLightMap ? channel.TexLightMap->Texture() : nullptr);
    }
    Device.DrawIndexedPrimitive(
        gpu::PrimitiveType::TriangleList, 0, static_cast<std::uint32_t>(group.VStart),
        static_cast<std::uint32_t>(group.VCount), static_cast<std::uint32_t>(group.FStart) * 3,
        static_cast<std::uint32_t>(group.FCount));
  }
}

// The game's reading of a level name: pieces between "_" separators, where a last piece without
// a closing separator loses its last character ("Floor_[r]_[c]_" gives "Floor", "[r]", "[c]").
std::vector<std::string> NamePieces(const std::string& Name) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < Name.size(); ++i)
    if (Name[i] == '_') {
      pieces.push_back(Name.substr(start, i - start));
      start = i + 1;
    }
  // The last piece is kept only when at least two characters follow the final separator, so "A_B"
  // yields just "A", while "A_Bc" yields "A" and "B".
  if (Name.size() > start + 1) pieces.push_back(Name.substr(start, Name.size() - start - 1));
  return pieces;
}

void LightMapStages(TVzGraphics& Gfx, bool On) {
  TVzTextureStageStates& stages = *Gfx.TextureStageStages();
  if (!On) {
    // Back to the defaults the 2D renderer relies on: texture times vertex colour in stage 0.
    stages.SetColorOp(0, gpu::texture_op::Modulate);
    stages.SetColorArg1(0, gpu::texture_arg::Texture);
    stages.SetColorArg2(0, gpu::texture_arg::Diffuse);
    stages.SetColorOp(1, gpu::texture_op::Disable);
    stages.SetAlphaOp(1, gpu::texture_op::Disable);
    stages.SetTexCoordIndex(1, 1);
    return;
  }
  stages.SetColorOp(0, gpu::texture_op::SelectArg1);
  stages.SetColorArg1(0, gpu::texture_arg::Texture);
  stages.SetColorOp(1, gpu::texture_op::Modulate2x);
  stages.SetColorArg1(1, gpu::texture_arg::Texture);
  stages.SetColorArg2(1, gpu::texture_arg::Current);
  // Alpha passes through from stage 0 unchanged, so the light map never affects transparency.
  stages.SetAlphaOp(1, gpu::texture_op::SelectArg1);
  stages.SetAlphaArg1(1, gpu::texture_arg::Current);
  stages.SetTexCoordIndex(1, 1);
}

}  // namespace

TVzPreviewWorld::TVzPreviewWorld(TVzPreviewStage& Stage) : m_Stage(Stage) {
  // The scene graph is built on the stage's core and needs the stage to outlive this object,
  // because m_Stage is held by reference.
  m_Scene = std::make_unique<TVzSceneGraph>(Stage.Core());
  // Material textures are looked up in this folder when the level and the meshes load.
  m_Scene->SearchPathAdd("Textures");
}

TVzPreviewWorld::~TVzPreviewWorld() {
  // Releases the sky before the scene graph, which is the same order member destruction would
  // follow, written out explicitly.
  m_Sky.reset();
  m_Scene.reset();
}

bool TVzPreviewWorld::LoadSky() {
  m_SkyCube = m_Stage.Textures()->CreateTextureCubeFromPack("SkyBox", "gfx", "Des", 1,
                                                            gpu::Format::Unknown);
  // With no cube texture in the pack, m_Sky stays empty and DrawSky draws nothing.
  if (m_SkyCube == nullptr) return false;
  m_Sky = std::make_unique<TVzSkyBox>(m_Stage.Core());
  m_Sky->SetTexture(m_SkyCube);
  return true;
}

bool TVzPreviewWorld::LoadLevel() {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  m_Stage.Core()->PackLinker()->GetFileData("Meshes", "Level01", data, size);
  // An absent entry leaves data null. The level is then not loaded and m_HasLevel keeps its
  // previous value.
  if (data == nullptr) return false;
  m_Scene->LoadVzM(data, static_cast<std::int32_t>(size));
  // Drawn and solid are the geometries the level marks so, as the game marks them.
  for (TVzSGGeom* geom : m_Scene->Geoms)
    for (const std::string& piece : NamePieces(geom->Name)) {
      if (piece == "[r]") geom->SetRender(true);
      if (piece == "[c]") geom->SetCollide(true);
    }
  // A file that loads but holds no geometry still counts as no level, so DrawLevel skips it.
  m_HasLevel = !m_Scene->Geoms.empty();
  return m_HasLevel;
}

TVzMesh* TVzPreviewWorld::LoadCharacter(const TVzPreviewCharacter& Character) {
  // A mesh already created under this name is reused, so placing the same character twice loads it
  // only once.
  if (TVzMesh* known = m_Scene->MgrCharMeshes->FindMesh(std::string_view(Character.Name)))
    return known;
  return m_Scene->MgrCharMeshes->CreateMeshFromPack(Wide(Character.Name), "Meshes", Character.Name);
}

bool TVzPreviewWorld::NodePosition(const std::string& Name, TVzVec3& Position) const {
  const TVzSGNode* node = m_Scene->FindNode(Name);
  if (node == nullptr) return false;
  // The engine's matrices act on row vectors, so the translation sits in the fourth row (e30, e31,
  // e32).
  Position = {node->Transform.e30, node->Transform.e31, node->Transform.e32};
  return true;
}

TVzAABox TVzPreviewWorld::DrawnBounds() const {
  // Starts inverted so that the first vertex sets both corners. When no geometry has a vertex
  // buffer, the box comes back with Min above Max.
  TVzAABox box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
  for (const TVzSGGeom* geom : m_Scene->Geoms) {
    if (geom->VB == nullptr) continue;
    for (const TVzSGVertexGeom& v : geom->Vertices) {
      TVzVec3 p;
      // Vertices are kept in the geometry's own space and are carried to world space by its
      // transform before they widen the box.
      VzVec3TransformAffine(p, v.Position, geom->Transform);
      box.MinV = {std::min(box.MinV.x, p.x), std::min(box.MinV.y, p.y), std::min(box.MinV.z, p.z)};
      box.MaxV = {std::max(box.MaxV.x, p.x), std::max(box.MaxV.y, p.y), std::max(box.MaxV.z, p.z)};
    }
  }
  return box;
}

TVzVec3 TVzPreviewWorld::PulledIn(const TVzVec3& Target, const TVzVec3& Eye) {
  TVzVec3 dir{Eye.x - Target.x, Eye.y - Target.y, Eye.z - Target.z};
  VzVec3Normalize(dir, dir);
  float hit = 0;
  float distance = 3.0f;
  // Casts from the target toward the eye. A hit 1.5 units out gives a distance of 1.3. With no hit
  // the full 3 is used, and a hit 5 units out gives 2.8, because the 0.2 margin is taken after the
  // clamp.
  if (m_Scene->CollideRay({Target, dir}, nullptr, nullptr, nullptr, nullptr, &hit))
    distance = std::min(hit, 3.0f) - 0.2f;
  return {Target.x + dir.x * distance, Target.y + dir.y * distance, Target.z + dir.z * distance};
}

void TVzPreviewWorld::SetCamera(const TVzPreviewCamera& Camera) {
  TVzTransforms& t = *m_Stage.Gfx()->Transforms();
  TVzMat view, proj;
  VzMatLookAtLH(view, Camera.Eye, Camera.Target, {0, 1, 0});
  // The aspect ratio follows the stage's size; for example, 640 × 480 gives 1.333. The near plane
  // is fixed at 0.01.
  VzMatPerspectiveFovLH(proj, Camera.FovY,
                        static_cast<float>(m_Stage.Width()) / static_cast<float>(m_Stage.Height()),
                        0.01f, Camera.Far);
  t.SetV(view);
  t.ApplyV();
  t.SetP(proj);
  t.ApplyP();
}

void TVzPreviewWorld::SetLights(const TVzVec3& Direction) {
  TVzLights& lights = *m_Stage.Gfx()->Lights();
  TVzVec3 key;
  VzVec3Normalize(key, Direction);
  lights.Light(0).SetDirectional(key, {1.0f, 0.92f, 0.82f, 1.0f});
  lights.Light(0).Enabled = true;
  lights.Light(0).Apply();
  // The fill light comes from the side opposite the key horizontally, with a fixed upward y, and
  // has a dimmer, cooler colour.
  lights.Light(1).SetDirectional({-key.x, 0.3f, -key.z}, {0.25f, 0.3f, 0.42f, 1.0f});
  lights.Light(1).Enabled = true;
  lights.Light(1).Apply();
  m_Stage.Gfx()->RenderStates()->SetAmbient(0xFF2A2A30u);
}

void TVzPreviewWorld::DrawSky() {
  if (!m_Sky) return;
  TVzRenderStates& states = *m_Stage.Gfx()->RenderStates();
  // With depth test and depth write off, the sky only fills the background when it is drawn first.
  // Geometry drawn afterwards covers it.
  states.SetZEnable(false);
  states.SetZWriteEnable(false);
  states.SetLighting(false);
  states.SetAlphaBlendEnable(false);
  states.SetCullMode(gpu::cull::None);
  m_Stage.Modes()->FilteringLinear(0);
  m_Stage.Modes()->TexAddressClamp(0);
  m_Sky->Render();
  // Unbinds the cube so that later draws do not sample it in stage 0.
  m_Stage.Render()->TextureClear(0);
}

void TVzPreviewWorld::DrawLevel() {
  if (!m_HasLevel) return;
  TVzGraphics& gfx = *m_Stage.Gfx();
  gpu::Device& device = *gfx.Device();
  TVzRenderStates& states = *gfx.RenderStates();
  TVzTransforms& transforms = *gfx.Transforms();
  states.SetZEnable(true);
  states.SetZWriteEnable(true);
  // Lighting is off because the light maps already hold the level's lighting.
  states.SetLighting(false);
  states.SetAlphaBlendEnable(false);
  // Culls counter-clockwise faces; the converter imports meshes with the engine's left-handed
  // winding.
  states.SetCullMode(gpu::cull::CCW);
  for (std::uint32_t stage = 0; stage < 2; ++stage) {
    m_Stage.Modes()->FilteringLinear(stage);
    m_Stage.Modes()->TexAddressWrap(stage);
  }
  LightMapStages(gfx, true);
  // Every geometry shares the scene's vertex layout, so the declaration is set once for the whole
  // loop.
  device.SetVertexDeclaration(m_Scene->DataFormats.DeclGeom.get());
  // Each DrawGeom overwrites the world matrix. Popping and re-applying afterwards restores the
  // caller's world transform on the device.
  transforms.PushW();
  for (const TVzSGGeom* geom : m_Scene->Geoms) DrawGeom(device, transforms, *geom);
  transforms.PopW();
  transforms.ApplyW();
  // Restores stage 0 to texture times vertex colour and disables stage 1, so later 2D drawing is
  // not multiplied by a light map.
  LightMapStages(gfx, false);
  m_Stage.Render()->TextureClear(1);
  m_Stage.Render()->TextureClear(0);
}

TVzSGChar* TVzPreviewWorld::Place(TVzMesh* Mesh, float Scale, const TVzVec3& Feet, float Yaw) {
  auto* character = new TVzSGChar(m_Scene.get());  // the scene owns its nodes
  character->SetMesh(Mesh);
  TVzMat scale, turn, move, sm;
  VzMatScaling(scale, Scale);
  VzMatRotationY(turn, Yaw);
  VzMatTranslation(move, Feet);
  VzMatMultiply(sm, scale, turn);
  // Row vectors are transformed by scale, then turn, then move, so the character is scaled and
  // turned about its own origin before it is placed at Feet.
  VzMatMultiply(character->Transform, sm, move);
  return character;
}

void TVzPreviewWorld::Pose(TVzSGChar& Character, const std::string& Anim, float Frame) {
  // A character without an instance is left unposed rather than failing.
  if (Character.MeshInst() != nullptr) Character.MeshInst()->FrameSet(Anim, Frame);
}

void TVzPreviewWorld::DrawCharacter(const TVzSGChar& Character) {
  if (Character.MeshInst() == nullptr) return;
  TVzGraphics& gfx = *m_Stage.Gfx();
  TVzRenderStates& states = *gfx.RenderStates();
  // Only depth and blending are set here. Lighting and cull mode stay as the previous draw left
  // them, so SetLights must come before this call for the mesh to be lit.
  states.SetZEnable(true);
  states.SetZWriteEnable(true);
  states.SetAlphaBlendEnable(false);
  // Three stages are set to linear filtering and wrapping, one more than the level uses.
  for (std::uint32_t stage = 0; stage < 3; ++stage) {
    m_Stage.Modes()->FilteringLinear(stage);
    m_Stage.Modes()->TexAddressWrap(stage);
  }
  TVzTransforms& transforms = *gfx.Transforms();
  transforms.PushW();
  transforms.SetW(Character.Transform);
  transforms.ApplyW();
  Character.MeshInst()->Render();
  transforms.PopW();
  transforms.ApplyW();
}
