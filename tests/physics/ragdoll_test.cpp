// Ragdolls built from a character's description: segments and their boxes, refused descriptions,
// the hand-over from the animated pose, a drop onto the level (rest, joint limits, the skin
// following the bodies), impulses, and many ragdolls made and freed in one world.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>

#include "tests/physics/ragdoll_support.h"

namespace {

using namespace physics_test;

TVzMat BodyMat(const TVzRagdollSegment& Segment) {
  TVzMat out;
  const physics::Matrix m = Segment.NewtonBody->GetMatrix();
  std::memcpy(&out, m.m, sizeof out);
  return out;
}

TVzVec3 Moved(const TVzVec3& P, const TVzMat& M) {
  TVzVec3 out;
  VzVec3TransformAffine(out, P, M);
  return out;
}

// Rounding of products of a few matrices of magnitudes up to 200 (model units).
constexpr float kRounding = 1e-4f;

void ExpectNear(const TVzVec3& Expected, const TVzVec3& Actual, float Tolerance,
                const std::string& What) {
  EXPECT_NEAR(Actual.x, Expected.x, Tolerance) << What;
  EXPECT_NEAR(Actual.y, Expected.y, Tolerance) << What;
  EXPECT_NEAR(Actual.z, Expected.z, Tolerance) << What;
}

void ExpectSameMat(const TVzMat& Expected, const TVzMat& Actual, float Tolerance,
                   const std::string& What) {
  const float* a = &Expected.e00;
  const float* b = &Actual.e00;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(b[i], a[i], Tolerance) << What << ", element " << i;
}

class Ragdoll : public ::testing::Test {
 protected:
  void SetUp() override {
    m_Mesh = MeshFromFile(CharacterRecord());
    ASSERT_NE(m_Mesh, nullptr);
    m_Inst = m_Mesh->InstanceCreate();
    m_Level.AddRoom(10);
    m_Level.Finish();
    PhysWorldCreate(m_World, m_Level.Scene(), m_GameLock);
    ASSERT_NE(m_World.World, nullptr);
  }
  void TearDown() override { PhysWorldDestroy(m_World); }

  std::unique_ptr<TVzMeshRagdoll> Make(float Scale = kGameScale) {
    return TVzMeshRagdoll::Create(m_World.World.get(), m_Inst.get(), &Gravity, Scale);
  }

  // As the game's Kill: from the current pose, moved to Placement, applied once.
  std::unique_ptr<TVzMeshRagdoll> TakeOver(const TVzMat& Placement) {
    auto ragdoll = Make();
    if (ragdoll == nullptr) return nullptr;
    ragdoll->Load();
    ragdoll->Transform(Placement);
    ragdoll->Apply();
    return ragdoll;
  }

  void Step(int Updates) {
    for (int i = 0; i < Updates; ++i) m_World.World->Update(1.0f);
  }

  const TVzMat& Ren(std::int32_t Node) const { return m_Inst->NodeTransforms[Node].TransformRen; }

  // Every skinned vertex where the palette puts it.
  std::vector<TVzVec3> SkinnedVertices() const {
    const TVzMeshData record = CharacterRecord();
    const TVzMat* palette = m_Inst->SkinTransforms(0);
    std::vector<TVzVec3> out;
    for (std::size_t v = 0; v < record.Geoms[0].Vertices.size(); ++v) {
      const std::int32_t bone = record.Skins[0].Vertices[v].Weights[0].BoneID;
      out.push_back(Moved(record.Geoms[0].Vertices[v].Position, palette[bone]));
    }
    return out;
  }

