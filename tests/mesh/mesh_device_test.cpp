// Meshes on a device: the manager's create operations and refusals, the built geometry, the record
// read back, a skinned bar drawn straight and bent, culling by the posed bones, bounds and picking.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/VzLights.h"
#include "engine/graphics/VzShaderLib.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshBuild.h"
#include "engine/mesh/VzMeshInst.h"
#include "tests/common/log_capture.h"
#include "tests/graphics/graphics_support.h"
#include "tests/mesh/mesh_support.h"

namespace {

using mesh_test::BarMesh;
using mesh_test::VzMOBytes;

class MeshDeviceTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // The base SetUp may skip the test or fail; nothing more is set up then.
    if (IsSkipped() || HasFatalFailure()) return;
    // RequestMod fills m_Mgr with the mesh manager.
    ASSERT_EQ(Core()->RequestMod(m_Mgr), grOk);
    // Made now, so their first-use log lines stay out of the tests' captures.
    ASSERT_NE(Gfx()->ShaderLib()->RequestEffect("fx_Meshes"), nullptr);
    VzMeshLoaders();
    // View = identity; orthographic, 4 x 3 units on the 320 x 240 target, depth 0.1 … 10.
    TVzTransforms& transforms = *Gfx()->Transforms();
    transforms.SetV(mesh_test::Identity());
    TVzMat p;
    // With identity view and world, x from -2 to 2 and y from -1.5 to 1.5 fill the target. Depth
    // runs from 0.1 to 10.
    VzMatOrthoLH(p, 4, 3, 0.1f, 10);
    transforms.SetP(p);
    transforms.SetW(mesh_test::Identity());
    Gfx()->Lights()->DisableLights();
    Gfx()->RenderStates()->SetAmbient(0xFFFFFFFFu);
  }

  TVzMesh* Bar(const TVzMeshData& Data = BarMesh()) {
    const std::vector<std::uint8_t> bytes = VzMOBytes(Data);
    // Serialises Data to bytes and creates a mesh named "Bar" from them.
    return m_Mgr->CreateMeshFromBuffer(u"Bar", bytes.data(),
                                       static_cast<std::uint32_t>(bytes.size()));
  }

  // The red channel where a world point lands on the target (the orthographic view above).
  static std::uint8_t RedAt(const std::vector<std::uint32_t>& Pixels, float X, float Y) {
    // For example, (-0.5, -0.5) maps to column (-0.125 + 0.5) * 320 = 120 and row (0.5 + 0.1667) *
    // 240 = 160. Red is in bits 16 to 23 of the pixel.
    const int px = static_cast<int>((X / 4.0f + 0.5f) * kWidth);
    const int py = static_cast<int>((0.5f - Y / 3.0f) * kHeight);
    return static_cast<std::uint8_t>(Pixels[static_cast<std::size_t>(py * kWidth + px)] >> 16);
  }

  std::vector<std::uint32_t> Draw(TVzMeshInst& Inst) {
    // The target is cleared to opaque black and the depth to 1, so any red comes from the mesh.
    Device().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 1,
                   0);
    Inst.Render();
    return TargetPixels();
  }

  TVzMeshMgr* m_Mgr = nullptr;
};

