// Visibility queries: their life with the links every cell and frame keeps for them, the fetch
// of what a frustum sees, the occlusion pass, and the queries' part of device loss and reset.
#include <algorithm>

#include "engine/graphics/VzSurfaces.h"
#include "scene/VzSceneGraph.h"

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
  const auto id = static_cast<std::size_t>(Query->ID);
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

void TVzSceneGraph::QueryFetch(const TVzFrustum& Frustum, PVzSGQuery Query) {
  // TODO(scene): the fetch.
}

void TVzSGQuery::Occlude(const TVzFrustum& Frustum) {
  // TODO(scene): the occlusion pass.
}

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
