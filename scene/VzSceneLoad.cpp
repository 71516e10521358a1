// Levels from mesh files: geometry with optimised layouts and material ranges, lights of the
// configured classes and plain nodes, linked into the file's hierarchy and moved to world space.
//
// A level file is outside input. What would break the scene is refused piece by piece, each with
// one line in the log naming the node: a geometry whose faces name nothing, whose coordinates are
// not finite or beyond kMaxCoordinate, or whose faces or vertices do not fit 16-bit ids stays a
// plain node; so does a light with such values. A parent index out of range or a loop of parents
// leaves a root. Damage the reader itself detects (a file cut short, inconsistent counts) raises
// the stream error before anything is added to the scene.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/VzLog.h"
#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "platform/gpu/Mesh.h"
#include "scene/VzSceneGraph.h"

namespace {

constexpr const char* kSource = "SceneGraph";
// Level units. Beyond this, sums of boxes and products of transforms approach the float range and
// the octree's and colliders' arithmetic stops being meaningful.
constexpr float kMaxCoordinate = 1.0e6f;
// Face and vertex ids of geometry, colliders and the face octree are 16-bit.
constexpr std::size_t kMaxIds = 65535;
constexpr std::int32_t kFacesWithoutOcTree = 60;
// Cells plus face entries a face octree may have: enough for any level's floors and walls, and a
// bound on what a file of few bytes can make the scene allocate.
constexpr std::int64_t kMinFaceOcTreeWork = 65536;
constexpr std::int64_t kFaceOcTreeWorkPerFace = 16;

bool InBounds(float Value) { return std::isfinite(Value) && std::fabs(Value) <= kMaxCoordinate; }

bool InBounds(const TVzVec3& V) { return InBounds(V.x) && InBounds(V.y) && InBounds(V.z); }

bool InBounds(const TVzMat& M) {
  const float* e = &M.e00;
  return std::all_of(e, e + 16, [](float Value) { return InBounds(Value); });
}

bool InRange(std::int32_t Index, std::size_t Size) {
  return Index >= 0 && static_cast<std::size_t>(Index) < Size;
}

TVzMat Identity() {
  TVzMat m;
  VzMatIdentity(m);
  return m;
}

// The name a log line gives a node of the file.
std::string NodeLabel(const TVzMeshDataVzM& Raw, std::int32_t NodeID) {
  if (!InRange(NodeID, Raw.Nodes.size())) return "#" + std::to_string(NodeID);
  return Raw.Nodes[static_cast<std::size_t>(NodeID)].Name;
}

bool FacesNameWhatExists(const TVzGeomVzM& G) {
  for (const TVzFaceVzM& f : G.Faces) {
    for (int c = 0; c < 3; ++c) {
      if (!InRange(f.Vertices[c], G.Vertices.size())) return false;
      if (!G.Colors.empty() && !InRange(f.Colors[c], G.Colors.size())) return false;
      for (std::size_t k = 0; k < G.TexChannels.size() && k < f.TexChannels.size(); ++k)
        if (!InRange(f.TexChannels[k][c], G.TexChannels[k].TexCoords.size())) return false;
    }
    if (!G.Materials.empty() && !InRange(f.Material, G.Materials.size())) return false;
  }
  return true;
}

// The reader welds corners equal in position, smoothing group, colour and texture coordinates.
std::size_t WeldedVertexCount(const TVzGeomVzM& G) {
  std::set<std::vector<std::int32_t>> corners;
  std::vector<std::int32_t> key;
  for (const TVzFaceVzM& f : G.Faces) {
    for (int c = 0; c < 3; ++c) {
      key.assign({f.Vertices[c], f.SmoothGroup, G.Colors.empty() ? 0 : f.Colors[c]});
      for (const auto& channel : f.TexChannels) key.push_back(channel[c]);
      corners.insert(key);
      if (corners.size() > kMaxIds) return corners.size();
    }
  }
  return corners.size();
}

// Why the reader's geometry cannot become scene geometry; empty when it can.
std::string GeomProblem(const TVzMeshDataVzM& Raw, const TVzGeomVzM& G) {
  if (!InRange(G.NodeID, Raw.Nodes.size())) return "it names no node";
  if (G.Faces.size() > kMaxIds) return "more than 65,535 faces";
  if (!std::all_of(G.Vertices.begin(), G.Vertices.end(),
                   [](const TVzVec3& P) { return InBounds(P); }))
    return "a coordinate is not finite or too large";
  for (const TVzTexChannelVzM& channel : G.TexChannels)
    for (const TVzVec2& t : channel.TexCoords)
      if (!std::isfinite(t.x) || !std::isfinite(t.y)) return "a texture coordinate is not finite";
  if (!FacesNameWhatExists(G)) return "a face names a missing vertex";
  for (const std::int32_t material : G.Materials)
    if (!InRange(material, Raw.Materials.size())) return "it names a missing material";
  if (G.Faces.size() * 3 > kMaxIds && WeldedVertexCount(G) > kMaxIds)
    return "more than 65,535 vertices";
  return {};
}

// Refused geometries are emptied in the caller's loader while it exports, so that the rest of the
// file still loads; the loader gets them back afterwards.
class TRefusedGeoms {
 public:
  TRefusedGeoms(TVzMeshDataVzM& Raw, const std::vector<bool>& Refused) : m_Raw(Raw) {
    for (std::size_t g = 0; g < Raw.Geoms.size(); ++g) {
      if (!Refused[g]) continue;
      TVzGeomVzM empty;
      empty.NodeID = Raw.Geoms[g].NodeID;
      m_Kept.emplace_back(g, std::move(Raw.Geoms[g]));
      Raw.Geoms[g] = std::move(empty);
    }
  }
  ~TRefusedGeoms() {
    for (auto& [g, geom] : m_Kept) m_Raw.Geoms[g] = std::move(geom);
  }
  TRefusedGeoms(const TRefusedGeoms&) = delete;
  TRefusedGeoms& operator=(const TRefusedGeoms&) = delete;

