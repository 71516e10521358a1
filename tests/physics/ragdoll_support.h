// What the physics tests build ragdolls from: a T-posed character 200 model units tall (2 world
// units at the game's scale 0.01) whose skin is one box per bone, with a ragdoll description of a
// head, a neck, a pelvis, two spine segments and three segments per limb; written as a "VzMO" file
// and read back through the loader registry, then built without a device (posing works, nothing
// is drawn). Also a level of floor quads in a scene on a core that was never initialised.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/VzCore.h"
#include "engine/data/VzStream.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "engine/mesh/VzMeshLoader.h"
#include "physics/VzNewton.h"
#include "scene/VzSceneGraph.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace physics_test {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kGameScale = 0.01f;
// About Earth's gravity for a 2-unit-tall character, one unit a metre (units / s^2).
constexpr float kGravity = 9.8f;

// Gravity as the game's force callback gives it: a force of mass x g downwards.
inline void Gravity(physics::Body& Body) {
  float mass, ixx, iyy, izz;
  Body.GetMassMatrix(mass, ixx, iyy, izz);
  Body.AddForce({0, -kGravity * mass, 0});
}

inline TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

inline TVzMat Product(const TVzMat& A, const TVzMat& B) {
  TVzMat out;
  VzMatMultiply(out, A, B);
  return out;
}

inline TVzMat Inverse(const TVzMat& M) {
  TVzMat out;
  VzMatInverse(out, M);
  return out;
}

// A bone of the character: its parent (an index into kBones, -1 under the root), its frame in
// model space and its box in that frame.
struct TBone {
  const char* Name;
  std::int32_t Parent;
  TVzVec3 Position;
  float TurnY;  // radians about y: the arms' boxes run along their frame's z
  TVzVec3 MinV, MaxV;
};

// Model units (centimetres). Boxes of bones that are not linked by a joint keep a gap.
enum : std::int32_t {
  bPelvis,
  bBody0,
  bBody1,
  bNeck,
  bHead,
  bArmR0,
  bArmR1,
  bArmR2,
  bArmL0,
  bArmL1,
  bArmL2,
  bLegR0,
  bLegR1,
  bLegR2,
  bLegL0,
  bLegL1,
  bLegL2,
  kBoneCount
};

// clang-format off
inline const std::array<TBone, kBoneCount> kBones = {{
    {"Pelvis", -1,     {0, 100, 0},    0,         {-15, -10, -10}, {15, 8, 10}},
    {"Body0",  bPelvis, {0, 110, 0},   0,         {-14, 0, -9},    {14, 28, 9}},
    {"Body1",  bBody0,  {0, 140, 0},   0,         {-14, 0, -9},    {14, 28, 9}},
    {"Neck",   bBody1,  {0, 170, 0},   0,         {-4, 0, -4},     {4, 8, 4}},
    {"Head",   bNeck,   {0, 180, 0},   0,         {-9, 0, -10},    {9, 20, 10}},
    {"ArmR0",  bBody1,  {-16, 162, 0}, -kPi / 2,  {-5, -5, 0},     {5, 5, 26}},
    {"ArmR1",  bArmR0,  {-44, 162, 0}, -kPi / 2,  {-4, -4, 0},     {4, 4, 24}},
    {"ArmR2",  bArmR1,  {-70, 162, 0}, -kPi / 2,  {-4, -2, 0},     {4, 2, 14}},
    {"ArmL0",  bBody1,  {16, 162, 0},  kPi / 2,   {-5, -5, 0},     {5, 5, 26}},
    {"ArmL1",  bArmL0,  {44, 162, 0},  kPi / 2,   {-4, -4, 0},     {4, 4, 24}},
    {"ArmL2",  bArmL1,  {70, 162, 0},  kPi / 2,   {-4, -2, 0},     {4, 2, 14}},
    {"LegR0",  bPelvis, {-9, 88, 0},   0,         {-6, -40, -6},   {6, 0, 6}},
    {"LegR1",  bLegR0,  {-9, 46, 0},   0,         {-5, -40, -5},   {5, 0, 5}},
    {"LegR2",  bLegR1,  {-9, 4, 0},    0,         {-5, -4, -6},    {5, 0, 14}},
    {"LegL0",  bPelvis, {9, 88, 0},    0,         {-6, -40, -6},   {6, 0, 6}},
    {"LegL1",  bLegL0,  {9, 46, 0},    0,         {-5, -40, -5},   {5, 0, 5}},
    {"LegL2",  bLegL1,  {9, 4, 0},     0,         {-5, -4, -6},    {5, 0, 14}},
}};
// clang-format on

