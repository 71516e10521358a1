// Visibility queries: their life with the links every cell and frame keeps for them, the fetch
// of what a frustum sees, the occlusion pass, and the queries' part of device loss and reset.
#include <algorithm>

#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/graphics/VzTransforms.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Query.h"
#include "scene/VzSGMath.h"
#include "scene/VzSceneGraph.h"

// ---------------------------------------------------------------------------------------------
// Life

PVzSGQuery TVzSceneGraph::QueryCreate() {
  auto* query = new TVzSGQuery();
  query->SceneGraph = this;
  query->ID = static_cast<std::int32_t>(Queries.size());
  Queries.push_back(query);
  query->QueryNodes.reserve(32);
  query->QueryGeoms.reserve(32);
  for (TVzQuickSortList& list : query->QueryLists) list.SetCapacity(32);
  for (TVzSGFrame* frame : Frames) frame->OcTreeItem.QueryLinks.push_back(NewItemLink(query));
  if (OcTreeBuilt)
    ForEachOcTreeCell(
        [&](TVzSGOcTreeNode& Cell) { Cell.QueryLinks.push_back(NewNodeLink(query)); });
  query->OcclusionRT = new TVzSurfaceRT();
  query->OcclusionRT->Initialize(Core);
  return query;
}

void TVzSceneGraph::QueryDestroy(PVzSGQuery Query) {
  const auto found = std::find(Queries.begin(), Queries.end(), Query);
  if (found == Queries.end()) return;
  const auto id = static_cast<std::size_t>(found - Queries.begin());
  Queries.erase(found);
  if (Query->OcclusionRT != nullptr) {
    Query->OcclusionRT->Finalize();
    delete Query->OcclusionRT;
  }
  const auto dropLink = [&](auto& Links) {
    if (id < Links.size()) Links.erase(Links.begin() + static_cast<std::ptrdiff_t>(id));
  };
  if (OcTreeBuilt) ForEachOcTreeCell([&](TVzSGOcTreeNode& Cell) { dropLink(Cell.QueryLinks); });
  for (TVzSGFrame* frame : Frames) dropLink(frame->OcTreeItem.QueryLinks);
  delete Query;
  for (std::size_t i = 0; i < Queries.size(); ++i) Queries[i]->ID = static_cast<std::int32_t>(i);
}

// ---------------------------------------------------------------------------------------------
// Fetch

