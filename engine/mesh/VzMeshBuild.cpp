/*
 * Checks mesh records, lays out their geometries as managed device meshes in the mesh effect's
 * vertex format, and reads such layouts back into records. VzMeshDataProblem checks the counts
 * first, then nodes, skins, geometries, animations, materials and ragdolls, and stops at the first
 * problem. The builders index arrays directly with the record's values, so they rely on a record
 * that has passed this check. VzBuildMeshGeom fills vertices, per-bone extents and faces, then
 * compacts, attribute-sorts and cache-optimises; VzExtractMeshGeom reads back over the same
 * offsets. VzOptimizeMeshData chains the two to rewrite a whole record.
 */
#include "engine/mesh/VzMeshBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// Byte offsets within one vertex. Position, tangent, binormal and normal take three floats each
// and the texture coordinate takes two, so blend data starts at byte 56.
constexpr std::uint32_t kPositionOffset = 0, kTangentOffset = 12, kBinormalOffset = 24,
                        kNormalOffset = 36, kTexCoordOffset = 48, kBlendOffset = 56;
// The cap on weights a vertex stores; extra weights are dropped by PutSkin.
constexpr std::int32_t kMaxLayoutWeights = 4;

// ---- Checking a record -----------------------------------------------------------------------

bool Matches(std::int64_t Count, std::size_t Size) {
  // A negative count never matches, not even an empty array.
  return Count >= 0 && static_cast<std::size_t>(Count) == Size;
}
bool Names(std::int64_t Index, std::size_t Size) {
  // Valid indices run from 0 to Size-1.
  return Index >= 0 && static_cast<std::size_t>(Index) < Size;
}

// Collects the first problem found; later checks are skipped once there is one. The texts are
// made only for a problem: the loops below run over every vertex and face.
class TRecordCheck {
 public:
  // True while no problem has been recorded.
  bool Ok() const { return m_Problem.empty(); }
  const std::string& Problem() const { return m_Problem; }

  // Count must equal the array's length. What() names the array.
  template <class TWhat>
  bool Count(std::int64_t Count, std::size_t Size, TWhat&& What) {
    // Returns Ok() rather than this comparison alone, so it returns false whenever any earlier
    // check has failed; callers use this to stop early.
    if (Ok() && !Matches(Count, Size))
      Fail(Text(What) + " counts " + std::to_string(Count) + " but holds " + std::to_string(Size));
    return Ok();
  }
  // Index must name one of Size things (or be -1 where AllowNone).
  template <class TWhat>
  bool Index(std::int64_t Index, std::size_t Size, TWhat&& What, bool AllowNone = false) {
    // Only -1 is accepted as "none"; any other negative index fails.
    if (Ok() && !Names(Index, Size) && !(AllowNone && Index == -1))
      Fail(Text(What) + " " + std::to_string(Index) + " of " + std::to_string(Size));
    return Ok();
  }
  // Keeps the first message and ignores later ones.
  void Fail(const std::string& Text) {
    if (Ok()) m_Problem = Text;
  }

 private:
  template <class TWhat>
  static std::string Text(TWhat&& What) {
    // What may be a string or a lambda. The lambda is called only on failure, so per-vertex and
    // per-face texts are never built for a good record.
    if constexpr (std::is_invocable_v<TWhat>) {
      return What();
    } else {
      return std::string(What);
    }
  }

  std::string m_Problem;
};

std::string Where(const char* Kind, std::size_t Index) {
  return std::string(Kind) + " " + std::to_string(Index);
}

void CheckNodes(const TVzMeshData& Data, TRecordCheck& Check) {
  for (std::size_t i = 0; i < Data.Nodes.size() && Check.Ok(); ++i) {
    const std::int32_t owner = Data.Nodes[i].OwnerID;
    Check.Index(owner, Data.Nodes.size(), Where("node", i) + " names parent node", true);
    // Runs after Index; if that already failed, Fail does nothing.
    if (owner >= 0 && static_cast<std::size_t>(owner) == i)
      Check.Fail(Where("node", i) + " is its own parent");
  }
}