// Mesh nodes: 0 "Root", 1 + bone, then "Skin" (the geometry) and "HeadTop" (a dependant of the
// head, 20 units above it).
constexpr std::int32_t kRootNode = 0;
constexpr std::int32_t kSkinNode = 1 + kBoneCount;
constexpr std::int32_t kHeadTopNode = 2 + kBoneCount;
inline std::int32_t NodeOf(std::int32_t Bone) { return 1 + Bone; }

inline TVzMat BoneModel(const TBone& Bone) {
  TVzMat m;
  VzMatRotationY(m, Bone.TurnY);
  m.e30 = Bone.Position.x;
  m.e31 = Bone.Position.y;
  m.e32 = Bone.Position.z;
  return m;
}

inline TVzMat NodeModel(std::int32_t Bone) {
  return Bone < 0 ? Translation(0, 0, 0) : BoneModel(kBones[Bone]);
}

inline std::array<TVzVec3, 8> Corners(const TVzVec3& A, const TVzVec3& B) {
  return {{{A.x, A.y, A.z},
           {B.x, A.y, A.z},
           {B.x, B.y, A.z},
           {A.x, B.y, A.z},
           {A.x, A.y, B.z},
           {B.x, A.y, B.z},
           {B.x, B.y, B.z},
           {A.x, B.y, B.z}}};
}

inline TVzRagdollObject Object(std::int32_t Bone) {
  TVzRagdollObject object;
  object.NodeID = NodeOf(Bone);
  object.MinV = kBones[Bone].MinV;
  object.MaxV = kBones[Bone].MaxV;
  object.Transform = BoneModel(kBones[Bone]);
  return object;
}

