// The face octree of a large geometry: cells over its object-space box down to a few faces' size,
// leaves listing the faces that touch them, for ray walks.
#include <algorithm>
#include <limits>
#include <vector>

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

void TVzSGGeom::BuildFaceOcTree() {
  OcTreeNode.reset();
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
}
