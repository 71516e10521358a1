// The scene's model: search paths and texture lookups, nodes and their boxes, buffers and
// colliders of geometry, character motion, and the octree's grid and filing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/mesh/VzMeshBuild.h"
#include "scene/VzSGMath.h"
#include "tests/common/log_capture.h"
#include "tests/mesh/mesh_support.h"
#include "tests/scene/scene_support.h"

namespace {

using scene_test::SceneTest;

// Each coordinate is checked separately, so a failure names the axis that differs.
void ExpectBox(const TVzAABox& Box, TVzVec3 MinV, TVzVec3 MaxV, float Tolerance = 1e-5f) {
  EXPECT_NEAR(Box.MinV.x, MinV.x, Tolerance);
  EXPECT_NEAR(Box.MinV.y, MinV.y, Tolerance);
  EXPECT_NEAR(Box.MinV.z, MinV.z, Tolerance);
  EXPECT_NEAR(Box.MaxV.x, MaxV.x, Tolerance);
  EXPECT_NEAR(Box.MaxV.y, MaxV.y, Tolerance);
  EXPECT_NEAR(Box.MaxV.z, MaxV.z, Tolerance);
}

TEST_F(SceneTest, CreationMakesTheDefaultsAndTheProgramFolderIsSearchedFirst) {
  const std::pair<const char*, std::uint32_t> defaults[] = {{"NULL_DIFFUSE", 0xFFFFFFFFu},
                                                            {"NULL_SPECULAR", 0xFF808080u},
                                                            {"NULL_NORMALS", 0xFF8080FFu},
                                                            {"NULL_LIGHT", 0xFFFFFFFFu}};
  for (const auto& [name, colour] : defaults) {
    auto* texture = dynamic_cast<TVzTexture2D*>(Scene().MgrTextures->FindResource(name));
    ASSERT_NE(texture, nullptr) << name;
    // Every texel, not only the one asked for: the texture is at least 4 x 4.
    gpu::LockedRect locked;
    // Locking read-only is enough, since the loop only reads the texels.
    ASSERT_EQ(texture->Texture2D()->LockRect(0, locked, nullptr, gpu::buffer_lock::ReadOnly),
              gpu::Result::Ok);
    // The loop runs over the real size, and each row starts at Pitch bytes past the previous one.
    for (int y = 0; y < texture->RealHeight(); ++y)
      for (int x = 0; x < texture->RealWidth(); ++x)
        EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(
                      static_cast<const std::uint8_t*>(locked.Bits) + y * locked.Pitch)[x],
                  colour)
            << name << " at " << x << "," << y;
    texture->Texture2D()->UnlockRect(0);
  }
  ASSERT_FALSE(Scene().SearchPaths.empty());
  // The first search path must be the folder of the running executable, found through the
  // /proc/self/exe link.
  EXPECT_EQ(Scene().SearchPaths.front(),
            std::filesystem::read_symlink("/proc/self/exe").parent_path().string());
  EXPECT_NE(Scene().DataFormats.DeclGeom, nullptr);
  EXPECT_EQ(Scene().DataFormats.FVFGeom.size(), 8u);
  EXPECT_EQ(Scene().VB->Count(), 8u);
  EXPECT_EQ(Scene().IB->Count(), 36u);
  EXPECT_FALSE(Scene().OcTreeBuilt);

  // The trailing backslash is dropped and the empty path is ignored. The list then holds the
  // program folder and "Textures", which makes two entries.
  Scene().SearchPathAdd("Textures\\");
  Scene().SearchPathAdd("");
  EXPECT_EQ(Scene().SearchPaths.back(), "Textures");
  EXPECT_EQ(Scene().SearchPaths.size(), 2u);
  Scene().SearchPathsClear();
  EXPECT_TRUE(Scene().SearchPaths.empty());
}

