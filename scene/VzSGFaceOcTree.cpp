// The face octree of a large geometry: cells over its object-space box down to a few faces' size,
// leaves listing the faces that touch them; and the tree of four-face groups that rays walk.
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

constexpr std::size_t kLanes = 4;
constexpr std::uint16_t kTopLevel = std::numeric_limits<std::uint16_t>::max();

float Dequantised(const TVzSGRayWalk& Walk, int Axis, std::uint16_t Q) {
  return Walk.Base[Axis] + static_cast<float>(Q) * Walk.Scale[Axis];
}

// The grid of the quantised boxes: level 0 is the least corner of all faces, the top level at
// least their greatest. False for bounds that are not finite, which no grid spans.
bool SetGrid(TVzSGRayWalk& Walk, const TVzAABox& All) {
  const float lo[3] = {All.MinV.x, All.MinV.y, All.MinV.z};
  const float hi[3] = {All.MaxV.x, All.MaxV.y, All.MaxV.z};
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(hi[a] - lo[a])) return false;
    Walk.Base[a] = lo[a];
    Walk.Scale[a] = (hi[a] - lo[a]) / static_cast<float>(kTopLevel);
    // Rounding may leave the top level short of the greatest corner; growing steps reach it.
    float step = std::max(Walk.Scale[a] * 0x1p-20f, std::numeric_limits<float>::denorm_min());
    for (; Dequantised(Walk, a, kTopLevel) < hi[a]; step *= 2.0f) Walk.Scale[a] += step;
  }
  return true;
}

std::uint16_t LevelBelow(const TVzSGRayWalk& Walk, int Axis, float Value) {
  if (Walk.Scale[Axis] == 0.0f) return 0;
  const float q = std::floor((Value - Walk.Base[Axis]) / Walk.Scale[Axis]);
  auto level = static_cast<std::uint16_t>(std::clamp(q, 0.0f, static_cast<float>(kTopLevel)));
  while (level > 0 && Dequantised(Walk, Axis, level) > Value) --level;
  return level;
}

std::uint16_t LevelAbove(const TVzSGRayWalk& Walk, int Axis, float Value) {
  if (Walk.Scale[Axis] == 0.0f) return 0;
  const float q = std::ceil((Value - Walk.Base[Axis]) / Walk.Scale[Axis]);
  auto level = static_cast<std::uint16_t>(std::clamp(q, 0.0f, static_cast<float>(kTopLevel)));
  while (level < kTopLevel && Dequantised(Walk, Axis, level) < Value) ++level;
  return level;
}

// The tree of the ray walk over the faces, top down: a list of faces is halved at the median of
// its faces' centres along their widest axis, at a multiple of four so that groups fill up, and
// each half again, giving a node up to four children; a part of four faces or fewer is a group.
// Nodes are appended depth first and addressed by index, as the list grows while they fill.
class TRayTreeBuilder {
 public:
  TRayTreeBuilder(const TFaceBoxes& Faces, TVzSGRayWalk& Walk) : m_Faces(Faces), m_Walk(Walk) {}

  // The root is node 0 however few faces there are.
  void Root(std::span<std::uint16_t> List) {
    NewNode();
    if (List.size() <= kLanes)
      SetChild(0, 0, Bounds(List), Group(List));
    else
      Fill(0, List);
  }

 private:
  std::int32_t Code(std::span<std::uint16_t> List) {
    if (List.size() <= kLanes) return Group(List);
    const std::int32_t node = NewNode();
    Fill(node, List);
    return node;
  }

  void Fill(std::int32_t Node, std::span<std::uint16_t> List) {
    int slot = 0;
    const auto [low, high] = Halves(List);
    for (const auto half : {low, high}) {
      if (half.size() <= kLanes) {
        SetChild(Node, slot++, Bounds(half), Group(half));
        continue;
      }
      const auto [a, b] = Halves(half);
      SetChild(Node, slot++, Bounds(a), Code(a));
      SetChild(Node, slot++, Bounds(b), Code(b));
    }
  }

