/*
 * Turns a model file read by assimp into the engine's VzM mesh data. ReadModel loads the file with
 * triangulation, left-handed conversion and the vertex and bone limits. ConvertScene resets the
 * result and runs a converter over the scene. The converter works in a fixed order. Nodes come
 * first, in depth-first order, because geometries, skins and animation channels refer to them by
 * index or by name. Geometries come next, one per node placement of a mesh, each skinned if it has
 * bones. Then come materials, with embedded textures written out as files, then animations
 * resampled at a fixed frame rate, then an optional ragdoll. Recoverable losses go to the result's
 * warnings, and the first hard error ends the run with a message.
 */
#include "tools/vzimport/VzImport.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "tools/vzimport/VzImportRagdoll.h"

namespace vzimport {
namespace {

// Triangulation leaves only points, lines and triangles, and AddFaces drops the first two. The
// left-handed conversion mirrors z, which UpAxisFrame accounts for. Both splitting steps work to
// the limits that ReadModel sets.
constexpr unsigned kReadFlags = aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                aiProcess_JoinIdenticalVertices | aiProcess_SortByPType |
                                aiProcess_SplitLargeMeshes | aiProcess_SplitByBoneCount |
                                aiProcess_ConvertToLeftHanded | aiProcess_ValidateDataStructure;

constexpr unsigned kMaxTexChannels = 2;
// Bone influences kept per vertex; LimitWeights trims each vertex down to this many.
constexpr std::size_t kMaxWeights = 4;
// Nodes of one scene; a deeper or wider tree than this is not a model the engine can pose.
constexpr std::size_t kMaxNodes = 1u << 20;
// Bytes of one embedded texture.
constexpr std::uint64_t kMaxTextureBytes = 256u << 20;
// Positions over all geometries (a mesh placed by many nodes is copied for each).
constexpr std::int64_t kMaxPositions = 16'000'000;
constexpr std::int32_t kDefaultFps = 30;
// Highest file tick rate taken as a frame rate; a faster rate falls back to kDefaultFps.
constexpr std::int32_t kMaxFps = 240;

std::string NameOf(const aiString& Text) {
  // The stored length is clamped to the buffer, so a bad length cannot read past the name's
  // storage.
  const std::size_t length = std::min<std::size_t>(Text.length, MAXLEN - 1);
  std::string name(Text.data, length);
  // The file format ends names at a 0 byte.
  if (const std::size_t end = name.find('\0'); end != std::string::npos) name.resize(end);
  return name;
}

// assimp's matrices act on column vectors; the engine's on row vectors.
TVzMat ToMat(const aiMatrix4x4& M) {
  // Transposes, so assimp's translation column (a4, b4, c4) becomes the engine's fourth row (e30,
  // e31, e32).
  return {M.a1, M.b1, M.c1, M.d1, M.a2, M.b2, M.c2, M.d2,
          M.a3, M.b3, M.c3, M.d3, M.a4, M.b4, M.c4, M.d4};
}

std::uint32_t ToRgb(const aiColor3D& C) {
  const auto byte = [](float V) {
    // Each channel is clamped to 0..1 and rounded. For example, 0.5 gives lround(127.5) = 128, 1.7
    // gives 255, and a negative value gives 0.
    if (!(V > 0)) return 0u;  // NaN too
    return static_cast<std::uint32_t>(std::lround(std::min(V, 1.0f) * 255.0f));
  };
  // Alpha is always full, since the format keeps no alpha here.
  return 0xFF000000u | byte(C.r) << 16 | byte(C.g) << 8 | byte(C.b);
}

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// The frame that carries the file's up axis to +y in the engine's (left-handed) space.
bool UpAxisFrame(const std::string& Up, TVzMat& Out) {
  static const std::pair<const char*, TVzVec3> kAxes[] = {{"x", {1, 0, 0}},   {"y", {0, 1, 0}},
                                                          {"z", {0, 0, 1}},   {"-x", {-1, 0, 0}},
                                                          {"-y", {0, -1, 0}}, {"-z", {0, 0, -1}}};
  for (const auto& [name, axis] : kAxes) {
    if (Up != name) continue;
    // The file's axes are right-handed; the reader mirrored z.
    const TVzVec3 up{axis.x, axis.y, -axis.z};
    TVzQuat q;
    // Only -y points straight away from +y. No single shortest arc exists between opposite
    // vectors, so a half turn about x is used instead.
    if (up.y < -0.5f)
      VzQuatRotationAxis(q, {1, 0, 0}, std::numbers::pi_v<float>);  // no shortest arc
    else
      VzQuatFromTo(q, up, {0, 1, 0});
    VzMatRotationQuat(Out, q);
    return true;
  }
  return false;
}

// The key lookup: before the first key its value, after the last the last's, else the two keys
// around Time mixed by where Time lies between them.
template <class TKey, class TValue, class TMix>
TValue KeyValueAt(const TKey* Keys, unsigned Count, double Time, const TValue& Rest, TMix Mix) {
  if (Keys == nullptr || Count == 0) return Rest;
  // A NaN Time also fails this test and takes the first key.
  if (!(Time > Keys[0].mTime)) return Keys[0].mValue;
  if (Time >= Keys[Count - 1].mTime) return Keys[Count - 1].mValue;
  const TKey* next = std::upper_bound(Keys, Keys + Count, Time,
                                      [](double T, const TKey& K) { return T < K.mTime; });
  if (next == Keys) return Keys[0].mValue;  // times out of order
  if (next == Keys + Count) return Keys[Count - 1].mValue;
  const TKey* prev = next - 1;
  const double span = next->mTime - prev->mTime;
  // For example, keys at times 0 and 10 holding 2 and 4, read at time 2.5, give f = 0.25 and a
  // value of 2.5. Two keys at the same time give f = 0, so the earlier key's value.
  const auto f = static_cast<float>(span > 0 ? (Time - prev->mTime) / span : 0.0);
  return Mix(prev->mValue, next->mValue, f);
}

aiMatrix4x4 SampleChannel(const aiNodeAnim& Channel, const aiNode& Node, double Time) {
  aiVector3D restScale, restPosition;
  aiQuaternion restRotation;
  // The node's rest pose supplies each component that has no keys, so a channel that only rotates
  // keeps the node's own scale and position.
  Node.mTransformation.Decompose(restScale, restRotation, restPosition);
  const auto lerp = [](const aiVector3D& A, const aiVector3D& B, float F) {
    return A + (B - A) * F;
  };
  const auto slerp = [](const aiQuaternion& A, const aiQuaternion& B, float F) {
    aiQuaternion out;
    aiQuaternion::Interpolate(out, A, B, F);
    // Normalised so that interpolating between two unit rotations always yields a unit rotation.
    return out.Normalize();
  };
  const aiVector3D position =
      KeyValueAt(Channel.mPositionKeys, Channel.mNumPositionKeys, Time, restPosition, lerp);
  const aiVector3D scale =
      KeyValueAt(Channel.mScalingKeys, Channel.mNumScalingKeys, Time, restScale, lerp);
  const aiQuaternion rotation =
      KeyValueAt(Channel.mRotationKeys, Channel.mNumRotationKeys, Time, restRotation, slerp);
  return aiMatrix4x4(scale, rotation, position);
}

class TConverter {
 public:
  TConverter(const aiScene& Scene, const TImportOptions& Options, const std::string& TextureStem,
             TImportResult& Result)
      : m_Scene(Scene), m_Options(Options), m_TextureStem(TextureStem), m_Result(Result) {}

