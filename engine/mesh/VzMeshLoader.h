// The common mesh record every mesh loader produces, the loader base class and the process-wide
// registry of loader classes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/VzClass.h"
#include "engine/math/VzMath.h"

class TVzStream;
namespace gpu {
class Device;
}

// ---- Mesh data -------------------------------------------------------------------------------
// Every count equals the length of the array after it; loaders and the routines below keep it so.
// The record's parts carry "MeshData" in their names: TVzMeshNode, TVzMeshGeom and the like are the
// built mesh resource's own records.

struct TVzMeshDataNode {
  std::int32_t OwnerID = -1;  // parent in Nodes, -1 for a root
  std::string Name;
  TVzMat Transform{};  // local, relative to the parent
};

struct TVzMeshDataVertex {
  TVzVec3 Position{}, Tangent{}, Binormal{}, Normal{};
  std::vector<TVzVec2> TexCoords;  // TCount channels, channel 0 first
  std::uint32_t Color = 0;         // 0xAARRGGBB
};

struct TVzMeshDataFace {
  std::uint16_t Indices[3] = {0, 0, 0};
  std::int32_t MaterialID = 0;  // position in the geometry's Materials
};

struct TVzMeshDataGeom {
  std::int32_t NodeID = 0;
  std::int32_t SkinID = -1;
  std::int32_t VCount = 0, FCount = 0, TCount = 0, MCount = 0;
  std::vector<TVzMeshDataVertex> Vertices;
  std::vector<TVzMeshDataFace> Faces;
  std::vector<std::int32_t> Materials;  // indices into TVzMeshData::Materials
};

struct TVzMeshDataWeight {
  std::int32_t BoneID = 0;  // index into the skin's Bones
  float Weight = 0;
};

struct TVzMeshDataWeightList {
  std::int32_t WeightCount = 0;
  std::vector<TVzMeshDataWeight> Weights;
};

struct TVzMeshDataBone {
  std::int32_t NodeID = 0;
  TVzMat Bind{};
};

struct TVzMeshDataSkin {
  std::int32_t GeomID = 0;
  std::int32_t MaxWeights = 0;
  std::int32_t BoneCount = 0;
  std::vector<TVzMeshDataBone> Bones;
  std::vector<TVzMeshDataWeightList> Vertices;  // one per vertex of the geometry
};

struct TVzMeshDataKey {
  TVzVec3 Scaling{};
  TVzQuat Rotation{};
  TVzVec3 Translation{};
};

struct TVzMeshDataAnimNode {
  std::int32_t NodeID = 0;
  std::vector<TVzMeshDataKey> Frames;  // FrameCount keys
};

struct TVzMeshDataAnim {
  std::string Name;
  std::int32_t FrameRate = 0;
  std::int32_t FrameCount = 0;
  std::int32_t NodeCount = 0;
  std::vector<TVzMeshDataAnimNode> Nodes;
};

struct TVzMeshDataChannel {
  std::string Name;
  bool TwoSided = false;
  std::uint32_t AmbientColor = 0, DiffuseColor = 0, SpecularColor = 0;
  float SpecularColorAmount = 0, SpecularPower = 0;
  std::uint32_t EmmissiveColor = 0;
  float EmmissiveColorAmount = 0;
  bool AmbientMapEnable = false;
  std::string AmbientMap;
  float AmbientMapAmount = 0;
  bool DiffuseMapEnable = false;
  std::string DiffuseMap;
  float DiffuseMapAmount = 0;
  bool SpecularMapEnable = false;
  std::string SpecularMap;
  float SpecularMapAmount = 0;
  bool OpacityMapEnable = false;
  std::string OpacityMap;
  float OpacityMapAmount = 0;
  bool LightMapEnable = false;
  std::string LightMap;
  float LightMapAmount = 0;
  bool NormalMapEnable = false;
  std::string NormalMap;
  float NormalMapAmount = 0;
};

struct TVzMeshDataMaterial {
  std::int32_t ChannelCount = 0;
  std::vector<TVzMeshDataChannel> Channels;
};

struct TVzRagdollDependant {
  std::int32_t NodeID = 0;
  TVzMat Offset{};
};

struct TVzRagdollObject {
  std::int32_t NodeID = 0;
  TVzVec3 MinV{}, MaxV{};  // the body's box in the space of Transform
  TVzMat Transform{};
  std::int32_t DependantCount = 0;
  std::vector<TVzRagdollDependant> Dependants;
};

struct TVzMeshDataRagdoll {
  std::int32_t NodeID = 0;
  TVzRagdollObject Head, Neck, Pelvis;
  std::int32_t BodyNodeCount = 0;
  std::vector<TVzRagdollObject> BodyNodes;
  std::int32_t ArmRNodeCount = 0;
  std::vector<TVzRagdollObject> ArmRNodes;
  std::int32_t ArmLNodeCount = 0;
  std::vector<TVzRagdollObject> ArmLNodes;
  std::int32_t LegRNodeCount = 0;
  std::vector<TVzRagdollObject> LegRNodes;
  std::int32_t LegLNodeCount = 0;
  std::vector<TVzRagdollObject> LegLNodes;
};

