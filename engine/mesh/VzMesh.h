// Meshes built for drawing: the node hierarchy with bind transforms, one device mesh per geometry
// in the mesh effect's vertex layout, per-bone bounds, animations, materials and ragdoll
// descriptions. A mesh is built once from the common mesh record and never changes afterwards;
// any number of instances (VzMeshInst.h) pose and draw it. TVzMeshMgr names meshes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzResources.h"
#include "engine/math/VzBounds.h"
#include "engine/mesh/VzDeviceMesh.h"
#include "engine/mesh/VzMeshLoader.h"

class TVzMesh;
class TVzMeshInst;
class TVzStream;

struct TVzMeshNode {
  std::int32_t OwnerID = -1;  // parent, -1 for a root
  std::string Name;
  TVzMat Transform{};                 // bind-pose local transform, relative to the parent
  std::vector<std::int32_t> SlaveID;  // children, ascending
};

struct TVzMeshGeomBone {
  std::int32_t NodeID = 0;
  TVzMat Bind{};
  TVzBox BBox{};  // bind-pose positions of the vertices the bone influences; zero when VCount 0
  std::int32_t VCount = 0;  // vertex weights that refer to the bone
};

struct TVzMeshGeom {
  std::int32_t NodeID = 0;
  bool Skinned = false;
  TVzBox BBox{};  // the vertex positions, in the geometry's own space
  gpu::EffectHandle Technique;
  std::uint16_t MaxWeights = 0;  // skinned: 1 to 4; static: 0
  std::int32_t BoneCount = 0;
  std::uint16_t VertexStride = 0;
  std::vector<TVzMeshGeomBone> Bones;
  std::int32_t MaterialCount = 0;
  std::vector<std::int32_t> Materials;  // per subset, the index into TVzMesh::Materials
  std::unique_ptr<TVzDeviceMesh> Mesh;  // null for a geometry that could not be built
  bool Visible = false;
};

struct TVzMeshAnimFrame {
  TVzVec3 Scale{};
  TVzQuat Rotation{};
  TVzVec3 Translation{};
};

struct TVzMeshAnimNode {
  std::int32_t NodeID = 0;
  std::vector<TVzMeshAnimFrame> Frames;
};

struct TVzMeshAnim {
  std::string Name;
  std::int32_t FrameRate = 0;
  std::int32_t FrameCount = 0;
  std::int32_t NodeCount = 0;
  std::vector<TVzMeshAnimNode> Nodes;
};

// A mesh material is its record's first channel (colours as 0xAARRGGBB, the bits of TVzColor).
using TVzMeshMaterial = TVzMeshDataChannel;

using TVzMeshRagdollInfo = TVzMeshDataRagdoll;

// A subset of a mesh's nodes posed on its own.
struct TVzMeshBoneGroup {
  TVzMesh* Mesh = nullptr;
  std::vector<std::int32_t> Nodes;
};

struct TVzMeshAnimBlendEntry {
  std::int32_t AnimID = 0;
  float Weight = 0;
  // Per animated-node entry of the animation, in its order: true where the entry takes part.
  // Entries beyond the array's length do not.
  std::vector<bool> Bones;
  float Frame = 0;
};

// Work entry of one node while blending.
struct TVzMeshBlendNode {
  TVzQuat Rotation{};
  TVzVec3 Scaling{};
  TVzVec3 Translation{};
  float TotalWeight = 0;
};

struct TVzMeshAnimBlend {
  TVzMesh* Mesh = nullptr;
  std::vector<TVzMeshAnimBlendEntry> Anims;
  std::vector<TVzMeshBlendNode> NodeTransforms;  // one per node of the mesh
};

// The most bones one skinned geometry may have: the palette the mesh effect holds.
constexpr std::int32_t kVzMeshMaxBones = 128;

class TVzMesh : public TVzRes {
 public:
  ~TVzMesh() override;

  // Inherited; on success fetches "fx_Meshes" from the shader library.
  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  TVzEffect* Effect() const { return m_Effect; }

  // Builds the mesh from the record. A record that names something it does not have (a vertex,
  // material, skin, bone or node beyond its arrays, counts that disagree with their arrays) is
  // refused: grFail, one "(E)" log line, nothing built. Geometries the device cannot hold (no
  // vertices, more than 16-bit indices reach, no device) stay invisible without a device mesh.
  TVzResult LoadData(const TVzMeshData& MeshData);
  // The mesh as a record: vertices and faces read back from the device meshes in their layouts.
  TVzMeshData ExtractData() const;

  // First match by exact, case-sensitive name; -1 when none.
  std::int32_t NodeIndex(std::string_view NodeName) const;
  std::int32_t GeomIndex(std::string_view NodeName) const;
  std::int32_t AnimIndex(std::string_view AnimName) const;
  std::int32_t RagdollIndex(std::string_view RagdollName) const;

  // The caller owns what these return.
  std::unique_ptr<TVzMeshInst> InstanceCreate();
  TVzMeshBoneGroup BoneGroupCreate();
  TVzMeshAnimBlend AnimBlendCreate();

  std::int32_t NodeCount = 0, GeomCount = 0, AnimCount = 0, MaterialCount = 0, RagdollCount = 0;
  TVzBox BBox{};  // not maintained: bounds are per geometry and per bone
  std::vector<TVzMeshNode> Nodes;
  std::vector<TVzMeshGeom> Geoms;
  std::vector<TVzMeshAnim> Anims;
  std::vector<TVzMeshMaterial> Materials;
  std::vector<TVzMeshRagdollInfo> Ragdolls;

 private:
  void Clear();
  void LoadNodes(const TVzMeshData& MeshData);
  void LoadGeom(const TVzMeshData& MeshData, std::int32_t GeomID, TVzMeshGeom& Geom);
  void LoadAnims(const TVzMeshData& MeshData);
  void LoadMaterials(const TVzMeshData& MeshData);

  TVzEffect* m_Effect = nullptr;
};

class TVzMeshMgr : public TVzResMgr {
 public:
  // Null when no registered loader recognises the data (nothing logged), when the file cannot be
  // opened, the pack has no such entry, or the mesh refuses the record.
  TVzMesh* CreateMeshFromFile(std::u16string_view Name, const std::string& f);
  TVzMesh* CreateMeshFromBuffer(std::u16string_view Name, const void* Buffer, std::uint32_t Size);
  TVzMesh* CreateMeshFromPack(std::u16string_view Name, const std::string& FolderName,
                              const std::string& FileName);

  TVzMesh* FindMesh(std::u16string_view Name) const {
    return static_cast<TVzMesh*>(FindResource(Name));
  }
  TVzMesh* FindMesh(std::string_view AnsiName) const {
    return static_cast<TVzMesh*>(FindResource(AnsiName));
  }
  void AddMesh(TVzMesh* Mesh) { AddResource(Mesh); }
  void DeleteMesh(std::int32_t Index) { DeleteResource(Index); }
  void RemoveMesh(TVzMesh* Mesh) { RemoveResource(Mesh); }

 private:
  TVzMesh* CreateMeshFromStream(std::u16string_view Name, TVzStream& Stream);
};
