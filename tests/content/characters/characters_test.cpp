// The characters as the generator builds them from content/: their pack entries and maps, the
// skin and its weights, the bind pose's size and orientation, every animation the game plays,
// feet that stay on the floor, loops without a seam, and descriptions that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include "engine/mesh/VzMeshLoaderVzM.h"
#include "tests/content/characters/characters_support.h"
#include "tools/vzcontent/characters/VzContentCharacters.h"

namespace {

using namespace characters_test;

// A weight is a double rounded to float (half an ulp of 1, 2^-24, each) and at most four are
// added in float (another 2^-24 per addition): the sum is within 8 × 2^-24 of 1.
constexpr float kWeightSumBound = 8.0f / 16777216.0f;

// Strips the extension after the last dot, as the device test's Map does; a name without a dot
// stays whole.
std::string TextureName(const std::string& MapFile) {
  return MapFile.substr(0, MapFile.rfind('.'));
}

TEST(Characters, EveryCharacterIsAMeshWithItsMapsInThePack) {
  const TVzContentPack& pack = BuiltPack();
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    const TVzMeshData data = MeshRecord(c.Name);
    // One geometry, skinned by the only skin.
    ASSERT_EQ(data.GeomCount, 1);
    ASSERT_EQ(data.SkinCount, 1);
    EXPECT_EQ(data.Geoms[0].SkinID, 0);
    // A few thousand triangles: enough for a smooth body, few enough for a software renderer.
    EXPECT_GE(data.Geoms[0].FCount, 1000);
    EXPECT_LE(data.Geoms[0].FCount, 6000);
    ASSERT_GE(data.MaterialCount, 2);
    for (const TVzMeshDataMaterial& m : data.Materials) {
      ASSERT_EQ(m.ChannelCount, 1);
      const TVzMeshDataChannel& ch = m.Channels[0];
      // The diffuse, specular and normal slots of a channel are checked alike.
      for (const auto& [enabled, file] : {std::pair{ch.DiffuseMapEnable, ch.DiffuseMap},
                                          std::pair{ch.SpecularMapEnable, ch.SpecularMap},
                                          std::pair{ch.NormalMapEnable, ch.NormalMap}}) {
        EXPECT_TRUE(enabled) << ch.Name;
        const std::string name = TextureName(file);
        // A starts-with test: Jason's maps must all begin with "CharJason".
        EXPECT_EQ(name.rfind("Char" + std::string(c.Name), 0), 0u) << file;
        const TVzContentEntry* map = pack.Find("Textures", name);
        ASSERT_NE(map, nullptr) << file;
        EXPECT_FALSE(map->Compress) << file;
        ASSERT_GE(map->Bytes.size(), 8u);
        // The size check keeps these iterators in range; bytes 1 to 3 of the PNG signature spell
        // PNG, while byte 0 goes unchecked.
        EXPECT_EQ(std::string(map->Bytes.begin() + 1, map->Bytes.begin() + 4), "PNG") << file;
      }
    }
  }
}

TEST(Characters, TheBuildIsTheSameEveryTime) {
  // A second full build from content/, compared entry by entry with the shared one: same order,
  // same names and the same bytes.
  TVzContentPack again;
  VzBuildCharacters(ContentDir(), again);
  // Asserted first, so the indexed loop stays in range of both packs.
  ASSERT_EQ(again.Entries().size(), BuiltPack().Entries().size());
  for (std::size_t i = 0; i < again.Entries().size(); ++i) {
    EXPECT_EQ(again.Entries()[i].Name, BuiltPack().Entries()[i].Name);
    // Comparing with == inside EXPECT_TRUE keeps a failure report down to the entry name rather
    // than two byte vectors.
    EXPECT_TRUE(again.Entries()[i].Bytes == BuiltPack().Entries()[i].Bytes)
        << again.Entries()[i].Name;
  }
}