  std::int32_t NewNode() {
    m_Walk.Nodes.emplace_back();
    return static_cast<std::int32_t>(m_Walk.Nodes.size() - 1);
  }

  void SetChild(std::int32_t Node, int Slot, const TVzAABox& Box, std::int32_t Code) {
    TVzSGRayNode& node = m_Walk.Nodes[static_cast<std::size_t>(Node)];
    const float lo[3] = {Box.MinV.x, Box.MinV.y, Box.MinV.z};
    const float hi[3] = {Box.MaxV.x, Box.MaxV.y, Box.MaxV.z};
    for (int a = 0; a < 3; ++a) {
      node.Lo[a * 4 + Slot] = LevelBelow(m_Walk, a, lo[a]);
      node.Hi[a * 4 + Slot] = LevelAbove(m_Walk, a, hi[a]);
    }
    node.Child[Slot] = Code;
  }

  std::int32_t Group(std::span<const std::uint16_t> List) {
    const auto group = static_cast<std::int32_t>(m_Walk.GroupFaces.size() / kLanes);
    for (std::size_t lane = 0; lane < kLanes; ++lane)
      m_Walk.GroupFaces.push_back(List[std::min(lane, List.size() - 1)]);
    return ~group;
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
    return lo[Axis] + hi[Axis];
  }

  // List holds more than four faces; the first part is a whole number of groups, and shorter.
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
    const std::size_t groups = (List.size() + kLanes - 1) / kLanes;
    const std::size_t half = kLanes * ((groups + 1) / 2);
    const auto middle = List.begin() + static_cast<std::ptrdiff_t>(half);
    std::nth_element(List.begin(), middle, List.end(), [&](std::uint16_t A, std::uint16_t B) {
      return Centre(A, axis) < Centre(B, axis) || (Centre(A, axis) == Centre(B, axis) && A < B);
    });
    return {List.first(half), List.subspan(half)};
  }

  const TFaceBoxes& m_Faces;
  TVzSGRayWalk& m_Walk;
};

// Faces whose boxes are not finite (NaN or huge corners) get no walk: rays then take the checked
// walk of the face octree.
TVzSGRayWalk RayWalk(const TFaceBoxes& Faces, std::vector<std::uint16_t> List) {
  TVzSGRayWalk walk;
  if (List.empty()) return walk;
  TVzAABox all = Faces.Boxes[List.front()];
  for (const std::uint16_t f : List) {
    const TVzAABox& b = Faces.Boxes[f];
    const float corners[6] = {b.MinV.x, b.MinV.y, b.MinV.z, b.MaxV.x, b.MaxV.y, b.MaxV.z};
    if (!std::all_of(std::begin(corners), std::end(corners),
                     [](float C) { return std::isfinite(C); }))
      return {};
    VzAABoxInclude(all, all, b.MinV);
    VzAABoxInclude(all, all, b.MaxV);
  }
  if (!SetGrid(walk, all)) return {};
  TRayTreeBuilder(Faces, walk).Root(List);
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
  build.Subdivide(*OcTreeNode, all);
  m_FaceFetchID.assign(faces, 0);
  m_RayWalk = RayWalk(boxes, std::move(all));
  RefreshRayFaces();
}

// The world corners of every group's faces. A face or corner the collider does not have leaves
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
      const TVzVec3 &a = corners[index[0]], &b = corners[index[1]], &c = corners[index[2]];
      group.Ax[lane] = a.x;
      group.Ay[lane] = a.y;
      group.Az[lane] = a.z;
      group.Bx[lane] = b.x;
      group.By[lane] = b.y;
      group.Bz[lane] = b.z;
      group.Cx[lane] = c.x;
      group.Cy[lane] = c.y;
      group.Cz[lane] = c.z;
    }
  }
}