  // Checks the options before reading the scene, then builds the parts in the order their lookups
  // need.
  bool Run(std::string& Error) {
    if (!UpAxisFrame(m_Options.Up, m_UpFrame))
      return Fail(Error, "unknown up axis " + Quoted(m_Options.Up) + " (x, y, z, -x, -y or -z)");
    // Written negated so that NaN fails as well.
    if (!(m_Options.Scale > 0) || !std::isfinite(m_Options.Scale))
      return Fail(Error, "the scale must be a positive number");
    if (m_Scene.mRootNode == nullptr) return Fail(Error, "the file has no node hierarchy");
    if (!AddNodes(Error) || !AddGeometries(Error) || !AddMaterials(Error) || !AddAnimations(Error))
      return false;
    WarnOfDroppedParts();
    TVzMeshDataVzM& data = m_Result.Data;
    // A skeleton-only file is accepted when it carries an animation. Only an empty result is
    // refused.
    if (data.GeomCount == 0 && data.AnimCount == 0)
      return Fail(Error, "the file holds no triangles and no animation");
    // The ragdoll runs last, on the finished nodes and geometries.
    if (!m_Options.RagdollText.empty() && !AddRagdoll(m_Options.RagdollText, data, Error))
      return false;
    return true;
  }

 private:
  static bool Fail(std::string& Error, const std::string& Text) {
    Error = Text;
    return false;
  }
  void Warn(const std::string& Text) { m_Result.Warnings.push_back(Text); }

  // Unit scale goes into every length (translations, positions), so transforms stay rigid for
  // the ragdoll; the up-axis turn goes into the root only.
  TVzMat Local(const aiMatrix4x4& M, bool Root) const {
    TVzMat m = ToMat(M);
    // Only the translation row is scaled, so the rotation part keeps unit length. For example,
    // with Scale 0.01 a translation of (100, 0, 0) becomes (1, 0, 0).
    m.e30 *= m_Options.Scale;
    m.e31 *= m_Options.Scale;
    m.e32 *= m_Options.Scale;
    if (!Root) return m;
    TVzMat turned;
    // With row vectors, the node's own transform applies first and the up-axis turn after it, so
    // the turn reaches every child through the root.
    VzMatMultiply(turned, m, m_UpFrame);
    return turned;
  }

  // Depth first, parents before children, so every OwnerID names an earlier node.
  bool AddNodes(std::string& Error) {
    TVzMeshDataVzM& data = m_Result.Data;
    // Each stack entry pairs a node with its parent's index; the root's parent is -1.
    std::vector<std::pair<const aiNode*, std::int32_t>> stack{{m_Scene.mRootNode, -1}};
    while (!stack.empty()) {
      const auto [node, owner] = stack.back();
      stack.pop_back();
      // Tested before each push, so the tree is cut off at exactly kMaxNodes nodes.
      if (data.Nodes.size() >= kMaxNodes)
        return Fail(Error, "the file has more than " + std::to_string(kMaxNodes) + " nodes");
      const auto index = static_cast<std::int32_t>(data.Nodes.size());
      data.Nodes.push_back({owner, NameOf(node->mName), Local(node->mTransformation, owner < 0)});
      m_AiNodes.push_back(node);
      // try_emplace keeps the first node of a repeated name, so bones and channels that name it
      // bind to the earliest one.
      m_NodeByName.try_emplace(data.Nodes.back().Name, index);
      if (node->mChildren == nullptr) continue;
      // Children are pushed last to first so that they pop in file order. A root with children A
      // and B gives root, A, A's subtree, then B.
      for (unsigned c = node->mNumChildren; c-- > 0;)
        if (node->mChildren[c] != nullptr) stack.emplace_back(node->mChildren[c], index);
    }
    data.NodeCount = static_cast<std::int32_t>(data.Nodes.size());
    return true;
  }

