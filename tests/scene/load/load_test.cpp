// Levels loaded from mesh files: what each node becomes, world transforms, materials and their
// ranges, face octrees, loading twice, the four ways in, and files built to break the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "tests/common/log_capture.h"
#include "tests/scene/scene_support.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace {

// Matrix for a pure move by (X, Y, Z), used as a node's local transform.
TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

// Translation by zero serves as the identity. The test of broken transforms scales one from this.
TVzMat Identity() { return Translation(0, 0, 0); }

// Appends a node and keeps NodeCount equal to Nodes.size(). The returned index is what later nodes
// pass as Owner and geometries or lights pass as NodeID. A negative Owner is read as a root.
std::int32_t AddNode(TVzMeshDataVzM& Level, const std::string& Name, std::int32_t Owner,
                     const TVzMat& Transform = Identity()) {
  Level.Nodes.push_back({Owner, Name, Transform});
  Level.NodeCount = static_cast<std::int32_t>(Level.Nodes.size());
  return Level.NodeCount - 1;
}

// Copies the positions and gives every face the same FaceMaterial, an index into Materials.
// VCount, FCount and MCount are kept equal to their vectors. The returned reference points into
// Level.Geoms and is valid only until the next geometry is appended.
TVzGeomVzM& AddGeom(TVzMeshDataVzM& Level, std::int32_t NodeID,
                    const std::vector<TVzVec3>& Positions,
                    const std::vector<std::array<std::int32_t, 3>>& Faces,
                    std::vector<std::int32_t> Materials = {}, std::int32_t FaceMaterial = 0) {
  TVzGeomVzM g;
  g.NodeID = NodeID;
  g.Vertices = Positions;
  g.VCount = static_cast<std::int32_t>(Positions.size());
  for (const auto& corners : Faces) {
    TVzFaceVzM f;
    std::copy(corners.begin(), corners.end(), f.Vertices);
    f.Material = FaceMaterial;
    g.Faces.push_back(f);
  }
  g.FCount = static_cast<std::int32_t>(g.Faces.size());
  g.Materials = std::move(Materials);
  g.MCount = static_cast<std::int32_t>(g.Materials.size());
  Level.Geoms.push_back(g);
  Level.GeomCount = static_cast<std::int32_t>(Level.Geoms.size());
  return Level.Geoms.back();
}

// A flat square from (X0, Z0) to (X1, Z1) at height Y, as two triangles.
TVzGeomVzM& AddQuad(TVzMeshDataVzM& Level, std::int32_t NodeID, float X0, float Z0, float X1,
                    float Z1, float Y, std::vector<std::int32_t> Materials = {}) {
  // Corners run (X0,Z0), (X0,Z1), (X1,Z1), (X1,Z0), and the faces 0-1-2 and 0-2-3 split the square
  // along its diagonal from corner 0 to corner 2.
  return AddGeom(Level, NodeID, {{X0, Y, Z0}, {X0, Y, Z1}, {X1, Y, Z1}, {X1, Y, Z0}},
                 {{0, 1, 2}, {0, 2, 3}}, std::move(Materials));
}

// Count separate triangles side by side along x.
TVzGeomVzM& AddTriangles(TVzMeshDataVzM& Level, std::int32_t NodeID, int Count) {
  // Each triangle gets three corners of its own, so Count triangles have 3 × Count vertices. Each
  // spans 0.9 along x, leaving a 0.1 gap before the next one.
  std::vector<TVzVec3> positions;
  std::vector<std::array<std::int32_t, 3>> faces;
  for (int i = 0; i < Count; ++i) {
    const float x = static_cast<float>(i);
    const std::int32_t first = static_cast<std::int32_t>(positions.size());
    positions.insert(positions.end(), {{x, 0, 0}, {x, 0, 1}, {x + 0.9f, 0, 0}});
    faces.push_back({first, first + 1, first + 2});
  }
  return AddGeom(Level, NodeID, positions, faces);
}

// Each material has one channel with only a name and an optional diffuse map. An empty map name is
// the default.
void AddMaterial(TVzMeshDataVzM& Level, const std::string& Name,
                 const std::string& DiffuseMap = "") {
  TVzMaterialChannelVzM channel;
  channel.Name = Name;
  channel.DiffuseMap = DiffuseMap;
  Level.Materials.push_back({1, {channel}});
  Level.MaterialCount = static_cast<std::int32_t>(Level.Materials.size());
}

