// The face octree of a large geometry: cells over its object-space box down to a few faces' size,
// leaves listing the faces that touch them, for ray walks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "scene/VzSGMath.h"
#include "scene/VzSceneGraph.h"

namespace {

constexpr std::int32_t kMaxDepth = 8;
constexpr float kRootMargin = 0.1f;
constexpr float kCellFaces = 4.0f;  // a cell stops splitting at this many average face sizes
// Leaves list faces by 16-bit index.
constexpr std::size_t kMaxFaces = std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1;

struct TFaceBoxes {
  std::vector<TVzAABox> Boxes;  // per face; a face with a corner out of range has none
  std::vector<bool> Valid;
};

TFaceBoxes FaceBoxes(const TVzSGGeom& Geom, std::size_t Faces) {
  TFaceBoxes out;
  out.Boxes.resize(Faces);
  out.Valid.assign(Faces, true);
  for (std::size_t f = 0; f < Faces; ++f) {
    for (int i = 0; i < 3; ++i) {
      const std::uint16_t index = Geom.Faces[f * 3 + i];
      if (index >= Geom.Vertices.size()) {
        out.Valid[f] = false;
        break;
      }
      const TVzVec3& p = Geom.Vertices[index].Position;
      if (i == 0) out.Boxes[f] = {p, p};
      VzAABoxInclude(out.Boxes[f], out.Boxes[f], p);
    }
  }
  return out;
}

TVzVec3 Size(const TVzAABox& Box) {
  return {Box.MaxV.x - Box.MinV.x, Box.MaxV.y - Box.MinV.y, Box.MaxV.z - Box.MinV.z};
}

struct TBuild {
  const TFaceBoxes& Faces;
  TVzVec3 MinSize;

  // Faces is the part of the parent's list that touches the cell. A cell that no face touches
  // stays a leaf: splitting it could only make empty cells (up to 8^8 of them for small faces in
  // a large box), which a walk never enters.
  void Subdivide(TVzSGGeomOcTreeNode& Cell, std::vector<std::uint16_t> Candidates) {
    std::erase_if(Candidates,
                  [&](std::uint16_t F) { return !VzAABoxOverlap(Faces.Boxes[F], Cell.AABox); });
    const TVzVec3 d = Size(Cell.AABox);
    const bool deep = Cell.Depth >= kMaxDepth || Candidates.empty();
    Cell.CountX = !deep && d.x > MinSize.x ? 2 : 1;
    Cell.CountY = !deep && d.y > MinSize.y ? 2 : 1;
    Cell.CountZ = !deep && d.z > MinSize.z ? 2 : 1;
    Cell.NoDiv = Cell.CountX == 1 && Cell.CountY == 1 && Cell.CountZ == 1;
    if (Cell.NoDiv) {
      Cell.Faces = std::move(Candidates);
      Cell.Faces.shrink_to_fit();
      const auto count = static_cast<std::int32_t>(Cell.Faces.size());
      for (TVzSGGeomOcTreeNode* c = &Cell; c != nullptr; c = c->Parent) c->TotalFaces += count;
      return;
    }
    const TVzVec3 h = {d.x / static_cast<float>(Cell.CountX), d.y / static_cast<float>(Cell.CountY),
                       d.z / static_cast<float>(Cell.CountZ)};
    const TVzVec3& m = Cell.AABox.MinV;
    for (std::int32_t i = 0; i < Cell.CountX; ++i) {
      for (std::int32_t j = 0; j < Cell.CountY; ++j) {
        for (std::int32_t k = 0; k < Cell.CountZ; ++k) {
          auto child = std::make_unique<TVzSGGeomOcTreeNode>();
          child->Parent = &Cell;
          child->Depth = Cell.Depth + 1;
          // The far side of the last child is the cell's own, so rounding leaves no gap.
          child->AABox.MinV = {m.x + i * h.x, m.y + j * h.y, m.z + k * h.z};
          child->AABox.MaxV = {i + 1 == Cell.CountX ? Cell.AABox.MaxV.x : m.x + (i + 1) * h.x,
                               j + 1 == Cell.CountY ? Cell.AABox.MaxV.y : m.y + (j + 1) * h.y,
                               k + 1 == Cell.CountZ ? Cell.AABox.MaxV.z : m.z + (k + 1) * h.z};
          Cell.SubNodes.push_back(std::move(child));
        }
      }
    }
    for (auto& child : Cell.SubNodes) Subdivide(*child, Candidates);
  }
};

}  // namespace

namespace {

// The face octree flattened for ray walks. Cells are appended depth first and addressed by index,
// because the list grows while their children are flattened. A leaf of the octree becomes a small
// tree of its own: its faces are split at the median of their centres along the widest axis, three
// times, into up to eight parts, until a part holds at most four faces — one group of the four-lane
// test. The walk then meets only the faces whose neighbourhood the ray crosses, and the faces it
// tests are still those of the leaves the ray enters.
class TRayCellBuilder {
 public:
  TRayCellBuilder(const TFaceBoxes& Faces, TVzSGRayWalk& Walk) : m_Faces(Faces), m_Walk(Walk) {}