 private:
  TVzMeshDataVzM& m_Raw;
  std::vector<std::pair<std::size_t, TVzGeomVzM>> m_Kept;
};

// Scene geometry as the optimiser leaves it.
struct TBuiltGeom {
  std::vector<TVzSGVertexGeom> Vertices;
  std::vector<std::uint16_t> Faces;
  std::vector<gpu::AttributeRange> Ranges;
};

TVzSGVertexGeom SceneVertex(const TVzMeshDataVertex& V) {
  TVzSGVertexGeom out{};
  out.Position = V.Position;
  out.Tangent = V.Tangent;
  out.Binormal = V.Binormal;
  out.Normal = V.Normal;
  out.TexCoords[0] = V.TexCoords.size() >= 1 ? V.TexCoords[0] : TVzVec2{0, 0};
  out.TexCoords[1] = V.TexCoords.size() >= 2 ? V.TexCoords[1] : TVzVec2{0, 0};
  out.Color = TVzColor::FromARGB(V.Color);
  return out;
}

// Optimised for the vertex cache and sorted by material. False for a geometry the optimiser
// cannot take (no faces, or ids beyond 16 bits).
bool BuildGeom(const TVzMeshDataGeom& Geom, std::span<const gpu::VertexElement> Declaration,
               TBuiltGeom& Out) {
  if (Geom.Faces.empty() || Geom.Vertices.empty() || Geom.Vertices.size() > kMaxIds ||
      Geom.Faces.size() > kMaxIds)
    return false;
  std::unique_ptr<gpu::Mesh> mesh = gpu::Mesh::Create(
      static_cast<std::uint32_t>(Geom.Faces.size()),
      static_cast<std::uint32_t>(Geom.Vertices.size()), gpu::meshflags::SystemMem, Declaration);
  if (!mesh || mesh->VertexStride() != sizeof(TVzSGVertexGeom)) return false;
  const std::span<std::uint8_t> bytes = mesh->Vertices();
  for (std::size_t v = 0; v < Geom.Vertices.size(); ++v) {
    const TVzSGVertexGeom vertex = SceneVertex(Geom.Vertices[v]);
    std::memcpy(bytes.data() + v * sizeof vertex, &vertex, sizeof vertex);
  }
  const std::span<std::uint16_t> indices = mesh->Indices16();
  const std::span<std::uint32_t> attributes = mesh->Attributes();
  for (std::size_t f = 0; f < Geom.Faces.size(); ++f) {
    const TVzMeshDataFace& face = Geom.Faces[f];
    std::copy(std::begin(face.Indices), std::end(face.Indices), indices.begin() + f * 3);
    // The data's material index, which the scene's materials of this load follow.
    attributes[f] =
        Geom.Materials.empty()
            ? 0u
            : static_cast<std::uint32_t>(Geom.Materials[static_cast<std::size_t>(face.MaterialID)]);
  }
  // The layer's optimiser takes no guidance from adjacency, so none is generated for it.
  if (gpu::Failed(mesh->OptimizeInplace(
          gpu::meshopt::Compact | gpu::meshopt::AttrSort | gpu::meshopt::VertexCache, {})))
    return false;
  Out.Vertices.resize(mesh->NumVertices());
  std::memcpy(Out.Vertices.data(), std::as_const(*mesh).Vertices().data(),
              Out.Vertices.size() * sizeof(TVzSGVertexGeom));
  const std::span<const std::uint16_t> optimised = std::as_const(*mesh).Indices16();
  Out.Faces.assign(optimised.begin(), optimised.end());
  const std::span<const gpu::AttributeRange> table = mesh->AttributeTable();
  Out.Ranges.assign(table.begin(), table.end());
  return true;
}

// The exported record still has to fit what the scene's geometry indexes with 16 bits.
bool ExportedGeomFits(const TVzMeshDataGeom& Geom) {
  if (Geom.Vertices.size() > kMaxIds || Geom.Faces.size() > kMaxIds) return false;
  for (const TVzMeshDataFace& face : Geom.Faces)
    for (const std::uint16_t index : face.Indices)
      if (index >= Geom.Vertices.size()) return false;
  for (const TVzMeshDataFace& face : Geom.Faces)
    if (!Geom.Materials.empty() && !InRange(face.MaterialID, Geom.Materials.size())) return false;
  return true;
}

// Object-space bounds of the vertex positions, starting from the first vertex.
TVzAABox PositionBounds(const std::vector<TVzMeshDataVertex>& Vertices) {
  if (Vertices.empty()) return {};
  TVzAABox box = {Vertices.front().Position, Vertices.front().Position};
  for (const TVzMeshDataVertex& v : Vertices) VzAABoxInclude(box, box, v.Position);
  return box;
}

TVzVec3 SizeOf(const TVzAABox& Box) {
  return {Box.MaxV.x - Box.MinV.x, Box.MaxV.y - Box.MinV.y, Box.MaxV.z - Box.MinV.z};
}

// The face octree splits every cell a face touches, down to depth 8, along each axis larger than
// four average face sizes: one large face among many small ones touches every cell, up to 8^8 of
// them. This walks the same cells without making them and says whether the cells and their face
// entries stay within Budget.
class TFaceOcTreeEstimate {
 public:
  TFaceOcTreeEstimate(const std::vector<TVzSGVertexGeom>& Vertices,
                      const std::vector<std::uint16_t>& Faces, std::int64_t Budget)
      : m_Budget(Budget) {
    const std::size_t count = Faces.size() / 3;
    TVzVec3 sum = {0, 0, 0};
    for (std::size_t f = 0; f < count; ++f) {
      const TVzVec3& a = Vertices[Faces[f * 3]].Position;
      TVzAABox box = {a, a};
      VzAABoxInclude(box, box, Vertices[Faces[f * 3 + 1]].Position);
      VzAABoxInclude(box, box, Vertices[Faces[f * 3 + 2]].Position);
      m_Boxes.push_back(box);
      const TVzVec3 s = SizeOf(box);
      sum = {sum.x + s.x, sum.y + s.y, sum.z + s.z};
    }
    const float scale = 4.0f / static_cast<float>(count);
    m_MinSize = {sum.x * scale, sum.y * scale, sum.z * scale};
  }