namespace {

// At or above this the fetch counter starts over, so that the stamps never wrap.
constexpr std::uint32_t kFetchIDLimit = 0xFFFFFFFEu;
// Fewer samples than this hide a box.
constexpr std::uint32_t kMinVisibleSamples = 2;
constexpr std::uint32_t kPositionFvf = 0x002;
// Pulls the boxes towards the eye so that a box lying on a drawn surface passes.
constexpr float kOcclusionDepthBias = -0.0001f;
// The eye counts as inside a box this many near distances before it reaches it.
constexpr float kEyeMarginNearDistances = 1.4f;
constexpr std::uint32_t kUnitCubeVertices = 8;
constexpr std::uint32_t kUnitCubeTriangles = 12;

struct TFetch {
  TVzSGQuery& Query;
  const TVzFrustum& Frustum;
  std::size_t ID;
  std::uint32_t Now;
};

// The answer of the query the last pass issued for this box, waited for; an answer older than
// one fetch is dropped unread. A query that cannot answer (lost with the device) hides nothing.
void ReadOcclusion(TVzSGQueryItemLink& Link, const TFetch& Fetch) {
  if (!Link.OcclusionQueryEnabled) return;
  Link.OcclusionQueryEnabled = false;
  if (Link.OcclusionQueryID < Fetch.Query.FetchID - 1u || !Link.OcclusionQuery) return;
  std::uint32_t samples = 0;
  gpu::Result result;
  do {
    result = Link.OcclusionQuery->GetData(&samples, sizeof samples, gpu::get_data::Flush);
  } while (result == gpu::Result::WasStillDrawing);
  if (result != gpu::Result::Ok || samples >= kMinVisibleSamples) return;
  Link.OcclusionVisible = false;
  // Hidden boxes are asked again at the very next pass.
  Link.OcclusionCheckTime = Fetch.Now - Fetch.Query.m_OcclusionCheckTimeBias;
}

void CollectLeaf(TVzSGOcTreeNode& Leaf, TFetch& Fetch) {
  Fetch.Query.QueryNodes.push_back(&Leaf);
  TVzSGQueryNodeLink& link = *Leaf.QueryLinks[Fetch.ID];
  link.OcclusionVisible = true;
  ReadOcclusion(link, Fetch);
}

// A subtree inside the frustum: no more tests. Empty subtrees are not walked (their cells are
// never collected, so what they would record is never read).
void CollectInside(TVzSGOcTreeNode& Cell, TFetch& Fetch) {
  if (Cell.TotalItemCount <= 0) return;
  Cell.QueryLinks[Fetch.ID]->FrustumTest = fcInside;
  if (Cell.DivN) {
    if (!Cell.Items.empty()) CollectLeaf(Cell, Fetch);
    return;
  }
  for (const auto& child : Cell.SubNodes) CollectInside(*child, Fetch);
}

void FetchCell(TVzSGOcTreeNode& Cell, TFetch& Fetch) {
  TVzSGQueryNodeLink& link = *Cell.QueryLinks[Fetch.ID];
  link.FrustumTest = Fetch.Frustum.CheckBox(Cell.AABox.MinV, Cell.AABox.MaxV);
  switch (link.FrustumTest) {
    case fcOutside: return;
    case fcInside: CollectInside(Cell, Fetch); return;
    case fcIntersect:
      if (Cell.DivN) {
        if (!Cell.Items.empty()) CollectLeaf(Cell, Fetch);
        return;
      }
      for (const auto& child : Cell.SubNodes)
        if (child->TotalItemCount >= 1) FetchCell(*child, Fetch);
      return;
  }
}

void RestartFetchIDs(TVzSceneGraph& Scene, TVzSGQuery& Query) {
  Query.FetchID = 0;
  for (TVzSGFrame* frame : Scene.Frames)
    frame->OcTreeItem.QueryLinks[static_cast<std::size_t>(Query.ID)]->FetchID = 0;
}

TVzVec3 Centre(const TVzAABox& Box) { return VzSGScale(VzSGAdd(Box.MinV, Box.MaxV), 0.5f); }

// A frame seen for the first time in this fetch goes to its render list unless it is not drawn,
// outside the frustum or (a geometry) found hidden by its last occlusion query.
void ListFrame(TVzSGOcTreeItem& Item, bool LeafInside, TFetch& Fetch) {
  TVzSGQuery& query = Fetch.Query;
  TVzSGQueryItemLink& link = *Item.QueryLinks[Fetch.ID];
  if (link.FetchID >= query.FetchID) return;
  link.FetchID = query.FetchID;
  TVzSGFrame* frame = Item.Frame;
  if (!frame->Render()) return;
  if (!LeafInside && !Fetch.Frustum.BoxVisible(frame->AABox)) return;
  if (dynamic_cast<TVzSGGeom*>(frame) != nullptr) {
    link.OcclusionVisible = true;
    query.QueryGeoms.push_back(frame);
    ReadOcclusion(link, Fetch);
    if (!link.OcclusionVisible) return;
  }
  if (frame->QueryListID < 0 || frame->QueryListID > 2) return;
  TVzQuickSortList& list = query.QueryLists[frame->QueryListID];
  if (query.m_DistanceSortEnable) {
    const TVzPlane& nearPlane = Fetch.Frustum.Plane(4);
    list.Add(frame, VzSGDot(nearPlane.N, Centre(frame->AABox)) + nearPlane.D);
  } else {
    list.AddUnsorted(frame);
  }
}

}  // namespace