TEST_F(SceneTest, TextureLookupsFallBackToTheDefaultsWithOneWarningPerCall) {
  TVzLogCapture log;
  // An empty name returns the default with no warning.
  EXPECT_EQ(Scene().FindTextureDiffuse(""), Scene().MgrTextures->FindResource("NULL_DIFFUSE"));
  EXPECT_TRUE(log.Texts().empty());
  // A missing name warns on every call, not just the first, so two calls give two warnings.
  for (int call = 0; call < 2; ++call)
    EXPECT_EQ(Scene().FindTextureSpecular("gone.png"),
              Scene().MgrTextures->FindResource("NULL_SPECULAR"));
  EXPECT_EQ(log.Count("(W) Missing texture: gone.png"), 2);
  EXPECT_TRUE(log.Contains("(W) Missing texture: gone.png", "SceneGraph"));
  EXPECT_EQ(Scene().FindTextureLightMap("x.dds"), Scene().MgrTextures->FindResource("NULL_LIGHT"));
  EXPECT_EQ(Scene().FindTextureNormals(""), Scene().MgrTextures->FindResource("NULL_NORMALS"));
}

TEST_F(SceneTest, TexturesAreFoundInSearchPathsButNamesDoNotClimbOut) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(VZ_TEST_DATA_DIR) / "scene-textures";
  fs::create_directories(root / "level");
  // A 1 x 1 red BMP, written byte by byte.
  const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0,   0, 1, 0,
                               0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0,   0, 0, 0,
                               0,   0,   0,  0, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 255, 0};
  // The same bytes are written inside the level folder and one level above it, but only the level
  // folder becomes a search path.
  for (const fs::path& file : {root / "level" / "red.bmp", root / "outside.bmp"})
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  Scene().SearchPathAdd((root / "level").string());
  TVzTexture2D* red = Scene().FindTextureDiffuse("red.bmp");
  ASSERT_NE(red, nullptr);
  EXPECT_NE(red, Scene().MgrTextures->FindResource("NULL_DIFFUSE"));
  // A second lookup of the same name returns the already loaded texture object.
  EXPECT_EQ(Scene().FindTexture("red.bmp", 8, gpu::Format::Unknown), red) << "found by name next";

  TVzLogCapture log;
  // A name with ".." would reach the real file above the level folder. It must still fall back to
  // the default and warn once.
  EXPECT_EQ(Scene().FindTextureDiffuse("../outside.bmp"),
            Scene().MgrTextures->FindResource("NULL_DIFFUSE"));
  EXPECT_EQ(log.Count("(W) Missing texture: ../outside.bmp"), 1);
}

TEST_F(SceneTest, NodesRegisterInTheirListsAndLeaveThemWhenFreed) {
  // A plain node, a geometry, a character and a light gives four nodes. Three of them are frames,
  // and each typed list holds only its own kind.
  auto* first = new TVzSGNode(&Scene());
  first->Name = "Door";
  auto* geom = AddFloor(0, 0, 1, 1, 0);
  geom->Name = "Door";
  auto* character = new TVzSGChar(&Scene());
  auto* light = new TVzSGLightPoint(&Scene());
  EXPECT_EQ(Scene().Nodes.size(), 4u);
  EXPECT_EQ(Scene().Frames.size(), 3u);
  EXPECT_EQ(Scene().Geoms, (std::vector<TVzSGGeom*>{geom}));
  EXPECT_EQ(Scene().Chars, (std::vector<TVzSGChar*>{character}));
  EXPECT_EQ(Scene().Lights, (std::vector<TVzSGLight*>{light}));
  // The query list IDs are 0 for geometry, 1 for characters and 2 for lights.
  EXPECT_EQ(geom->QueryListID, 0);
  EXPECT_EQ(character->QueryListID, 1);
  EXPECT_EQ(light->QueryListID, 2);
  EXPECT_EQ(light->LightType, ltPoint);
  EXPECT_TRUE(character->Render());
  EXPECT_FALSE(geom->Render());

  // Both the plain node and the geometry are named "Door", and the plain node was created first.
  EXPECT_EQ(Scene().FindNode("Door"), first) << "the first of two";
  // Relatives forget a freed node.
  auto* child = new TVzSGNode(&Scene());
  auto* parent = new TVzSGNode(&Scene());
  child->Parent = parent;
  parent->Children = {child};
  auto* grandchild = new TVzSGNode(&Scene());
  grandchild->Parent = child;
  child->Children = {grandchild};
  // Deleting the middle node unlinks it from its parent and clears the grandchild's Parent. The
  // grandchild itself is not deleted.
  delete child;
  EXPECT_TRUE(parent->Children.empty());
  EXPECT_EQ(grandchild->Parent, nullptr);
  EXPECT_EQ(Scene().FindNode("door"), nullptr) << "case-sensitive";
  // Deleting a geometry removes it from Geoms and from Frames, which goes from 3 to 2.
  delete geom;
  EXPECT_TRUE(Scene().Geoms.empty());
  EXPECT_EQ(Scene().Frames.size(), 2u);
  Scene().Clear();
  EXPECT_TRUE(Scene().Nodes.empty());
  EXPECT_TRUE(Scene().Chars.empty());

  PVzSGMaterial material = Scene().MaterialAdd();
  EXPECT_EQ(Scene().Materials.back(), material);
  Scene().MaterialsClear();
  EXPECT_TRUE(Scene().Materials.empty());
}