  bool Fits(const std::vector<TVzSGVertexGeom>& Vertices) {
    TVzAABox root = {Vertices.front().Position, Vertices.front().Position};
    for (const TVzSGVertexGeom& v : Vertices) VzAABoxInclude(root, root, v.Position);
    root.MinV = {root.MinV.x - 0.1f, root.MinV.y - 0.1f, root.MinV.z - 0.1f};
    root.MaxV = {root.MaxV.x + 0.1f, root.MaxV.y + 0.1f, root.MaxV.z + 0.1f};
    std::vector<std::uint32_t> all(m_Boxes.size());
    for (std::uint32_t f = 0; f < all.size(); ++f) all[f] = f;
    Walk(root, 0, all);
    return m_Work <= m_Budget;
  }

 private:
  void Walk(const TVzAABox& Cell, std::int32_t Depth, std::vector<std::uint32_t> Candidates) {
    std::erase_if(Candidates, [&](std::uint32_t F) { return !VzAABoxOverlap(m_Boxes[F], Cell); });
    m_Work += 1 + static_cast<std::int64_t>(Candidates.size());
    if (m_Work > m_Budget || Depth >= 8 || Candidates.empty()) return;
    const TVzVec3 d = SizeOf(Cell);
    const int counts[3] = {d.x > m_MinSize.x ? 2 : 1, d.y > m_MinSize.y ? 2 : 1,
                           d.z > m_MinSize.z ? 2 : 1};
    if (counts[0] * counts[1] * counts[2] == 1) return;
    const TVzVec3 h = {d.x / static_cast<float>(counts[0]), d.y / static_cast<float>(counts[1]),
                       d.z / static_cast<float>(counts[2])};
    for (int i = 0; i < counts[0]; ++i)
      for (int j = 0; j < counts[1]; ++j)
        for (int k = 0; k < counts[2]; ++k) {
          const TVzVec3& m = Cell.MinV;
          const TVzAABox child = {
              {m.x + static_cast<float>(i) * h.x, m.y + static_cast<float>(j) * h.y,
               m.z + static_cast<float>(k) * h.z},
              {i + 1 == counts[0] ? Cell.MaxV.x : m.x + static_cast<float>(i + 1) * h.x,
               j + 1 == counts[1] ? Cell.MaxV.y : m.y + static_cast<float>(j + 1) * h.y,
               k + 1 == counts[2] ? Cell.MaxV.z : m.z + static_cast<float>(k + 1) * h.z}};
          Walk(child, Depth + 1, Candidates);
          if (m_Work > m_Budget) return;
        }
  }