void CheckGeom(const TVzMeshData& Data, std::size_t GeomID, TRecordCheck& Check) {
  const TVzMeshDataGeom& geom = Data.Geoms[GeomID];
  const std::string where = Where("geometry", GeomID);
  // A negative TCount is recorded here, and the chain below then returns false at once because
  // Check.Index sees the failure.
  if (geom.TCount < 0) Check.Fail(where + " has a negative texture channel count");
  // Indices and counts come first, so the loops below can index within the arrays' real sizes.
  if (!Check.Index(geom.NodeID, Data.Nodes.size(), where + " names node") ||
      !Check.Index(geom.SkinID, Data.Skins.size(), where + " names skin", true) ||
      !Check.Count(geom.VCount, geom.Vertices.size(), where + " vertices") ||
      !Check.Count(geom.FCount, geom.Faces.size(), where + " faces") ||
      !Check.Count(geom.MCount, geom.Materials.size(), where + " materials")) {
    return;
  }
  // Every vertex must carry exactly TCount texture channels; for example, TCount 2 with a
  // one-channel vertex fails.
  for (std::size_t v = 0; v < geom.Vertices.size() && Check.Ok(); ++v)
    Check.Count(geom.TCount, geom.Vertices[v].TexCoords.size(),
                [&] { return where + ", " + Where("vertex", v) + " texture channels"; });
  for (std::size_t m = 0; m < geom.Materials.size() && Check.Ok(); ++m)
    Check.Index(geom.Materials[m], Data.Materials.size(), where + " names material");
  for (std::size_t f = 0; f < geom.Faces.size() && Check.Ok(); ++f) {
    const TVzMeshDataFace& face = geom.Faces[f];
    // The indices are unsigned 16-bit values, so only the upper bound can fail.
    for (const std::uint16_t index : face.Indices)
      Check.Index(index, geom.Vertices.size(),
                  [&] { return where + ", " + Where("face", f) + " names vertex"; });
    // With no materials, a face's MaterialID is not checked; FillFaces then writes no attributes
    // either.
    if (geom.MCount > 0)
      Check.Index(face.MaterialID, geom.Materials.size(),
                  [&] { return where + ", " + Where("face", f) + " names subset"; });
  }
  // CheckSkin has already run for every skin, so BoneCount here equals the skin's bone array
  // length.
  if (Check.Ok() && geom.SkinID >= 0) {
    const TVzMeshDataSkin& skin = Data.Skins[geom.SkinID];
    Check.Count(geom.VCount, skin.Vertices.size(),
                where + " vertices, as its " + Where("skin", geom.SkinID) + " weighs them,");
    // The mesh effect's palette caps the bones; for example, 129 bones is refused.
    if (skin.BoneCount == 0) Check.Fail(where + " is skinned by a skin without bones");
    if (skin.BoneCount > kVzMeshMaxBones)
      Check.Fail(where + " has " + std::to_string(skin.BoneCount) +
                 " bones; the mesh effect takes " + std::to_string(kVzMeshMaxBones));
  }
}

void CheckSkin(const TVzMeshData& Data, std::size_t SkinID, TRecordCheck& Check) {
  const TVzMeshDataSkin& skin = Data.Skins[SkinID];
  const std::string where = Where("skin", SkinID);
  // Only checks that the skin's geometry index is in range, not that this geometry names the skin
  // back.
  if (!Check.Index(skin.GeomID, Data.Geoms.size(), where + " names geometry") ||
      !Check.Count(skin.BoneCount, skin.Bones.size(), where + " bones")) {
    return;
  }
  for (std::size_t b = 0; b < skin.Bones.size() && Check.Ok(); ++b)
    Check.Index(skin.Bones[b].NodeID, Data.Nodes.size(),
                where + ", " + Where("bone", b) + " names node");
  for (std::size_t v = 0; v < skin.Vertices.size() && Check.Ok(); ++v) {
    const TVzMeshDataWeightList& list = skin.Vertices[v];
    const auto vertex = [&] { return where + ", " + Where("vertex", v); };
    // Stops this skin on a count mismatch, since the weight list's length can no longer be
    // trusted.
    if (!Check.Count(list.WeightCount, list.Weights.size(), [&] { return vertex() + " weights"; }))
      return;
    for (const TVzMeshDataWeight& weight : list.Weights)
      Check.Index(weight.BoneID, skin.Bones.size(), [&] { return vertex() + " names bone"; });
  }
}