TEST_F(MeshDeviceTest, TheManagerBuildsMeshesFromBuffersAndFiles) {
  TVzMesh* mesh = Bar();
  ASSERT_NE(mesh, nullptr);
  // The mesh is found under "BAR", so manager lookups ignore case, while NodeIndex and AnimIndex
  // below do not.
  EXPECT_EQ(m_Mgr->FindMesh(u"BAR"), mesh);
  EXPECT_EQ(mesh->Effect(), Gfx()->ShaderLib()->RequestEffect("fx_Meshes"));
  ASSERT_EQ(mesh->GeomCount, 1);
  const TVzMeshGeom& geom = mesh->Geoms[0];
  EXPECT_TRUE(geom.Skinned);
  EXPECT_TRUE(geom.Visible);
  EXPECT_EQ(geom.Technique.Name(), "vzsm3sk");
  EXPECT_EQ(geom.MaxWeights, 2);
  // A stride of 72 is the two-weight layout checked in mesh_build_test.
  EXPECT_EQ(geom.VertexStride, 72);
  EXPECT_EQ(geom.BoneCount, 2);
  ASSERT_NE(geom.Mesh, nullptr);
  EXPECT_EQ(geom.Mesh->NumFaces(), 16u);
  EXPECT_EQ(geom.Mesh->VertexStride(), 72u);
  // SlaveID lists each node's children: node 0 owns 1 and 3, node 1 owns 2.
  EXPECT_EQ(mesh->Nodes[0].SlaveID, (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(mesh->Nodes[1].SlaveID, (std::vector<std::int32_t>{2}));
  EXPECT_TRUE(mesh->Nodes[2].SlaveID.empty());
  EXPECT_EQ(mesh->Materials[0].DiffuseColor, 0xFFC08040u);
  EXPECT_EQ(mesh->Ragdolls[0].Head.NodeID, 2);

  struct Lookup {
    std::int32_t Got, Expected;
  } const lookups[] = {
      {mesh->NodeIndex("Bone2"), 2},   {mesh->NodeIndex("bone2"), -1},
      {mesh->GeomIndex("Bar"), 0},     {mesh->GeomIndex("Root"), -1},
      {mesh->GeomIndex("None"), -1},   {mesh->AnimIndex("Count"), 1},
      {mesh->AnimIndex("count"), -1},  {mesh->RagdollIndex("Root"), 0},
      {mesh->RagdollIndex("Bar"), -1},
  };
  for (std::size_t i = 0; i < std::size(lookups); ++i)
    EXPECT_EQ(lookups[i].Got, lookups[i].Expected) << "lookup " << i;

  const std::filesystem::path file = std::filesystem::path(VZ_TEST_DATA_DIR) / "bar.vzmo";
  const std::vector<std::uint8_t> bytes = VzMOBytes(BarMesh());
  // The bar is written to the test data directory first, so the file path goes through the same
  // bytes as the buffer path.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  TVzMesh* fromFile = m_Mgr->CreateMeshFromFile(u"FromFile", file.string());
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(fromFile->Geoms[0].Mesh->NumFaces(), 16u);
  // Both meshes stay registered.
  EXPECT_EQ(m_Mgr->Count(), 2);
}

TEST_F(MeshDeviceTest, DataTheManagerCannotUseMakesNoMesh) {
  TVzLogCapture log;
  const std::uint8_t junk[] = {'N', 'o', 'p', 'e', 0, 0, 0, 0};
  // Unrecognised data gives null without a log line. The pack request also returns null.
  EXPECT_EQ(m_Mgr->CreateMeshFromBuffer(u"Junk", junk, sizeof junk), nullptr);
  EXPECT_EQ(m_Mgr->CreateMeshFromPack(u"Packed", "Meshes", "Player"), nullptr);
  EXPECT_TRUE(log.Texts().empty()) << "unrecognised data is not logged";

  TVzMeshData broken = BarMesh();
  broken.Geoms[0].Faces[3].Indices[1] = 18;
  // A record that fails the check is refused with one error line naming the mesh and the problem.
  EXPECT_EQ(Bar(broken), nullptr);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{
                             "(E) Mesh refused (Bar): geometry 0, face 3 names vertex 18 of 18."}));

  std::vector<std::uint8_t> cut = VzMOBytes(BarMesh());
  cut.resize(cut.size() / 2);
  // A recognised but truncated buffer throws EVzStreamError instead of returning null, and a
  // missing file throws EVzOpenError.
  EXPECT_THROW(
      m_Mgr->CreateMeshFromBuffer(u"Cut", cut.data(), static_cast<std::uint32_t>(cut.size())),
      EVzStreamError);
  EXPECT_THROW(m_Mgr->CreateMeshFromFile(u"Missing", "no-such-mesh.vzmo"), EVzOpenError);
  // None of the failed creates left a mesh registered.
  EXPECT_EQ(m_Mgr->Count(), 0);
}