TEST(Characters, EveryVertexHasOneToFourWeightsSummingToOne) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    // As written, before the reader limits anything.
    TVzMemoryStream stream(MeshBytes(c.Name));
    // Reads the file through the VzM loader directly, to see each weight list as it was stored.
    TVzMeshLoaderVzM loader;
    loader.LoadStream(stream);
    const TVzMeshDataVzM& file = *loader.GetMeshData();
    ASSERT_EQ(file.SkinCount, 1);
    const TVzSkinVzM& skin = file.Skins[0];
    // One weight list for each vertex of the only geometry.
    ASSERT_EQ(skin.Vertices.size(), static_cast<std::size_t>(file.Geoms[0].VCount));
    for (std::size_t v = 0; v < skin.Vertices.size(); ++v) {
      const TVzMeshDataWeightList& list = skin.Vertices[v];
      ASSERT_GE(list.WeightCount, 1) << "vertex " << v;
      ASSERT_LE(list.WeightCount, 4) << "vertex " << v;
      float sum = 0;
      for (const TVzMeshDataWeight& w : list.Weights) {
        ASSERT_GE(w.BoneID, 0);
        ASSERT_LT(w.BoneID, skin.BoneCount);
        EXPECT_GT(w.Weight, 0.0f);
        sum += w.Weight;
      }
      // kWeightSumBound is 8 / 2^24, about 4.8e-7.
      ASSERT_NEAR(sum, 1.0f, kWeightSumBound) << "vertex " << v;
    }
  }
}

TEST(Characters, TheBindPoseStandsOnTheOriginAtItsSizeFacingMinusZ) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    const TVzMeshData data = MeshRecord(c.Name);
    auto mesh = MeshOf(data);
    auto inst = mesh->InstanceCreate();
    // No FrameSet is called, so the palette puts the skin in the instance's initial pose.
    const TVzAABox box = Bounds(SkinnedPositions(data, *inst));
    // Within 5 % of the listed height: 190 to 210 units for the 200-unit Player.
    EXPECT_NEAR(box.MaxV.y, c.Height, 0.05f * c.Height);
    EXPECT_NEAR(box.MinV.y, 0.0f, 0.01f * c.Height) << "feet on the origin";
    // Roughly centred on the y axis, a person's width and depth.
    EXPECT_NEAR(box.MinV.x + box.MaxV.x, 0.0f, 0.05f * c.Height);
    EXPECT_LT(box.MaxV.x - box.MinV.x, c.Height);
    EXPECT_LT(box.MaxV.z - box.MinV.z, c.Height);
    // Facing -z: toes ahead of the ankles; the right hand on -x.
    auto at = [&](const char* Node) {
      const std::int32_t i = mesh->NodeIndex(Node);
      EXPECT_GE(i, 0) << Node;
      // max(i, 0) keeps the index valid for a missing node, which the EXPECT above has already
      // reported.
      return inst->NodeTransforms[static_cast<std::size_t>(std::max(i, 0))].TransformRen;
    };
    TVzVec3 toe;
    // A point 10 units along the foot's local -z lying at a smaller z than the ankle's translation
    // means the toes point towards -z.
    VzVec3TransformAffine(toe, {0, 0, -10}, at("LegR2"));
    EXPECT_LT(toe.z, at("LegR2").e32);
    EXPECT_LT(at("ArmR2").e30, 0.0f);
    EXPECT_GT(at("ArmL2").e30, 0.0f);
  }
}