void CheckAnim(const TVzMeshData& Data, std::size_t AnimID, TRecordCheck& Check) {
  const TVzMeshDataAnim& anim = Data.Anims[AnimID];
  const std::string where = Where("animation", AnimID);
  if (!Check.Count(anim.NodeCount, anim.Nodes.size(), where + " nodes")) return;
  for (std::size_t n = 0; n < anim.Nodes.size() && Check.Ok(); ++n) {
    const TVzMeshDataAnimNode& node = anim.Nodes[n];
    Check.Index(node.NodeID, Data.Nodes.size(),
                where + ", entry " + std::to_string(n) + " names node");
    // Every animated entry must have exactly FrameCount frames.
    Check.Count(anim.FrameCount, node.Frames.size(),
                where + ", entry " + std::to_string(n) + " frames");
  }
}

void CheckRagdollObject(const TVzMeshData& Data, const TVzRagdollObject& Object,
                        const std::string& Where, TRecordCheck& Check) {
  Check.Index(Object.NodeID, Data.Nodes.size(), Where + " names node");
  // A failure on NodeID also ends the function here, because Count reports the earlier failure.
  if (!Check.Count(Object.DependantCount, Object.Dependants.size(), Where + " dependants")) return;
  for (const TVzRagdollDependant& dependant : Object.Dependants)
    Check.Index(dependant.NodeID, Data.Nodes.size(), Where + ", a dependant names node");
}

void CheckRagdoll(const TVzMeshData& Data, std::size_t RagdollID, TRecordCheck& Check) {
  const TVzMeshDataRagdoll& ragdoll = Data.RagDolls[RagdollID];
  const std::string where = Where("ragdoll", RagdollID);
  Check.Index(ragdoll.NodeID, Data.Nodes.size(), where + " names node");
  CheckRagdollObject(Data, ragdoll.Head, where + ", the head", Check);
  CheckRagdollObject(Data, ragdoll.Neck, where + ", the neck", Check);
  CheckRagdollObject(Data, ragdoll.Pelvis, where + ", the pelvis", Check);
  // The five limb and body chains are each checked like a top-level array, with their count first
  // and then every object in them.
  const struct {
    std::int32_t Count;
    const std::vector<TVzRagdollObject>& Objects;
    const char* Name;
  } chains[] = {{ragdoll.BodyNodeCount, ragdoll.BodyNodes, "body"},
                {ragdoll.ArmRNodeCount, ragdoll.ArmRNodes, "right arm"},
                {ragdoll.ArmLNodeCount, ragdoll.ArmLNodes, "left arm"},
                {ragdoll.LegRNodeCount, ragdoll.LegRNodes, "right leg"},
                {ragdoll.LegLNodeCount, ragdoll.LegLNodes, "left leg"}};
  for (const auto& chain : chains) {
    if (!Check.Count(chain.Count, chain.Objects.size(), where + ", the " + chain.Name)) return;
    for (const TVzRagdollObject& object : chain.Objects)
      CheckRagdollObject(Data, object, where + ", the " + chain.Name, Check);
  }
}

// ---- Layout ----------------------------------------------------------------------------------

void PutFloats(std::uint8_t* Vertex, std::uint32_t Offset, const float* Values, std::size_t Count) {
  // memcpy writes into the byte buffer without relying on float alignment.
  std::memcpy(Vertex + Offset, Values, Count * sizeof(float));
}
void PutVec3(std::uint8_t* Vertex, std::uint32_t Offset, const TVzVec3& V) {
  const float values[3] = {V.x, V.y, V.z};
  PutFloats(Vertex, Offset, values, 3);
}
float GetFloat(const std::uint8_t* Vertex, std::uint32_t Offset) {
  float value;
  std::memcpy(&value, Vertex + Offset, sizeof value);
  return value;
}
TVzVec3 GetVec3(const std::uint8_t* Vertex, std::uint32_t Offset) {
  return {GetFloat(Vertex, Offset), GetFloat(Vertex, Offset + 4), GetFloat(Vertex, Offset + 8)};
}

// Weights follow the MaxWeights bone-index floats; for example, 3 weights gives 56 + 12 = 68.
std::uint32_t WeightOffset(std::uint16_t MaxWeights) { return kBlendOffset + 4u * MaxWeights; }

// The largest number of weights any vertex uses, as the layout holds them (1 to 4).
std::uint16_t LayoutWeights(const TVzMeshDataSkin& Skin) {
  // Starts at 1, so a skin with no weighted vertices still gets a one-slot layout. Counts are
  // capped at 4; for example, weight counts 2, 5 and 1 give 4.
  std::int32_t most = 1;
  for (const TVzMeshDataWeightList& list : Skin.Vertices)
    most = std::max(most, std::min(list.WeightCount, kMaxLayoutWeights));
  return static_cast<std::uint16_t>(most);
}