TEST_F(SceneTest, FrameBoxesOfEveryKind) {
  auto* character = new TVzSGChar(&Scene());
  character->Transform = mesh_test::Translation(5, 5, 5);
  TVzAABox box;
  // A character without a mesh gets an inverted box, with min 0 and max -1, and its translation is
  // not applied.
  character->ComputeAABox(box);
  ExpectBox(box, {0, 0, 0}, {-1, -1, -1});  // no mesh: empty, not moved

  auto* point = new TVzSGLightPoint(&Scene());
  point->Transform = mesh_test::Translation(1, 2, 3);
  // A point light's box is its position plus or minus AttEnd: (1, 2, 3) ± 4 gives (-3, -2, -1) to
  // (5, 6, 7).
  point->AttEnd = 4;
  point->ComputeAABox(box);
  ExpectBox(box, {-3, -2, -1}, {5, 6, 7});

  auto* spot = new TVzSGLightSpot(&Scene());
  spot->AttEnd = 10;
  // tan(SpotOutter / 2) = 0.5, so at AttEnd = 10 the half-width is 5. The box runs from y = 10
  // down to 0, so the cone points along -y.
  spot->SpotOutter = 2 * std::atan(0.5f);  // half-width 5 at the far end
  spot->Transform = mesh_test::Translation(0, 10, 0);
  spot->ComputeAABox(box);
  ExpectBox(box, {-5, 0, -5}, {5, 10, 5});

  auto* dir = new TVzSGLightDir(&Scene());
  dir->AttEnd = 8;
  // Width 4 gives x ± 2 and height 2 gives z ± 1. The beam runs 8 units down y, from 0 to -8.
  dir->WidthOutter = 4;
  dir->HeightOutter = 2;
  dir->ComputeAABox(box);
  ExpectBox(box, {-2, -8, -1}, {2, 0, 1});

  const TVzMat moved = mesh_test::Translation(10, 0, 0);
  // The vertex box (0..1, 0..2, 0..3) is moved 10 along x by the given matrix.
  TVzSGGeom* geom = AddGeom({{0, 0, 0}, {1, 2, 0}, {0, 0, 3}}, {0, 1, 2}, &moved);
  geom->ComputeAABox(box);
  ExpectBox(box, {10, 0, 0}, {11, 2, 3});
}

TEST_F(SceneTest, CharactersMoveByTheirVelocityLosingATenthOnTheGround) {
  auto* character = new TVzSGChar(&Scene());
  // The first Update is airborne and moves the full velocity, so x goes from 0 to 1. Once
  // grounded, velocity becomes 0.9 before the move, so x goes from 1 to 1.9.
  character->Vel = {1, 0, 0};
  character->Update();
  EXPECT_FLOAT_EQ(character->Transform.e30, 1.0f) << "airborne";
  character->Grounded = true;
  character->Update();
  EXPECT_FLOAT_EQ(character->Transform.e30, 1.9f) << "grounded: 0.9 of it";
  EXPECT_FLOAT_EQ(character->Vel.x, 0.9f);
}

