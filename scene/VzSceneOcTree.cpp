// The octree of frames: its build over a box, the grid that indexes its leaves, filing and
// removing frames, gathering leaves over a box, the rebuild check after loading, and the link
// records every query keeps per frame and per cell.
#include <algorithm>
#include <cmath>

#include "engine/core/VzLog.h"
#include "scene/VzSceneGraph.h"

namespace {

constexpr const char* kSource = "SceneGraph";
// Grid counts per axis stay at or below this (the minimum cell size is at least a 64th of the
// box, and a cell is twice that).
constexpr std::int32_t kMaxGridCount = 64;

bool Finite(const TVzAABox& Box) {
  return std::isfinite(Box.MinV.x) && std::isfinite(Box.MinV.y) && std::isfinite(Box.MinV.z) &&
         std::isfinite(Box.MaxV.x) && std::isfinite(Box.MaxV.y) && std::isfinite(Box.MaxV.z) &&
         std::isfinite(Box.MaxV.x - Box.MinV.x) && std::isfinite(Box.MaxV.y - Box.MinV.y) &&
         std::isfinite(Box.MaxV.z - Box.MinV.z);
}

float Axis(const TVzVec3& V, int A) { return A == 0 ? V.x : A == 1 ? V.y : V.z; }

TVzVec3 Size(const TVzAABox& Box) {
  return {Box.MaxV.x - Box.MinV.x, Box.MaxV.y - Box.MinV.y, Box.MaxV.z - Box.MinV.z};
}

float Largest(const TVzVec3& V) { return std::max({V.x, V.y, V.z}); }

// n x (Value - Min) / Size, kept within [-1, n + 1] so it converts safely; 0 on a flat axis.
double GridPosition(float Value, float Min, float Size, std::int32_t Count) {
  if (!(Size > 0)) return 0;
  const double t = Count * (double{Value} - Min) / Size;
  return std::clamp(t, -1.0, Count + 1.0);
}

bool Within(const TVzAABox& Inner, const TVzAABox& Outer) {
  return Inner.MinV.x >= Outer.MinV.x && Inner.MinV.y >= Outer.MinV.y &&
         Inner.MinV.z >= Outer.MinV.z && Inner.MaxV.x <= Outer.MaxV.x &&
         Inner.MaxV.y <= Outer.MaxV.y && Inner.MaxV.z <= Outer.MaxV.z;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Links

std::unique_ptr<TVzSGQueryItemLink> TVzSceneGraph::NewItemLink(PVzSGQuery Query) {
  auto link = std::make_unique<TVzSGQueryItemLink>();
  link->Query = Query;
  link->OcclusionCheckTime = TickCount();
  if (gpu::Device* device = Device())
    gpu::Query::Create(*device, gpu::QueryType::Occlusion, link->OcclusionQuery);
  return link;
}

std::unique_ptr<TVzSGQueryNodeLink> TVzSceneGraph::NewNodeLink(PVzSGQuery Query) {
  auto link = std::make_unique<TVzSGQueryNodeLink>();
  link->Query = Query;
  link->OcclusionCheckTime = TickCount();
  if (gpu::Device* device = Device())
    gpu::Query::Create(*device, gpu::QueryType::Occlusion, link->OcclusionQuery);
  return link;
}

// ---------------------------------------------------------------------------------------------
// Build

void TVzSceneGraph::OcTreeDestroy() {
  for (TVzSGFrame* frame : Frames) frame->OcTreeItem.OcTreeNodes.clear();
  RootNode.SubNodes.clear();
  RootNode.Items.clear();
  RootNode.QueryLinks.clear();
  RootNode.TotalItemCount = 0;
  m_OcTreeGrid.clear();
  m_GridCount[0] = m_GridCount[1] = m_GridCount[2] = 0;
  OcTreeBuilt = false;
}

void TVzSceneGraph::OcTreeBuild(const TVzAABox& Box, float MinSize) {
  OcTreeDestroy();
  if (!Finite(Box) || !std::isfinite(MinSize)) {
    VzWriteLog("(E) Scene bounds are not finite: no octree is built.", kSource);
    return;
  }
  const float cell = 2.0f * MinSize;
  const TVzVec3 size = Size(Box);
  for (int a = 0; a < 3; ++a) {
    std::int32_t n = 1;
    while (n < kMaxGridCount && Axis(size, a) / static_cast<float>(n) > cell) n *= 2;
    m_GridCount[a] = n;
  }
  m_OcTreeGrid.assign(static_cast<std::size_t>(m_GridCount[0]) * m_GridCount[1] * m_GridCount[2],
                      nullptr);
  Depth = 0;
  for (float largest = Largest(size); largest > cell && Depth < 32; largest *= 0.5f) ++Depth;
  RootNode.AABox = Box;
  RootNode.Parent = nullptr;
  OcTreeSubdivide(RootNode, cell, {{0, 0, 0}, {m_GridCount[0], m_GridCount[1], m_GridCount[2]}});
  OcTreeBuilt = true;
}

// Origin and Span are the cell's place on the grid in whole grid cells (the grid counts are
// powers of two, so halving stays exact).
void TVzSceneGraph::OcTreeSubdivide(TVzSGOcTreeNode& Cell, float CellSize,
                                    const TVzSGGridSpan& At) {
  const TVzVec3 d = Size(Cell.AABox);
  const float rx = std::min(d.x / d.y, d.x / d.z);
  const float ry = std::min(d.y / d.x, d.y / d.z);
  const float rz = std::min(d.z / d.x, d.z / d.y);
  // A cell splits only while it spans more than one grid cell, so that no grid cell straddles two
  // leaves (the minimum size alone would split once more when the grid cell equals it).
  Cell.DivX = rx >= 0.5f && d.x >= CellSize && At.Span[0] > 1;
  Cell.DivY = ry >= 0.5f && d.y >= CellSize && At.Span[1] > 1;
  Cell.DivZ = rz >= 0.5f && d.z >= CellSize && At.Span[2] > 1;
  Cell.DivN = !Cell.DivX && !Cell.DivY && !Cell.DivZ;
  Cell.TotalItemCount = 0;
  Cell.QueryLinks.clear();
  for (PVzSGQuery query : Queries) Cell.QueryLinks.push_back(NewNodeLink(query));
  if (Cell.DivN) {
    Cell.Items.clear();
    Cell.Items.reserve(32);
    EnterLeaf(Cell, At);
    return;
  }
  Cell.MinX = Cell.MinY = Cell.MinZ = 0;
  Cell.MaxX = Cell.DivX ? 1 : 0;
  Cell.MaxY = Cell.DivY ? 1 : 0;
  Cell.MaxZ = Cell.DivZ ? 1 : 0;
  const bool divided[3] = {Cell.DivX, Cell.DivY, Cell.DivZ};
  const TVzVec3 h = {Cell.DivX ? d.x * 0.5f : d.x, Cell.DivY ? d.y * 0.5f : d.y,
                     Cell.DivZ ? d.z * 0.5f : d.z};
  Cell.SubNodes.clear();
  for (std::int32_t i = 0; i <= Cell.MaxX; ++i) {
    for (std::int32_t j = 0; j <= Cell.MaxY; ++j) {
      for (std::int32_t k = 0; k <= Cell.MaxZ; ++k) {
        auto child = std::make_unique<TVzSGOcTreeNode>();
        const TVzVec3& m = Cell.AABox.MinV;
        child->AABox.MinV = {m.x + i * h.x, m.y + j * h.y, m.z + k * h.z};
        child->AABox.MaxV = {m.x + (i + 1) * h.x, m.y + (j + 1) * h.y, m.z + (k + 1) * h.z};
        child->Parent = &Cell;
        const std::int32_t index[3] = {i, j, k};
        TVzSGGridSpan childAt;
        for (int a = 0; a < 3; ++a) {
          childAt.Span[a] = divided[a] ? At.Span[a] / 2 : At.Span[a];
          childAt.Origin[a] = At.Origin[a] + index[a] * childAt.Span[a];
        }
        OcTreeSubdivide(*child, CellSize, childAt);
        Cell.SubNodes.push_back(std::move(child));
      }
    }
  }
}

// A leaf that a thin axis kept from splitting spans several grid cells: every one of them leads
// to it, so that frames there are filed.
void TVzSceneGraph::EnterLeaf(TVzSGOcTreeNode& Leaf, const TVzSGGridSpan& At) {
  for (std::int32_t x = At.Origin[0]; x < At.Origin[0] + At.Span[0]; ++x)
    for (std::int32_t y = At.Origin[1]; y < At.Origin[1] + At.Span[1]; ++y)
      for (std::int32_t z = At.Origin[2]; z < At.Origin[2] + At.Span[2]; ++z)
        m_OcTreeGrid[static_cast<std::size_t>((x * m_GridCount[1] + y) * m_GridCount[2] + z)] =
            &Leaf;
}

bool TVzSceneGraph::OcTreeRebuildCheck() {
  if (Frames.empty()) return false;
  TVzAABox all = Frames.front()->AABox;
  TVzVec3 sum{};
  for (const TVzSGFrame* frame : Frames) {
    VzAABoxUnion(all, all, frame->AABox);
    const TVzVec3 s = Size(frame->AABox);
    sum = {sum.x + s.x, sum.y + s.y, sum.z + s.z};
  }
  const TVzVec3 margin = {Size(all).x * 0.1f, Size(all).y * 0.1f, Size(all).z * 0.1f};
  all.MinV = {all.MinV.x - margin.x, all.MinV.y - margin.y, all.MinV.z - margin.z};
  all.MaxV = {all.MaxV.x + margin.x, all.MaxV.y + margin.y, all.MaxV.z + margin.z};
  if (OcTreeBuilt && Within(all, RootNode.AABox)) return false;
  const float count = static_cast<float>(Frames.size());
  const float minSize =
      std::max(Largest(Size(all)) / 64.0f,
               Largest({2 * sum.x / count, 2 * sum.y / count, 2 * sum.z / count}));
  OcTreeBuild(all, minSize);
  for (TVzSGFrame* frame : Frames) frame->OcTreeItem.OcTreeNodes.clear();
  for (TVzSGFrame* frame : Frames) OcTreeInsert(frame->OcTreeItem);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Filing

TVzSGGridRange TVzSceneGraph::GridRange(const TVzAABox& Box) const {
  TVzSGGridRange range;
  if (!OcTreeBuilt) return range;
  const TVzVec3 rootSize = Size(RootNode.AABox);
  for (int a = 0; a < 3; ++a) {
    const std::int32_t n = m_GridCount[a];
    const float rootMin = Axis(RootNode.AABox.MinV, a), size = Axis(rootSize, a);
    const auto low =
        static_cast<std::int32_t>(std::trunc(GridPosition(Axis(Box.MinV, a), rootMin, size, n)));
    const auto high =
        static_cast<std::int32_t>(std::trunc(GridPosition(Axis(Box.MaxV, a), rootMin, size, n)));
    range.Min[a] = std::min(std::max(0, low), n);
    range.Max[a] = std::min(std::max(-1, high), n - 1);
    // A NaN coordinate, or an empty box (a character without a mesh), files nowhere.
    if (std::isnan(Axis(Box.MinV, a)) || std::isnan(Axis(Box.MaxV, a)) ||
        Axis(Box.MinV, a) > Axis(Box.MaxV, a)) {
      range.Min[a] = 0;
      range.Max[a] = -1;
    }
  }
  return range;
}

void TVzSceneGraph::OcTreeInsert(TVzSGOcTreeItem& Item) {
  if (!OcTreeBuilt || Item.Frame == nullptr) return;
  const TVzSGGridRange range = GridRange(Item.Frame->AABox);
  for (std::int32_t x = range.Min[0]; x <= range.Max[0]; ++x) {
    for (std::int32_t y = range.Min[1]; y <= range.Max[1]; ++y) {
      for (std::int32_t z = range.Min[2]; z <= range.Max[2]; ++z) {
        TVzSGOcTreeNode* leaf =
            m_OcTreeGrid[static_cast<std::size_t>((x * m_GridCount[1] + y) * m_GridCount[2] + z)];
        // Several grid cells can lead to one leaf: it holds the item once.
        if (leaf == nullptr || std::find(Item.OcTreeNodes.begin(), Item.OcTreeNodes.end(), leaf) !=
                                   Item.OcTreeNodes.end())
          continue;
        Item.OcTreeNodes.push_back(leaf);
        leaf->Items.push_back(&Item);
        for (TVzSGOcTreeNode* cell = leaf; cell != nullptr; cell = cell->Parent)
          ++cell->TotalItemCount;
      }
    }
  }
}

void TVzSceneGraph::OcTreeRemove(TVzSGOcTreeItem& Item) {
  for (TVzSGOcTreeNode* leaf : Item.OcTreeNodes) {
    const auto found = std::find(leaf->Items.begin(), leaf->Items.end(), &Item);
    if (found != leaf->Items.end()) leaf->Items.erase(found);
    for (TVzSGOcTreeNode* cell = leaf; cell != nullptr; cell = cell->Parent) --cell->TotalItemCount;
  }
  Item.OcTreeNodes.clear();
}

void TVzSceneGraph::OcTreeGather(const TVzAABox& Box) {
  m_OcTreeNodeFetch.clear();
  if (!OcTreeBuilt) return;
  const TVzSGGridRange range = GridRange(Box);
  for (std::int32_t x = range.Min[0]; x <= range.Max[0]; ++x) {
    for (std::int32_t y = range.Min[1]; y <= range.Max[1]; ++y) {
      for (std::int32_t z = range.Min[2]; z <= range.Max[2]; ++z) {
        TVzSGOcTreeNode* leaf =
            m_OcTreeGrid[static_cast<std::size_t>((x * m_GridCount[1] + y) * m_GridCount[2] + z)];
        if (leaf != nullptr && !leaf->Items.empty() &&
            std::find(m_OcTreeNodeFetch.begin(), m_OcTreeNodeFetch.end(), leaf) ==
                m_OcTreeNodeFetch.end())
          m_OcTreeNodeFetch.push_back(leaf);
      }
    }
  }
}
