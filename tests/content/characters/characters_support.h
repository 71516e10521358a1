// What the character tests share: the characters built once from the tree's content/, their mesh
// records read back through the loader registry, the names each character's game code plays, and
// the skin posed on the CPU.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/math/VzBounds.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "engine/mesh/VzMeshLoader.h"
#include "tools/vzcontent/VzContent.h"

namespace characters_test {

struct TCharacterCase {
  const char* Name;
  float Height;  // model units, bind pose
  float Scale;   // the game's model scale
  std::vector<std::string> Anims;
};

inline const std::vector<TCharacterCase>& Characters() {
  static const std::vector<TCharacterCase> cases = {
      {"Player",
       200,
       0.01f,
       {"Stand", "Walk", "Run", "Jump", "Hit", "Kick", "Attack0", "Attack1", "Attack2"}},
      {"Jason", 190, 0.01f, {"Stand", "Walk", "Jump", "Attack", "Hit"}},
      {"Patient", 68, 0.028f, {"Stand", "Walk", "Jump", "Attack", "Hit"}},
      {"Venom", 150, 0.02f, {"Stand", "Walk", "Run", "Attack", "Kick", "Hit", "GetUp"}},
  };
  return cases;
}

inline std::filesystem::path ContentDir() {
  return std::filesystem::path(VZ_SOURCE_DIR) / "content";
}

// Built once for the whole program: the generator is deterministic and takes a while.
inline const TVzContentPack& BuiltPack() {
  static const TVzContentPack pack = [] {
    TVzContentPack p;
    VzBuildCharacters(ContentDir(), p);
    return p;
  }();
  return pack;
}

inline const std::vector<std::uint8_t>& MeshBytes(const std::string& Name) {
  const TVzContentEntry* entry = BuiltPack().Find("Meshes", Name);
  if (entry == nullptr) throw std::runtime_error("no mesh " + Name);
  return entry->Bytes;
}

// The record as the game's loaders export it (no device: the welded vertices and keys).
inline TVzMeshData MeshRecord(const std::string& Name) {
  TVzMemoryStream stream(MeshBytes(Name));
  TVzMeshData data;
  if (!VzLoadMeshData(stream, nullptr, data)) throw std::runtime_error("no loader for " + Name);
  return data;
}

// A mesh resource without a device: nodes, animations and ragdolls work, nothing is drawn.
inline std::unique_ptr<TVzMesh> MeshOf(const TVzMeshData& Data) {
  auto mesh = std::make_unique<TVzMesh>();
  mesh->LoadData(Data);
  return mesh;
}

// The skin's vertices where the instance's palette puts them.
inline std::vector<TVzVec3> SkinnedPositions(const TVzMeshData& Data, TVzMeshInst& Inst) {
  const TVzMeshDataGeom& geom = Data.Geoms[0];
  const TVzMeshDataSkin& skin = Data.Skins[static_cast<std::size_t>(geom.SkinID)];
  const TVzMat* palette = Inst.SkinTransforms(0);
  std::vector<TVzVec3> out;
  for (std::size_t v = 0; v < geom.Vertices.size(); ++v) {
    TVzVec3 sum{0, 0, 0};
    for (const TVzMeshDataWeight& w : skin.Vertices[v].Weights) {
      TVzVec3 p;
      VzVec3TransformAffine(p, geom.Vertices[v].Position, palette[w.BoneID]);
      sum = {sum.x + p.x * w.Weight, sum.y + p.y * w.Weight, sum.z + p.z * w.Weight};
    }
    out.push_back(sum);
  }
  return out;
}

inline TVzAABox Bounds(const std::vector<TVzVec3>& Points) {
  TVzAABox box = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
  for (const TVzVec3& p : Points) {
    box.MinV = {std::min(box.MinV.x, p.x), std::min(box.MinV.y, p.y), std::min(box.MinV.z, p.z)};
    box.MaxV = {std::max(box.MaxV.x, p.x), std::max(box.MaxV.y, p.y), std::max(box.MaxV.z, p.z)};
  }
  return box;
}

}  // namespace characters_test
