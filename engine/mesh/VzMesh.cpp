/*
 * Turns a checked mesh record into a drawable mesh, turns that mesh back into a record, and gives
 * the mesh manager its loading paths. LoadData runs VzMeshDataProblem before it touches anything.
 * It then copies nodes and links children, builds one device mesh per geometry through
 * VzBuildMeshGeom, and copies animations, first material channels and ragdolls. ExtractData
 * reverses this, reading vertices back from the device meshes' CPU copies through
 * VzExtractMeshGeom and renumbering skins in geometry order. The manager's file, buffer and pack
 * paths all end in CreateMeshFromStream, which picks a loader from the stream's content.
 */
#include "engine/mesh/VzMesh.h"

#include "engine/core/VzLog.h"
#include "engine/data/VzPack.h"
#include "engine/data/VzStream.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzShaders.h"
#include "engine/mesh/VzMeshBuild.h"
#include "engine/mesh/VzMeshInst.h"

namespace {

// Source tag passed with every log line written here.
constexpr const char* kSource = "Meshes";

// Linear scan in array order; the first match wins, so duplicate names resolve to the lowest
// index, and an empty array gives -1.
template <class TItems, class TMatch>
std::int32_t FirstIndex(const TItems& Items, TMatch&& Match) {
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (Match(Items[i])) return static_cast<std::int32_t>(i);
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzMesh

TVzMesh::~TVzMesh() { TVzMesh::Finalize(); }

// The effect is requested only after the base initialisation succeeds; without graphics or a
// shader library m_Effect stays null and the success result is still returned.
TVzResult TVzMesh::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzRes::Initialize(VzCore);
  if (VzResFail(result)) return result;
  TVzGraphics* gfx = m_Core->Graphics();
  if (gfx != nullptr && gfx->ShaderLib() != nullptr)
    m_Effect = gfx->ShaderLib()->RequestEffect("fx_Meshes");
  return result;
}

TVzResult TVzMesh::Finalize() { return TVzRes::Finalize(); }

// BBox and m_Effect are left as they are.
void TVzMesh::Clear() {
  NodeCount = GeomCount = AnimCount = MaterialCount = RagdollCount = 0;
  Nodes.clear();
  Geoms.clear();
  Anims.clear();
  Materials.clear();
  Ragdolls.clear();
}

TVzResult TVzMesh::LoadData(const TVzMeshData& MeshData) {
  const std::string problem = VzMeshDataProblem(MeshData);
  // The refusal comes before Clear, so a refused record leaves the previously loaded contents
  // intact.
  if (!problem.empty()) {
    VzWriteLog("(E) Mesh refused (" + VzResLogName(*this) + "): " + problem + ".", kSource);
    return grFail;
  }
  // Needed before a reload: SlaveID and Materials are filled with push_back, and resize keeps
  // existing elements, so stale children and materials would otherwise accumulate.
  Clear();
  LoadNodes(MeshData);
  GeomCount = MeshData.GeomCount;
  // Sized from the array rather than GeomCount; the check has already made the two equal.
  Geoms.resize(MeshData.Geoms.size());
  for (std::size_t g = 0; g < Geoms.size(); ++g)
    LoadGeom(MeshData, static_cast<std::int32_t>(g), Geoms[g]);
  LoadAnims(MeshData);
  LoadMaterials(MeshData);
  RagdollCount = MeshData.RagDollCount;
  Ragdolls = MeshData.RagDolls;
  return grOk;
}

void TVzMesh::LoadNodes(const TVzMeshData& MeshData) {
  NodeCount = MeshData.NodeCount;
  Nodes.resize(MeshData.Nodes.size());
  for (std::size_t i = 0; i < Nodes.size(); ++i) {
    Nodes[i].OwnerID = MeshData.Nodes[i].OwnerID;
    Nodes[i].Name = MeshData.Nodes[i].Name;
    Nodes[i].Transform = MeshData.Nodes[i].Transform;
  }
  // The second pass appends each child to its parent in ascending index order. OwnerID was checked
  // to be -1 or a valid, non-self index, so the subscript stays in range.
  for (std::size_t i = 0; i < Nodes.size(); ++i)
    if (Nodes[i].OwnerID >= 0)
      Nodes[Nodes[i].OwnerID].SlaveID.push_back(static_cast<std::int32_t>(i));
}

// Bones, bounds and materials are filled even when no device mesh results, so such a geometry
// keeps its skeleton data but is hidden.
void TVzMesh::LoadGeom(const TVzMeshData& MeshData, std::int32_t GeomID, TVzMeshGeom& Geom) {
  const TVzMeshDataGeom& source = MeshData.Geoms[GeomID];
  TVzMeshGeomBuild build = VzBuildMeshGeom(MeshData, GeomID);
  Geom.NodeID = source.NodeID;
  Geom.Skinned = source.SkinID >= 0;
  Geom.Technique = gpu::EffectHandle(Geom.Skinned ? "vzsm3sk" : "vzsm3st");
  Geom.MaxWeights = build.MaxWeights;
  Geom.BoneCount = static_cast<std::int32_t>(build.Bones.size());
  // Gives the same stride as the declaration VzBuildMeshGeom used for this MaxWeights. For example
  // 0 gives 56, 1 gives 60 and 4 gives 88.
  Geom.VertexStride = VzMeshVertexStride(build.MaxWeights);
  Geom.Bones = std::move(build.Bones);
  Geom.BBox = build.BBox;
  Geom.MaterialCount = source.MCount;
  Geom.Materials = source.Materials;
  gpu::Device* device =
      m_Core != nullptr && m_Core->Graphics() != nullptr ? m_Core->Graphics()->Device() : nullptr;
  // A missing device or a failed build leaves Mesh null, and Visible then becomes false.
  if (build.Mesh != nullptr && device != nullptr)
    Geom.Mesh = TVzDeviceMesh::Create(*device, *build.Mesh);
  Geom.Visible = Geom.Mesh != nullptr;
}

void TVzMesh::LoadAnims(const TVzMeshData& MeshData) {
  AnimCount = MeshData.AnimCount;
  Anims.resize(MeshData.Anims.size());
  for (std::size_t a = 0; a < Anims.size(); ++a) {
    const TVzMeshDataAnim& source = MeshData.Anims[a];
    TVzMeshAnim& anim = Anims[a];
    anim.Name = source.Name;
    anim.FrameRate = source.FrameRate;
    anim.FrameCount = source.FrameCount;
    anim.NodeCount = source.NodeCount;
    anim.Nodes.resize(source.Nodes.size());
    for (std::size_t n = 0; n < anim.Nodes.size(); ++n) {
      anim.Nodes[n].NodeID = source.Nodes[n].NodeID;
      for (const TVzMeshDataKey& key : source.Nodes[n].Frames)
        anim.Nodes[n].Frames.push_back({key.Scaling, key.Rotation, key.Translation});
    }
  }
}

void TVzMesh::LoadMaterials(const TVzMeshData& MeshData) {
  MaterialCount = MeshData.MaterialCount;
  for (const TVzMeshDataMaterial& material : MeshData.Materials) {
    // Only the first channel is kept; a material with no channels becomes a default-constructed
    // one.
    Materials.push_back(material.Channels.empty() ? TVzMeshMaterial{} : material.Channels[0]);
  }
}

// Each skinned geometry gets a new skin appended in geometry order, so its SkinID is recomputed
// rather than taken from the loaded record. A geometry without a device mesh comes out with no
// vertices or faces.
TVzMeshData TVzMesh::ExtractData() const {
  TVzMeshData data;
  data.NodeCount = NodeCount;
  for (const TVzMeshNode& node : Nodes)
    data.Nodes.push_back({node.OwnerID, node.Name, node.Transform});
  data.GeomCount = GeomCount;
  data.Geoms.resize(Geoms.size());
  for (std::size_t g = 0; g < Geoms.size(); ++g) {
    const TVzMeshGeom& geom = Geoms[g];
    TVzMeshDataGeom& out = data.Geoms[g];
    out.NodeID = geom.NodeID;
    out.MCount = geom.MaterialCount;
    out.Materials = geom.Materials;
    // Built for every geometry but kept only when skinned; for static ones it is discarded.
    TVzMeshDataSkin skin;
    if (geom.Skinned) {
      skin.GeomID = static_cast<std::int32_t>(g);
      skin.MaxWeights = geom.MaxWeights;
      for (const TVzMeshGeomBone& bone : geom.Bones) skin.Bones.push_back({bone.NodeID, bone.Bind});
      skin.BoneCount = static_cast<std::int32_t>(skin.Bones.size());
    }
    if (geom.Mesh != nullptr) {
      // Reads the device mesh's CPU copy, which is in optimised order, so vertex and face order
      // can differ from the loaded record.
      const TVzMeshGeomLayout layout = {geom.Mesh->Vertices(),   geom.Mesh->Indices(),
                                        geom.Mesh->Attributes(), geom.VertexStride,
                                        geom.MaxWeights,         geom.Skinned};
      VzExtractMeshGeom(layout, out, geom.Skinned ? &skin : nullptr);
    }
    if (geom.Skinned) {
      out.SkinID = static_cast<std::int32_t>(data.Skins.size());
      data.Skins.push_back(std::move(skin));
    }
  }
  data.SkinCount = static_cast<std::int32_t>(data.Skins.size());
  data.AnimCount = AnimCount;
  for (const TVzMeshAnim& anim : Anims) {
    TVzMeshDataAnim out{anim.Name, anim.FrameRate, anim.FrameCount, anim.NodeCount, {}};
    for (const TVzMeshAnimNode& node : anim.Nodes) {
      TVzMeshDataAnimNode& entry = out.Nodes.emplace_back();
      entry.NodeID = node.NodeID;
      for (const TVzMeshAnimFrame& frame : node.Frames)
        entry.Frames.push_back({frame.Scale, frame.Rotation, frame.Translation});
    }
    data.Anims.push_back(std::move(out));
  }
  data.MaterialCount = MaterialCount;
  // Every material goes back as a one-channel record, because only the first channel was loaded.
  for (const TVzMeshMaterial& material : Materials) data.Materials.push_back({1, {material}});
  data.RagDollCount = RagdollCount;
  data.RagDolls = Ragdolls;
  return data;
}

std::int32_t TVzMesh::NodeIndex(std::string_view NodeName) const {
  return FirstIndex(Nodes, [&](const TVzMeshNode& N) { return N.Name == NodeName; });
}

// The first geometry attached to the first node with this name; -1 when no node has the name or
// nothing is attached to it.
std::int32_t TVzMesh::GeomIndex(std::string_view NodeName) const {
  const std::int32_t node = NodeIndex(NodeName);
  if (node < 0) return -1;
  return FirstIndex(Geoms, [&](const TVzMeshGeom& G) { return G.NodeID == node; });
}

std::int32_t TVzMesh::AnimIndex(std::string_view AnimName) const {
  return FirstIndex(Anims, [&](const TVzMeshAnim& A) { return A.Name == AnimName; });
}

std::int32_t TVzMesh::RagdollIndex(std::string_view RagdollName) const {
  // Matches on the name of the ragdoll's node; NodeID was range-checked when the record was
  // loaded.
  return FirstIndex(
      Ragdolls, [&](const TVzMeshRagdollInfo& R) { return Nodes[R.NodeID].Name == RagdollName; });
}

std::unique_ptr<TVzMeshInst> TVzMesh::InstanceCreate() {
  auto instance = std::make_unique<TVzMeshInst>();
  instance->SetMesh(this);
  return instance;
}

TVzMeshBoneGroup TVzMesh::BoneGroupCreate() { return {this, {}}; }

// One work entry per node, with no animations added yet.
TVzMeshAnimBlend TVzMesh::AnimBlendCreate() {
  TVzMeshAnimBlend blend;
  blend.Mesh = this;
  blend.NodeTransforms.resize(Nodes.size());
  return blend;
}

// ---------------------------------------------------------------------------------------------
// TVzMeshMgr

TVzMesh* TVzMeshMgr::CreateMeshFromStream(std::u16string_view Name, TVzStream& Stream) {
  // The loader is chosen before any resource is created; when none recognises the stream the
  // result is null and nothing is logged.
  const CVzMeshLoaderClass* loaderClass = VzMeshLoaders().FindForStream(Stream);
  if (loaderClass == nullptr) return nullptr;
  // Each call creates a fresh loader, which reads the stream and exports into a local record with
  // the device (possibly null). LoadData's result is returned from the callback.
  return CreateResource<TVzMesh>(Name, [&](TVzMesh& Mesh) {
    TVzMeshData data;
    std::unique_ptr<TVzMeshLoader> loader = loaderClass->Create();
    gpu::Device* device = m_Core->Graphics() ? m_Core->Graphics()->Device() : nullptr;
    loader->LoadStream(Stream);
    loader->ExportMesh(device, data);
    return Mesh.LoadData(data);
  });
}

TVzMesh* TVzMeshMgr::CreateMeshFromFile(std::u16string_view Name, const std::string& f) {
  TVzFileStream stream(f, TVzFileMode::fmOpenRead);
  return CreateMeshFromStream(Name, stream);
}

TVzMesh* TVzMeshMgr::CreateMeshFromBuffer(std::u16string_view Name, const void* Buffer,
                                          std::uint32_t Size) {
  // A null buffer is accepted only with size 0, which gives an empty stream.
  if (Buffer == nullptr && Size > 0) return nullptr;
  const auto* bytes = static_cast<const std::uint8_t*>(Buffer);
  // The bytes are copied into a vector owned by the memory stream.
  TVzMemoryStream stream(std::vector<std::uint8_t>(bytes, bytes + Size));
  return CreateMeshFromStream(Name, stream);
}

TVzMesh* TVzMeshMgr::CreateMeshFromPack(std::u16string_view Name, const std::string& FolderName,
                                        const std::string& FileName) {
  TVzPackLinker* linker = m_Core != nullptr ? m_Core->PackLinker() : nullptr;
  if (linker == nullptr) return nullptr;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  // GetFileData fills data and size through its reference arguments; a null data pointer means no
  // such entry.
  linker->GetFileData(FolderName, FileName, data, size);
  if (data == nullptr) return nullptr;
  return CreateMeshFromBuffer(Name, data, size);
}