// Fixed values that the light tests check after loading: colour 0xFF102030, attenuation 1 to 4,
// SpotOutter 1, and width and height 2. The reference into Lights is valid until the next light is
// appended.
TVzLightVzM& AddLight(TVzMeshDataVzM& Level, std::int32_t NodeID, std::uint8_t Type) {
  TVzLightVzM light;
  light.NodeID = NodeID;
  light.LightType = Type;
  light.Enabled = true;
  light.Color = 0xFF102030u;
  light.AttStart = 1;
  light.AttEnd = 4;
  light.SpotOutter = 1;
  light.WidthOutter = light.HeightOutter = 2;
  Level.Lights.push_back(light);
  Level.LightCount = static_cast<std::int32_t>(Level.Lights.size());
  return Level.Lights.back();
}

// Rotation of 90 degrees about +y (x goes to -z), then a move by (5, 0, 0); written out by hand.
constexpr TVzMat kTurnedAndMoved = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1};

// A floor, a step of 0.3, a wall, a ramp steeper than 37 degrees, and a lamp geometry carrying
// a point light; the lamp's node comes after its light's, so a parent follows its child.
TVzMeshDataVzM Level() {
  // Node indices come out as Level 0, Floor 1, Step 2, Wall 3, Ramp 4, Lamp 5 and LampHolder 6.
  // Materials are Ground 0 and Stone 1.
  TVzMeshDataVzM level;
  const std::int32_t root = AddNode(level, "Level", -1);
  AddMaterial(level, "Ground");
  AddMaterial(level, "Stone", "no_such_stone.png");
  AddQuad(level, AddNode(level, "Floor", root), -10, -10, 10, 10, 0, {0});
  AddQuad(level, AddNode(level, "Step", root), 2, 2, 4, 4, 0.3f, {1});
  AddGeom(level, AddNode(level, "Wall", root), {{-10, 0, 9}, {-10, 3, 9}, {10, 3, 9}, {10, 0, 9}},
          {{0, 1, 2}, {0, 2, 3}}, {1});
  // Rises 2 over a run of 2: 45 degrees.
  AddGeom(level, AddNode(level, "Ramp", root), {{-6, 0, 0}, {-6, 2, 2}, {-4, 2, 2}, {-4, 0, 0}},
          {{0, 1, 2}, {0, 2, 3}}, {1});
  // The lamp names node 6 as its owner before node 6 exists. The loader therefore has to resolve
  // owners only after all nodes are read.
  const std::int32_t lightNode = AddNode(level, "Lamp", 6, Translation(1, 2, 0));
  AddLight(level, lightNode, 0);
  const std::int32_t holder = AddNode(level, "LampHolder", root, kTurnedAndMoved);
  // Guards the hard-coded owner 6 given to the lamp above.
  EXPECT_EQ(holder, 6);
  AddQuad(level, holder, -0.5f, -0.5f, 0.5f, 0.5f, 0, {0});
  return level;
}

// Writes the level with the mesh writer into memory. Every test then goes through the real file
// reader rather than handing the data over directly.
std::vector<std::uint8_t> Bytes(const TVzMeshDataVzM& Level) {
  TVzMemoryStream stream;
  VzWriteMeshVzM(Level, stream);
  return stream.Bytes();
}