void TVzSceneGraph::QueryFetch(const TVzFrustum& Frustum, PVzSGQuery Query) {
  if (Query == nullptr || Query->SceneGraph != this) return;
  TFetch fetch{*Query, Frustum, static_cast<std::size_t>(Query->ID), TickCount()};
  Query->QueryNodes.clear();
  if (OcTreeBuilt && RootNode.TotalItemCount > 0) FetchCell(RootNode, fetch);
  if (Query->FetchID >= kFetchIDLimit) RestartFetchIDs(*this, *Query);
  ++Query->FetchID;
  for (TVzQuickSortList& list : Query->QueryLists) list.Clear();
  Query->QueryGeoms.clear();
  for (TVzSGOcTreeNode* leaf : Query->QueryNodes) {
    const TVzSGQueryNodeLink& link = *leaf->QueryLinks[fetch.ID];
    if (!link.OcclusionVisible) continue;
    const bool inside = link.FrustumTest == fcInside;
    for (TVzSGOcTreeItem* item : leaf->Items) ListFrame(*item, inside, fetch);
  }
  std::int32_t rendered = 0;
  for (const TVzQuickSortList& list : Query->QueryLists) rendered += list.Count();
  Query->Stats.ObjectsRendered = rendered;
  Query->Stats.ObjectsCulled =
      static_cast<std::int32_t>(Geoms.size() + Chars.size() + Lights.size()) - rendered;
}

// ---------------------------------------------------------------------------------------------
// Occlusion pass

namespace {

// What the boxes of one pass share.
struct TOcclusionPass {
  TVzSGQuery& Query;
  gpu::Device& Device;
  TVzTransforms& Transforms;
  TVzVec3 Eye;
  float Margin;
  std::uint32_t Now;
};

// The render target the size of Target, made again (default format) when the size differs.
bool FitOcclusionTarget(TVzSurfaceRT& Occlusion, const gpu::Surface& Target) {
  const gpu::SurfaceDesc desc = Target.GetDesc();
  if (Occlusion.Surface() == nullptr || Occlusion.Width() != desc.Width ||
      Occlusion.Height() != desc.Height)
    Occlusion.CreateRenderTarget(desc.Width, desc.Height, gpu::Format::Unknown);
  return Occlusion.Surface() != nullptr;
}

// The camera position of a view matrix: -translation through the transposed rotation.
TVzVec3 EyeOf(const TVzMat& V) {
  const TVzVec3 t = {V.e30, V.e31, V.e32};
  return {-VzSGDot(t, {V.e00, V.e01, V.e02}), -VzSGDot(t, {V.e10, V.e11, V.e12}),
          -VzSGDot(t, {V.e20, V.e21, V.e22})};
}

bool StrictlyInside(const TVzVec3& P, const TVzAABox& Box, float Margin) {
  return P.x > Box.MinV.x - Margin && P.x < Box.MaxV.x + Margin && P.y > Box.MinV.y - Margin &&
         P.y < Box.MaxV.y + Margin && P.z > Box.MinV.z - Margin && P.z < Box.MaxV.z + Margin;
}

// The unit cube scaled to the box's size, then moved to its minimum.
TVzMat BoxWorld(const TVzAABox& Box) {
  TVzMat m{};
  m.e00 = Box.MaxV.x - Box.MinV.x;
  m.e11 = Box.MaxV.y - Box.MinV.y;
  m.e22 = Box.MaxV.z - Box.MinV.z;
  m.e30 = Box.MinV.x;
  m.e31 = Box.MinV.y;
  m.e32 = Box.MinV.z;
  m.e33 = 1;
  return m;
}

void IssueBox(const TVzAABox& Box, TVzSGQueryItemLink& Link, TOcclusionPass& Pass) {
  if (!Link.OcclusionQuery) return;
  if (Pass.Now - Link.OcclusionCheckTime < Pass.Query.m_OcclusionCheckTimeBias) return;
  if (StrictlyInside(Pass.Eye, Box, Pass.Margin)) return;
  Link.OcclusionQueryID = Pass.Query.FetchID;
  Link.OcclusionQueryEnabled = true;
  Link.OcclusionQuery->Issue(gpu::issue::Begin);
  Pass.Transforms.SetW(BoxWorld(Box));
  Pass.Transforms.ApplyW();
  Pass.Device.DrawIndexedPrimitive(gpu::PrimitiveType::TriangleList, 0, 0, kUnitCubeVertices, 0,
                                   kUnitCubeTriangles);
  Link.OcclusionQuery->Issue(gpu::issue::End);
  Link.OcclusionCheckTime = Pass.Now;
}

}  // namespace