TEST(Characters, FacesAreWoundSoTheirNormalsPointAwayFromTheBones) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    const TVzMeshData data = MeshRecord(c.Name);
    auto mesh = MeshOf(data);
    auto inst = mesh->InstanceCreate();
    // A bone's segment: from its node to its first child's node (a point for a leaf).
    auto segment = [&](std::int32_t Node) {
      const TVzMat& m = inst->NodeTransforms[static_cast<std::size_t>(Node)].TransformRen;
      const TVzVec3 head = {m.e30, m.e31, m.e32};
      const auto& slaves = mesh->Nodes[static_cast<std::size_t>(Node)].SlaveID;
      // A leaf's segment is a single point, so its vertices are judged by their distance from that
      // point.
      if (slaves.empty()) return std::pair{head, head};
      const TVzMat& t = inst->NodeTransforms[static_cast<std::size_t>(slaves[0])].TransformRen;
      return std::pair{head, TVzVec3{t.e30, t.e31, t.e32}};
    };
    const TVzMeshDataGeom& geom = data.Geoms[0];
    const TVzMeshDataSkin& skin = data.Skins[0];
    std::size_t outward = 0;
    for (std::size_t v = 0; v < geom.Vertices.size(); ++v) {
      const auto [a, b] =
          segment(skin.Bones[static_cast<std::size_t>(skin.Vertices[v].Weights[0].BoneID)].NodeID);
      const TVzVec3& p = geom.Vertices[v].Position;
      const TVzVec3 ab = {b.x - a.x, b.y - a.y, b.z - a.z};
      const float len2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
      // t projects p onto the segment, clamped to [0, 1]; len2 > 0 avoids dividing by zero for a
      // leaf. From a = (0,0,0), b = (0,10,0) and p = (3,12,0): t = 120 / 100 = 1.2, clamped to 1,
      // so away = (3,2,0).
      const float t =
          len2 > 0
              ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / len2,
                           0.0f, 1.0f)
              : 0.0f;
      const TVzVec3 away = {p.x - a.x - ab.x * t, p.y - a.y - ab.y * t, p.z - a.z - ab.z * t};
      const TVzVec3& n = geom.Vertices[v].Normal;
      // A positive dot product means the normal points away from the nearest point of the bone.
      if (n.x * away.x + n.y * away.y + n.z * away.z > 0) ++outward;
    }
    // Thin rigid parts (a blade beyond the hand) may face across their bone.
    EXPECT_GT(outward, geom.Vertices.size() * 9 / 10);
  }
}

TEST(Characters, EveryCharacterCarriesTheAnimationsItsGameCodePlays) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    const TVzMeshData data = MeshRecord(c.Name);
    auto mesh = MeshOf(data);
    for (const std::string& name : c.Anims) {
      const std::int32_t a = mesh->AnimIndex(name);
      ASSERT_GE(a, 0) << name;
      const TVzMeshAnim& anim = mesh->Anims[static_cast<std::size_t>(a)];
      // At least 8 frames per animation.
      EXPECT_GE(anim.FrameCount, 8) << name;
      // Every bone below the root is keyed, so no pose of the previous animation lingers.
      EXPECT_EQ(anim.NodeCount, mesh->NodeCount - 2) << name;
    }
  }
}

// Declared ahead, because the stun test below uses them before their definitions.
std::vector<TVzVec3> NodePositions(TVzMesh& Mesh, const std::string& Anim, float Frame);
float LargestMove(const std::vector<TVzVec3>& A, const std::vector<TVzVec3>& B);

// Lowest and highest skinned point over the frames of an animation.
TVzAABox PosedBounds(const TVzMeshData& Data, TVzMesh& Mesh, const std::string& Anim, float Frame) {
  // A fresh instance for each call, so no earlier pose carries over; the bounds cover the one
  // Frame given.
  auto inst = Mesh.InstanceCreate();
  inst->FrameSet(Anim, Frame);
  return Bounds(SkinnedPositions(Data, *inst));
}