  std::int32_t NodeNamed(const std::string& Name) const {
    const auto it = m_NodeByName.find(Name);
    return it == m_NodeByName.end() ? -1 : it->second;
  }

  bool AddGeometries(std::string& Error) {
    if (m_Scene.mNumMeshes > 0 && m_Scene.mMeshes == nullptr)
      return Fail(Error, "the file's mesh list is missing");
    if (m_Scene.mNumTextures > 0 && m_Scene.mTextures == nullptr)
      return Fail(Error, "the file's texture list is missing");
    // Walks the placements rather than the scene's mesh list, so a mesh used by two nodes becomes
    // two geometries, each tied to its node.
    for (std::size_t n = 0; n < m_AiNodes.size(); ++n) {
      const aiNode& node = *m_AiNodes[n];
      if (node.mMeshes == nullptr) continue;
      for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        const unsigned meshID = node.mMeshes[i];
        if (meshID >= m_Scene.mNumMeshes || m_Scene.mMeshes[meshID] == nullptr)
          return Fail(Error, "node " + Quoted(m_Result.Data.Nodes[n].Name) + " names mesh " +
                                 std::to_string(meshID) + " of " +
                                 std::to_string(m_Scene.mNumMeshes));
        if (!AddGeometry(*m_Scene.mMeshes[meshID], static_cast<std::int32_t>(n), Error))
          return false;
      }
    }
    TVzMeshDataVzM& data = m_Result.Data;
    data.GeomCount = static_cast<std::int32_t>(data.Geoms.size());
    data.SkinCount = static_cast<std::int32_t>(data.Skins.size());
    return true;
  }

  std::string MeshLabel(const aiMesh& Mesh) const {
    const std::string name = NameOf(Mesh.mName);
    return "mesh " + Quoted(name.empty() ? "(unnamed)" : name);
  }

  bool AddGeometry(const aiMesh& Mesh, std::int32_t NodeID, std::string& Error) {
    const std::string label = MeshLabel(Mesh);
    const unsigned count = Mesh.mNumVertices;
    // Empty meshes are only a warning; the rest of the file still converts.
    if (count == 0 || Mesh.mVertices == nullptr) {
      Warn(label + " has no vertices and is left out");
      return true;
    }
    // ReadModel sets the splitter's vertex limit to this same value.
    if (count > kMaxGeomVertices)
      return Fail(Error, label + " has " + std::to_string(count) + " vertices; a geometry holds " +
                             std::to_string(kMaxGeomVertices));
    if (Mesh.mMaterialIndex >= m_Scene.mNumMaterials)
      return Fail(Error, label + " names material " + std::to_string(Mesh.mMaterialIndex) + " of " +
                             std::to_string(m_Scene.mNumMaterials));
    // Counted before the copy, and counted even for a mesh that is later left out for lacking
    // triangles.
    m_Positions += count;
    if (m_Positions > kMaxPositions)
      return Fail(Error,
                  "the geometries hold more than " + std::to_string(kMaxPositions) + " positions");
    TVzGeomVzM geom;
    geom.NodeID = NodeID;
    geom.Vertices.resize(count);
    for (unsigned v = 0; v < count; ++v) {
      const aiVector3D& p = Mesh.mVertices[v];
      // Positions are scaled but not turned. The up-axis turn reaches them through the root node's
      // transform.
      geom.Vertices[v] = {p.x * m_Options.Scale, p.y * m_Options.Scale, p.z * m_Options.Scale};
    }
    AddColors(Mesh, label, geom);
    AddTexChannels(Mesh, label, geom);
    // An assimp mesh has a single material index, so each geometry has exactly one material. Its
    // index was checked above against the scene's count.
    geom.Materials = {static_cast<std::int32_t>(Mesh.mMaterialIndex)};
    AddFaces(Mesh, label, geom);
    // Geometries are pushed only after they are known to have faces, so a dropped mesh leaves no
    // entry behind for a skin to refer to.
    if (geom.Faces.empty()) {
      Warn(label + " has no triangles (points or lines only) and is left out");
      return true;
    }
    if (Mesh.mNumAnimMeshes > 0)
      Warn(label + ": " + std::to_string(Mesh.mNumAnimMeshes) +
           " morph targets dropped (the mesh format animates bones only)");
    geom.VCount = static_cast<std::int32_t>(geom.Vertices.size());
    geom.CCount = static_cast<std::int32_t>(geom.Colors.size());
    geom.TCount = static_cast<std::int32_t>(geom.TexChannels.size());
    geom.MCount = 1;
    geom.FCount = static_cast<std::int32_t>(geom.Faces.size());
    TVzMeshDataVzM& data = m_Result.Data;
    data.Geoms.push_back(std::move(geom));
    if (Mesh.mNumBones > 0 && Mesh.mBones != nullptr)
      return AddSkin(Mesh, label, static_cast<std::int32_t>(data.Geoms.size() - 1), Error);
    return true;
  }