  std::mutex m_GameLock;
  LevelScene m_Level;
  TPhysWorld m_World;
  std::unique_ptr<TVzMesh> m_Mesh;
  std::unique_ptr<TVzMeshInst> m_Inst;
};

// ---- Building ----------------------------------------------------------------------------------

TEST_F(Ragdoll, SegmentsComeInCreationOrderWithTheMassesOfTheirKind) {
  auto ragdoll = Make();
  ASSERT_NE(ragdoll, nullptr);
  EXPECT_TRUE(ragdoll->Enabled());
  ASSERT_EQ(ragdoll->RagdollGroups.size(), 1u);
  const TVzRagdollGroup& g = ragdoll->RagdollGroups[0];
  EXPECT_EQ(g.NodeID, kRootNode);
  struct Expected {
    std::int32_t Bone;
    float Mass;
  };
  // clang-format off
  const Expected order[] = {{bHead, 2}, {bNeck, 1}, {bPelvis, 5}, {bBody0, 3}, {bBody1, 3},
                            {bArmR0, 2}, {bArmR1, 2}, {bArmR2, 2}, {bArmL0, 2}, {bArmL1, 2},
                            {bArmL2, 2}, {bLegR0, 3}, {bLegR1, 3}, {bLegR2, 3}, {bLegL0, 3},
                            {bLegL1, 3}, {bLegL2, 3}};
  // clang-format on
  ASSERT_EQ(g.Segments.size(), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    const TVzRagdollSegment& s = *g.Segments[i];
    const std::string name = kBones[order[i].Bone].Name;
    EXPECT_EQ(s.NodeID, NodeOf(order[i].Bone)) << name;
    float mass, ixx, iyy, izz;
    s.NewtonBody->GetMassMatrix(mass, ixx, iyy, izz);
    EXPECT_EQ(mass, order[i].Mass) << name;
    EXPECT_EQ(s.NewtonBody->GetForceAndTorqueCallback(), &Gravity) << name;
  }
  EXPECT_EQ(g.BHead, g.Segments[0].get());
  EXPECT_EQ(g.BNeck, g.Segments[1].get());
  EXPECT_EQ(g.BPelvis, g.Segments[2].get());
  ASSERT_EQ(g.BBody.size(), 2u);
  EXPECT_EQ(g.BBody[1], g.Segments[4].get());
  ASSERT_EQ(g.BArmL.size(), 3u);
  EXPECT_EQ(g.BArmL[0], g.Segments[8].get());
  ASSERT_EQ(g.BLegL.size(), 3u);
  EXPECT_EQ(g.BLegL[2], g.Segments[16].get());
  ASSERT_EQ(g.BHead->Dependants.size(), 1u);
  EXPECT_EQ(g.BHead->Dependants[0].NodeID, kHeadTopNode);
  // Level body plus seventeen.
  EXPECT_EQ(m_World.World->BodyCount(), 18);
}

TEST_F(Ragdoll, ASegmentBoxIsScaledAndCentredWithTheInertiaOfABox) {
  // A body segment of (-1, 0, -1) to (1, 2, 1) at scale 0.5: extents (1, 1, 1), centre
  // (0, 0.5, 0), and with mass 3 an inertia of 3 (1 + 1) / 12 = 0.5 about every axis.
  TVzMeshData record = CharacterRecord();
  record.RagDolls[0].BodyNodes[0].MinV = {-1, 0, -1};
  record.RagDolls[0].BodyNodes[0].MaxV = {1, 2, 1};
  m_Mesh = MeshFromFile(record);
  ASSERT_NE(m_Mesh, nullptr);
  m_Inst = m_Mesh->InstanceCreate();
  auto ragdoll = Make(0.5f);
  ASSERT_NE(ragdoll, nullptr);
  const TVzRagdollSegment& s = *ragdoll->RagdollGroups[0].BBody[0];
  ExpectNear({1, 1, 1}, s.Size, 0, "extents");
  ExpectNear({0, 0.5f, 0}, {s.TransformBind.e30, s.TransformBind.e31, s.TransformBind.e32}, 0,
             "centre");
  float mass, ixx, iyy, izz;
  s.NewtonBody->GetMassMatrix(mass, ixx, iyy, izz);
  EXPECT_EQ(mass, 3);
  EXPECT_FLOAT_EQ(ixx, 0.5f);
  EXPECT_FLOAT_EQ(iyy, 0.5f);
  EXPECT_FLOAT_EQ(izz, 0.5f);
  // The description's frame with its translation scaled; the body at Bind x Def.
  const TVzMat model = BoneModel(kBones[bBody0]);
  EXPECT_FLOAT_EQ(s.TransformDef.e31, model.e31 * 0.5f);
  ExpectSameMat(Product(s.TransformBind, s.TransformDef), BodyMat(s), kRounding, "default pose");
}

TEST_F(Ragdoll, DescriptionsWithoutTheShapeTheJointsNeedAreRefused) {
  struct Case {
    const char* Name;
    void (*Spoil)(TVzMeshDataRagdoll&);
  };
  const Case cases[] = {
      {"no body segment", [](TVzMeshDataRagdoll& r) { r.BodyNodes.clear(); }},
      {"two right arm segments", [](TVzMeshDataRagdoll& r) { r.ArmRNodes.pop_back(); }},
      {"two left arm segments", [](TVzMeshDataRagdoll& r) { r.ArmLNodes.pop_back(); }},
      {"two right leg segments", [](TVzMeshDataRagdoll& r) { r.LegRNodes.pop_back(); }},
      {"two left leg segments", [](TVzMeshDataRagdoll& r) { r.LegLNodes.pop_back(); }},
      {"a node beyond the mesh", [](TVzMeshDataRagdoll& r) { r.LegLNodes[2].NodeID = 999; }},
      {"a negative node", [](TVzMeshDataRagdoll& r) { r.Head.NodeID = -1; }},
      {"a dependant beyond the mesh",
       [](TVzMeshDataRagdoll& r) { r.Head.Dependants[0].NodeID = 999; }},
  };
  for (const Case& c : cases) {
    TVzMeshData record = CharacterRecord();
    c.Spoil(record.RagDolls[0]);
    record.RagDolls[0].BodyNodeCount =
        static_cast<std::int32_t>(record.RagDolls[0].BodyNodes.size());
    record.RagDolls[0].ArmRNodeCount =
        static_cast<std::int32_t>(record.RagDolls[0].ArmRNodes.size());
    record.RagDolls[0].ArmLNodeCount =
        static_cast<std::int32_t>(record.RagDolls[0].ArmLNodes.size());
    record.RagDolls[0].LegRNodeCount =
        static_cast<std::int32_t>(record.RagDolls[0].LegRNodes.size());
    record.RagDolls[0].LegLNodeCount =
        static_cast<std::int32_t>(record.RagDolls[0].LegLNodes.size());
    auto mesh = std::make_unique<TVzMesh>();
    // The mesh itself may refuse a record that names a missing node; either way no ragdoll.
    if (mesh->LoadData(record) != grOk) continue;
    auto inst = mesh->InstanceCreate();
    EXPECT_FALSE(VzRagdollDescriptionsUsable(*mesh)) << c.Name;
    EXPECT_EQ(TVzMeshRagdoll::Create(m_World.World.get(), inst.get(), &Gravity, kGameScale),
              nullptr)
        << c.Name;
    EXPECT_EQ(m_World.World->BodyCount(), 1) << c.Name << ": nothing is left in the world";
  }
  EXPECT_EQ(TVzMeshRagdoll::Create(nullptr, m_Inst.get(), &Gravity, 1), nullptr);
  TVzMeshInst empty;
  EXPECT_EQ(TVzMeshRagdoll::Create(m_World.World.get(), &empty, &Gravity, 1), nullptr);
}

// ---- Hand-over and Apply -----------------------------------------------------------------------

TEST_F(Ragdoll, TheSkinKeepsTheAnimatedPoseWhenTheRagdollTakesOver) {
  // A character standing at (3, 0, -2) turned by 0.6 about y, in its bind pose.
  TVzMat placement;
  VzMatRotationY(placement, 0.6f);
  placement.e30 = 3;
  placement.e32 = -2;
  const TVzMeshData record = CharacterRecord();
  auto ragdoll = TakeOver(placement);
  ASSERT_NE(ragdoll, nullptr);
  // What the game drew before: the bind-pose skin at the character's scale and placement.
  TVzMat scaled;
  VzMatScaling(scaled, kGameScale, kGameScale, kGameScale);
  const TVzMat world = Product(scaled, placement);
  const std::vector<TVzVec3> skinned = SkinnedVertices();
  for (std::size_t v = 0; v < skinned.size(); ++v)
    ExpectNear(Moved(record.Geoms[0].Vertices[v].Position, world), skinned[v], kRounding,
               "vertex " + std::to_string(v));
  // A dependant follows its body at its offset.
  const std::int32_t head = NodeOf(bHead);
  ExpectSameMat(Product(Translation(0, 20, 0), Ren(head)), Ren(kHeadTopNode), kRounding, "HeadTop");
}

TEST_F(Ragdoll, ResetAndTransformMoveEveryBody) {
  auto ragdoll = Make();
  ASSERT_NE(ragdoll, nullptr);
  const TVzMat lift = Translation(0, 1.5f, 0);
  ragdoll->Transform(lift);
  for (const auto& s : ragdoll->RagdollGroups[0].Segments)
    ExpectSameMat(Product(Product(s->TransformBind, s->TransformDef), lift), BodyMat(*s), kRounding,
                  "moved");
  ragdoll->Reset();
  for (const auto& s : ragdoll->RagdollGroups[0].Segments)
    ExpectSameMat(Product(s->TransformBind, s->TransformDef), BodyMat(*s), kRounding, "reset");
}

TEST_F(Ragdoll, AnImpulseChangesTheVelocityOfItsPointOnEveryBody) {
  auto ragdoll = TakeOver(Translation(0, 3, 0));
  ASSERT_NE(ragdoll, nullptr);
  const TVzVec3 at{0.1f, 4, 0.05f}, dv{0, 0, 2};
  ragdoll->Impulse(at, dv);
  for (const auto& s : ragdoll->RagdollGroups[0].Segments) {
    const TVzMat m = BodyMat(*s);
    const TVzVec3 r{at.x - m.e30, at.y - m.e31, at.z - m.e32};
    const physics::Vec3 v = s->NewtonBody->Velocity(), w = s->NewtonBody->Omega();
    // v + w x r: the point's velocity, were it fixed to the body. Rounding of a 3 x 3 solve with
    // lever arms up to 2 units.
    ExpectNear(
        dv, {v.x + w.y * r.z - w.z * r.y, v.y + w.z * r.x - w.x * r.z, v.z + w.x * r.y - w.y * r.x},
        1e-3f, kBones[s->NodeID - 1].Name);
  }
}

// ---- A drop onto the level ---------------------------------------------------------------------

// The hinges of the table, as (parent, child, pin, minimum, maximum).
struct THinge {
  std::int32_t Parent, Child;
  TVzVec3 Pin;
  float Min, Max;
};
// clang-format off
const THinge kHinges[] = {
    {bLegR0, bLegR1, {1, 0, 0}, 0, 3 * kPi / 4},       {bLegL0, bLegL1, {1, 0, 0}, 0, 3 * kPi / 4},
    {bLegR1, bLegR2, {1, 0, 0}, -kPi / 10, kPi / 5},   {bLegL1, bLegL2, {1, 0, 0}, -kPi / 10, kPi / 5},
    {bArmR0, bArmR1, {0, 1, 0}, 0, 3 * kPi / 4},       {bArmL0, bArmL1, {0, 1, 0}, -3 * kPi / 4, 0},
    {bArmR1, bArmR2, {0, 0, 1}, -kPi / 10, kPi / 10},  {bArmL1, bArmL2, {0, 0, 1}, -kPi / 10, kPi / 10},
};
// clang-format on

// The child's right-handed turn about the pin relative to the parent since the joints were made
// (the default pose: this character's arms are already straight).
float HingeAngle(const TVzRagdollSegment& Parent, const TVzRagdollSegment& Child,
                 const TVzVec3& Pin) {
  auto rotation = [](TVzMat M) {
    M.e30 = M.e31 = M.e32 = 0;
    return M;
  };
  const TVzMat p0 = rotation(Product(Parent.TransformBind, Parent.TransformDef));
  const TVzMat c0 = rotation(Product(Child.TransformBind, Child.TransformDef));
  TVzMat p0Inv, pInv, rel0Inv;
  VzMatTranspose(p0Inv, p0);
  VzMatTranspose(pInv, rotation(BodyMat(Parent)));
  VzMatTranspose(rel0Inv, Product(c0, p0Inv));
  const TVzMat delta = Product(rel0Inv, Product(rotation(BodyMat(Child)), pInv));
  TVzVec3 axis;
  VzVec3TransformNormal(axis, Pin, p0Inv);
  TVzQuat q;
  VzQuatRotationMatrix(q, delta);
  return 2 * std::atan2(q.x * axis.x + q.y * axis.y + q.z * axis.z, q.w);
}

const TVzRagdollSegment& SegmentOf(const TVzRagdollGroup& Group, std::int32_t Bone) {
  for (const auto& s : Group.Segments)
    if (s->NodeID == NodeOf(Bone)) return *s;
  throw std::logic_error("no segment");
}

TEST_F(Ragdoll, DroppedTwoUnitsItComesToRestOnTheFloorWithinItsJointLimits) {
  // Feet 2 units above the floor at y = 0, with a little spin so that it does not land flat.
  auto ragdoll = TakeOver(Translation(0, 2, 0));
  ASSERT_NE(ragdoll, nullptr);
  ragdoll->Impulse({0, 3.5f, 0.2f}, {0.4f, 0, 0.3f});
  const TVzRagdollGroup& g = ragdoll->RagdollGroups[0];
  auto bounds = [&] {
    TVzAABox box = {{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (const TVzVec3& v : SkinnedVertices()) VzAABoxInclude(box, box, v);
    return box;
  };
  const TVzAABox before = bounds();
  EXPECT_NEAR(before.MinV.y, 2, kRounding);
  EXPECT_NEAR(before.MaxV.y, 4, kRounding);

  // The level mesh's collision margin (at most the library's 0.04) and the penetration the
  // solver leaves while it pushes bodies out.
  constexpr float kContactSlack = 0.05f;
  // See JointLimits in the layer's tests: a limit holds to about two degrees under load.
  constexpr float kLimitSlack = 0.035f;
  float lowest = std::numeric_limits<float>::max();
  for (int update = 0; update < 250; ++update) {  // 5 s
    Step(1);
    for (const auto& s : g.Segments) {
      const TVzMat m = BodyMat(*s);
      ASSERT_TRUE(std::isfinite(m.e30) && std::isfinite(m.e31) && std::isfinite(m.e32) &&
                  std::isfinite(m.e00) && std::isfinite(m.e11) && std::isfinite(m.e22))
          << kBones[s->NodeID - 1].Name << " at update " << update;
      const TVzVec3 half = {s->Size.x / 2, s->Size.y / 2, s->Size.z / 2};
      for (const TVzVec3& corner : Corners({-half.x, -half.y, -half.z}, half))
        lowest = std::min(lowest, Moved(corner, m).y);
    }
    for (const THinge& h : kHinges) {
      const float angle = HingeAngle(SegmentOf(g, h.Parent), SegmentOf(g, h.Child), h.Pin);
      EXPECT_GE(angle, h.Min - kLimitSlack) << kBones[h.Child].Name << " at update " << update;
      EXPECT_LE(angle, h.Max + kLimitSlack) << kBones[h.Child].Name << " at update " << update;
    }
  }
  EXPECT_GE(lowest, -kContactSlack) << "no body sinks into the floor";
  // At rest: below the speeds at which the library lets bodies sleep (0.8 units/s, 1 rad/s).
  for (const auto& s : g.Segments) {
    const physics::Vec3 v = s->NewtonBody->Velocity(), w = s->NewtonBody->Omega();
    EXPECT_LT(std::hypot(v.x, v.y, v.z), 0.8f) << kBones[s->NodeID - 1].Name;
    EXPECT_LT(std::hypot(w.x, w.y, w.z), 1.0f) << kBones[s->NodeID - 1].Name;
  }
  // The skin follows: its bounds now lie on the floor, and every vertex sits on its body's box.
  ragdoll->Apply();
  const TVzAABox after = bounds();
  EXPECT_NEAR(after.MinV.y, 0, kContactSlack);
  const std::vector<TVzVec3> skinned = SkinnedVertices();
  for (std::int32_t b = 0; b < kBoneCount; ++b) {
    const TVzRagdollSegment& s = SegmentOf(g, b);
    TVzMat inverse;
    VzMatInverse(inverse, BodyMat(s));
    for (int k = 0; k < 8; ++k) {
      const TVzVec3 local = Moved(skinned[b * 8 + k], inverse);
      EXPECT_NEAR(std::abs(local.x), s.Size.x / 2, kRounding) << kBones[b].Name;
      EXPECT_NEAR(std::abs(local.y), s.Size.y / 2, kRounding) << kBones[b].Name;
      EXPECT_NEAR(std::abs(local.z), s.Size.z / 2, kRounding) << kBones[b].Name;
    }
  }
}

// ---- Many ragdolls -----------------------------------------------------------------------------

TEST_F(Ragdoll, AThousandRagdollsMadeAndFreedLeaveTheWorldAsItWas) {
  for (int i = 0; i < 1000; ++i) {
    std::lock_guard lock(m_GameLock);
    auto ragdoll = TakeOver(Translation(0, 1, 0));
    ASSERT_NE(ragdoll, nullptr);
    if (i % 100 == 0) Step(1);
  }
  EXPECT_EQ(m_World.World->BodyCount(), 1);
}

}  // namespace