  std::vector<TVzAABox> m_Boxes;
  TVzVec3 m_MinSize{};
  std::int64_t m_Work = 0;
  std::int64_t m_Budget;
};

bool LightValuesFit(const TVzLightVzM& L) {
  if (!InBounds(L.AttStart) || !InBounds(L.AttEnd)) return false;
  switch (L.LightType) {
    case 1: {
      if (!InBounds(L.SpotInner) || !(L.SpotOutter >= 0) ||
          !(L.SpotOutter < std::numbers::pi_v<float>))
        return false;
      return InBounds(std::tan(L.SpotOutter * 0.5f) * L.AttEnd);
    }
    case 2:
      return InBounds(L.WidthInner) && InBounds(L.WidthOutter) && InBounds(L.HeightInner) &&
             InBounds(L.HeightOutter);
    default: return true;
  }
}

// Parent per node, -1 for roots: an index out of range and every loop of parents leave a root,
// each with a line in the log. The walk up from each node is iterative, so long chains are fine.
std::vector<std::int32_t> Parents(const TVzMeshDataVzM& Raw) {
  const std::size_t count = Raw.Nodes.size();
  std::vector<std::int32_t> parent(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t owner = Raw.Nodes[i].OwnerID;
    if (owner < 0) continue;
    if (InRange(owner, count)) {
      parent[i] = owner;
    } else {
      VzWriteLog("(W) Node parent out of range, made a root: " + Raw.Nodes[i].Name, kSource);
    }
  }
  enum : std::uint8_t { kUnseen, kOnPath, kDone };
  std::vector<std::uint8_t> state(count, kUnseen);
  std::vector<std::size_t> path;
  for (std::size_t i = 0; i < count; ++i) {
    path.clear();
    std::int32_t at = static_cast<std::int32_t>(i);
    while (at >= 0 && state[static_cast<std::size_t>(at)] == kUnseen) {
      state[static_cast<std::size_t>(at)] = kOnPath;
      path.push_back(static_cast<std::size_t>(at));
      at = parent[static_cast<std::size_t>(at)];
    }
    if (at >= 0 && state[static_cast<std::size_t>(at)] == kOnPath) {
      VzWriteLog(
          "(W) Node hierarchy loops, made a root: " + Raw.Nodes[static_cast<std::size_t>(at)].Name,
          kSource);
      parent[static_cast<std::size_t>(at)] = -1;
    }
    for (const std::size_t n : path) state[n] = kDone;
  }
  return parent;
}

}  // namespace

