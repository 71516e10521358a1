// The scene's per-frame entry points: every node's update followed by the character controller,
// and a forward drawing of what a query sees.
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "scene/VzSceneGraph.h"

namespace {

// One indexed draw per material range, with the range's first diffuse texture when it has one.
void DrawGeom(gpu::Device& Device, TVzTransforms& Transforms, const TVzSGGeom& Geom) {
  // Geometry missing either buffer draws nothing; otherwise its world matrix is set and applied
  // before the buffers are bound, with the stride being one vertex record.
  if (Geom.VB == nullptr || Geom.IB == nullptr) return;
  Transforms.SetW(Geom.Transform);
  Transforms.ApplyW();
  Device.SetStreamSource(0, Geom.VB.get(), 0, sizeof(TVzSGVertexGeom));
  Device.SetIndices(Geom.IB.get());
  for (const TVzSGMaterialGroup& group : Geom.Groups) {
    const PVzSGMaterial material = group.Material;
    // A group without a diffuse texture on its first channel binds none, so it draws with whatever
    // texture the previous group or geometry left on stage 0.
    if (material != nullptr && !material->Channels.empty() &&
        material->Channels.front().TexDiffuse != nullptr)
      Device.SetTexture(0, material->Channels.front().TexDiffuse->Texture());
    // The index start is counted in indices, three per triangle: a group whose faces begin at
    // FStart 10 starts reading at index 30.
    Device.DrawIndexedPrimitive(
        gpu::PrimitiveType::TriangleList, 0, static_cast<std::uint32_t>(group.VStart),
        static_cast<std::uint32_t>(group.VCount), static_cast<std::uint32_t>(group.FStart) * 3,
        static_cast<std::uint32_t>(group.FCount));
  }
}

}  // namespace

// Every node updates before any character collides, and only characters whose Collide() holds are
// passed with the query to CollideChar.
void TVzSceneGraph::Update(PVzSGQuery Query) {
  for (std::size_t i = 0; i < Nodes.size(); ++i) Nodes[i]->Update();
  for (TVzSGChar* character : Chars)
    if (character->Collide()) CollideChar(*character, Query);
}

void TVzSceneGraph::Render(PVzSGQuery Query) {
  gpu::Device* device = Device();
  if (Query == nullptr || device == nullptr) return;
  TVzGraphics& gfx = *Core->Graphics();
  TVzTransforms& transforms = *gfx.Transforms();
  const TVzFrustum& frustum = transforms.Frustum();
  // The fetch uses the frustum of the current transform state, and fills the geometry and
  // character lists read below.
  QueryFetch(frustum, Query);

  gfx.RenderStates()->SetZEnable(true);
  device->SetVertexDeclaration(DataFormats.DeclGeom.get());
  // The world matrix is pushed so that the per-object matrices set in the loops are undone by the
  // pop and apply that follow.
  transforms.PushW();
  for (std::int32_t i = 0; i < Query->FetchedGeomCount(); ++i)
    if (const auto* geom = dynamic_cast<const TVzSGGeom*>(Query->FetchedGeom(i)))
      DrawGeom(*device, transforms, *geom);
  for (std::int32_t i = 0; i < Query->FetchedCharCount(); ++i) {
    const auto* character = dynamic_cast<const TVzSGChar*>(Query->FetchedChar(i));
    if (character == nullptr || character->MeshInst() == nullptr) continue;
    transforms.SetW(character->Transform);
    transforms.ApplyW();
    character->MeshInst()->Render();
  }
  transforms.PopW();
  transforms.ApplyW();

  // The occlusion pass runs after the draws so its boxes are depth-tested against what was just
  // drawn; its answers are read by the next fetch.
  if (Query->m_OcclusionCull != 0) Query->Occlude(frustum);
  // Render leaves the depth test off whether or not the occlusion pass ran.
  gfx.RenderStates()->SetZEnable(false);
}