TEST_F(SceneTest, CharacterMeshesTakeTheirTexturesThroughTheScene) {
  TVzMeshData data = mesh_test::BarMesh();
  // The empty specular name falls back silently, while the missing diffuse and normal maps each
  // log one warning. That makes exactly two lines, and none for specular.
  data.Materials[0].Channels[0].SpecularMap = "";
  data.Materials[0].Channels[0].NormalMap = "bar_n.dds";
  const std::vector<std::uint8_t> bytes = mesh_test::VzMOBytes(data);
  TVzMesh* mesh = Scene().MgrCharMeshes->CreateMeshFromBuffer(
      u"Bar", bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  ASSERT_NE(mesh, nullptr);
  auto* character = new TVzSGChar(&Scene());
  TVzLogCapture log;
  character->SetMesh(mesh);
  ASSERT_NE(character->MeshInst(), nullptr);
  const TVzMeshInstMaterial& material = character->MeshInst()->Materials[0];
  EXPECT_EQ(material.MapDiffuse, Scene().MgrTextures->FindResource("NULL_DIFFUSE"));
  EXPECT_EQ(material.MapSpecular, Scene().MgrTextures->FindResource("NULL_SPECULAR"));
  EXPECT_EQ(material.MapNormals, Scene().MgrTextures->FindResource("NULL_NORMALS"));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"(W) Missing texture: bar_d.dds",
                                                   "(W) Missing texture: bar_n.dds"}));
  TVzAABox box;
  character->ComputeAABox(box);
  ExpectBox(box, {0, -0.1f, 0}, {2, 0.1f, 0});
  // Setting a null mesh drops the mesh instance.
  character->SetMesh(nullptr);
  EXPECT_EQ(character->MeshInst(), nullptr);
}

