// Every character's ragdoll description built into bodies and joints in a physics world, dropped
// from its standing and its struck pose as the game's Kill does, under the game's gravity: no body
// explodes, sinks or flies off, and the body comes to rest lying on the floor with the skin
// following it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "physics/VzNewton.h"
#include "tests/content/characters/characters_support.h"
#include "tests/physics/ragdoll_support.h"

namespace {

using namespace characters_test;

// The game's ragdoll force: 12 units / s^2 down (the game's CharForce).
void CharForce(physics::Body& Body) {
  float mass, ixx, iyy, izz;
  Body.GetMassMatrix(mass, ixx, iyy, izz);
  Body.AddForce({0, -12 * mass, 0});
}

TVzMat BodyMatrix(const TVzRagdollSegment& Segment) {
  TVzMat out;
  const physics::Matrix m = Segment.NewtonBody->GetMatrix();
  std::memcpy(&out, m.m, sizeof out);
  return out;
}

TEST(CharacterRagdolls, EveryDescriptionHasTheShapeTheJointsNeed) {
  for (const TCharacterCase& c : Characters()) {
    SCOPED_TRACE(c.Name);
    const TVzMeshData data = MeshRecord(c.Name);
    ASSERT_EQ(data.RagDollCount, 1);
    const TVzMeshDataRagdoll& r = data.RagDolls[0];
    EXPECT_GE(r.BodyNodeCount, 1);
    EXPECT_EQ(r.ArmRNodeCount, 3);
    EXPECT_EQ(r.ArmLNodeCount, 3);
    EXPECT_EQ(r.LegRNodeCount, 3);
    EXPECT_EQ(r.LegLNodeCount, 3);
    std::vector<const TVzRagdollObject*> objects = {&r.Head, &r.Neck, &r.Pelvis};
    for (const auto* list : {&r.BodyNodes, &r.ArmRNodes, &r.ArmLNodes, &r.LegRNodes, &r.LegLNodes})
      for (const TVzRagdollObject& o : *list) objects.push_back(&o);
    // Every bone below the root is driven: by a body of its own or as a body's dependant.
    std::vector<int> drivenBy(data.Nodes.size(), 0);
    for (const TVzRagdollObject* o : objects) {
      ASSERT_GE(o->NodeID, 1);
      ASSERT_LT(o->NodeID, data.NodeCount);
      ++drivenBy[static_cast<std::size_t>(o->NodeID)];
      EXPECT_LT(o->MinV.x, o->MaxV.x) << data.Nodes[o->NodeID].Name;
      EXPECT_LT(o->MinV.y, o->MaxV.y) << data.Nodes[o->NodeID].Name;
      EXPECT_LT(o->MinV.z, o->MaxV.z) << data.Nodes[o->NodeID].Name;
      // A box about the size of a body part: larger than a finger, smaller than the body.
      const float size =
          std::max({o->MaxV.x - o->MinV.x, o->MaxV.y - o->MinV.y, o->MaxV.z - o->MinV.z});
      EXPECT_GT(size, 0.03f * c.Height) << data.Nodes[o->NodeID].Name;
      EXPECT_LT(size, 0.5f * c.Height) << data.Nodes[o->NodeID].Name;
      for (const TVzRagdollDependant& d : o->Dependants)
        ++drivenBy[static_cast<std::size_t>(d.NodeID)];
    }
    const std::int32_t skinNode = data.Geoms[0].NodeID;
    for (std::size_t n = 1; n < data.Nodes.size(); ++n)
      if (static_cast<std::int32_t>(n) != skinNode) {
        EXPECT_EQ(drivenBy[n], 1) << data.Nodes[n].Name;
      }
  }
}

class CharacterRagdollDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Level.AddRoom(20);
    m_Level.Finish();
    PhysWorldCreate(m_World, m_Level.Scene(), m_GameLock);
    ASSERT_NE(m_World.World, nullptr);
  }
  void TearDown() override { PhysWorldDestroy(m_World); }

  std::mutex m_GameLock;
  physics_test::LevelScene m_Level;
  TPhysWorld m_World;
};

TEST_F(CharacterRagdollDrop, FromStandingAndStruckPosesItCollapsesOntoTheFloorAndRests) {
  // The level mesh's collision margin and the penetration the solver leaves (see the physics
  // tests), in metres.
  constexpr float kContactSlack = 0.05f;
  for (const TCharacterCase& c : Characters()) {
    for (const char* pose : {"Stand", "Hit"}) {
      SCOPED_TRACE(std::string(c.Name) + " from " + pose);
      const TVzMeshData data = MeshRecord(c.Name);
      auto mesh = MeshOf(data);
      auto inst = mesh->InstanceCreate();
      const TVzMeshAnim& anim = mesh->Anims[static_cast<std::size_t>(mesh->AnimIndex(pose))];
      inst->FrameSet(pose, (anim.FrameCount - 1) * 0.2f);
      const float height = c.Height * c.Scale;  // metres
      auto ragdoll = TVzMeshRagdoll::Create(m_World.World.get(), inst.get(), &CharForce, c.Scale);
      ASSERT_NE(ragdoll, nullptr);
      ragdoll->Load();
      TVzMat placement;
      VzMatTranslation(placement, {0, 0.02f, 0});
      ragdoll->Transform(placement);
      ragdoll->Apply();
      const TVzRagdollGroup& g = ragdoll->RagdollGroups[0];
      float lowest = 1e30f, highest = -1e30f, farthest = 0;
      for (int update = 0; update < 250; ++update) {  // 5 s of game updates
        m_World.World->Update(1.0f);
        for (const auto& s : g.Segments) {
          const TVzMat m = BodyMatrix(*s);
          ASSERT_TRUE(std::isfinite(m.e30) && std::isfinite(m.e31) && std::isfinite(m.e32))
              << data.Nodes[s->NodeID].Name << " at update " << update;
          const TVzVec3 half = {s->Size.x / 2, s->Size.y / 2, s->Size.z / 2};
          for (const TVzVec3& corner : physics_test::Corners({-half.x, -half.y, -half.z}, half)) {
            TVzVec3 p;
            VzVec3TransformAffine(p, corner, m);
            lowest = std::min(lowest, p.y);
          }
          highest = std::max(highest, m.e31);
          farthest = std::max(farthest, std::hypot(m.e30, m.e32));
        }
      }
      EXPECT_GE(lowest, -kContactSlack) << "no body sinks into the floor";
      EXPECT_LT(highest, height) << "no body is thrown up";
      EXPECT_LT(farthest, height) << "no body flies off";
      float restHeight = 0;
      for (const auto& s : g.Segments) {
        restHeight = std::max(restHeight, BodyMatrix(*s).e31);
        // At rest: below the speeds at which the library lets bodies sleep.
        const physics::Vec3 v = s->NewtonBody->Velocity();
        EXPECT_LT(std::hypot(v.x, v.y, v.z), 0.8f) << data.Nodes[s->NodeID].Name;
      }
      EXPECT_LT(restHeight, 0.35f * height) << "lying on the floor";
      // The skin follows the bodies down.
      ragdoll->Apply();
      const TVzAABox skin = Bounds(SkinnedPositions(data, *inst));
      EXPECT_LT(skin.MaxV.y, 0.45f * height);
      EXPECT_GT(skin.MinV.y, -0.05f * height);
    }
  }
}

}  // namespace