// Minimum and maximum of the positions recorded for one bone (or the whole geometry).
struct TExtent {
  TVzVec3 MinV{}, MaxV{};
  std::int32_t Count = 0;

  void Add(const TVzVec3& P) {
    // The first point sets both corners.
    if (Count++ == 0) {
      MinV = MaxV = P;
      return;
    }
    MinV = {std::min(MinV.x, P.x), std::min(MinV.y, P.y), std::min(MinV.z, P.z)};
    MaxV = {std::max(MaxV.x, P.x), std::max(MaxV.y, P.y), std::max(MaxV.z, P.z)};
  }
  // Centre plus three half-extent axes. For example, a minimum of (0,0,0) and a maximum of (2,4,6)
  // give centre (1,2,3) and axes (1,0,0), (0,2,0) and (0,0,3). With no points, a default box is
  // returned.
  TVzBox Box() const {
    if (Count == 0) return {};
    const TVzVec3 c = {(MinV.x + MaxV.x) * 0.5f, (MinV.y + MaxV.y) * 0.5f,
                       (MinV.z + MaxV.z) * 0.5f};
    return {c,
            {(MaxV.x - MinV.x) * 0.5f, 0, 0},
            {0, (MaxV.y - MinV.y) * 0.5f, 0},
            {0, 0, (MaxV.z - MinV.z) * 0.5f}};
  }
};

// Writes the skin slots of one vertex and records its position for each bone it names.
void PutSkin(std::uint8_t* Vertex, const TVzMeshDataWeightList& List, std::uint16_t MaxWeights,
             const TVzVec3& Position, std::vector<TExtent>& BoneExtents) {
  // A one-weight layout stores only the bone index; no weight slot is stored, and extraction reads
  // the weight back as 1.
  if (MaxWeights == 1) {
    // A vertex without weights has no bone to name: bone 0, as the zeroed slots of the others.
    const float bone = List.Weights.empty() ? 0.0f : static_cast<float>(List.Weights[0].BoneID);
    PutFloats(Vertex, kBlendOffset, &bone, 1);
    if (!List.Weights.empty()) BoneExtents[List.Weights[0].BoneID].Add(Position);
    return;
  }
  float indices[kMaxLayoutWeights] = {};
  float weights[kMaxLayoutWeights] = {};
  // Weights beyond MaxWeights are dropped and the remaining ones are kept as they are.
  const std::size_t used = std::min<std::size_t>(MaxWeights, List.Weights.size());
  for (std::size_t w = 0; w < used; ++w) {
    indices[w] = static_cast<float>(List.Weights[w].BoneID);
    weights[w] = List.Weights[w].Weight;
    // Each stored weight adds the position to its bone's extent, so VCount counts weights rather
    // than distinct vertices; a bone named twice by one vertex counts twice.
    BoneExtents[List.Weights[w].BoneID].Add(Position);
  }
  // All MaxWeights slots are written; slots past the vertex's own weight count stay zero, which
  // means bone 0 with weight 0.
  PutFloats(Vertex, kBlendOffset, indices, MaxWeights);
  PutFloats(Vertex, WeightOffset(MaxWeights), weights, MaxWeights);
}

// Assumes the mesh was created with VCount vertices, and that Skin->Vertices has one entry per
// vertex, as the check ensures.
void FillVertices(const TVzMeshDataGeom& Geom, const TVzMeshDataSkin* Skin, gpu::Mesh& Mesh,
                  TVzMeshGeomBuild& Build) {
  const std::uint32_t stride = Mesh.VertexStride();
  std::uint8_t* bytes = Mesh.Vertices().data();
  TExtent extent;
  std::vector<TExtent> boneExtents(Build.Bones.size());
  for (std::size_t v = 0; v < Geom.Vertices.size(); ++v) {
    const TVzMeshDataVertex& vertex = Geom.Vertices[v];
    std::uint8_t* out = bytes + v * stride;
    PutVec3(out, kPositionOffset, vertex.Position);
    PutVec3(out, kTangentOffset, vertex.Tangent);
    PutVec3(out, kBinormalOffset, vertex.Binormal);
    PutVec3(out, kNormalOffset, vertex.Normal);
    // Only the first texture channel is stored; a vertex without one gets (0,0).
    const TVzVec2 uv = vertex.TexCoords.empty() ? TVzVec2{0, 0} : vertex.TexCoords[0];
    const float uvs[2] = {uv.x, uv.y};
    PutFloats(out, kTexCoordOffset, uvs, 2);
    if (Skin != nullptr)
      PutSkin(out, Skin->Vertices[v], Build.MaxWeights, vertex.Position, boneExtents);
    extent.Add(vertex.Position);
  }
  // Bounds come from the record's positions before optimisation; compaction does not change them.
  Build.BBox = extent.Box();
  for (std::size_t b = 0; b < Build.Bones.size(); ++b) {
    Build.Bones[b].VCount = boneExtents[b].Count;
    Build.Bones[b].BBox = boneExtents[b].Box();
  }
}