void TVzSceneGraph::LoadVzM(TVzMeshLoaderVzM& Loader) {
  TVzMeshDataVzM& raw = *Loader.GetMeshData();

  std::vector<bool> refused(raw.Geoms.size(), false);
  for (std::size_t g = 0; g < raw.Geoms.size(); ++g) {
    const std::string problem = GeomProblem(raw, raw.Geoms[g]);
    if (problem.empty()) continue;
    refused[g] = true;
    VzWriteLog("(E) Geometry refused (" + problem + "): " + NodeLabel(raw, raw.Geoms[g].NodeID),
               kSource);
  }
  TVzMeshData data;
  {
    const TRefusedGeoms hidden(raw, refused);
    Loader.ExportMesh(Device(), data);
  }
  const std::size_t nodeCount = data.Nodes.size();
  std::vector<TVzSGNode*> objects(nodeCount, nullptr);

  std::vector<PVzSGMaterial> materials;
  materials.reserve(data.Materials.size());
  for (const TVzMeshDataMaterial& source : data.Materials) {
    PVzSGMaterial material = MaterialAdd();
    material->ChannelCount = static_cast<std::int32_t>(source.Channels.size());
    for (const TVzMeshDataChannel& channel : source.Channels) {
      TVzSGMaterialChannel& c = material->Channels.emplace_back();
      c.Name = channel.Name;
      c.TwoSided = channel.TwoSided;
      c.TexDiffuse = FindTextureDiffuse(channel.DiffuseMap);
      c.TexNormals = FindTextureNormals(channel.NormalMap);
      c.TexSpecular = FindTextureSpecular(channel.SpecularMap);
      c.TexLightMap = FindTextureLightMap(channel.LightMap);
    }
    materials.push_back(material);
  }
  const auto sceneMaterial = [&](std::uint32_t Index) {
    return Index < materials.size() ? materials[Index] : nullptr;
  };

  for (std::size_t g = 0; g < data.Geoms.size() && g < refused.size(); ++g) {
    if (refused[g]) continue;
    const TVzMeshDataGeom& source = data.Geoms[g];
    const std::string label = NodeLabel(raw, source.NodeID);
    if (!InRange(source.NodeID, nodeCount) ||
        objects[static_cast<std::size_t>(source.NodeID)] != nullptr) {
      VzWriteLog("(E) Geometry refused (its node has one already): " + label, kSource);
      continue;
    }
    if (!ExportedGeomFits(source)) {
      VzWriteLog("(E) Geometry refused (its ids do not fit 16 bits): " + label, kSource);
      continue;
    }
    TBuiltGeom built;
    const bool optimised = BuildGeom(source, DataFormats.FVFGeom, built);
    TVzSGGeom* geom = DataFormats.DefClassOfGeom(this);
    objects[static_cast<std::size_t>(source.NodeID)] = geom;
    VzAABoxToBox(geom->OOBox, PositionBounds(source.Vertices));
    if (optimised) {
      geom->Vertices = std::move(built.Vertices);
      geom->Faces = std::move(built.Faces);
      for (const gpu::AttributeRange& range : built.Ranges)
        geom->Groups.push_back({sceneMaterial(range.AttribId),
                                static_cast<std::int32_t>(range.VertexStart),
                                static_cast<std::int32_t>(range.VertexCount),
                                static_cast<std::int32_t>(range.FaceStart),
                                static_cast<std::int32_t>(range.FaceCount)});
    }
    geom->VCount = static_cast<std::int32_t>(geom->Vertices.size());
    geom->FCount = static_cast<std::int32_t>(geom->Faces.size() / 3);
    geom->GCount = static_cast<std::int32_t>(geom->Groups.size());
    geom->SetRender(false);
    geom->SetCollide(false);
    if (geom->FCount > kFacesWithoutOcTree) {
      const std::int64_t budget =
          std::max(kMinFaceOcTreeWork, kFaceOcTreeWorkPerFace * std::int64_t{geom->FCount});
      if (TFaceOcTreeEstimate(geom->Vertices, geom->Faces, budget).Fits(geom->Vertices))
        geom->SetOcTree(true);
      else
        VzWriteLog("(W) Face octree too large, left off: " + label, kSource);
    }
  }

  for (const TVzLightVzM& light : raw.Lights) {
    const std::string label = NodeLabel(raw, light.NodeID);
    if (light.LightType > 2) continue;  // an unknown type leaves a plain node
    if (!InRange(light.NodeID, nodeCount) ||
        objects[static_cast<std::size_t>(light.NodeID)] != nullptr) {
      VzWriteLog("(W) Light refused (its node has an object already): " + label, kSource);
      continue;
    }
    if (!LightValuesFit(light)) {
      VzWriteLog("(W) Light refused (a value is not finite or too large): " + label, kSource);
      continue;
    }
    TVzSGLight* made = nullptr;
    if (light.LightType == 0) {
      made = DataFormats.DefClassOfLightPoint(this);
    } else if (light.LightType == 1) {
      TVzSGLightSpot* spot = DataFormats.DefClassOfLightSpot(this);
      spot->SpotInner = light.SpotInner;
      spot->SpotOutter = light.SpotOutter;
      made = spot;
    } else {
      TVzSGLightDir* dir = DataFormats.DefClassOfLightDir(this);
      dir->WidthInner = light.WidthInner;
      dir->WidthOutter = light.WidthOutter;
      dir->HeightInner = light.HeightInner;
      dir->HeightOutter = light.HeightOutter;
      made = dir;
    }
    made->SetRender(light.Enabled);
    made->Color = TVzColor::FromARGB(light.Color);
    made->AttStart = light.AttStart;
    made->AttEnd = light.AttEnd;
    objects[static_cast<std::size_t>(light.NodeID)] = made;
  }

  const std::vector<std::int32_t> parents = Parents(raw);
  std::vector<TVzSGNode*> roots;
  for (std::size_t i = 0; i < nodeCount; ++i)
    if (objects[i] == nullptr) objects[i] = new TVzSGNode(this);
  for (std::size_t i = 0; i < nodeCount; ++i) {
    TVzSGNode& node = *objects[i];
    node.Name = data.Nodes[i].Name;
    node.Transform = data.Nodes[i].Transform;
    if (!InBounds(node.Transform)) {
      VzWriteLog("(W) Node transform not finite or too large, made identity: " + node.Name,
                 kSource);
      node.Transform = Identity();
    }
    const std::int32_t parent = i < parents.size() ? parents[i] : -1;
    if (parent < 0) {
      roots.push_back(&node);
    } else {
      node.Parent = objects[static_cast<std::size_t>(parent)];
      node.Parent->Children.push_back(&node);
    }
  }

  // Parents before children, children in order; a stack instead of recursion, since a file can
  // chain as many nodes as it holds.
  std::vector<TVzSGNode*> stack;
  for (TVzSGNode* root : roots) {
    stack.push_back(root);
    while (!stack.empty()) {
      TVzSGNode* node = stack.back();
      stack.pop_back();
      if (node->Parent != nullptr) {
        TVzMat world;
        VzMatMultiply(world, node->Transform, node->Parent->Transform);
        if (!InBounds(world)) {
          VzWriteLog("(W) Node world transform too large, placed at its parent: " + node->Name,
                     kSource);
          world = node->Parent->Transform;
        }
        node->Transform = world;
      }
      if (auto* frame = dynamic_cast<TVzSGFrame*>(node)) frame->ComputeAABox(frame->AABox);
      for (auto child = node->Children.rbegin(); child != node->Children.rend(); ++child)
        stack.push_back(*child);
    }
  }

  if (!OcTreeRebuildCheck())
    for (TVzSGNode* node : objects) node->Update();
}

void TVzSceneGraph::LoadVzM(const std::string& f) {
  if (!CVzMeshLoaderClass::Of<TVzMeshLoaderVzM>().CanLoadFile(f)) return;
  TVzMeshLoaderVzM loader;
  loader.LoadFile(f);
  LoadVzM(loader);
}

void TVzSceneGraph::LoadVzM(TVzStream& s) {
  if (!TVzMeshLoaderVzM::CanLoadStream(s)) return;
  TVzMeshLoaderVzM loader;
  loader.LoadStream(s);
  LoadVzM(loader);
}

void TVzSceneGraph::LoadVzM(const void* Buffer, std::int32_t Size) {
  if (Buffer == nullptr || Size <= 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
  TVzMemoryStream stream(std::vector<std::uint8_t>(bytes, bytes + Size));
  LoadVzM(stream);
}
