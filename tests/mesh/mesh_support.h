// Records the mesh tests build meshes from: a two-bone bar along +x with its bending and counting
// animations, a material and a ragdoll, and the byte form the mesh manager reads.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoader.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace mesh_test {

inline TVzMat Identity() {
  TVzMat m;
  VzMatIdentity(m);
  return m;
}

inline TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

inline TVzQuat RotationZ(float Degrees) {
  TVzQuat q;
  VzQuatRotationAxis(q, {0, 0, 1}, Degrees * std::numbers::pi_v<float> / 180.0f);
  return q;
}

inline TVzMeshDataKey Key(const TVzVec3& Translation, const TVzQuat& Rotation = {0, 0, 0, 1}) {
  return {{1, 1, 1}, Rotation, Translation};
}

// Nodes: 0 "Root", 1 "Bone1" (child of Root, at the origin), 2 "Bone2" (child of Bone1, at x = 1),
// 3 "Bar" (child of Root, carrying the geometry). The bar is a strip in the z = 0 plane from x = 0
// to x = 2, y = -Half … Half, in Segments quads; vertices with x < 1 follow Bone1, those with x > 1
// Bone2, those at x = 1 both by half (MaxWeights 2) or Bone1 (MaxWeights 1). Its material is
// two-sided. Animations: "Bend" (2 keys: straight, then Bone2 turned 90 degrees about +z) and
// "Count" (10 keys: Root moved to x = 10 k at key k).
inline TVzMeshData BarMesh(int MaxWeights = 2, int Segments = 8, float Half = 0.1f) {
  TVzMeshData data;
  data.Nodes = {{-1, "Root", Identity()},
                {0, "Bone1", Identity()},
                {1, "Bone2", Translation(1, 0, 0)},
                {0, "Bar", Identity()}};
  TVzMeshDataGeom geom;
  geom.NodeID = 3;
  geom.SkinID = 0;
  geom.TCount = 1;
  TVzMeshDataSkin skin;
  skin.GeomID = 0;
  skin.Bones = {{1, Identity()}, {2, Translation(-1, 0, 0)}};
  for (int i = 0; i <= Segments; ++i) {
    const float x = 2.0f * static_cast<float>(i) / static_cast<float>(Segments);
    for (const float y : {-Half, Half}) {
      TVzMeshDataVertex v;
      v.Position = {x, y, 0};
      v.Normal = {0, 0, -1};
      v.TexCoords = {{x * 0.5f, y > 0 ? 0.0f : 1.0f}};
      geom.Vertices.push_back(v);
      TVzMeshDataWeightList weights;
      if (x < 1.0f) {
        weights.Weights = {{0, 1.0f}};
      } else if (x > 1.0f) {
        weights.Weights = {{1, 1.0f}};
      } else if (MaxWeights >= 2) {
        weights.Weights = {{0, 0.5f}, {1, 0.5f}};
      } else {
        weights.Weights = {{0, 1.0f}};
      }
      weights.WeightCount = static_cast<std::int32_t>(weights.Weights.size());
      skin.Vertices.push_back(weights);
    }
  }
  for (int i = 0; i < Segments; ++i) {
    const auto a = static_cast<std::uint16_t>(i * 2);
    geom.Faces.push_back(
        {{a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 2)}, 0});
    geom.Faces.push_back({{static_cast<std::uint16_t>(a + 2), static_cast<std::uint16_t>(a + 1),
                           static_cast<std::uint16_t>(a + 3)},
                          0});
  }
  geom.Materials = {0};
  geom.VCount = static_cast<std::int32_t>(geom.Vertices.size());
  geom.FCount = static_cast<std::int32_t>(geom.Faces.size());
  geom.MCount = 1;
  skin.BoneCount = 2;
  skin.MaxWeights = MaxWeights;
  data.Geoms = {geom};
  data.Skins = {skin};

  TVzMeshDataAnim bend{"Bend", 25, 2, 1, {}};
  bend.Nodes = {{2, {Key({1, 0, 0}), Key({1, 0, 0}, RotationZ(90))}}};
  TVzMeshDataAnim count{"Count", 25, 10, 1, {}};
  TVzMeshDataAnimNode root{0, {}};
  for (int k = 0; k < 10; ++k) root.Frames.push_back(Key({10.0f * static_cast<float>(k), 0, 0}));
  count.Nodes = {root};
  data.Anims = {bend, count};

  TVzMeshDataChannel channel;
  channel.Name = "BarSkin";
  channel.TwoSided = true;
  channel.DiffuseColor = 0xFFC08040u;
  channel.DiffuseMapEnable = true;
  channel.DiffuseMap = "bar_d.dds";
  data.Materials = {{1, {channel}}};

  TVzMeshDataRagdoll ragdoll;
  ragdoll.NodeID = 0;
  ragdoll.Head.NodeID = 2;
  ragdoll.Neck.NodeID = 1;
  ragdoll.Pelvis.NodeID = 1;
  data.RagDolls = {ragdoll};

  data.NodeCount = 4;
  data.GeomCount = 1;
  data.SkinCount = 1;
  data.AnimCount = 2;
  data.MaterialCount = 1;
  data.RagDollCount = 1;
  return data;
}

// The record as a "VzMO" file.
inline std::vector<std::uint8_t> VzMOBytes(const TVzMeshData& Data) {
  TVzMemoryStream stream;
  VzWriteMeshVzMO(Data, stream);
  return stream.Bytes();
}

}  // namespace mesh_test