TEST_F(MeshDeviceTest, ExtractedDataIsTheRecordTheBuildMade) {
  TVzMesh* mesh = Bar();
  ASSERT_NE(mesh, nullptr);
  TVzMeshData expected;
  std::string problem;
  ASSERT_TRUE(VzOptimizeMeshData(BarMesh(), expected, problem)) << problem;
  // The data read back must equal, byte for byte, the record that VzOptimizeMeshData makes from
  // the same source.
  EXPECT_EQ(VzMOBytes(mesh->ExtractData()), VzMOBytes(expected));
}

TEST_F(MeshDeviceTest, ASkinnedBarIsDrawnStraightAndBent) {
  TVzMesh* mesh = Bar();
  ASSERT_NE(mesh, nullptr);
  std::unique_ptr<TVzMeshInst> inst = mesh->InstanceCreate();
  TVzMat world;
  // The bar spans x from 0 to 2 at y = 0. This moves it to x from -1 to 1 at y = -0.5, with z = 2
  // inside the depth range.
  VzMatTranslation(world, {-1, -0.5f, 2});  // the bar from (-1, -0.5) to (1, -0.5)
  Gfx()->Transforms()->SetW(world);

  inst->FrameSet("Bend", 0);
  const std::vector<std::uint32_t> straight = Draw(*inst);
  EXPECT_GT(RedAt(straight, -0.5f, -0.5f), 200) << "first half";
  EXPECT_GT(RedAt(straight, 0.75f, -0.5f), 200) << "second half lies along x";
  EXPECT_LT(RedAt(straight, 0.0f, 0.25f), 20) << "nothing above the joint";

  // Frame 1 of "Bend" turns the second bone up at the joint, x = 0 on screen.
  inst->FrameSet("Bend", 1);
  const std::vector<std::uint32_t> bent = Draw(*inst);
  EXPECT_GT(RedAt(bent, -0.5f, -0.5f), 200) << "first half stays";
  EXPECT_GT(RedAt(bent, 0.0f, 0.25f), 200) << "second half turned up at the joint";
  EXPECT_LT(RedAt(bent, 0.75f, -0.5f), 20) << "where the second half was";
  // Rendering changes the cull mode and must put CCW back afterwards.
  EXPECT_EQ(Gfx()->RenderStates()->CullMode(), gpu::cull::CCW) << "the cull mode is restored";

  inst->GeomProperties[0].Visible = false;
  EXPECT_LT(RedAt(Draw(*inst), -0.5f, -0.5f), 20) << "an invisible geometry is not drawn";
}

TEST_F(MeshDeviceTest, FrustumCullingUsesThePosedBones) {
  TVzMesh* mesh = Bar();
  ASSERT_NE(mesh, nullptr);
  std::unique_ptr<TVzMeshInst> inst = mesh->InstanceCreate();
  // "Count" at key 5 moves the skeleton 50 units along x: the bones leave the view while the
  // geometry's bind-pose box would still be in it.
  Gfx()->Transforms()->SetW(mesh_test::Translation(0, 0, 2));  // between the near and far planes
  inst->FrameSetFast("Count", 5);
  TVzMat sentinel = mesh_test::Translation(7, 7, 7);
  // Rendering overwrites the effect's WVP, so a changed sentinel means the geometry was drawn. e30
  // holds the sentinel translation's 7.
  const auto drawn = [&] {
    mesh->Effect()->SetMatrix("WVP", sentinel);
    inst->Render();
    TVzMat wvp;
    mesh->Effect()->GetMatrix("WVP", wvp);
    return wvp.e30 != 7.0f;
  };
  EXPECT_FALSE(drawn());
  inst->SetAutoFrustumCull(false);
  EXPECT_TRUE(drawn());
  inst->SetAutoFrustumCull(true);
  inst->FrameSetFast("Count", 0);
  // Back at key 0 the bones return to the view, so automatic culling draws again.
  EXPECT_TRUE(drawn());
}