struct TVzMeshData {
  std::int32_t NodeCount = 0;
  std::vector<TVzMeshDataNode> Nodes;
  std::int32_t GeomCount = 0;
  std::vector<TVzMeshDataGeom> Geoms;
  std::int32_t SkinCount = 0;
  std::vector<TVzMeshDataSkin> Skins;
  std::int32_t AnimCount = 0;
  std::vector<TVzMeshDataAnim> Anims;
  std::int32_t MaterialCount = 0;
  std::vector<TVzMeshDataMaterial> Materials;
  std::int32_t RagDollCount = 0;
  std::vector<TVzMeshDataRagdoll> RagDolls;
};
using PVzMeshData = TVzMeshData*;

// All six counts to 0, every array released.
void VzEmptyMeshData(TVzMeshData& Data);
// Dest becomes an independent copy of Source (every array, string and ragdoll dependant).
void VzCopyMeshData(const TVzMeshData& Source, TVzMeshData& Dest);
// Every skin vertex with more than MaxCount weights keeps its MaxCount largest (ties in order of
// appearance), scaled to sum 1; vertices with MaxCount or fewer are left as they are.
void VzLimitMeshWeights(TVzMeshData& Data, std::int32_t MaxCount);

// ---- Loaders ---------------------------------------------------------------------------------

// A reader of one mesh file format. Class-level questions (definition, recognition) go through
// the loader's class reference; an instance reads one file or stream and exports it.
class TVzMeshLoader : public TVzClass {
 public:
  static std::string GetDifinition() { return "Undifined."; }
  // Must leave the stream's position where it found it.
  static bool CanLoadStream(TVzStream& Stream);

  // Opens the file read-only (the stream error reaches the caller) and calls LoadStream.
  virtual void LoadFile(const std::string& FileName);
  virtual void LoadStream(TVzStream& Stream);
  // Base: empties MeshData.
  virtual void ExportMesh(gpu::Device* Device, TVzMeshData& MeshData);
};

// Class reference of a loader: its class-level operations and a way to make an instance.
class CVzMeshLoaderClass {
 public:
  using TDefinition = std::string (*)();
  using TCanLoadStream = bool (*)(TVzStream&);
  using TCreate = std::unique_ptr<TVzMeshLoader> (*)();

  CVzMeshLoaderClass() = default;
  CVzMeshLoaderClass(TDefinition Definition, TCanLoadStream CanLoad, TCreate Create)
      : m_Definition(Definition), m_CanLoadStream(CanLoad), m_Create(Create) {}

  template <class T>
  static CVzMeshLoaderClass Of() {
    static_assert(std::is_base_of_v<TVzMeshLoader, T>);
    return CVzMeshLoaderClass(
        &T::GetDifinition, &T::CanLoadStream,
        []() -> std::unique_ptr<TVzMeshLoader> { return std::make_unique<T>(); });
  }

  bool Empty() const { return m_Create == nullptr; }
  std::string GetDifinition() const { return m_Definition(); }
  // Opens the file read-only, asks CanLoadStream, closes it. A file that cannot be opened raises
  // the stream error.
  bool CanLoadFile(const std::string& FileName) const;
  bool CanLoadStream(TVzStream& Stream) const { return m_CanLoadStream(Stream); }
  std::unique_ptr<TVzMeshLoader> Create() const { return m_Create(); }

  bool operator==(const CVzMeshLoaderClass& Other) const { return m_Create == Other.m_Create; }

 private:
  TDefinition m_Definition = nullptr;
  TCanLoadStream m_CanLoadStream = nullptr;
  TCreate m_Create = nullptr;
};

// Loader classes in registration order.
class TVzMeshLoaderRegistry {
 public:
  // Appends the class and logs "Mesh Loader Registered (<definition>)" from "Globals".
  void Register(const CVzMeshLoaderClass& LoaderClass);
  // The first class that recognises the file / stream; nullptr when none does.
  const CVzMeshLoaderClass* FindForFile(const std::string& FileName) const;
  const CVzMeshLoaderClass* FindForStream(TVzStream& Stream) const;
  const std::vector<CVzMeshLoaderClass>& Classes() const { return m_Classes; }

 private:
  std::vector<CVzMeshLoaderClass> m_Classes;
};

// The process-wide registry. The first call registers the engine's readers: the mesh file reader,
// then the optimized mesh reader.
TVzMeshLoaderRegistry& VzMeshLoaders();

// Chooses a loader for the stream (positioned at the mesh's first byte), loads and exports into
// MeshData. False, with MeshData untouched, when no registered loader recognises the data.
bool VzLoadMeshData(TVzStream& Stream, gpu::Device* Device, TVzMeshData& MeshData);
bool VzLoadMeshDataFromFile(const std::string& FileName, gpu::Device* Device,
                            TVzMeshData& MeshData);
