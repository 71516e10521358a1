// Posing mesh instances: frame positions and their wrap, key frames, bone groups, blends (with the
// rotation-sign mend), transforms and palettes, and calls that must change nothing. No device.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "tests/mesh/mesh_support.h"
#include "tests/common/new_probe.h"

namespace {

using mesh_test::BarMesh;
using mesh_test::Key;
using mesh_test::RotationZ;

constexpr std::int32_t kRoot = 0, kBone1 = 1, kBone2 = 2, kBar = 3;

TVzVec3 Moved(const TVzVec3& P, const TVzMat& M) {
  TVzVec3 out;
  VzVec3TransformAffine(out, P, M);
  return out;
}

// Tolerance of a transformed point: products of matrices from the dispatch table carry only
// rounding, a few units of the last place of the magnitudes involved.
constexpr float kRounding = 1e-5f;

void ExpectNear(const TVzVec3& Expected, const TVzVec3& Actual, float Tolerance = kRounding) {
  EXPECT_NEAR(Actual.x, Expected.x, Tolerance);
  EXPECT_NEAR(Actual.y, Expected.y, Tolerance);
  EXPECT_NEAR(Actual.z, Expected.z, Tolerance);
}

class MeshPose : public ::testing::Test {
 protected:
  void SetUp() override { Load(BarMesh()); }

  void Load(const TVzMeshData& Data) {
    m_Mesh = std::make_unique<TVzMesh>();
    ASSERT_EQ(m_Mesh->LoadData(Data), grOk);
    m_Inst = m_Mesh->InstanceCreate();
  }

  const TVzMat& Cur(std::int32_t Node) const { return m_Inst->NodeTransforms[Node].TransformCur; }
  const TVzMat& Ren(std::int32_t Node) const { return m_Inst->NodeTransforms[Node].TransformRen; }
  float RootX() const { return Cur(kRoot).e30; }