  std::int32_t Cell(const TVzSGGeomOcTreeNode& Node) {
    if (Node.NoDiv) {
      std::vector<std::uint16_t> faces = Node.Faces;
      return Faces(faces);
    }
    const auto index = NewCell();
    for (const auto& child : Node.SubNodes)
      if (child->TotalFaces > 0) AddChild(index, child->AABox, Cell(*child));
    return index;
  }

 private:
  static constexpr std::size_t kGroup = 4;

  std::int32_t NewCell() {
    m_Walk.Cells.emplace_back();
    return static_cast<std::int32_t>(m_Walk.Cells.size() - 1);
  }

  void AddChild(std::int32_t Index, const TVzAABox& Box, std::int32_t Code) {
    TVzSGRayCell& cell = m_Walk.Cells[static_cast<std::size_t>(Index)];
    const std::int32_t slot = cell.Count++;
    cell.MinX[slot] = Box.MinV.x;
    cell.MinY[slot] = Box.MinV.y;
    cell.MinZ[slot] = Box.MinV.z;
    cell.MaxX[slot] = Box.MaxV.x;
    cell.MaxY[slot] = Box.MaxV.y;
    cell.MaxZ[slot] = Box.MaxV.z;
    cell.Child[slot] = Code;
  }

  std::int32_t Faces(std::span<std::uint16_t> List) {
    if (List.size() <= kGroup) return Leaf(List);
    std::vector<std::span<std::uint16_t>> parts = {List};
    for (int round = 0; round < 3; ++round) {
      std::vector<std::span<std::uint16_t>> halves;
      for (const auto part : parts) {
        if (part.size() <= kGroup) {
          halves.push_back(part);
          continue;
        }
        const auto [low, high] = Halves(part);
        halves.push_back(low);
        halves.push_back(high);
      }
      parts = std::move(halves);
    }
    const auto index = NewCell();
    for (const auto part : parts) AddChild(index, Bounds(part), Faces(part));
    return index;
  }

  std::int32_t Leaf(std::span<const std::uint16_t> List) {
    TVzSGRayLeaf leaf;
    leaf.FirstGroup = static_cast<std::uint32_t>(m_Walk.GroupFaces.size() / kGroup);
    leaf.Groups = 1;
    for (std::size_t lane = 0; lane < kGroup; ++lane)
      m_Walk.GroupFaces.push_back(List[std::min(lane, List.size() - 1)]);
    m_Walk.Leaves.push_back(leaf);
    return ~static_cast<std::int32_t>(m_Walk.Leaves.size() - 1);
  }

  TVzAABox Bounds(std::span<const std::uint16_t> List) const {
    TVzAABox box = m_Faces.Boxes[List.front()];
    for (const std::uint16_t f : List) {
      VzAABoxInclude(box, box, m_Faces.Boxes[f].MinV);
      VzAABoxInclude(box, box, m_Faces.Boxes[f].MaxV);
    }
    return box;
  }

  float Centre(std::uint16_t Face, int Axis) const {
    const TVzAABox& b = m_Faces.Boxes[Face];
    const float lo[3] = {b.MinV.x, b.MinV.y, b.MinV.z}, hi[3] = {b.MaxV.x, b.MaxV.y, b.MaxV.z};
    const float centre = lo[Axis] + hi[Axis];
    // The median split needs a strict order, which a coordinate that is not a number breaks.
    return std::isnan(centre) ? 0.0f : centre;
  }

  std::pair<std::span<std::uint16_t>, std::span<std::uint16_t>> Halves(
      std::span<std::uint16_t> List) const {
    TVzAABox centres = {{Centre(List[0], 0), Centre(List[0], 1), Centre(List[0], 2)},
                        {Centre(List[0], 0), Centre(List[0], 1), Centre(List[0], 2)}};
    for (const std::uint16_t f : List)
      VzAABoxInclude(centres, centres, {Centre(f, 0), Centre(f, 1), Centre(f, 2)});
    const TVzVec3 extent = Size(centres);
    const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0
                     : extent.y >= extent.z                       ? 1
                                                                  : 2;
    const auto middle = List.begin() + static_cast<std::ptrdiff_t>(List.size() / 2);
    std::nth_element(List.begin(), middle, List.end(), [&](std::uint16_t A, std::uint16_t B) {
      return Centre(A, axis) < Centre(B, axis) || (Centre(A, axis) == Centre(B, axis) && A < B);
    });
    const auto half = List.size() / 2;
    return {List.first(half), List.subspan(half)};
  }