// Face f's three indices go to slots 3f to 3f+2.
void FillFaces(const TVzMeshDataGeom& Geom, gpu::Mesh& Mesh) {
  const std::span<std::uint16_t> indices = Mesh.Indices16();
  const std::span<std::uint32_t> attributes = Mesh.Attributes();
  for (std::size_t f = 0; f < Geom.Faces.size(); ++f) {
    const TVzMeshDataFace& face = Geom.Faces[f];
    std::copy(std::begin(face.Indices), std::end(face.Indices), indices.begin() + f * 3);
    // With no materials the attribute buffer is not written.
    if (Geom.MCount > 0) attributes[f] = static_cast<std::uint32_t>(face.MaterialID);
  }
}

// The layer's optimiser takes no guidance from adjacency, so none is generated for it.
bool Optimize(gpu::Mesh& Mesh) {
  // Compacts, sorts faces by attribute and reorders for the vertex cache, with empty adjacency.
  // Sorting by attribute keeps each subset contiguous.
  return gpu::Succeeded(Mesh.OptimizeInplace(
      gpu::meshopt::Compact | gpu::meshopt::AttrSort | gpu::meshopt::VertexCache, {}));
}

// Produces a one-channel material; a material with no channels gets a default channel.
TVzMeshDataMaterial FirstChannelOnly(const TVzMeshDataMaterial& Material) {
  TVzMeshDataMaterial out;
  out.ChannelCount = 1;
  out.Channels.push_back(Material.Channels.empty() ? TVzMeshDataChannel{} : Material.Channels[0]);
  return out;
}

}  // namespace

// Returns an empty string when the record is acceptable. Skins are checked before geometries, and
// CheckGeom reads a skin's BoneCount, which CheckSkin has already matched to the skin's bone
// array.
std::string VzMeshDataProblem(const TVzMeshData& Data) {
  TRecordCheck check;
  check.Count(Data.NodeCount, Data.Nodes.size(), "the record's nodes");
  check.Count(Data.GeomCount, Data.Geoms.size(), "the record's geometries");
  check.Count(Data.SkinCount, Data.Skins.size(), "the record's skins");
  check.Count(Data.AnimCount, Data.Anims.size(), "the record's animations");
  check.Count(Data.MaterialCount, Data.Materials.size(), "the record's materials");
  check.Count(Data.RagDollCount, Data.RagDolls.size(), "the record's ragdolls");
  if (check.Ok()) CheckNodes(Data, check);
  for (std::size_t i = 0; i < Data.Skins.size() && check.Ok(); ++i) CheckSkin(Data, i, check);
  for (std::size_t i = 0; i < Data.Geoms.size() && check.Ok(); ++i) CheckGeom(Data, i, check);
  for (std::size_t i = 0; i < Data.Anims.size() && check.Ok(); ++i) CheckAnim(Data, i, check);
  for (std::size_t i = 0; i < Data.Materials.size() && check.Ok(); ++i)
    check.Count(Data.Materials[i].ChannelCount, Data.Materials[i].Channels.size(),
                Where("material", i) + " channels");
  for (std::size_t i = 0; i < Data.RagDolls.size() && check.Ok(); ++i) CheckRagdoll(Data, i, check);
  return check.Problem();
}

// A static layout ends at the blend offset (56). One weight adds a single bone-index float (60).
// For n of 2 or more, n index floats and n weight floats are added; for example, 4 gives 88.
std::uint16_t VzMeshVertexStride(std::uint16_t MaxWeights) {
  if (MaxWeights == 0) return kBlendOffset;
  if (MaxWeights == 1) return kBlendOffset + 4;
  return static_cast<std::uint16_t>(kBlendOffset + 8 * MaxWeights);
}