TEST_F(SceneTest, GeometryBuffersFollowRenderAndCollidersFollowTheTransform) {
  TVzSGGeom* geom = AddGeom({{0, 0, 0}, {0, 0, 2}, {2, 0, 0}}, {0, 1, 2});
  geom->SetRender(true);
  ASSERT_NE(geom->VB, nullptr);
  // The vertex buffer holds 3 vertices. The index buffer is 6 bytes for three indices, so each
  // index is 2 bytes.
  EXPECT_EQ(geom->VB->GetLength(), 3u * sizeof(TVzSGVertexGeom));
  EXPECT_EQ(geom->IB->GetLength(), 6u);
  // Switching rendering off releases both buffers.
  geom->SetRender(false);
  EXPECT_EQ(geom->VB, nullptr);
  EXPECT_EQ(geom->IB, nullptr);

  geom->SetCollide(true);
  ASSERT_EQ(geom->Collider.Faces.size(), 1u);
  const TVzSGColliderFace& face = geom->Collider.Faces[0];
  EXPECT_EQ(face.Edges[1].Indices[0], 1);
  EXPECT_EQ(face.Edges[1].Indices[1], 2);
  EXPECT_NEAR(face.Plane.N.y, 1.0f, 1e-6f) << "(b - a) x (c - a) points up";
  // Edge (a, b) runs along z at x = 0; the third vertex lies at +x: the normal points to -x.
  EXPECT_NEAR(face.Edges[0].Normal.x, -1.0f, 1e-6f);
  // Edge (b, c) is the diagonal; its normal points away from a, to (+1, 0, +1) / sqrt 2.
  EXPECT_NEAR(face.Edges[1].Normal.x, std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(face.Edges[1].Normal.z, std::sqrt(0.5f), 1e-6f);

  // After the upward move, Update recomputes the collider in world space. For plane y = 5 with N =
  // (0, 1, 0), N·p + D = 0 gives D = -5.
  geom->Transform = mesh_test::Translation(0, 5, 0);
  geom->Update();
  EXPECT_EQ(geom->Collider.Vertices[1].y, 5.0f);
  EXPECT_NEAR(face.Plane.D, -5.0f, 1e-6f);
  ExpectBox(face.AABox, {0, 5, 0}, {2, 5, 2});
  // Switching collision off empties the collider's faces.
  geom->SetCollide(false);
  EXPECT_TRUE(geom->Collider.Faces.empty());
}

// ---- Octree ----------------------------------------------------------------------------------

// Every grid cell leads to the leaf that contains its centre.
void ExpectGridCoversLeaves(const TVzSceneGraph& Scene) {
  // The grid is flattened with z varying fastest. With n = {4, 2, 3}, cell (1, 1, 2) is at index
  // (1*2 + 1)*3 + 2 = 11.
  const TVzAABox& root = Scene.RootNode.AABox;
  const std::int32_t* n = Scene.m_GridCount;
  for (std::int32_t x = 0; x < n[0]; ++x) {
    for (std::int32_t y = 0; y < n[1]; ++y) {
      for (std::int32_t z = 0; z < n[2]; ++z) {
        const TVzSGOcTreeNode* leaf =
            Scene.m_OcTreeGrid[static_cast<std::size_t>((x * n[1] + y) * n[2] + z)];
        ASSERT_NE(leaf, nullptr) << x << "," << y << "," << z;
        ASSERT_TRUE(leaf->DivN);
        // A cell's centre on each axis is min + (i + 0.5) * extent / n.
        const TVzVec3 centre = {root.MinV.x + (x + 0.5f) * (root.MaxV.x - root.MinV.x) / n[0],
                                root.MinV.y + (y + 0.5f) * (root.MaxV.y - root.MinV.y) / n[1],
                                root.MinV.z + (z + 0.5f) * (root.MaxV.z - root.MinV.z) / n[2]};
        EXPECT_TRUE(VzAABoxContains(leaf->AABox, centre)) << x << "," << y << "," << z;
      }
    }
  }
}

TEST_F(SceneTest, EveryGridCellLeadsToTheLeafAroundIt) {
  struct Case {
    const char* Name;
    TVzAABox Box;
    float MinSize;
  } const cases[] = {
      // The grid cell equals the minimum cell size: no leaf may be smaller than a grid cell.
      {"cube on the boundary", {{0, 0, 0}, {64, 64, 64}}, 1.0f},
      // A thin axis keeps cells from splitting along it while the grid has several cells there.
      {"flat slab", {{-50, 0, -50}, {50, 4, 50}}, 0.5f},
      {"long bar", {{0, 0, 0}, {200, 3, 3}}, 1.0f},
      // Halving 476.4 lands a hair above the grid cell in floats.
      {"rounded halves", {{-238.2f, -20, -238.2f}, {238.2f, 20, 238.2f}}, 476.4f / 64},
  };
  // Each build replaces the previous octree. SCOPED_TRACE names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Scene().OcTreeBuild(c.Box, c.MinSize);
    ASSERT_TRUE(Scene().OcTreeBuilt);
    ExpectGridCoversLeaves(Scene());
  }
}

// Adds up the leaves listed by every frame. The tests compare this sum with
// RootNode.TotalItemCount, so both sides of the filing must agree.
std::int32_t FiledEntries(const TVzSceneGraph& Scene) {
  std::size_t entries = 0;
  for (const TVzSGFrame* frame : Scene.Frames) entries += frame->OcTreeItem.OcTreeNodes.size();
  return static_cast<std::int32_t>(entries);
}