  const TFaceBoxes& m_Faces;
  TVzSGRayWalk& m_Walk;
};

// Cell 0 holds the root, so that a walk starts like any other step.
TVzSGRayWalk RayWalk(const TVzSGGeomOcTreeNode& Root, const TFaceBoxes& Faces) {
  TVzSGRayWalk walk;
  if (Root.TotalFaces <= 0) return walk;
  walk.Cells.emplace_back();
  const std::int32_t root = TRayCellBuilder(Faces, walk).Cell(Root);
  TVzSGRayCell& top = walk.Cells[0];
  top.Count = 1;
  top.MinX[0] = Root.AABox.MinV.x;
  top.MinY[0] = Root.AABox.MinV.y;
  top.MinZ[0] = Root.AABox.MinV.z;
  top.MaxX[0] = Root.AABox.MaxV.x;
  top.MaxY[0] = Root.AABox.MaxV.y;
  top.MaxZ[0] = Root.AABox.MaxV.z;
  top.Child[0] = root;
  return walk;
}

}  // namespace

void TVzSGGeom::BuildFaceOcTree() {
  OcTreeNode.reset();
  m_RayWalk = {};
  m_FaceFetchID.clear();
  m_CurFaceFetchID = 0;
  const std::size_t faces = Faces.size() / 3;
  // Without cells the ray test runs over every face, which is also what a geometry too large
  // for 16-bit face lists gets.
  if (Vertices.empty() || faces == 0 || faces > kMaxFaces) return;
  const TFaceBoxes boxes = FaceBoxes(*this, faces);

  TVzAABox bounds = {Vertices.front().Position, Vertices.front().Position};
  for (const TVzSGVertexGeom& v : Vertices) VzAABoxInclude(bounds, bounds, v.Position);
  TVzVec3 sum = {0, 0, 0};
  std::vector<std::uint16_t> all;
  all.reserve(faces);
  for (std::size_t f = 0; f < faces; ++f) {
    if (!boxes.Valid[f]) continue;
    const TVzVec3 s = Size(boxes.Boxes[f]);
    sum = {sum.x + s.x, sum.y + s.y, sum.z + s.z};
    all.push_back(static_cast<std::uint16_t>(f));
  }
  const float scale = kCellFaces / static_cast<float>(faces);

  OcTreeNode = std::make_unique<TVzSGGeomOcTreeNode>();
  OcTreeNode->AABox = {
      {bounds.MinV.x - kRootMargin, bounds.MinV.y - kRootMargin, bounds.MinV.z - kRootMargin},
      {bounds.MaxV.x + kRootMargin, bounds.MaxV.y + kRootMargin, bounds.MaxV.z + kRootMargin}};
  TBuild build{boxes, {sum.x * scale, sum.y * scale, sum.z * scale}};
  build.Subdivide(*OcTreeNode, std::move(all));
  m_FaceFetchID.assign(faces, 0);
  m_RayWalk = RayWalk(*OcTreeNode, boxes);
  RefreshRayFaces();
}

// The world corners of every leaf's faces. A face or corner the collider does not have leaves
// the walk without faces, and rays take the checked path.
void TVzSGGeom::RefreshRayFaces() {
  TVzSGRayWalk& walk = m_RayWalk;
  walk.Groups.clear();
  if (!m_Collide || walk.GroupFaces.empty()) return;
  VzMatInverse(walk.Inverse, Transform);
  walk.Affine = Transform.e03 == 0.0f && Transform.e13 == 0.0f && Transform.e23 == 0.0f &&
                Transform.e33 == 1.0f;
  const std::vector<TVzVec3>& corners = Collider.Vertices;
  walk.Groups.resize(walk.GroupFaces.size() / 4);
  for (std::size_t g = 0; g < walk.Groups.size(); ++g) {
    TVzSGRayFaces& group = walk.Groups[g];
    for (std::size_t lane = 0; lane < 4; ++lane) {
      const std::uint16_t face = walk.GroupFaces[g * 4 + lane];
      if (face >= Collider.Faces.size()) return walk.Groups.clear();
      const std::uint16_t* index = Collider.Faces[face].Indices;
      if (std::max({index[0], index[1], index[2]}) >= corners.size()) return walk.Groups.clear();
      const TVzVec3& a = corners[index[0]];
      const TVzVec3 e1 = VzSGSub(corners[index[1]], a), e2 = VzSGSub(corners[index[2]], a);
      group.Ax[lane] = a.x;
      group.Ay[lane] = a.y;
      group.Az[lane] = a.z;
      group.E1x[lane] = e1.x;
      group.E1y[lane] = e1.y;
      group.E1z[lane] = e1.z;
      group.E2x[lane] = e2.x;
      group.E2y[lane] = e2.y;
      group.E2z[lane] = e2.z;
      group.Face[lane] = face;
    }
  }
}