TEST(Characters, StandingWalkingAndStrikingKeepTheFeetOnTheFloor) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    const TVzMeshData data = MeshRecord(c.Name);
    auto mesh = MeshOf(data);
    for (const std::string& name : c.Anims) {
      // Frames of these may leave the floor or lie flat, so they are not held to the feet rule.
      if (name == "Jump" || name == "Run" || name == "GetUp") continue;  // airborne or lying
      const TVzMeshAnim& anim = mesh->Anims[static_cast<std::size_t>(mesh->AnimIndex(name))];
      // Only whole frames are checked, not the poses between keys.
      for (std::int32_t f = 0; f < anim.FrameCount; ++f) {
        const TVzAABox box = PosedBounds(data, *mesh, name, static_cast<float>(f));
        // 2 % of the height: 1.36 units for the 68-unit Patient.
        EXPECT_NEAR(box.MinV.y, 0.0f, 0.02f * c.Height) << name << " frame " << f;
        // Upright, but for the boss, whom a stun throws to the floor.
        if (name != "Hit" || std::string(c.Name) != "Venom") {
          EXPECT_GT(box.MaxV.y, 0.6f * c.Height) << name << " frame " << f;
        }
      }
    }
  }
}

TEST(Characters, TheBossFallsWhenStunnedAndGetsUpFromLyingOnTheFloor) {
  // Index 3 of Characters() is Venom.
  const TCharacterCase& venom = Characters()[3];
  const TVzMeshData data = MeshRecord(venom.Name);
  auto mesh = MeshOf(data);
  const TVzMeshAnim& anim = mesh->Anims[static_cast<std::size_t>(mesh->AnimIndex("GetUp"))];
  const TVzAABox lying = PosedBounds(data, *mesh, "GetUp", 0);
  // Lying: the highest point under 35 % of its height, 52.5 of its 150 units.
  EXPECT_LT(lying.MaxV.y, 0.35f * venom.Height);
  EXPECT_GT(lying.MinV.y, -0.05f * venom.Height) << "not through the floor";
  // Stunned, it falls into the pose the get-up begins from.
  const TVzMeshAnim& hit = mesh->Anims[static_cast<std::size_t>(mesh->AnimIndex("Hit"))];
  // Compares every node at the last Hit frame with the first GetUp frame; the 2 % bound is 3
  // units.
  const float fallen = LargestMove(NodePositions(*mesh, "Hit", hit.FrameCount - 1.0f),
                                   NodePositions(*mesh, "GetUp", 0));
  EXPECT_LT(fallen, 0.02f * venom.Height);
  // It ends standing as it stands idle.
  const TVzAABox risen = PosedBounds(data, *mesh, "GetUp", static_cast<float>(anim.FrameCount - 1));
  const TVzAABox standing = PosedBounds(data, *mesh, "Stand", 0);
  // The tops must match within 3 units, so it rises to its full idle height.
  EXPECT_NEAR(risen.MaxV.y, standing.MaxV.y, 0.02f * venom.Height);
  EXPECT_NEAR(risen.MinV.y, 0.0f, 0.02f * venom.Height);
}

// Model-space positions of every node in one pose.
std::vector<TVzVec3> NodePositions(TVzMesh& Mesh, const std::string& Anim, float Frame) {
  auto inst = Mesh.InstanceCreate();
  inst->FrameSet(Anim, Frame);
  std::vector<TVzVec3> out;
  // Row 3 of each node's TransformRen is taken as its position.
  for (const TVzMeshNodeTransform& t : inst->NodeTransforms)
    out.push_back({t.TransformRen.e30, t.TransformRen.e31, t.TransformRen.e32});
  return out;
}

// Indexes B by A's size; every caller passes poses of one mesh, so both hold the same node count.
float LargestMove(const std::vector<TVzVec3>& A, const std::vector<TVzVec3>& B) {
  float largest = 0;
  for (std::size_t i = 0; i < A.size(); ++i)
    largest = std::max(largest, std::hypot(A[i].x - B[i].x, A[i].y - B[i].y, A[i].z - B[i].z));
  return largest;
}