  void AddColors(const aiMesh& Mesh, const std::string& Label, TVzGeomVzM& Geom) {
    // Only the first colour set is read; its alpha is checked but not kept.
    if (!Mesh.HasVertexColors(0)) return;
    bool translucent = false;
    Geom.Colors.resize(Mesh.mNumVertices);
    for (unsigned v = 0; v < Mesh.mNumVertices; ++v) {
      const aiColor4D& c = Mesh.mColors[0][v];
      Geom.Colors[v] = TVzColor::FromARGB(ToRgb({c.r, c.g, c.b}));
      translucent = translucent || c.a < 1.0f;
    }
    if (translucent)
      Warn(Label + ": vertex colour alpha dropped (the format stores red, green, blue)");
    unsigned extra = 0;
    for (unsigned set = 1; set < AI_MAX_NUMBER_OF_COLOR_SETS; ++set)
      extra += Mesh.HasVertexColors(set) ? 1 : 0;
    if (extra > 0)
      Warn(Label + ": " + std::to_string(extra) + " more vertex colour sets dropped (one is kept)");
  }

  void AddTexChannels(const aiMesh& Mesh, const std::string& Label, TVzGeomVzM& Geom) {
    unsigned dropped = 0;
    bool volumetric = false;
    for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
      if (!Mesh.HasTextureCoords(c)) continue;
      // A third or later coordinate set is counted as dropped rather than stored.
      if (Geom.TexChannels.size() == kMaxTexChannels) {
        ++dropped;
        continue;
      }
      volumetric = volumetric || Mesh.mNumUVComponents[c] > 2;
      TVzTexChannelVzM channel;
      channel.TVCount = static_cast<std::int32_t>(Mesh.mNumVertices);
      channel.TexCoords.resize(Mesh.mNumVertices);
      for (unsigned v = 0; v < Mesh.mNumVertices; ++v)
        channel.TexCoords[v] = {Mesh.mTextureCoords[c][v].x, Mesh.mTextureCoords[c][v].y};
      Geom.TexChannels.push_back(std::move(channel));
    }
    if (dropped > 0)
      Warn(Label + ": " + std::to_string(dropped) +
           " texture coordinate channels beyond the first two dropped (the engine uses two)");
    if (volumetric) Warn(Label + ": third texture coordinates (w) dropped");
  }

  void AddFaces(const aiMesh& Mesh, const std::string& Label, TVzGeomVzM& Geom) {
    if (Mesh.mFaces == nullptr) return;
    unsigned dropped = 0;
    const bool colored = !Geom.Colors.empty();
    for (unsigned f = 0; f < Mesh.mNumFaces; ++f) {
      const aiFace& face = Mesh.mFaces[f];
      const bool triangle = face.mNumIndices == 3 && face.mIndices != nullptr &&
                            std::all_of(face.mIndices, face.mIndices + 3,
                                        [&](unsigned i) { return i < Mesh.mNumVertices; });
      if (!triangle) {
        ++dropped;
        continue;
      }
      TVzFaceVzM out;
      for (int c = 0; c < 3; ++c) {
        out.Vertices[c] = static_cast<std::int32_t>(face.mIndices[c]);
        // With colours, each corner uses its vertex's colour. Without colours, every corner points
        // at index 0 of an empty list.
        out.Colors[c] = colored ? out.Vertices[c] : 0;
      }
      // Texture coordinates are stored per vertex, so each channel reuses the face's vertex
      // indices.
      out.TexChannels.assign(Geom.TexChannels.size(),
                             {out.Vertices[0], out.Vertices[1], out.Vertices[2]});
      Geom.Faces.push_back(std::move(out));
    }
    // When no face survives, AddGeometry warns about the whole mesh instead, so only partial
    // losses are reported here.
    if (dropped > 0 && !Geom.Faces.empty())
      Warn(Label + ": " + std::to_string(dropped) + " points, lines or broken faces dropped");
  }

