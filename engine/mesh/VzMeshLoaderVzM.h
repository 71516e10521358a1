// The engine's mesh file ("VzM "): a chunked scene as exported from a modelling tool, read as it
// is stored and exported into the common mesh record with welded vertices, smoothed normals,
// tangent frames, animation keys and at most four weights per vertex.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/data/VzColor.h"
#include "engine/mesh/VzMeshLoader.h"

// ---- The file's contents as read ---------------------------------------------------------------

struct TVzMeshNodeVzM {
  std::int32_t OwnerID = -1;
  std::string Name;
  TVzMat Transform{};
};

struct TVzTexChannelVzM {
  std::int32_t TVCount = 0;
  std::vector<TVzVec2> TexCoords;
};

struct TVzFaceVzM {
  std::int32_t Vertices[3] = {0, 0, 0};                  // position indices
  std::int32_t Colors[3] = {0, 0, 0};                    // colour indices
  std::vector<std::array<std::int32_t, 3>> TexChannels;  // per channel, one index per corner
  std::int32_t SmoothGroup = 0;
  std::int32_t Material = 0;  // position in the geometry's Materials
};

struct TVzGeomVzM {
  std::int32_t NodeID = 0;
  std::int32_t VCount = 0, CCount = 0, FCount = 0, MCount = 0, TCount = 0;
  std::vector<TVzVec3> Vertices;
  std::vector<TVzColor> Colors;
  std::vector<TVzTexChannelVzM> TexChannels;
  std::vector<std::int32_t> Materials;
  std::vector<TVzFaceVzM> Faces;
};

struct TVzAnimNodeVzM {
  std::int32_t NodeID = 0;
  std::vector<TVzMat> Frames;
};

struct TVzAnimVzM {
  std::string Name;
  std::int32_t FrameCount = 0, FrameRate = 0, AnimNodeCount = 0;
  std::vector<TVzAnimNodeVzM> AnimNodes;
};

struct TVzSkinVzM {
  std::int32_t GeomID = 0;
  std::int32_t BoneCount = 0;
  std::vector<TVzMeshDataBone> Bones;
  std::vector<TVzMeshDataWeightList> Vertices;  // one per position of the geometry
};

struct TVzMaterialChannelVzM {
  std::string Name;
  bool TwoSided = false;
  std::uint32_t AmbientColor = 0, DiffuseColor = 0, SpecularColor = 0;  // 0xFFRRGGBB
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
  bool IlluminationMapEnable = false;
  std::string IlluminationMap;
  float IlluminationMapAmount = 0;
  bool BumpMapEnable = false;
  std::string BumpMap;
  float BumpMapAmount = 0;
};

struct TVzMaterialVzM {
  std::int32_t ChannelCount = 0;
  std::vector<TVzMaterialChannelVzM> Channels;
};

struct TVzLightVzM {
  std::int32_t NodeID = 0;
  std::uint8_t LightType = 0;  // 0 point, 1 spot, 2 directional
  bool Enabled = false;
  std::uint32_t Color = 0;  // 0xFFRRGGBB
  float AttStart = 0, AttEnd = 0, SpotInner = 0, SpotOutter = 0;
  float WidthInner = 0, WidthOutter = 0, HeightInner = 0, HeightOutter = 0;
};

struct TVzMeshDataVzM {
  std::int32_t NodeCount = 0;
  std::vector<TVzMeshNodeVzM> Nodes;
  std::int32_t GeomCount = 0;
  std::vector<TVzGeomVzM> Geoms;
  std::int32_t AnimCount = 0;
  std::vector<TVzAnimVzM> Anims;
  std::int32_t SkinCount = 0;
  std::vector<TVzSkinVzM> Skins;
  std::int32_t MaterialCount = 0;
  std::vector<TVzMaterialVzM> Materials;
  std::int32_t LightCount = 0;
  std::vector<TVzLightVzM> Lights;
  std::int32_t RagDollCount = 0;
  std::vector<TVzMeshDataRagdoll> RagDolls;
};

// Reads files whose first four bytes are "VzM ". Damaged input is refused with EVzReadError:
// - LoadStream throws it at the first short read (a file cut short, including inside the block
//   chain: a block running past the end or stray bytes after the last one), for a negative count or
//   one whose items cannot fit in the bytes left, for a map offset outside the file, for a skin
//   whose geometry does not exist, and when the file makes it read more than 4 items per byte of
//   file in total (map entries may share items). What was read before stays in GetMeshData().
// - ExportMesh throws it, leaving MeshData empty, when a count differs from its array (a section
//   cut in the middle by a failed load), when an index names nothing (a face's position, colour or
//   texture coordinate, its material when the geometry lists any, a skin's geometry, a weight's
//   bone), when a geometry welds into more than 65,535 vertices, or when the export would produce
//   more than 4 items per byte of the file read.
// A block of negative size cannot be skipped: a search that meets it fails with the read error,
// unless it is the block searched for (its items are read at the offsets of its map).
class TVzMeshLoaderVzM : public TVzMeshLoader {
 public:
  static std::string GetDifinition() { return "Vorz Mesh Loader"; }
  static bool CanLoadStream(TVzStream& Stream);

  void LoadStream(TVzStream& Stream) override;
  void ExportMesh(gpu::Device* Device, TVzMeshData& MeshData) override;
  TVzMeshDataVzM* GetMeshData() { return &m_MeshData; }

 private:
  class TReader;  // bounded reads of the file's fields

  // Leaves the stream at the data of the first block tagged Tag (any letter case), searching from
  // m_InitPos; false when there is none.
  bool FindBlock(const char* Tag);
  void ReadSections(TReader& Reader);
  // Count and offsets at the stream's position; items read at the offsets when the data block
  // exists, else left as default entries.
  template <class TItem, class TReadItem>
  void ReadMapSection(TReader& Reader, const char* DataTag, std::int32_t& Count,
                      std::vector<TItem>& Items, TReadItem ReadItem);

  TVzStream* m_Stream = nullptr;
  std::int64_t m_InitPos = 0;
  std::int64_t m_WorkLimit = 0;  // items a load may read, and an export produce: 4 per byte of file
  TVzMeshDataVzM m_MeshData;
};