// Every element is in stream 0 and matches the offsets used by FillVertices and VzExtractMeshGeom.
std::vector<gpu::VertexElement> VzMeshDeclaration(std::uint16_t MaxWeights) {
  using gpu::DeclType;
  using gpu::DeclUsage;
  std::vector<gpu::VertexElement> elements = {
      {0, kPositionOffset, DeclType::Float3, 0, DeclUsage::Position, 0},
      {0, kTangentOffset, DeclType::Float3, 0, DeclUsage::Tangent, 0},
      {0, kBinormalOffset, DeclType::Float3, 0, DeclUsage::Binormal, 0},
      {0, kNormalOffset, DeclType::Float3, 0, DeclUsage::Normal, 0},
      {0, kTexCoordOffset, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
  };
  if (MaxWeights > 0) {
    // The blend element type is taken n-1 places after Float1, with n equal to MaxWeights.
    const auto floats = static_cast<DeclType>(static_cast<int>(DeclType::Float1) + MaxWeights - 1);
    elements.push_back({0, kBlendOffset, floats, 0, DeclUsage::BlendIndices, 0});
    // A one-weight layout declares no weight element.
    if (MaxWeights >= 2)
      elements.push_back({0, static_cast<std::uint16_t>(WeightOffset(MaxWeights)), floats, 0,
                          DeclUsage::BlendWeight, 0});
  }
  elements.push_back(gpu::DeclEnd());
  return elements;
}

// The record must have passed VzMeshDataProblem, since GeomID, SkinID and the weight lists are
// indexed directly.
TVzMeshGeomBuild VzBuildMeshGeom(const TVzMeshData& Data, std::int32_t GeomID) {
  const TVzMeshDataGeom& geom = Data.Geoms[GeomID];
  const TVzMeshDataSkin* skin = geom.SkinID >= 0 ? &Data.Skins[geom.SkinID] : nullptr;
  TVzMeshGeomBuild build;
  if (skin != nullptr) {
    build.MaxWeights = LayoutWeights(*skin);
    for (const TVzMeshDataBone& bone : skin->Bones) build.Bones.push_back({bone.NodeID, bone.Bind});
  }
  // The mesh is created managed, with FCount faces and VCount vertices in this geometry's layout.
  build.Mesh = gpu::Mesh::Create(static_cast<std::uint32_t>(geom.FCount),
                                 static_cast<std::uint32_t>(geom.VCount), gpu::meshflags::Managed,
                                 VzMeshDeclaration(build.MaxWeights));
  // If creation fails, the result has MaxWeights and bones but no mesh, and its bounds stay at
  // their defaults.
  if (build.Mesh == nullptr) return build;
  FillVertices(geom, skin, *build.Mesh, build);
  FillFaces(geom, *build.Mesh);
  // An optimisation failure drops the mesh, but the bounds already computed are kept.
  if (!Optimize(*build.Mesh)) build.Mesh.reset();
  return build;
}

void VzExtractMeshGeom(const TVzMeshGeomLayout& Layout, TVzMeshDataGeom& Geom,
                       TVzMeshDataSkin* Skin) {
  // The vertex count is the byte length divided by the stride; for example, 880 bytes at stride 88
  // gives 10 vertices. A zero stride gives no vertices.
  const std::size_t vertexCount = Layout.Stride == 0 ? 0 : Layout.Vertices.size() / Layout.Stride;
  const std::size_t faceCount = Layout.Indices.size() / 3;
  Geom.VCount = static_cast<std::int32_t>(vertexCount);
  Geom.FCount = static_cast<std::int32_t>(faceCount);
  // Exactly one texture channel is written per vertex, matching the layout.
  Geom.TCount = 1;
  Geom.Vertices.assign(vertexCount, {});
  Geom.Faces.assign(faceCount, {});
  if (Skin != nullptr) {
    Skin->MaxWeights = Layout.MaxWeights;
    Skin->Vertices.assign(vertexCount, {});
  }
  for (std::size_t v = 0; v < vertexCount; ++v) {
    const std::uint8_t* in = Layout.Vertices.data() + v * Layout.Stride;
    TVzMeshDataVertex& vertex = Geom.Vertices[v];
    vertex.Position = GetVec3(in, kPositionOffset);
    vertex.Tangent = GetVec3(in, kTangentOffset);
    vertex.Binormal = GetVec3(in, kBinormalOffset);
    vertex.Normal = GetVec3(in, kNormalOffset);
    vertex.TexCoords = {{GetFloat(in, kTexCoordOffset), GetFloat(in, kTexCoordOffset + 4)}};
    // Static geometries, and layouts without blend data, get no weight lists.
    if (Skin == nullptr || Layout.MaxWeights == 0) continue;
    TVzMeshDataWeightList& list = Skin->Vertices[v];
    // Every vertex gets exactly MaxWeights weights, including zeroed slots, so the count may
    // exceed what was loaded.
    list.WeightCount = Layout.MaxWeights;
    for (std::uint32_t w = 0; w < Layout.MaxWeights; ++w) {
      const float index = GetFloat(in, kBlendOffset + 4 * w);
      const float weight =
          Layout.MaxWeights == 1 ? 1.0f : GetFloat(in, WeightOffset(Layout.MaxWeights) + 4 * w);
      // Rounds the float bone index back to an integer.
      list.Weights.push_back({static_cast<std::int32_t>(std::lround(index)), weight});
    }
  }
  for (std::size_t f = 0; f < faceCount; ++f) {
    TVzMeshDataFace& face = Geom.Faces[f];
    std::copy_n(Layout.Indices.begin() + f * 3, 3, face.Indices);
    // Faces beyond the attribute array get subset 0.
    face.MaterialID =
        f < Layout.Attributes.size() ? static_cast<std::int32_t>(Layout.Attributes[f]) : 0;
  }
}

// Problem is always overwritten, and is empty on success. Dest is assigned only on success, so a
// refused record leaves it untouched.
bool VzOptimizeMeshData(const TVzMeshData& Source, TVzMeshData& Dest, std::string& Problem) {
  Problem = VzMeshDataProblem(Source);
  if (!Problem.empty()) return false;
  TVzMeshData out;
  out.NodeCount = Source.NodeCount;
  out.Nodes = Source.Nodes;
  out.GeomCount = Source.GeomCount;
  out.Geoms.resize(Source.Geoms.size());
  for (std::size_t g = 0; g < Source.Geoms.size(); ++g) {
    const TVzMeshDataGeom& in = Source.Geoms[g];
    TVzMeshDataGeom& geom = out.Geoms[g];
    geom.NodeID = in.NodeID;
    geom.MCount = in.MCount;
    geom.Materials = in.Materials;
    // No device is involved; the built mesh is used only to read back the optimised layout.
    TVzMeshGeomBuild build = VzBuildMeshGeom(Source, static_cast<std::int32_t>(g));
    TVzMeshDataSkin skin;
    const bool skinned = in.SkinID >= 0;
    if (skinned) {
      skin.GeomID = static_cast<std::int32_t>(g);
      for (const TVzMeshGeomBone& bone : build.Bones)
        skin.Bones.push_back({bone.NodeID, bone.Bind});
      skin.BoneCount = static_cast<std::int32_t>(skin.Bones.size());
    }
    if (build.Mesh != nullptr) {
      // Uses the built mesh's own stride rather than recomputing it from MaxWeights.
      const TVzMeshGeomLayout layout = {build.Mesh->Vertices(),   build.Mesh->Indices16(),
                                        build.Mesh->Attributes(), build.Mesh->VertexStride(),
                                        build.MaxWeights,         skinned};
      // A geometry whose build failed keeps empty vertices and faces, but still gets its skin
      // below.
      VzExtractMeshGeom(layout, geom, skinned ? &skin : nullptr);
    }
    if (skinned) {
      geom.SkinID = static_cast<std::int32_t>(out.Skins.size());
      out.Skins.push_back(std::move(skin));
    }
  }
  out.SkinCount = static_cast<std::int32_t>(out.Skins.size());
  out.AnimCount = Source.AnimCount;
  // Animations, nodes and ragdolls pass through unchanged, because optimisation moves only
  // vertices and faces within each geometry.
  out.Anims = Source.Anims;
  out.MaterialCount = Source.MaterialCount;
  for (const TVzMeshDataMaterial& material : Source.Materials)
    out.Materials.push_back(FirstChannelOnly(material));
  out.RagDollCount = Source.RagDollCount;
  out.RagDolls = Source.RagDolls;
  Dest = std::move(out);
  return true;
}