  bool AddSkin(const aiMesh& Mesh, const std::string& Label, std::int32_t GeomID,
               std::string& Error) {
    TVzSkinVzM skin;
    skin.GeomID = GeomID;
    const unsigned count = Mesh.mNumVertices;
    skin.Vertices.resize(count);
    for (unsigned b = 0; b < Mesh.mNumBones; ++b) {
      const aiBone* bone = Mesh.mBones[b];
      if (bone == nullptr) continue;
      const std::string name = NameOf(bone->mName);
      const std::int32_t node = NodeNamed(name);
      if (node < 0) {
        Warn(Label + ": bone " + Quoted(name) + " has no node; its weights are dropped");
        continue;
      }
      // Bone ids count only the bones that were kept, so a skipped bone leaves no gap in the
      // palette.
      const auto boneID = static_cast<std::int32_t>(skin.Bones.size());
      // The bind matrix goes through the same unit scaling as the node transforms, so bone and
      // node translations stay in the same units.
      skin.Bones.push_back({node, Local(bone->mOffsetMatrix, false)});
      if (bone->mWeights == nullptr) continue;
      for (unsigned w = 0; w < bone->mNumWeights; ++w) {
        const aiVertexWeight& weight = bone->mWeights[w];
        // Weights that point past the vertex list, are zero or negative, or are not finite are
        // skipped one by one.
        if (weight.mVertexId >= count || !(weight.mWeight > 0) || !std::isfinite(weight.mWeight))
          continue;
        TVzMeshDataWeightList& list = skin.Vertices[weight.mVertexId];
        // A vertex listed many times by one bone or by very many bones is cut off early:
        // only the largest four survive anyway.
        if (list.Weights.size() >= kMaxSkinBones) continue;
        list.Weights.push_back({boneID, weight.mWeight});
      }
    }
    if (skin.Bones.empty()) {
      Warn(Label + ": no bone of its skin has a node; the geometry is left unskinned");
      return true;
    }
    // A skin with no usable weight is not stored, and the geometry draws unskinned. This is a
    // warning, not an error.
    if (!LimitWeights(Label, GeomID, skin)) return true;
    // Checked after LimitWeights, which may have added the node bone. ReadModel's split limit of
    // kMaxSkinBones - 1 leaves room for that bone.
    if (skin.Bones.size() > kMaxSkinBones)
      return Fail(Error, Label + " is skinned to " + std::to_string(skin.Bones.size()) +
                             " bones; the mesh effect draws " + std::to_string(kMaxSkinBones));
    skin.BoneCount = static_cast<std::int32_t>(skin.Bones.size());
    m_Result.Data.Skins.push_back(std::move(skin));
    return true;
  }

  // Four weights per vertex at most, summing to 1. A vertex that follows no bone follows the
  // geometry's own node (a bone with the identity bind), as it would unskinned. False when the
  // skin has no weight at all (left unskinned).
  bool LimitWeights(const std::string& Label, std::int32_t GeomID, TVzSkinVzM& Skin) {
    std::size_t limited = 0, unweighted = 0;
    for (TVzMeshDataWeightList& list : Skin.Vertices) {
      auto& weights = list.Weights;
      // Sorts by weight, largest first. Equal weights keep their file order, so trimming always
      // drops the same ones.
      std::stable_sort(weights.begin(), weights.end(),
                       [](const auto& A, const auto& B) { return A.Weight > B.Weight; });
      if (weights.size() > kMaxWeights) {
        weights.resize(kMaxWeights);
        ++limited;
      }
      float sum = 0;
      for (const auto& w : weights) sum += w.Weight;
      // For example, weights 0.6, 0.3, 0.2, 0.1 and 0.05 are trimmed to the first four and divided
      // by their sum of 1.2, giving 0.5, 0.25, about 0.17 and about 0.08.
      if (!(sum > 0) || !std::isfinite(sum)) {
        weights.clear();
        ++unweighted;
      }
      for (auto& w : weights) w.Weight /= sum;
      list.WeightCount = static_cast<std::int32_t>(weights.size());
    }
    // When every vertex lost its weights, adding the node bone would only rebuild an unskinned
    // mesh, so the skin is refused instead.
    if (unweighted == Skin.Vertices.size()) {
      Warn(Label + ": its skin weighs no vertex; the geometry is left unskinned");
      return false;
    }
    if (limited > 0)
      Warn(Label + ": " + std::to_string(limited) +
           " vertices had more than four bone weights; the four largest are kept, renormalised");
    if (unweighted > 0) {
      Warn(Label + ": " + std::to_string(unweighted) +
           " vertices follow no bone; they follow the geometry's node");
      TVzMat identity;
      VzMatIdentity(identity);
      const auto boneID = static_cast<std::int32_t>(Skin.Bones.size());
      // The extra bone binds to the geometry's node with an identity offset, so the vertices it
      // carries move exactly as that node does.
      Skin.Bones.push_back(
          {m_Result.Data.Geoms[static_cast<std::size_t>(GeomID)].NodeID, identity});
      for (TVzMeshDataWeightList& list : Skin.Vertices)
        if (list.Weights.empty()) {
          list.Weights = {{boneID, 1.0f}};
          list.WeightCount = 1;
        }
    }
    return true;
  }

  bool AddMaterials(std::string& Error) {
    TVzMeshDataVzM& data = m_Result.Data;
    if (m_Scene.mNumMaterials > 0 && m_Scene.mMaterials == nullptr)
      return Fail(Error, "the file's material list is missing");
    // One entry per scene material, in the same order, so each geometry's material index stays
    // valid. A null material gets a default channel.
    for (unsigned m = 0; m < m_Scene.mNumMaterials; ++m) {
      TVzMaterialVzM material;
      material.ChannelCount = 1;
      material.Channels.push_back(m_Scene.mMaterials[m] != nullptr
                                      ? Channel(*m_Scene.mMaterials[m], m)
                                      : TVzMaterialChannelVzM{});
      data.Materials.push_back(std::move(material));
    }
    data.MaterialCount = static_cast<std::int32_t>(data.Materials.size());
    return true;
  }