TEST_F(MeshDeviceTest, BoundsFollowThePoseAndCountInvisibleGeometries) {
  TVzMesh* mesh = Bar();
  ASSERT_NE(mesh, nullptr);
  std::unique_ptr<TVzMeshInst> inst = mesh->InstanceCreate();
  const auto expectBounds = [&](TVzVec3 MinV, TVzVec3 MaxV) {
    const TVzBox box = inst->BBox();
    EXPECT_NEAR(box.C.x - box.vx.x, MinV.x, 1e-5f);
    EXPECT_NEAR(box.C.y - box.vy.y, MinV.y, 1e-5f);
    EXPECT_NEAR(box.C.x + box.vx.x, MaxV.x, 1e-5f);
    EXPECT_NEAR(box.C.y + box.vy.y, MaxV.y, 1e-5f);
  };
  // In the bind pose the box runs from x 0 to 2 and y -0.1 to 0.1.
  expectBounds({0, -0.1f, 0}, {2, 0.1f, 0});
  inst->FrameSet("Bend", 1);
  // The second bone's box turned about the joint: x 0.9 … 1.1, y 0 … 1.
  expectBounds({0, -0.1f, 0}, {1.1f, 1, 0});
  inst->GeomProperties[0].Visible = false;
  // An invisible geometry still counts toward the bounds.
  expectBounds({0, -0.1f, 0}, {1.1f, 1, 0});
}

TEST_F(MeshDeviceTest, PickingFindsTheNearestFaceOfThePose) {
  // A second, static copy of the bar one unit nearer the viewer (z = -1), on node "Bar".
  TVzMeshData data = BarMesh();
  TVzMeshDataGeom front = data.Geoms[0];
  front.SkinID = -1;
  for (TVzMeshDataVertex& v : front.Vertices) v.Position.z = -1;
  data.Geoms.push_back(front);
  data.GeomCount = 2;
  TVzMesh* mesh = Bar(data);
  ASSERT_NE(mesh, nullptr);
  std::unique_ptr<TVzMeshInst> inst = mesh->InstanceCreate();
  TVzMat world;
  VzMatTranslation(world, {0, 0, 10});
  // After the world move the static copy lies at z = 9 and the skinned bar at z = 10.
  Gfx()->Transforms()->SetW(world);

  const TVzRay ray = {{1.5f, 0.05f, 0}, {0, 0, 1}};
  float d = 0, u = -1, v = -1;
  std::int32_t geom = -1;
  std::uint16_t face = 0xFFFF;
  // The ray meets the static copy first, 9 units along. u and v are the hit's barycentric
  // coordinates inside the face.
  ASSERT_TRUE(inst->Pick(ray, &d, &geom, &face, &u, &v));
  EXPECT_EQ(geom, 1);
  EXPECT_NEAR(d, 9, 1e-5f);
  EXPECT_LT(face, 16);
  EXPECT_TRUE(u >= 0 && v >= 0 && u + v <= 1.0f + 1e-6f);
  // Every output pointer may be null.
  EXPECT_TRUE(inst->Pick(ray, nullptr, nullptr, nullptr, nullptr, nullptr));

  // The skinned geometry alone: hit where the pose put it, also when invisible.
  inst->GeomProperties[0].Visible = false;
  // PickGeom still hits a geometry marked invisible, 10 units along.
  ASSERT_TRUE(inst->PickGeom(0, ray, &d, &face, nullptr, nullptr));
  EXPECT_NEAR(d, 10, 1e-5f);
  inst->FrameSet("Bend", 1);
  // Bent, the second half no longer covers x = 1.5. The ray at (1.0, 0.6) meets it in its turned
  // span of x 0.9 to 1.1 and y 0 to 1.
  EXPECT_FALSE(inst->PickGeom(0, ray, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(inst->PickGeom(0, {{1.0f, 0.6f, 0}, {0, 0, 1}}, &d, nullptr, nullptr, nullptr));
  EXPECT_NEAR(d, 10, 1e-5f);
  // There is no geometry 5, so the pick returns false.
  EXPECT_FALSE(inst->PickGeom(5, ray, &d, nullptr, nullptr, nullptr));
  EXPECT_FALSE(inst->Pick({{0, 5, 0}, {0, 0, 1}}, &d, &geom, &face, &u, &v)) << "above the bar";
}

}  // namespace