class LoadTest : public scene_test::SceneTest {
 protected:
  void Load(const TVzMeshDataVzM& Level) {
    const std::vector<std::uint8_t> bytes = Bytes(Level);
    Scene().LoadVzM(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  }
  // dynamic_cast gives null both for a missing name and for a node of another class. One check
  // therefore covers existence and class.
  template <class T>
  T* Find(const std::string& Name) const {
    return dynamic_cast<T*>(Scene().FindNode(Name));
  }
};

TEST_F(LoadTest, NodesBecomeGeometryLightsAndPlainNodesInTheFilesHierarchy) {
  TVzLogCapture log;
  Load(Level());
  // Seven nodes. Five are geometries (Floor, Step, Wall, Ramp, LampHolder) and one is the lamp's
  // light. These six are the frames, while the root stays a plain node.
  EXPECT_EQ(Scene().Nodes.size(), 7u);
  EXPECT_EQ(Scene().Geoms.size(), 5u);
  EXPECT_EQ(Scene().Lights.size(), 1u);
  EXPECT_EQ(Scene().Frames.size(), 6u);
  ASSERT_EQ(Scene().Materials.size(), 2u);

  TVzSGNode* root = Scene().FindNode("Level");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(dynamic_cast<TVzSGFrame*>(root), nullptr);
  EXPECT_EQ(root->Parent, nullptr);
  std::vector<std::string> children;
  for (const TVzSGNode* child : root->Children) children.push_back(child->Name);
  EXPECT_EQ(children, (std::vector<std::string>{"Floor", "Step", "Wall", "Ramp", "LampHolder"}));

  auto* floor = Find<TVzSGGeom>("Floor");
  ASSERT_NE(floor, nullptr);
  // A loaded geometry starts with rendering, collision and its face octree all off, and has no
  // vertex buffer. Two faces are far below the 60-face threshold.
  EXPECT_FALSE(floor->Render());
  EXPECT_FALSE(floor->Collide());
  EXPECT_FALSE(floor->OcTree());
  EXPECT_EQ(floor->VB, nullptr);
  EXPECT_EQ(floor->VCount, 4);
  EXPECT_EQ(floor->FCount, 2);
  // Faces holds three indices per face, so 2 faces give 6 entries.
  EXPECT_EQ(floor->Faces.size(), 6u);
  EXPECT_EQ(floor->Vertices.size(), 4u);
  ASSERT_EQ(floor->GCount, 1);
  EXPECT_EQ(floor->Groups[0].Material, Scene().Materials[0]);
  EXPECT_EQ(floor->Groups[0].FCount, 2);
  EXPECT_EQ(floor->Groups[0].VCount, 4);
  EXPECT_EQ(floor->AABox.MinV.x, -10);
  EXPECT_EQ(floor->AABox.MaxV.z, 10);
  auto* step = Find<TVzSGGeom>("Step");
  ASSERT_NE(step, nullptr);
  EXPECT_FLOAT_EQ(step->AABox.MaxV.y, 0.3f);

  // Maps: an empty name is the default texture; a missing one too, with a warning.
  const TVzSGMaterialChannel& stone = Scene().Materials[1]->Channels.at(0);
  EXPECT_EQ(stone.Name, "Stone");
  // A map name that cannot be found gets the same default texture as an empty name, and its
  // warning is logged exactly once.
  EXPECT_EQ(stone.TexDiffuse, Scene().FindTextureDiffuse(""));
  EXPECT_EQ(stone.TexLightMap, Scene().FindTextureLightMap(""));
  EXPECT_NE(stone.TexNormals, nullptr);
  EXPECT_EQ(log.Count("(W) Missing texture: no_such_stone.png"), 1);

  // Every frame is filed in the octree built around the level.
  EXPECT_TRUE(Scene().OcTreeBuilt);
  // Each frame was filed in at least one cell of the scene octree.
  for (const TVzSGFrame* frame : Scene().Frames)
    EXPECT_FALSE(frame->OcTreeItem.OcTreeNodes.empty()) << frame->Name;
}

TEST_F(LoadTest, ALightUnderAGeometryTakesItsLocalTimesTheGeometrysWorldTransform) {
  Load(Level());
  auto* lamp = Find<TVzSGLightPoint>("Lamp");
  auto* holder = Find<TVzSGGeom>("LampHolder");
  ASSERT_NE(lamp, nullptr);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(lamp->Parent, holder);
  // (1, 2, 0) turned to (0, 2, -1), then moved by (5, 0, 0).
  const TVzMat& w = lamp->Transform;
  EXPECT_FLOAT_EQ(w.e30, 5);
  EXPECT_FLOAT_EQ(w.e31, 2);
  EXPECT_FLOAT_EQ(w.e32, -1);
  EXPECT_FLOAT_EQ(w.e02, -1);  // the holder's rotation
  EXPECT_FLOAT_EQ(w.e20, 1);
  EXPECT_EQ(lamp->LightType, ltPoint);
  EXPECT_TRUE(lamp->Render());
  EXPECT_EQ(lamp->Color, TVzColor::FromARGB(0xFF102030u));
  EXPECT_EQ(lamp->AttStart, 1);
  EXPECT_EQ(lamp->AttEnd, 4);
  // The light's box is its world position (5, 2, -1) widened by AttEnd 4: min x 5 − 4 = 1 and max
  // y 2 + 4 = 6.
  EXPECT_FLOAT_EQ(lamp->AABox.MinV.x, 1);
  EXPECT_FLOAT_EQ(lamp->AABox.MaxV.y, 6);
  // The holder's quad, turned: x in -0.5 … 0.5 became z, moved to x = 5.
  EXPECT_FLOAT_EQ(holder->AABox.MinV.x, 4.5f);
  EXPECT_FLOAT_EQ(holder->AABox.MaxV.x, 5.5f);
}

TEST_F(LoadTest, EachLightTypeMakesItsClassAndAnUnknownTypeLeavesAPlainNode) {
  struct Case {
    std::uint8_t Type;
    TVzSGLightType Expected;  // ltNone: no light at all
  } const cases[] = {{0, ltPoint}, {1, ltSpot}, {2, ltDir}, {3, ltNone}, {200, ltNone}};
  for (const Case& c : cases) {
    TVzMeshDataVzM level;
    const std::int32_t floorNode = AddNode(level, "Floor", -1);
    AddQuad(level, floorNode, -1, -1, 1, 1, 0);
    TVzLightVzM& light = AddLight(level, AddNode(level, "Light", floorNode), c.Type);
    light.SpotInner = 0.5f;
    light.WidthInner = 1.5f;
    // The scene is cleared before each case so that FindNode sees only this case's nodes.
    Scene().Clear();
    Load(level);
    TVzSGNode* node = Scene().FindNode("Light");
    // Even when no light class is made, the node exists and stays under Floor.
    ASSERT_NE(node, nullptr) << int{c.Type};
    EXPECT_EQ(node->Parent, Scene().FindNode("Floor")) << int{c.Type};
    auto* made = dynamic_cast<TVzSGLight*>(node);
    if (c.Expected == ltNone) {
      EXPECT_EQ(made, nullptr) << int{c.Type};
      EXPECT_TRUE(Scene().Lights.empty()) << int{c.Type};
      continue;
    }
    ASSERT_NE(made, nullptr) << int{c.Type};
    EXPECT_EQ(made->LightType, c.Expected);
    // The spot keeps the SpotInner set here and the SpotOutter of 1 from AddLight. The directional
    // light keeps WidthInner 1.5 and HeightOutter 2.
    if (auto* spot = dynamic_cast<TVzSGLightSpot*>(made)) {
      EXPECT_EQ(spot->SpotInner, 0.5f);
      EXPECT_EQ(spot->SpotOutter, 1.0f);
    }
    if (auto* dir = dynamic_cast<TVzSGLightDir*>(made)) {
      EXPECT_EQ(dir->WidthInner, 1.5f);
      EXPECT_EQ(dir->HeightOutter, 2.0f);
    }
  }
}

TEST_F(LoadTest, MoreThanSixtyFacesSwitchTheFaceOctreeOn) {
  for (const int faces : {1, 60, 61, 200}) {
    TVzMeshDataVzM level;
    AddTriangles(level, AddNode(level, "Strip", -1), faces);
    Scene().Clear();
    Load(level);
    auto* strip = Find<TVzSGGeom>("Strip");
    ASSERT_NE(strip, nullptr) << faces;
    EXPECT_EQ(strip->FCount, faces);
    // The threshold is strict: 1 and 60 faces leave the octree off, while 61 and 200 switch it on.
    EXPECT_EQ(strip->OcTree(), faces > 60) << faces;
  }
}

TEST_F(LoadTest, AFaceOctreeThatWouldFillMemoryIsLeftOffWithALogLine) {
  // One sheet over 1000 x 1000 and 10,000 specks: the specks make cells small, and the sheet
  // touches every one of them.
  TVzMeshDataVzM level;
  // Scaling by 0.001 squeezes the 10,000 triangles into roughly 0 ≤ x < 10 and 0 ≤ z ≤ 0.001. The
  // sheet then spans 1000 units.
  TVzGeomVzM& g = AddTriangles(level, AddNode(level, "Sheet", -1), 10000);
  for (TVzVec3& p : g.Vertices) p = {p.x * 0.001f, 0, p.z * 0.001f};
  g.Vertices.insert(g.Vertices.end(), {{0, 0, 0}, {0, 0, 1000}, {1000, 0, 0}});
  g.VCount = static_cast<std::int32_t>(g.Vertices.size());
  TVzFaceVzM sheet;
  // VCount already includes the three sheet corners, so VCount − 3 to VCount − 1 are those
  // corners.
  sheet.Vertices[0] = g.VCount - 3;
  sheet.Vertices[1] = g.VCount - 2;
  sheet.Vertices[2] = g.VCount - 1;
  g.Faces.push_back(sheet);
  g.FCount = static_cast<std::int32_t>(g.Faces.size());
  TVzLogCapture log;
  Load(level);
  auto* geom = Find<TVzSGGeom>("Sheet");
  ASSERT_NE(geom, nullptr);
  // The geometry still loads with all 10,001 faces; only its face octree is refused.
  EXPECT_EQ(geom->FCount, 10001);
  EXPECT_FALSE(geom->OcTree());
  EXPECT_TRUE(log.Contains("(W) Face octree too large, left off: Sheet", "SceneGraph"));
}

TEST_F(LoadTest, LoadingTwiceDoublesNodesMaterialsAndListsWithoutMerging) {
  const TVzMeshDataVzM level = Level();
  Load(level);
  TVzSGNode* firstFloor = Scene().FindNode("Floor");
  Load(level);
  // Every count is exactly twice the single-load count of 7 nodes, 6 frames, 5 geometries, 1 light
  // and 2 materials, so nothing is merged by name.
  EXPECT_EQ(Scene().Nodes.size(), 14u);
  EXPECT_EQ(Scene().Frames.size(), 12u);
  EXPECT_EQ(Scene().Geoms.size(), 10u);
  EXPECT_EQ(Scene().Lights.size(), 2u);
  ASSERT_EQ(Scene().Materials.size(), 4u);
  // A name lookup still returns the first load's Floor.
  EXPECT_EQ(Scene().FindNode("Floor"), firstFloor);
  // The second floor uses the second load's materials, and is filed like the first.
  auto* secondFloor = Scene().Geoms[5];
  EXPECT_NE(secondFloor, firstFloor);
  EXPECT_EQ(secondFloor->Name, "Floor");
  // Index 2 is the first material of the second load. Its Ground is a new object, not the first
  // load's.
  EXPECT_EQ(secondFloor->Groups.at(0).Material, Scene().Materials[2]);
  EXPECT_FALSE(secondFloor->OcTreeItem.OcTreeNodes.empty());
  ASSERT_NE(secondFloor->Parent, nullptr);
  EXPECT_EQ(secondFloor->Parent->Name, "Level");
  EXPECT_NE(secondFloor->Parent, firstFloor->Parent);
}

TEST_F(LoadTest, MaterialRangesFollowTheDatasMaterialIndices) {
  struct Case {
    const char* Name;
    std::vector<std::int32_t> GeomMaterials;
    std::vector<std::int32_t> FaceMaterials;  // per face, into GeomMaterials
    // A face's scene material is GeomMaterials[FaceMaterials[f]]. For "mixed", faces 1, 0, 1, 0
    // through {0, 1} give scene materials 1, 0, 1, 0, which form two groups with material 0 first.
    // With no materials, every face falls to scene material 0.
    std::vector<std::int32_t> Expected;       // per group: the scene material's index
  } const cases[] = {
      {"all faces on the second material", {0, 1}, {1, 1, 1, 1}, {1}},
      {"the geometry's list reversed", {1, 0}, {1, 1, 1, 1}, {0}},
      {"mixed", {0, 1}, {1, 0, 1, 0}, {0, 1}},
      {"no materials", {}, {0, 0, 0, 0}, {0}},
  };
  for (const Case& c : cases) {
    TVzMeshDataVzM level;
    AddMaterial(level, "A");
    AddMaterial(level, "B");
    TVzGeomVzM& g = AddTriangles(level, AddNode(level, "Strip", -1), 4);
    g.Materials = c.GeomMaterials;
    g.MCount = static_cast<std::int32_t>(g.Materials.size());
    for (std::size_t f = 0; f < g.Faces.size(); ++f) g.Faces[f].Material = c.FaceMaterials[f];
    Scene().Clear();
    // Materials are cleared as well, so every case starts with only A at index 0 and B at index 1,
    // which Expected refers to.
    Scene().MaterialsClear();
    Load(level);
    auto* strip = Find<TVzSGGeom>("Strip");
    ASSERT_NE(strip, nullptr) << c.Name;
    ASSERT_EQ(strip->GCount, static_cast<std::int32_t>(c.Expected.size())) << c.Name;
    // Groups must follow one another from face 0 with no gap. Their face counts must add up to all
    // 4 faces.
    std::int32_t nextFace = 0;
    for (std::size_t k = 0; k < c.Expected.size(); ++k) {
      const TVzSGMaterialGroup& group = strip->Groups[k];
      EXPECT_EQ(group.Material, Scene().Materials[static_cast<std::size_t>(c.Expected[k])])
          << c.Name << ", group " << k;
      EXPECT_EQ(group.FStart, nextFace) << c.Name;
      nextFace += group.FCount;
      for (std::int32_t f = group.FStart; f < group.FStart + group.FCount; ++f)
        for (int corner = 0; corner < 3; ++corner) {
          // Each face of a group indexes only that group's vertex range.
          const std::int32_t v = strip->Faces[static_cast<std::size_t>(f * 3 + corner)];
          EXPECT_GE(v, group.VStart) << c.Name;
          EXPECT_LT(v, group.VStart + group.VCount) << c.Name;
        }
    }
    EXPECT_EQ(nextFace, 4) << c.Name;
  }
}

TEST_F(LoadTest, FilesStreamsAndBuffersLoadAlikeAndWhatIsNoMeshFileIsIgnored) {
  const std::vector<std::uint8_t> bytes = Bytes(Level());
  const std::string path =
      (std::filesystem::temp_directory_path() / "vorz_scene_load_level.vzm").string();
  {
    // The inner block ends the file stream's life before the path is loaded, so the write is
    // complete first.
    TVzFileStream file(path, TVzFileMode::fmCreate);
    file.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  Scene().LoadVzM(path);
  EXPECT_EQ(Scene().Nodes.size(), 7u);
  TVzMemoryStream stream(bytes);
  Scene().LoadVzM(stream);
  // The path and the stream each add the level's 7 nodes.
  EXPECT_EQ(Scene().Nodes.size(), 14u);
  std::filesystem::remove(path);

  const char notAMesh[] = "VzMO and then nothing of use";
  // Neither a buffer of other bytes nor a null pointer with size 0 may throw or add nodes. The
  // count stays at 14.
  Scene().LoadVzM(notAMesh, sizeof notAMesh);
  Scene().LoadVzM(nullptr, 0);
  EXPECT_EQ(Scene().Nodes.size(), 14u);
}

// ---- Files built to break the scene ----------------------------------------------------------

TEST_F(LoadTest, ABrokenGeometryIsRefusedByNameAndTheRestOfTheLevelLoads) {
  // Each case damages only the Bad geometry. Its node must remain as a plain node with its child,
  // while Floor and the scene octree load as usual.
  struct Case {
    const char* Line;
    void (*Break)(TVzGeomVzM&);
  } const cases[] = {
      {"(E) Geometry refused (a face names a missing vertex): Bad",
       [](TVzGeomVzM& G) { G.Faces[1].Vertices[2] = 4; }},
      {"(E) Geometry refused (a face names a missing vertex): Bad",
       [](TVzGeomVzM& G) { G.Faces[0].Vertices[0] = -1; }},
      {"(E) Geometry refused (a coordinate is not finite or too large): Bad",
       [](TVzGeomVzM& G) { G.Vertices[2].y = std::numeric_limits<float>::quiet_NaN(); }},
      {"(E) Geometry refused (a coordinate is not finite or too large): Bad",
       [](TVzGeomVzM& G) { G.Vertices[1].x = 1e30f; }},
      {"(E) Geometry refused (a coordinate is not finite or too large): Bad",
       [](TVzGeomVzM& G) { G.Vertices[0].z = -std::numeric_limits<float>::infinity(); }},
      {"(E) Geometry refused (it names a missing material): Bad",
       [](TVzGeomVzM& G) {
         // The level has only one material, so index 5 names none.
         G.Materials = {0, 5};
         G.MCount = 2;
       }},
      {"(E) Geometry refused (more than 65,535 faces): Bad",
       [](TVzGeomVzM& G) {
         // The added faces copy face 0, so all of their indices stay valid and only the count is
         // out of range.
         G.Faces.resize(65536, G.Faces[0]);
         G.FCount = 65536;
       }},
      {"(E) Geometry refused (more than 65,535 vertices): Bad",
       [](TVzGeomVzM& G) {
         // 21,846 triangles of their own corners: 65,538 vertices after welding.
         G.Vertices.clear();
         G.Faces.clear();
         // Triangle f has its corners at x = f, so no two triangles share a position.
         for (std::int32_t f = 0; f < 21846; ++f) {
           const float x = static_cast<float>(f);
           G.Vertices.insert(G.Vertices.end(), {{x, 0, 0}, {x, 0, 1}, {x, 1, 0}});
           TVzFaceVzM face;
           face.Vertices[0] = f * 3;
           face.Vertices[1] = f * 3 + 1;
           face.Vertices[2] = f * 3 + 2;
           G.Faces.push_back(face);
         }
         G.VCount = static_cast<std::int32_t>(G.Vertices.size());
         G.FCount = static_cast<std::int32_t>(G.Faces.size());
       }},
  };
  for (const Case& c : cases) {
    TVzMeshDataVzM level;
    AddMaterial(level, "Ground");
    const std::int32_t root = AddNode(level, "Level", -1);
    AddQuad(level, AddNode(level, "Floor", root), -10, -10, 10, 10, 0, {0});
    const std::int32_t bad = AddNode(level, "Bad", root);
    AddNode(level, "UnderBad", bad, Translation(0, 1, 0));
    // The break is applied through AddQuad's reference before anything else is appended to the
    // geometries.
    c.Break(AddQuad(level, bad, 0, 0, 1, 1, 0, {0}));
    Scene().Clear();
    TVzLogCapture log;
    Load(level);
    EXPECT_TRUE(log.Contains(c.Line, "SceneGraph")) << c.Line;
    TVzSGNode* node = Scene().FindNode("Bad");
    ASSERT_NE(node, nullptr) << c.Line;
    EXPECT_EQ(dynamic_cast<TVzSGFrame*>(node), nullptr) << c.Line;
    // Only Floor becomes a geometry.
    EXPECT_EQ(Scene().Geoms.size(), 1u) << c.Line;
    EXPECT_NE(Find<TVzSGGeom>("Floor"), nullptr) << c.Line;
    ASSERT_NE(Scene().FindNode("UnderBad"), nullptr) << c.Line;
    EXPECT_EQ(Scene().FindNode("UnderBad")->Parent, node) << c.Line;
    EXPECT_FALSE(Scene().FindNode("Floor") == nullptr);
    EXPECT_TRUE(Scene().OcTreeBuilt) << c.Line;
  }
}

TEST_F(LoadTest, ParentsOutOfRangeAndLoopsOfParentsLeaveRootsWithALogLine) {
  // Indices are A 0, B 1, Self 2, Far 3, Negative 4, C 5, D 6, E 7 and UnderB 8. The quad is
  // placed on UnderB.
  TVzMeshDataVzM level;
  AddNode(level, "A", 1);          // A -> B -> A
  AddNode(level, "B", 0);          //
  AddNode(level, "Self", 2);       // its own parent
  AddNode(level, "Far", 99);       // past the nodes
  AddNode(level, "Negative", -5);  // any negative owner is a root, silently
  AddNode(level, "C", 6);          // C -> D -> E -> C, entered at C
  AddNode(level, "D", 7);          //
  AddNode(level, "E", 5);          //
  AddNode(level, "UnderB", 1, Translation(0, 2, 0));
  AddQuad(level, 8, 0, 0, 1, 1, 0);
  TVzLogCapture log;
  Load(level);
  ASSERT_EQ(Scene().Nodes.size(), 9u);
  const std::vector<std::string> expected = {
      "(W) Node parent out of range, made a root: Far",
      "(W) Node hierarchy loops, made a root: A",
      "(W) Node hierarchy loops, made a root: Self",
      "(W) Node hierarchy loops, made a root: C",
  };
  // The lines follow node order, and the negative owner logs nothing. Each loop logs once, at its
  // node with the lowest index.
  EXPECT_EQ(log.Texts(), expected);
  for (const TVzLogLine& line : log.Lines()) EXPECT_EQ(line.Source, "SceneGraph");
  struct Link {
    const char* Node;
    const char* Parent;  // nullptr: a root
  } const links[] = {{"A", nullptr},        {"B", "A"},     {"Self", nullptr}, {"Far", nullptr},
                     {"Negative", nullptr}, {"C", nullptr}, {"D", "E"},        {"E", "C"},
                     {"UnderB", "B"}};
  for (const Link& l : links) {
    TVzSGNode* node = Scene().FindNode(l.Node);
    ASSERT_NE(node, nullptr) << l.Node;
    EXPECT_EQ(node->Parent, l.Parent ? Scene().FindNode(l.Parent) : nullptr) << l.Node;
  }
  // UnderB is moved up 2 under B and A, both identity, so its quad's top lies at y 2.
  EXPECT_FLOAT_EQ(Find<TVzSGGeom>("UnderB")->AABox.MaxV.y, 2);
}

TEST_F(LoadTest, TransformsAndLightsThatAreNotFiniteOrTooLargeAreSetAside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  TVzMeshDataVzM level;
  TVzMat broken = Translation(1, 2, 3);
  broken.e11 = nan;
  const std::int32_t floorNode = AddNode(level, "Floor", -1, broken);
  AddQuad(level, floorNode, -1, -1, 1, 1, 0);
  // Each scaled by 1000 in turn: the third product passes the bound of a million.
  TVzMat scale = Identity();
  // S1 scales by 1000 and S2 by 1e6. S3 would reach 1e9, so it takes S2's world transform, which
  // is checked below as e00 = 1e6.
  scale.e00 = scale.e11 = scale.e22 = 1000;
  std::int32_t parent = floorNode;
  for (const char* name : {"S1", "S2", "S3"}) parent = AddNode(level, name, parent, scale);
  // A NaN attenuation end refuses this light.
  AddLight(level, AddNode(level, "Blinding", floorNode), 0).AttEnd = nan;
  // A spot outer value of 3.2 counts as too large and refuses this light.
  AddLight(level, AddNode(level, "Wide", floorNode), 1).SpotOutter = 3.2f;
  AddLight(level, AddNode(level, "Fine", floorNode), 1);
  TVzLogCapture log;
  Load(level);
  EXPECT_TRUE(log.Contains("(W) Node transform not finite or too large, made identity: Floor",
                           "SceneGraph"));
  EXPECT_TRUE(
      log.Contains("(W) Node world transform too large, placed at its parent: S3", "SceneGraph"));
  EXPECT_TRUE(log.Contains("(W) Light refused (a value is not finite or too large): Blinding",
                           "SceneGraph"));
  EXPECT_TRUE(
      log.Contains("(W) Light refused (a value is not finite or too large): Wide", "SceneGraph"));
  // Only Fine is left as a light.
  EXPECT_EQ(Scene().Lights.size(), 1u);
  EXPECT_NE(Find<TVzSGLightSpot>("Fine"), nullptr);
  // The broken floor transform became the identity, so its NaN entry reads 1.
  EXPECT_EQ(Scene().FindNode("Floor")->Transform.e11, 1);
  EXPECT_EQ(Scene().FindNode("S3")->Transform.e00, 1e6f);
  EXPECT_TRUE(Scene().OcTreeBuilt);
}

TEST_F(LoadTest, AChainOfManyNodesLoadsWithoutDeepRecursion) {
  TVzMeshDataVzM level;
  constexpr int kChain = 20000;
  // Each node is owned by the one before it; the first has owner −1 and is a root. The chain is
  // therefore 20,000 levels deep, and the quad sits at the deepest node.
  for (int i = 0; i < kChain; ++i)
    AddNode(level, "N" + std::to_string(i), i - 1, Translation(0, 0.001f, 0));
  AddQuad(level, kChain - 1, 0, 0, 1, 1, 0);
  Load(level);
  ASSERT_EQ(Scene().Nodes.size(), static_cast<std::size_t>(kChain));
  // 20,000 float additions of 0.001, each rounding by at most half an ulp of 20 (9.5e-7).
  EXPECT_NEAR(Scene().Geoms.at(0)->Transform.e31, 20.0f, 20000 * 9.6e-7f);
}

TEST_F(LoadTest, DamageTheReaderFindsRaisesTheStreamErrorAndAddsNothing) {
  std::vector<std::uint8_t> bytes = Bytes(Level());
  // Cutting seven bytes from the end leaves a file that the reader detects as short.
  bytes.resize(bytes.size() - 7);
  EXPECT_THROW(Scene().LoadVzM(bytes.data(), static_cast<std::int32_t>(bytes.size())),
               EVzReadError);
  // Nodes and materials read before the error are not kept in the scene.
  EXPECT_TRUE(Scene().Nodes.empty());
  EXPECT_TRUE(Scene().Materials.empty());
}

}  // namespace