// The skin: the eight corners of every bone's box, each weighted wholly to its bone (bone b of
// the skin is bone b of kBones), twelve triangles a box.
inline void AddSkin(TVzMeshData& Data) {
  TVzMeshDataGeom geom;
  geom.NodeID = kSkinNode;
  geom.SkinID = 0;
  geom.TCount = 1;
  TVzMeshDataSkin skin;
  skin.GeomID = 0;
  skin.MaxWeights = 1;
  // clang-format off
  static constexpr std::uint16_t kBoxFaces[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                                  3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
  // clang-format on
  for (std::int32_t b = 0; b < kBoneCount; ++b) {
    const TVzMat model = BoneModel(kBones[b]);
    skin.Bones.push_back({NodeOf(b), Inverse(model)});
    const auto base = static_cast<std::uint16_t>(geom.Vertices.size());
    for (const TVzVec3& corner : Corners(kBones[b].MinV, kBones[b].MaxV)) {
      TVzMeshDataVertex v;
      VzVec3TransformAffine(v.Position, corner, model);
      v.Normal = {0, 1, 0};
      v.TexCoords = {{0, 0}};
      geom.Vertices.push_back(v);
      skin.Vertices.push_back({1, {{b, 1.0f}}});
    }
    for (int i = 0; i < 36; i += 3)
      geom.Faces.push_back({{static_cast<std::uint16_t>(base + kBoxFaces[i]),
                             static_cast<std::uint16_t>(base + kBoxFaces[i + 1]),
                             static_cast<std::uint16_t>(base + kBoxFaces[i + 2])},
                            0});
  }
  geom.VCount = static_cast<std::int32_t>(geom.Vertices.size());
  geom.FCount = static_cast<std::int32_t>(geom.Faces.size());
  geom.MCount = 1;
  geom.Materials = {0};
  skin.BoneCount = kBoneCount;
  Data.Geoms = {geom};
  Data.Skins = {skin};
  TVzMeshDataChannel channel;
  channel.Name = "Skin";
  Data.Materials = {{1, {channel}}};
}

inline TVzMeshData CharacterRecord() {
  TVzMeshData data;
  data.Nodes.push_back({-1, "Root", Translation(0, 0, 0)});
  for (std::int32_t b = 0; b < kBoneCount; ++b) {
    const std::int32_t parent = kBones[b].Parent;
    const TVzMat local = Product(BoneModel(kBones[b]), Inverse(NodeModel(parent)));
    data.Nodes.push_back({parent < 0 ? kRootNode : NodeOf(parent), kBones[b].Name, local});
  }
  data.Nodes.push_back({kRootNode, "Skin", Translation(0, 0, 0)});
  data.Nodes.push_back({NodeOf(bHead), "HeadTop", Translation(0, 20, 0)});
  AddSkin(data);

  TVzMeshDataRagdoll ragdoll;
  ragdoll.NodeID = kRootNode;
  ragdoll.Head = Object(bHead);
  ragdoll.Head.Dependants = {{kHeadTopNode, Translation(0, 20, 0)}};
  ragdoll.Head.DependantCount = 1;
  ragdoll.Neck = Object(bNeck);
  ragdoll.Pelvis = Object(bPelvis);
  auto list = [](std::initializer_list<std::int32_t> Bones, std::int32_t& Count,
                 std::vector<TVzRagdollObject>& Out) {
    for (std::int32_t b : Bones) Out.push_back(Object(b));
    Count = static_cast<std::int32_t>(Out.size());
  };
  list({bBody0, bBody1}, ragdoll.BodyNodeCount, ragdoll.BodyNodes);
  list({bArmR0, bArmR1, bArmR2}, ragdoll.ArmRNodeCount, ragdoll.ArmRNodes);
  list({bArmL0, bArmL1, bArmL2}, ragdoll.ArmLNodeCount, ragdoll.ArmLNodes);
  list({bLegR0, bLegR1, bLegR2}, ragdoll.LegRNodeCount, ragdoll.LegRNodes);
  list({bLegL0, bLegL1, bLegL2}, ragdoll.LegLNodeCount, ragdoll.LegLNodes);
  data.RagDolls = {ragdoll};

  data.NodeCount = static_cast<std::int32_t>(data.Nodes.size());
  data.GeomCount = 1;
  data.SkinCount = 1;
  data.MaterialCount = 1;
  data.RagDollCount = 1;
  return data;
}

// The record through the "VzMO" writer and the loader registry, built without a device.
inline std::unique_ptr<TVzMesh> MeshFromFile(const TVzMeshData& Record) {
  TVzMemoryStream file;
  VzWriteMeshVzMO(Record, file);
  TVzMemoryStream readBack(file.Bytes());
  TVzMeshData data;
  if (!VzLoadMeshData(readBack, nullptr, data)) return nullptr;
  auto mesh = std::make_unique<TVzMesh>();
  if (mesh->LoadData(data) != grOk) return nullptr;
  return mesh;
}

// A scene without a device: a core that was never initialised gives the scene no graphics, but
// its geometry, colliders and octree work.
class LevelScene {
 public:
  LevelScene() : m_Core(std::make_unique<TVzCore>()) {
    m_Scene = std::make_unique<TVzSceneGraph>(m_Core.get());
  }
  ~LevelScene() {
    m_Scene.reset();
    m_Core.reset();
  }

  // A grid of Cells x Cells floor quads at height Y over [-Half, Half] on x and z.
  TVzSGGeom* AddFloor(float Half, float Y, std::int32_t Cells = 1, bool Collide = true) {
    auto* geom = new TVzSGGeom(m_Scene.get());
    for (std::int32_t i = 0; i <= Cells; ++i)
      for (std::int32_t j = 0; j <= Cells; ++j) {
        TVzSGVertexGeom v{};
        v.Position = {-Half + 2 * Half * static_cast<float>(i) / static_cast<float>(Cells), Y,
                      -Half + 2 * Half * static_cast<float>(j) / static_cast<float>(Cells)};
        v.Normal = {0, 1, 0};
        geom->Vertices.push_back(v);
      }
    for (std::int32_t i = 0; i < Cells; ++i)
      for (std::int32_t j = 0; j < Cells; ++j) {
        const auto a = static_cast<std::uint16_t>(i * (Cells + 1) + j);
        const auto b = static_cast<std::uint16_t>(a + 1);
        const auto c = static_cast<std::uint16_t>(a + Cells + 1);
        const auto d = static_cast<std::uint16_t>(c + 1);
        geom->Faces.insert(geom->Faces.end(), {a, b, d, a, d, c});
      }
    geom->VCount = static_cast<std::int32_t>(geom->Vertices.size());
    geom->FCount = static_cast<std::int32_t>(geom->Faces.size() / 3);
    TVzAABox box = {{-Half, Y, -Half}, {Half, Y, Half}};
    VzAABoxToBox(geom->OOBox, box);
    VzMatIdentity(geom->Transform);
    geom->ComputeAABox(geom->AABox);
    geom->SetCollide(Collide);
    return geom;
  }
  // A floor at y = 0 under a ceiling at y = 8 that only gives the level its height.
  void AddRoom(float Half, std::int32_t Cells = 1) {
    AddFloor(Half, 0, Cells);
    AddFloor(Half, 8, 1, false);
  }
  // Files the frames: the scene's box becomes theirs (with a margin).
  void Finish() { m_Scene->OcTreeRebuildCheck(); }

  TVzSceneGraph& Scene() const { return *m_Scene; }

 private:
  std::unique_ptr<TVzCore> m_Core;
  std::unique_ptr<TVzSceneGraph> m_Scene;
};

}  // namespace physics_test