  TVzMaterialChannelVzM Channel(const aiMaterial& Material, unsigned Index) {
    TVzMaterialChannelVzM c;
    aiString name;
    if (Material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) c.Name = NameOf(name);
    // Falls back to the material's index, e.g. "Material3".
    if (c.Name.empty()) c.Name = "Material" + std::to_string(Index);
    int twoSided = 0;
    // The defaults are set before each Get, so a key the material lacks keeps them.
    Material.Get(AI_MATKEY_TWOSIDED, twoSided);
    c.TwoSided = twoSided != 0;
    const auto color = [&](const char* Key, unsigned Type, unsigned Idx, aiColor3D Default) {
      aiColor3D value = Default;
      Material.Get(Key, Type, Idx, value);
      return ToRgb(value);
    };
    c.AmbientColor = color(AI_MATKEY_COLOR_AMBIENT, aiColor3D(0, 0, 0));
    c.DiffuseColor = color(AI_MATKEY_COLOR_DIFFUSE, aiColor3D(1, 1, 1));
    c.SpecularColor = color(AI_MATKEY_COLOR_SPECULAR, aiColor3D(0, 0, 0));
    c.EmmissiveColor = color(AI_MATKEY_COLOR_EMISSIVE, aiColor3D(0, 0, 0));
    c.SpecularColorAmount = 1;
    Material.Get(AI_MATKEY_SHININESS_STRENGTH, c.SpecularColorAmount);
    Material.Get(AI_MATKEY_SHININESS, c.SpecularPower);
    // The mask ignores the alpha byte, which ToRgb always sets, so only a non-black emissive
    // colour turns emission on.
    c.EmmissiveColorAmount = (c.EmmissiveColor & 0xFFFFFFu) != 0 ? 1.0f : 0.0f;
    const std::string label = "material " + Quoted(c.Name);
    Map(Material, label, {aiTextureType_AMBIENT}, c.AmbientMapEnable, c.AmbientMap,
        c.AmbientMapAmount);
    Map(Material, label, {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}, c.DiffuseMapEnable,
        c.DiffuseMap, c.DiffuseMapAmount);
    Map(Material, label, {aiTextureType_SPECULAR}, c.SpecularMapEnable, c.SpecularMap,
        c.SpecularMapAmount);
    Map(Material, label, {aiTextureType_OPACITY}, c.OpacityMapEnable, c.OpacityMap,
        c.OpacityMapAmount);
    Map(Material, label, {aiTextureType_LIGHTMAP}, c.IlluminationMapEnable, c.IlluminationMap,
        c.IlluminationMapAmount);
    Map(Material, label, {aiTextureType_NORMALS, aiTextureType_HEIGHT}, c.BumpMapEnable, c.BumpMap,
        c.BumpMapAmount);
    // Only these two amounts can come from the file unchecked; the colours were already clamped by
    // ToRgb.
    for (float* amount : {&c.SpecularColorAmount, &c.SpecularPower})
      if (!std::isfinite(*amount)) *amount = 0;
    return c;
  }

  // The first texture of the first listed kind the material has.
  void Map(const aiMaterial& Material, const std::string& Label,
           std::initializer_list<aiTextureType> Types, bool& Enable, std::string& FileName,
           float& Amount) {
    // When no listed kind has a texture, Amount ends at 1 and Enable and FileName stay as the
    // caller's channel had them.
    Amount = 1;
    for (const aiTextureType type : Types) {
      const unsigned count = Material.GetTextureCount(type);
      aiString path;
      if (count == 0 || Material.GetTexture(type, 0, &path) != AI_SUCCESS) continue;
      FileName = TextureFile(path, Label);
      // A damaged embedded texture yields an empty name, and the map stays disabled.
      Enable = !FileName.empty();
      Material.Get(AI_MATKEY_TEXBLEND(type, 0), Amount);
      if (!std::isfinite(Amount)) Amount = 1;
      if (count > 1)
        Warn(Label + ": " + std::to_string(count - 1) + " more " + aiTextureTypeToString(type) +
             " texture layers dropped (one is kept)");
      return;
    }
  }