TEST(Characters, WalkAndRunLoopWithoutAJumpAtTheSeam) {
  for (const TCharacterCase& c : Characters()) {
    for (const char* name : {"Walk", "Run"}) {
      // A character without this animation gets -1 from AnimIndex and is skipped.
      auto mesh = MeshOf(MeshRecord(c.Name));
      const std::int32_t a = mesh->AnimIndex(name);
      if (a < 0) continue;
      SCOPED_TRACE(std::string(c.Name) + " " + name);
      const std::int32_t n = mesh->Anims[static_cast<std::size_t>(a)].FrameCount;
      // The game plays frame F x phase: just before the end it is almost frame 0 again.
      const float epsilon = 0.01f;
      const auto first = NodePositions(*mesh, name, 0);
      float largestStep = 0;
      for (std::int32_t f = 1; f < n; ++f)
        largestStep =
            std::max(largestStep, LargestMove(NodePositions(*mesh, name, f - 1.0f),
                                              NodePositions(*mesh, name, static_cast<float>(f))));
      // The last-to-first step may be at most 1.5 times the largest step between neighbouring
      // frames.
      const float seam = LargestMove(NodePositions(*mesh, name, n - 1.0f), first);
      EXPECT_LE(seam, 1.5f * largestStep) << "the step from the last frame to the first";
      // At frame n - 0.01 the pose must be almost frame 0 again: with a largest step of 10 and a
      // height of 200 the bound is 2 × 0.01 × 10 + 0.2 = 0.4 units.
      EXPECT_LE(LargestMove(NodePositions(*mesh, name, n - epsilon), first),
                2 * epsilon * largestStep + 1e-3f * c.Height);
      // A moving cycle, not a held pose.
      EXPECT_GT(largestStep, 0.01f * c.Height);
    }
  }
}

TEST(Characters, EachSwingOfTheComboFlowsIntoTheNext) {
  // Index 0 of Characters() is the Player.
  const TCharacterCase& player = Characters()[0];
  auto mesh = MeshOf(MeshRecord(player.Name));
  for (const auto& [from, to] :
       {std::pair{"Attack0", "Attack1"}, std::pair{"Attack1", "Attack2"}}) {
    const TVzMeshAnim& anim = mesh->Anims[static_cast<std::size_t>(mesh->AnimIndex(from))];
    // The next swing starts as soon as this one is 80 % through, or when it has ended.
    for (const float progress : {0.8f, 1.0f}) {
      // With 21 frames the next swing is compared at frames 16 and 20.
      const float frame = (anim.FrameCount - 1) * progress;
      // Under 2 % of the height: 4 units for the 200-unit Player.
      EXPECT_LT(LargestMove(NodePositions(*mesh, from, frame), NodePositions(*mesh, to, 0)),
                0.02f * player.Height)
          << from << " at " << progress << " into " << to;
    }
  }
}

// ---- Refused descriptions ----------------------------------------------------------------------

// A minimal valid character; each case breaks one line of it.
const char* const kBaseCharacter = R"(name Tiny
bone Root at 0 0 0
bone Pelvis parent Root at 0 10 0
bone Chest parent Pelvis at 0 14 0
bone Neck parent Chest at 0 18 0
bone Head parent Neck at 0 19 0 tail 0 22 0
bone ArmR0 parent Chest at -2 17 0 along
bone ArmR1 parent ArmR0 at -5 17 0 along
bone ArmR2 parent ArmR1 at -8 17 0 tail -9 17 0 along
bone ArmL0 parent Chest at 2 17 0 along
bone ArmL1 parent ArmL0 at 5 17 0 along
bone ArmL2 parent ArmL1 at 8 17 0 tail 9 17 0 along
bone LegR0 parent Pelvis at -1 9 0
bone LegR1 parent LegR0 at -1 5 0
bone LegR2 parent LegR1 at -1 1 0 tail -1 0 -2
bone LegL0 parent Pelvis at 1 9 0
bone LegL1 parent LegL0 at 1 5 0
bone LegL2 parent LegL1 at 1 1 0 tail 1 0 -2
material Skin pattern skin color 200 160 140 size 16
tube Body material Skin {
  ring Pelvis 0 2 1
  ring Chest 1 2 1
}
ragdoll {
  head Head
  neck Neck
  pelvis Pelvis
  body Chest
  arm_r ArmR0 ArmR1 ArmR2
  arm_l ArmL0 ArmL1 ArmL2
  leg_r LegR0 LegR1 LegR2
  leg_l LegL0 LegL1 LegL2
}
anim Walk walk.txt
)";