TEST_F(SceneTest, FramesAreFiledOnceInEveryLeafTheyTouch) {
  // Twenty small floors along the diagonal and a wide one over the middle.
  std::vector<TVzSGGeom*> small;
  for (int i = 0; i < 20; ++i) {
    // The small floors are 1 x 1, placed at 0.25, 5.25, and so on up to 95.25 on both x and z.
    const float at = 5.0f * static_cast<float>(i) + 0.25f;
    small.push_back(AddFloor(at, at, at + 1, at + 1, 0));
  }
  TVzSGGeom* wide = AddFloor(20, 20, 70, 70, 0);
  auto* meshless = new TVzSGChar(&Scene());  // its empty box files nowhere
  // Boxes are brought up to date before the rebuild check reads them.
  for (TVzSGFrame* frame : Scene().Frames) frame->Update();
  // The first check builds the octree and returns true. A second check with nothing moved returns
  // false.
  ASSERT_TRUE(Scene().OcTreeRebuildCheck());
  EXPECT_FALSE(Scene().OcTreeRebuildCheck()) << "the frames fit the enlarged root";
  EXPECT_EQ(Scene().RootNode.TotalItemCount, FiledEntries(Scene()));
  // The 50 x 50 floor spans more than four leaves, and each of those leaves must hold it exactly
  // once.
  EXPECT_GT(wide->OcTreeItem.OcTreeNodes.size(), 4u);
  meshless->Update();
  EXPECT_TRUE(meshless->OcTreeItem.OcTreeNodes.empty());
  for (const TVzSGOcTreeNode* leaf : wide->OcTreeItem.OcTreeNodes)
    EXPECT_EQ(std::count(leaf->Items.begin(), leaf->Items.end(), &wide->OcTreeItem), 1);

  // Not refiled while its grid range stays: its place among the leaf's items holds.
  TVzSGGeom* first = small.front();
  ASSERT_FALSE(first->OcTreeItem.OcTreeNodes.empty());
  TVzSGOcTreeNode* leaf = first->OcTreeItem.OcTreeNodes.front();
  // The first floor created is the first item in its leaf.
  ASSERT_EQ(leaf->Items.front(), &first->OcTreeItem) << "filed first";
  ASSERT_GT(leaf->Items.size(), 0u);
  // An Update without a move must keep the floor's place among the leaf's items, rather than
  // removing it and appending it again.
  first->Update();
  EXPECT_EQ(leaf->Items.front(), &first->OcTreeItem);
  // Moved out of the root: filed nowhere.
  first->Transform = mesh_test::Translation(1000, 0, 1000);
  first->Update();
  EXPECT_TRUE(first->OcTreeItem.OcTreeNodes.empty());
  EXPECT_EQ(Scene().RootNode.TotalItemCount, FiledEntries(Scene()));

  // The box from 10 to 12 on x and z contains the small floor at 10.25 to 11.25. Every node
  // gathered must hold items.
  Scene().OcTreeGather({{10, -1, 10}, {12, 1, 12}});
  ASSERT_FALSE(Scene().m_OcTreeNodeFetch.empty());
  for (const TVzSGOcTreeNode* gathered : Scene().m_OcTreeNodeFetch)
    EXPECT_FALSE(gathered->Items.empty());
  // Deleting the wide floor removes all its leaf entries from the total.
  delete wide;
  EXPECT_EQ(Scene().RootNode.TotalItemCount, FiledEntries(Scene()));
}

TEST_F(SceneTest, BoundsThatAreNotFiniteBuildNoOctree) {
  TVzLogCapture log;
  TVzSGGeom* geom = AddFloor(0, 0, 1, 1, 0);
  geom->Update();
  // A NaN in the box after Update makes the bounds not finite. The rebuild check still reports
  // true, but no octree is built and an error is logged.
  geom->AABox.MaxV.y = NAN;
  EXPECT_TRUE(Scene().OcTreeRebuildCheck());
  EXPECT_FALSE(Scene().OcTreeBuilt);
  EXPECT_TRUE(log.Contains("(E) Scene bounds are not finite: no octree is built.", "SceneGraph"));
  // Without an octree, a gather finds no nodes.
  Scene().OcTreeGather({{0, 0, 0}, {1, 1, 1}});
  EXPECT_TRUE(Scene().m_OcTreeNodeFetch.empty());
}

}  // namespace