  // The name a material gives for a texture: an embedded one is written out beside the mesh
  // file, an outside one keeps its file name (the engine finds textures by name, not by folder).
  std::string TextureFile(const aiString& Path, const std::string& Label) {
    const std::string path = NameOf(Path);
    const auto [texture, index] = m_Scene.GetEmbeddedTextureAndIndex(path.c_str());
    if (texture == nullptr) {
      if (!path.empty() && path[0] == '*')
        Warn(Label + " names embedded texture " + Quoted(path) + ", which the file lacks");
      const std::size_t slash = path.find_last_of("/\\");
      // Folders are stripped, so "maps\wood.png" becomes "wood.png".
      return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // Each embedded texture is encoded once, however many materials use it. Damaged ones are
    // cached as "", so their warning is given only once.
    if (const auto it = m_EmbeddedNames.find(index); it != m_EmbeddedNames.end()) return it->second;
    TImportTexture out;
    if (!EncodeTexture(*texture, index, out)) {
      Warn(Label + ": embedded texture " + std::to_string(index) + " is damaged and dropped");
      m_EmbeddedNames[index] = "";
      return "";
    }
    m_EmbeddedNames[index] = out.Name;
    m_Result.Textures.push_back(std::move(out));
    return m_Result.Textures.back().Name;
  }

  bool EncodeTexture(const aiTexture& Texture, int Index, TImportTexture& Out) const {
    if (Texture.pcData == nullptr) return false;
    // For example, stem "Crate" with index 2 and hint "png" gives "Crate_2.png".
    const std::string stem = m_TextureStem + "_" + std::to_string(Index);
    // A height of 0 marks compressed file bytes, mWidth of them, which are copied as they stand.
    if (Texture.mHeight == 0) {  // a whole image file
      if (Texture.mWidth == 0 || Texture.mWidth > kMaxTextureBytes) return false;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(Texture.pcData);
      Out.Bytes.assign(bytes, bytes + Texture.mWidth);
      Out.Name = stem + "." + Extension(Texture.achFormatHint);
      return true;
    }
    const std::uint64_t texels = std::uint64_t{Texture.mWidth} * Texture.mHeight;
    // The TGA header stores each side in 16 bits, and the texel data at 4 bytes each must fit the
    // byte limit.
    if (Texture.mWidth > 0xFFFF || Texture.mHeight > 0xFFFF || texels * 4 > kMaxTextureBytes)
      return false;
    Out.Name = stem + ".tga";
    Out.Bytes = Tga(Texture.pcData, Texture.mWidth, Texture.mHeight);
    return true;
  }

  // The format hint as a file extension: letters and digits only, else "bin".
  static std::string Extension(const char (&Hint)[HINTMAXTEXTURELEN]) {
    std::string ext;
    for (std::size_t i = 0; i + 1 < HINTMAXTEXTURELEN && Hint[i] != 0; ++i) {
      const char ch = Hint[i];
      // Any character outside letters and digits makes the whole hint unusable. Letters are
      // lowered, so "JPG" becomes "jpg".
      if (!std::isalnum(static_cast<unsigned char>(ch))) return "bin";
      ext += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return ext.empty() ? "bin" : ext;
  }

  // Uncompressed 32-bit TGA, rows from the top.
  static std::vector<std::uint8_t> Tga(const aiTexel* Texels, unsigned Width, unsigned Height) {
    std::vector<std::uint8_t> out(18, 0);
    out[2] = 2;  // true colour
    // The header's width and height are little-endian 16-bit fields.
    out[12] = static_cast<std::uint8_t>(Width);
    out[13] = static_cast<std::uint8_t>(Width >> 8);
    out[14] = static_cast<std::uint8_t>(Height);
    out[15] = static_cast<std::uint8_t>(Height >> 8);
    out[16] = 32;
    out[17] = 0x28;  // 8 alpha bits, top-left origin
    const std::size_t texels = std::size_t{Width} * Height;
    out.reserve(out.size() + texels * 4);
    for (std::size_t i = 0; i < texels; ++i)
      out.insert(out.end(), {Texels[i].b, Texels[i].g, Texels[i].r, Texels[i].a});
    return out;
  }

  bool AddAnimations(std::string& Error) {
    if (m_Scene.mNumAnimations > 0 && m_Scene.mAnimations == nullptr)
      return Fail(Error, "the file's animation list is missing");
    // A single key budget shared by all animations in the file.
    std::int64_t keys = 0;
    std::unordered_map<std::string, int> names;
    for (unsigned a = 0; a < m_Scene.mNumAnimations; ++a) {
      const aiAnimation* anim = m_Scene.mAnimations[a];
      if (anim == nullptr) continue;
      TVzAnimVzM out;
      out.Name = NameOf(anim->mName);
      if (out.Name.empty()) out.Name = "Anim" + std::to_string(a);
      // Repeated names are numbered from the second copy on, so "Walk", "Walk", "Walk" become
      // "Walk", "Walk_2" and "Walk_3".
      if (const int seen = names[out.Name]++; seen > 0) {
        const std::string renamed = out.Name + "_" + std::to_string(seen + 1);
        Warn("animation " + Quoted(out.Name) + " appears again; the copy is named " +
             Quoted(renamed));
        out.Name = renamed;
      }
      if (!AddAnimation(*anim, out, keys, Error)) return false;
      m_Result.Data.Anims.push_back(std::move(out));
    }
    m_Result.Data.AnimCount = static_cast<std::int32_t>(m_Result.Data.Anims.size());
    return true;
  }

  bool AddAnimation(const aiAnimation& Anim, TVzAnimVzM& Out, std::int64_t& Keys,
                    std::string& Error) {
    const std::string label = "animation " + Quoted(Out.Name);
    const double tps = TicksPerSecond(Anim.mTicksPerSecond);
    if (!(Anim.mDuration >= 0) || !std::isfinite(Anim.mDuration))
      return Fail(Error, label + " has no valid duration");
    Out.FrameRate = AnimFrameRate(Anim.mTicksPerSecond, m_Options);
    const std::int64_t frames = AnimFrameCount(Anim.mDuration, tps, Out.FrameRate);
    // AnimFrameCount caps its result at kMaxAnimKeys + 1, so an overlong clip fails here without
    // overflowing.
    if (frames > kMaxAnimKeys)
      return Fail(Error, label + " is too long: " + std::to_string(frames) + " keys at " +
                             std::to_string(Out.FrameRate) + " per second");
    Out.FrameCount = static_cast<std::int32_t>(frames);
    if (Anim.mNumMeshChannels > 0 || Anim.mNumMorphMeshChannels > 0)
      Warn(label + ": morph target channels dropped (the mesh format animates bones only)");
    // Marks nodes that already have a channel, so each node is sampled by at most one channel per
    // animation.
    std::vector<bool> animated(m_AiNodes.size(), false);
    for (unsigned c = 0; c < Anim.mNumChannels && Anim.mChannels != nullptr; ++c) {
      const aiNodeAnim* channel = Anim.mChannels[c];
      if (channel == nullptr) continue;
      const std::string node = NameOf(channel->mNodeName);
      const std::int32_t nodeID = NodeNamed(node);
      if (nodeID < 0) {
        Warn(label + ": channel of " + Quoted(node) + ", a node the file lacks, dropped");
        continue;
      }
      if (animated[static_cast<std::size_t>(nodeID)]) {
        Warn(label + ": a second channel of node " + Quoted(node) + " dropped");
        continue;
      }
      // Each animated node costs one key per frame in the shared budget.
      Keys += frames;
      if (Keys > kMaxAnimKeys)
        return Fail(Error, "the animations need more than " + std::to_string(kMaxAnimKeys) +
                               " keys at " + std::to_string(Out.FrameRate) + " per second");
      animated[static_cast<std::size_t>(nodeID)] = true;
      TVzAnimNodeVzM keys;
      keys.NodeID = nodeID;
      keys.Frames.resize(static_cast<std::size_t>(frames));
      for (std::int64_t k = 0; k < frames; ++k) {
        // Converts a frame index to file ticks. At 25 ticks per second and 30 frames per second,
        // frame 3 is tick 2.5.
        const double time = static_cast<double>(k) * tps / Out.FrameRate;
        keys.Frames[static_cast<std::size_t>(k)] =
            Local(SampleChannel(*channel, *m_AiNodes[static_cast<std::size_t>(nodeID)], time),
                  nodeID == 0);
      }
      Out.AnimNodes.push_back(std::move(keys));
    }
    Out.AnimNodeCount = static_cast<std::int32_t>(Out.AnimNodes.size());
    return true;
  }

  void WarnOfDroppedParts() {
    if (m_Scene.mNumCameras > 0)
      Warn(std::to_string(m_Scene.mNumCameras) + " cameras dropped (the mesh format has none)");
    if (m_Scene.mNumLights > 0)
      Warn(std::to_string(m_Scene.mNumLights) + " lights dropped (the importer keeps none)");
  }

  const aiScene& m_Scene;
  const TImportOptions& m_Options;
  const std::string& m_TextureStem;
  TImportResult& m_Result;
  TVzMat m_UpFrame{};
  // Lets a channel's rest pose be read from the assimp node behind a node index.
  std::vector<const aiNode*> m_AiNodes;  // parallel to Data.Nodes
  std::unordered_map<std::string, std::int32_t> m_NodeByName;
  // Maps an embedded texture's index to its written name, or to "" when it was damaged.
  std::unordered_map<int, std::string> m_EmbeddedNames;
  // Running total over all geometries, compared against kMaxPositions.
  std::int64_t m_Positions = 0;
};

}  // namespace

const aiScene* ReadModel(Assimp::Importer& Importer, const std::string& FileName,
                         std::string& Error) {
  // Meshes are split so that no geometry exceeds the vertex count AddGeometry accepts.
  Importer.SetPropertyInteger(AI_CONFIG_PP_SLM_VERTEX_LIMIT, kMaxGeomVertices);
  // One palette entry stays free for the geometry's own node (vertices that follow no bone).
  Importer.SetPropertyInteger(AI_CONFIG_PP_SBBC_MAX_BONES, kMaxSkinBones - 1);
  const aiScene* scene = nullptr;
  try {
    scene = Importer.ReadFile(FileName, kReadFlags);
  } catch (const std::exception& e) {  // assimp catches its own; this is the last guard
    Error = e.what();
    return nullptr;
  }
  if (scene == nullptr) {
    Error = Importer.GetErrorString();
    // A null scene always comes with a message, even when assimp gives none.
    if (Error.empty()) Error = "assimp read nothing";
  }
  return scene;
}

double TicksPerSecond(double FileValue) {
  // Zero, negative, NaN and infinite tick rates all become 25.
  return FileValue > 0 && std::isfinite(FileValue) ? FileValue : 25.0;
}

std::int32_t AnimFrameRate(double FileTicksPerSecond, const TImportOptions& Options) {
  // A rate given in the options overrides the file's.
  if (Options.Fps > 0) return Options.Fps;
  const double rounded = std::round(FileTicksPerSecond);
  // Ticks that are frames: a whole rate a player would use.
  if (rounded >= 1 && rounded <= kMaxFps && std::abs(FileTicksPerSecond - rounded) < 1e-6)
    return static_cast<std::int32_t>(rounded);
  return kDefaultFps;
}

std::int64_t AnimFrameCount(double Duration, double TicksPerSecond, std::int32_t Fps) {
  // For example, 50 ticks at 25 ticks per second and 30 frames per second is 60 frames, which
  // gives 61 keys counting both ends. A NaN duration gives a single key.
  const double frames = Duration / TicksPerSecond * Fps;
  if (!(frames >= 0)) return 1;
  if (frames >= static_cast<double>(kMaxAnimKeys)) return kMaxAnimKeys + 1;
  // A clip that ends within rounding of a key ends on it.
  return static_cast<std::int64_t>(std::floor(frames + 1e-6)) + 1;
}

bool ConvertScene(const aiScene& Scene, const TImportOptions& Options,
                  const std::string& TextureStem, TImportResult& Result, std::string& Error) {
  // Cleared first, so that the result never mixes in data from an earlier call.
  Result = {};
  // The converter holds only references to the arguments and lives only for this call.
  return TConverter(Scene, Options, TextureStem, Result).Run(Error);
}

}  // namespace vzimport