// A four-frame looping walk with one key; every broken case starts from this text or
// kBaseCharacter.
const char* const kBaseWalk = R"(loop frames 4
key 0 {
  LegR0 x 20
}
mirror shift 0.5
)";

// Only the first match is replaced; when From is not found the text is returned whole, and the
// case would then build and be reported as accepted.
std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
  const std::size_t at = Text.find(From);
  if (at != std::string::npos) Text.replace(at, From.size(), To);
  return Text;
}

TEST(Characters, BadDescriptionsAreRefusedWithFileAndLine) {
  struct TCase {
    const char* What;
    std::string Character, Walk;
    const char* Message;  // the whole message, from the file name on
  };
  const std::string base = kBaseCharacter, walk = kBaseWalk;
  const TCase cases[] = {
      {"an unknown parent", Replaced(base, "parent Chest at 0 18", "parent Chets at 0 18"), walk,
       "tiny.txt:5: unknown parent bone 'Chets'"},
      {"a bone cycle", Replaced(base, "Pelvis parent Root", "Pelvis parent Chest"), walk,
       "tiny.txt:3: bone 'Pelvis' is its own ancestor"},
      {"a ragdoll without a neck", Replaced(base, "  neck Neck\n", ""), walk,
       "tiny.txt:24: the ragdoll has no neck"},
      {"a two-segment arm", Replaced(base, "arm_r ArmR0 ArmR1 ArmR2", "arm_r ArmR0 ArmR1"), walk,
       "tiny.txt:24: the ragdoll's arm_r needs three segments"},
      {"an animation naming an unknown bone", base, Replaced(walk, "LegR0 x 20", "Tail x 20"),
       "walk.txt:3: unknown bone 'Tail'"},
      {"an unknown axis", base, Replaced(walk, "LegR0 x 20", "LegR0 w 20"),
       "walk.txt:3: expected an axis x, y or z, found 'w'"},
      {"an unknown material", Replaced(base, "tube Body material Skin", "tube Body material Skn"),
       walk, "tiny.txt:20: unknown material 'Skn'"},
  };
  const std::filesystem::path dir = std::filesystem::path(VZ_TEST_DATA_DIR) / "bad_characters";
  // Does nothing when the directory already exists.
  std::filesystem::create_directories(dir);
  auto write = [&](const char* File, const std::string& Text) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the build reads it.
    std::ofstream(dir / File, std::ios::binary) << Text;
  };
  {
    // The unbroken pair must build first, so each failure below comes from its own one broken
    // line.
    write("tiny.txt", base);
    write("walk.txt", walk);
    TVzContentPack pack;
    ASSERT_NO_THROW(VzBuildCharacter(dir / "tiny.txt", pack)) << "the unbroken description";
    EXPECT_NE(pack.Find("Meshes", "Tiny"), nullptr);
  }
  for (const TCase& c : cases) {
    // Both files are rewritten for every case, so no case inherits the previous case's break.
    write("tiny.txt", c.Character);
    write("walk.txt", c.Walk);
    TVzContentPack pack;
    try {
      VzBuildCharacter(dir / "tiny.txt", pack);
      // Reached only when the build threw nothing.
      ADD_FAILURE() << c.What << " was accepted";
    } catch (const TVzContentError& e) {
      const std::string message = e.what();
      // Searched for, not compared, so whatever precedes the file name in the message does not
      // matter.
      EXPECT_NE(message.find(c.Message), std::string::npos) << c.What << ": " << message;
    }
  }
}

}  // namespace