  std::unique_ptr<TVzMesh> m_Mesh;
  std::unique_ptr<TVzMeshInst> m_Inst;
};

TEST_F(MeshPose, AnInstanceStartsInTheBindPose) {
  const TVzMeshInst& inst = *m_Inst;
  ASSERT_EQ(inst.NodeTransforms.size(), 4u);
  EXPECT_EQ(Ren(kBone2).e30, 1.0f);
  EXPECT_EQ(inst.NodeTransforms[kBone2].TransformDef.e30, 1.0f);
  ASSERT_EQ(inst.Materials.size(), 1u);
  EXPECT_EQ(inst.Materials[0].Name, "BarSkin");
  EXPECT_TRUE(inst.Materials[0].TwoSided);
  EXPECT_EQ(inst.Materials[0].MapDiffuse, nullptr);
  ASSERT_EQ(inst.GeomProperties.size(), 1u);
  EXPECT_FALSE(inst.GeomProperties[0].Visible) << "without a device no geometry is built";
  EXPECT_TRUE(inst.AutoFrustumCull());
  EXPECT_TRUE(inst.AutoComputeTransforms());
  // Bind x Ren of each bone is the identity in the bind pose.
  const TVzMat* palette = inst.SkinTransforms(0);
  ASSERT_NE(palette, nullptr);
  ExpectNear({2, 0.1f, 0}, Moved({2, 0.1f, 0}, palette[1]));
  EXPECT_EQ(m_Inst->SkinTransforms(1), nullptr);
}

TEST_F(MeshPose, FramePositionsInterpolateAndLoop) {
  // "Count" puts Root at x = 10 k at key k of 10.
  struct Case {
    float Frame, X;
  } const cases[] = {{0, 0},          {2.5f, 25},      {9.5f, 45},       {-0.5f, 45}, {10, 0},
                     {12.25f, 22.5f}, {-0.25f, 22.5f}, {-10.25f, 22.5f}, {-10, 0}};
  for (const Case& c : cases) {
    m_Inst->FrameSet("Count", c.Frame);
    EXPECT_NEAR(RootX(), c.X, 1e-4f) << c.Frame;
    EXPECT_EQ(Ren(kRoot).e30, RootX());
    EXPECT_EQ(Ren(kBar).e30, RootX()) << "children follow";
  }
}

TEST_F(MeshPose, KeyFramesWithoutInterpolation) {
  struct Case {
    std::int32_t Frame;
    float X;
  } const cases[] = {{3, 30}, {13, 30}, {-1, 90}, {-10, 0}, {INT_MIN, 20}, {INT_MAX, 70}};
  for (const Case& c : cases) {
    m_Inst->FrameSetFast("Count", c.Frame);
    EXPECT_EQ(RootX(), c.X) << c.Frame;
  }
}

TEST_F(MeshPose, CallsThatCannotPoseChangeNothing) {
  TVzMeshData data = BarMesh();
  data.Anims.push_back({"Empty", 25, 0, 0, {}});
  data.AnimCount = 3;
  Load(data);
  m_Inst->FrameSet("Count", 3);
  const TVzMat before = Cur(kRoot);
  for (const char* name : {"count", "Missing", "", "Empty"}) {
    m_Inst->FrameSet(name, 5);
    m_Inst->FrameSetFast(name, 5);
    m_Inst->FrameSet(name, 5, m_Mesh->BoneGroupCreate());
    EXPECT_EQ(std::memcmp(&before, &Cur(kRoot), sizeof before), 0) << name;
  }
  for (const float frame : {std::nanf(""), INFINITY, -INFINITY}) {
    m_Inst->FrameSet("Count", frame);
    EXPECT_EQ(RootX(), 30) << frame;
  }
  TVzMeshInst empty;  // no mesh
  empty.FrameSet("Count", 1);
  empty.FrameSetFast("Count", 1);
  empty.ComputeTransforms();
  TVzMeshAnimBlend blend = m_Mesh->AnimBlendCreate();
  empty.FrameBlend(blend);
  EXPECT_FALSE(empty.Pick({{0, 0, -1}, {0, 0, 1}}, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(empty.SkinTransforms(0), nullptr);
}

TEST_F(MeshPose, WithoutAutomaticTransformsOnlyTheLocalTransformChanges) {
  m_Inst->SetAutoComputeTransforms(false);
  m_Inst->FrameSet("Bend", 1);
  EXPECT_EQ(Ren(kBone2).e00, 1.0f) << "model space unchanged";
  ExpectNear({2, 0, 0}, Moved({2, 0, 0}, m_Inst->SkinTransforms(0)[1]));
  m_Inst->ComputeTransforms();
  // Bone2 turned 90 degrees about its joint at x = 1: the bar's end goes from (2, 0) to (1, 1).
  ExpectNear({1, 1, 0}, Moved({2, 0, 0}, m_Inst->SkinTransforms(0)[1]));
  ExpectNear({0.5f, 0, 0}, Moved({0.5f, 0, 0}, m_Inst->SkinTransforms(0)[0]));
}

TEST_F(MeshPose, SettingTheSameMeshAgainKeepsThePose) {
  m_Inst->FrameSet("Count", 4);
  m_Inst->SetMesh(m_Mesh.get());
  EXPECT_EQ(RootX(), 40);
  TVzMesh other;
  ASSERT_EQ(other.LoadData(BarMesh()), grOk);
  m_Inst->SetMesh(&other);
  EXPECT_EQ(RootX(), 0) << "a new mesh starts in its bind pose";
}

TEST_F(MeshPose, ABoneGroupPosesAndStoresOnlyItsNodes) {
  TVzMeshBoneGroup group = m_Mesh->BoneGroupCreate();
  EXPECT_EQ(group.Mesh, m_Mesh.get());
  EXPECT_TRUE(group.Nodes.empty());
  group.Nodes = {kRoot, kBone1, 99, -1};  // indices the mesh does not have are passed over
  m_Inst->FrameSet("Count", 3, group);
  EXPECT_EQ(Ren(kRoot).e30, 30);
  EXPECT_EQ(Ren(kBone1).e30, 30);
  // Outside the group: model space stays although the ancestor moved.
  EXPECT_EQ(Ren(kBone2).e30, 1);
  EXPECT_EQ(Ren(kBar).e30, 0);
  // Nodes of the group the animation does not animate are left alone.
  group.Nodes = {kBone1};
  m_Inst->FrameSet("Bend", 1, group);
  EXPECT_EQ(Cur(kBone2).e00, 1.0f);
}

TEST_F(MeshPose, BlendWeightsCancelAndSmallTotalsKeepThePose) {
  TVzMeshAnimBlend blend = m_Mesh->AnimBlendCreate();
  EXPECT_EQ(blend.Mesh, m_Mesh.get());
  ASSERT_EQ(blend.NodeTransforms.size(), 4u);
  const std::int32_t bend = m_Mesh->AnimIndex("Bend");
  blend.Anims = {{bend, 0.5f, {true}, 0.5f}};
  m_Inst->FrameBlend(blend);
  const TVzMat blended = Cur(kBone2);
  m_Inst->FrameSet("Bend", 0.5f);
  // The sum normalised in double precision: a few units of the last place.
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR((&blended.e00)[i], (&Cur(kBone2).e00)[i], 2e-6f) << "element " << i;

  struct Case {
    float Weight;
    bool Posed;
  } const thresholds[] = {{0.00001f, false}, {0.00002f, true}, {0.0f, false}};
  for (const Case& c : thresholds) {
    m_Inst->FrameSet("Bend", 0);                                 // straight
    blend.Anims = {{bend, c.Weight, {true, true, true}, 1.0f}};  // longer than the node list
    m_Inst->FrameBlend(blend);
    EXPECT_EQ(std::abs(Cur(kBone2).e00) < 0.01f, c.Posed) << c.Weight;
    EXPECT_EQ(blend.NodeTransforms[kBone2].TotalWeight, c.Weight);
  }
  // Entries whose Bones say false, or that name no animation, add nothing.
  m_Inst->FrameSet("Bend", 0);
  blend.Anims = {{bend, 1.0f, {false}, 1.0f}, {7, 1.0f, {true}, 1.0f}, {-1, 1.0f, {true}, 1.0f}};
  m_Inst->FrameBlend(blend);
  EXPECT_EQ(Cur(kBone2).e00, 1.0f);
}

// Two animations turn Bone2 by nearly the same angle, one key stored as -q: the same rotation.
TEST_F(MeshPose, BlendingOppositeSignsOfOneRotationKeepsTheBone) {
  TVzMeshData data = BarMesh();
  const TVzQuat a = RotationZ(40);
  const TVzQuat b = RotationZ(44);
  data.Anims.push_back({"A", 25, 1, 1, {{kBone2, {Key({1, 0, 0}, a)}}}});
  data.Anims.push_back({"B", 25, 1, 1, {{kBone2, {Key({1, 0, 0}, {-b.x, -b.y, -b.z, -b.w})}}}});
  data.AnimCount = 4;
  Load(data);
  TVzMeshAnimBlend blend = m_Mesh->AnimBlendCreate();
  blend.Anims = {{m_Mesh->AnimIndex("A"), 0.5f, {true}, 0},
                 {m_Mesh->AnimIndex("B"), 0.5f, {true}, 0}};
  m_Inst->FrameBlend(blend);
  // Half way: 42 degrees, a pure rotation (unit rows), not a collapsed bone.
  const float angle = 42.0f * std::numbers::pi_v<float> / 180.0f;
  const TVzMat& m = Cur(kBone2);
  EXPECT_NEAR(m.e00, std::cos(angle), 1e-4f);
  EXPECT_NEAR(m.e01, std::sin(angle), 1e-4f);
  EXPECT_NEAR(m.e00 * m.e00 + m.e01 * m.e01, 1.0f, 1e-5f);
  EXPECT_NEAR(m.e22, 1.0f, 1e-5f);

  // Same signs: the same rotation as the mend gives, and equal to either key where they agree.
  blend.Anims = {{m_Mesh->AnimIndex("A"), 0.25f, {true}, 0},
                 {m_Mesh->AnimIndex("A"), 0.75f, {true}, 0}};
  m_Inst->FrameBlend(blend);
  EXPECT_NEAR(Cur(kBone2).e00, std::cos(40 * std::numbers::pi_v<float> / 180), 2e-6f);
  EXPECT_NEAR(Cur(kBone2).e01, std::sin(40 * std::numbers::pi_v<float> / 180), 2e-6f);
}

TEST_F(MeshPose, BlendsOfAnotherMeshAreIgnored) {
  TVzMesh other;
  ASSERT_EQ(other.LoadData(BarMesh()), grOk);
  TVzMeshAnimBlend foreign = other.AnimBlendCreate();
  foreign.Anims = {{0, 1.0f, {true}, 1.0f}};
  m_Inst->FrameBlend(foreign);
  EXPECT_EQ(Cur(kBone2).e00, 1.0f);
}

TEST_F(MeshPose, PosingAllocatesNothing) {
  TVzMeshBoneGroup group = m_Mesh->BoneGroupCreate();
  group.Nodes = {kRoot, kBone2};
  TVzMeshAnimBlend blend = m_Mesh->AnimBlendCreate();
  blend.Anims = {{0, 0.5f, {true}, 0.3f}, {1, 0.5f, {true}, 1.7f}};
  test_probe::TNewCounter counter;
  for (int i = 0; i < 20; ++i) {
    const float frame = static_cast<float>(i) * 0.37f;
    m_Inst->FrameSet("Bend", frame);
    m_Inst->FrameSet("Count", -frame, group);
    m_Inst->FrameSetFast("Count", i);
    m_Inst->FrameBlend(blend);
    m_Inst->ComputeTransforms();
    m_Inst->ComputeTransforms(group);
    m_Inst->ComputeSkinTransforms();
    (void)m_Inst->BBox();
  }
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