void TVzSGQuery::Occlude(const TVzFrustum& Frustum) {
  if (m_OcclusionCull == 0 || SceneGraph == nullptr || OcclusionRT == nullptr) return;
  TVzSceneGraph& scene = *SceneGraph;
  TVzGraphics* gfx = scene.Core != nullptr ? scene.Core->Graphics() : nullptr;
  gpu::Device* device = scene.Device();
  if (gfx == nullptr || device == nullptr || !gfx->CanRender() || Frustum.m_RefV == nullptr ||
      Frustum.m_RefP == nullptr || !scene.VB || scene.VB->VB() == nullptr || !scene.IB ||
      scene.IB->IB() == nullptr)
    return;
  gpu::Surface* target = device->GetRenderTarget(0);
  if (target == nullptr || !FitOcclusionTarget(*OcclusionRT, *target)) return;
  // Copied first: the frustum may be the transform state's own, which the pass changes.
  const TVzMat view = *Frustum.m_RefV;
  const TVzMat projection = *Frustum.m_RefP;
  // Setting a target resets the viewport: the boxes keep the one the scene was drawn with.
  const gpu::Viewport viewport = device->GetViewport();
  device->SetRenderTarget(0, OcclusionRT->Surface());
  device->SetViewport(viewport);

  TVzRenderStates& states = *gfx->RenderStates();
  TVzTransforms& transforms = *gfx->Transforms();
  const bool zEnable = states.ZEnable();
  const bool zWrite = states.ZWriteEnable();
  gpu::BaseTexture* texture0 = device->GetTexture(0);
  transforms.PushW();
  transforms.PushV();
  transforms.PushP();
  transforms.SetV(view);
  transforms.SetP(projection);
  transforms.ApplyV();
  transforms.ApplyP();
  states.SetZEnable(true);
  states.SetZWriteEnable(false);
  states.SetDepthBias(kOcclusionDepthBias);
  device->SetTexture(0, nullptr);
  scene.VB->SetToDevice();
  device->SetFVF(kPositionFvf);
  scene.IB->SetToDevice();

  TOcclusionPass pass{*this,
                      *device,
                      transforms,
                      EyeOf(view),
                      -kEyeMarginNearDistances * projection.e32,
                      TVzSceneGraph::TickCount()};
  const auto id = static_cast<std::size_t>(ID);
  if ((m_OcclusionCull & ocOcTree) != 0)
    for (TVzSGOcTreeNode* cell : QueryNodes) IssueBox(cell->AABox, *cell->QueryLinks[id], pass);
  if ((m_OcclusionCull & ocObjects) != 0)
    for (TVzSGFrame* frame : QueryGeoms)
      IssueBox(frame->AABox, *frame->OcTreeItem.QueryLinks[id], pass);

  device->SetRenderTarget(0, target);
  device->SetViewport(viewport);
  states.SetDepthBias(0.0f);
  states.SetZEnable(zEnable);
  states.SetZWriteEnable(zWrite);
  transforms.PopW();
  transforms.PopV();
  transforms.PopP();
  transforms.ApplyW();
  transforms.ApplyV();
  transforms.ApplyP();
  device->SetTexture(0, texture0);
}

// ---------------------------------------------------------------------------------------------
// Device loss and reset: cell links keep their query objects.

void TVzSceneGraph::OnDeviceLost() {
  for (PVzSGQuery query : Queries)
    if (query->OcclusionRT != nullptr) query->OcclusionRT->OnDeviceLost();
  for (TVzSGFrame* frame : Frames)
    for (auto& link : frame->OcTreeItem.QueryLinks) link->OcclusionQuery.reset();
}

void TVzSceneGraph::OnDeviceReset() {
  for (PVzSGQuery query : Queries)
    if (query->OcclusionRT != nullptr) query->OcclusionRT->OnDeviceReset();
  for (TVzSGFrame* frame : Frames)
    for (auto& link : frame->OcTreeItem.QueryLinks) link = NewItemLink(link->Query);
}
