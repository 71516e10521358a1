// The vzmesh executable, run as a user runs it, on files written by the project's mesh writers:
// what `info` tells of a skinned, animated mesh with materials and a ragdoll, what `optimize`
// writes (read back through the loader registry), and the exit codes and messages for files that
// cannot be read or built and for bad command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoader.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "tests/tools/tool_support.h"
#include "tools/meshwriter/VzMeshWriter.h"

namespace fs = std::filesystem;

namespace {

using tool_test::ReadText;
using tool_test::RunTool;
using tool_test::TBytes;
using tool_test::TRun;
using tool_test::WriteBytes;

// ---- Running the tool --------------------------------------------------------------------------

class VzmeshTool : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX with a unique name and creates that folder, so each test gets its
  // own root; the logs folder sits beside work, apart from what WorkFiles lists.
  VzmeshTool() {
    char templ[] = "/tmp/vzmesh_tool_XXXXXX";
    m_Root = mkdtemp(templ);
    m_Logs = m_Root / "logs";
  }
  // Removes the root, with work and logs, after every test, whether it passed or not.
  ~VzmeshTool() override { fs::remove_all(m_Root); }

  // Every run goes to the executable whose path VZ_VZMESH_EXE gives, with m_Logs handed to
  // RunTool.
  TRun Run(const std::vector<std::string>& Args) { return RunTool(VZ_VZMESH_EXE, Args, m_Logs); }

  // The files the tool may touch live here; its output streams go elsewhere.
  fs::path Work() const { return m_Root / "work"; }

  // Names of the entries directly in Work(), without recursion; tests compare this set before and
  // after a run to show the tool left no extra or temporary file. Work() must exist first, since
  // directory_iterator throws on a missing folder.
  std::set<std::string> WorkFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Work()))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Unique folder made by mkdtemp; everything a test writes lies below it.
  fs::path m_Root;
  fs::path m_Logs;
};

// ---- The mesh ----------------------------------------------------------------------------------

TVzMat Translation(float X, float Y, float Z) {
  TVzMat m;
  VzMatTranslation(m, {X, Y, Z});
  return m;
}

// A rotation about Y by Angle whose element e31 is then overwritten with Height; Anim passes the
// node number there, so frames of two different nodes never hold the same matrix.
TVzMat TurnY(float Angle, float Height) {
  TVzMat m;
  VzMatRotationY(m, Angle);
  m.e31 = Height;
  return m;
}

// Positions in Scene's node list, in the order written there, so kBody is 6 and the list holds 7
// nodes.
enum TNode { kRoot, kPelvis, kSpine, kHead, kArmR, kLegL, kBody };

// A cube on node "Body" with one texture channel and a smoothing group per side; sides take
// subsets 0 and 1 in turn, so that a build sorted by subset reorders the faces, and the subsets'
// materials are listed in reverse, so that a subset cannot pass for a material. Positions below the
// middle follow the pelvis alone, the others the spine and the head.
TVzGeomVzM Cube() {
  TVzGeomVzM g;
  g.NodeID = kBody;
  // Bit 0 of i picks x, bit 1 picks y and bit 2 picks z, each -1 or 1: i = 6 (binary 110) gives
  // (-1, 1, 1). Each vertex also gets its own color, from a multiple of i.
  for (int i = 0; i < 8; ++i) {
    g.Vertices.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    g.Colors.push_back(TVzColor::FromARGB(0xFF000000u | (0x102030u * static_cast<unsigned>(i))));
  }
  // One channel of four coordinates, the corners of the unit square; a face's texture indices are
  // the positions of its corners within its side, so every side maps the whole square.
  g.TexChannels = {{4, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}}};
  // A subset is a position in this list: subset 0 draws with material 1 and subset 1 with material
  // 0.
  g.Materials = {1, 0};
  // Four vertex indices per side, in order around it; side 0 holds 0, 2, 6 and 4, all with bit 0
  // clear, so it is the x = -1 side.
  const int sides[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                           {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
  for (int s = 0; s < 6; ++s) {
    // Each side splits along its diagonal from corner 0 to corner 2 into two triangles, giving 6 ×
    // 2 = 12 faces, the count info reports.
    for (const std::array<int, 3> corners : {std::array{0, 1, 2}, std::array{0, 2, 3}}) {
      TVzFaceVzM f;
      // Vertex and color indices are equal, one color per position.
      for (int c = 0; c < 3; ++c) f.Vertices[c] = f.Colors[c] = sides[s][corners[c]];
      f.TexChannels = {{corners[0], corners[1], corners[2]}};
      // Smoothing groups run 1 to 6, one per side; subsets alternate 0, 1, 0, ... by side, so the
      // faces as listed are not sorted by subset, which the optimize test relies on.
      f.SmoothGroup = s + 1;
      f.Material = s % 2;
      g.Faces.push_back(f);
    }
  }
  // The counts mirror the vectors: 8 positions, 8 colors, 1 channel, 2 subsets and 12 faces.
  g.VCount = 8, g.CCount = 8, g.TCount = 1, g.MCount = 2;
  g.FCount = static_cast<std::int32_t>(g.Faces.size());
  return g;
}

TVzSkinVzM CubeSkin() {
  TVzSkinVzM skin;
  skin.GeomID = 0;
  // Each bone pairs a node with a y translation of -1, -2 or -3, the negated sum of y translations
  // along that node's parent chain from Root: pelvis 1, spine 1 + 1 = 2, head 3.
  skin.Bones = {{kPelvis, Translation(0, -1, 0)},
                {kSpine, Translation(0, -2, 0)},
                {kHead, Translation(0, -3, 0)}};
  skin.BoneCount = 3;
  // The four positions with bit 1 set, at y = 1, split weights 0.625 and 0.375 between bone 1
  // (spine) and bone 2 (head), summing to 1; the four at y = -1 hang wholly on bone 0 (pelvis).
  // The leading number counts the pairs that follow, so the largest is 2.
  for (int i = 0; i < 8; ++i) {
    if (i & 2)
      skin.Vertices.push_back({2, {{1, 0.625f}, {2, 0.375f}}});
    else
      skin.Vertices.push_back({1, {{0, 1.0f}}});
  }
  return skin;
}

// Gives every animated node one matrix per frame, frame f turned by 0.25 × f about Y and marked
// with the node number through TurnY; Walk's 3 frames thus turn by 0, 0.25 and 0.5.
TVzAnimVzM Anim(const std::string& Name, std::int32_t Rate, std::vector<std::int32_t> Nodes,
                std::int32_t Frames) {
  TVzAnimVzM anim;
  anim.Name = Name;
  anim.FrameRate = Rate;
  anim.FrameCount = Frames;
  for (const std::int32_t node : Nodes) {
    TVzAnimNodeVzM animated{node, {}};
    for (std::int32_t f = 0; f < Frames; ++f)
      animated.Frames.push_back(TurnY(0.25f * static_cast<float>(f), static_cast<float>(node)));
    anim.AnimNodes.push_back(animated);
  }
  anim.AnimNodeCount = static_cast<std::int32_t>(Nodes.size());
  return anim;
}

// Wraps one channel in a material, with ChannelCount kept at 1.
TVzMaterialVzM Material(TVzMaterialChannelVzM Channel) {
  TVzMaterialVzM material;
  material.Channels = {std::move(Channel)};
  material.ChannelCount = 1;
  return material;
}

// Fields set here appear in info's Skin line, the bump map printed as the normal map; the specular
// map is named without SpecularMapEnable, so info must not show it.
TVzMaterialVzM SkinMaterial() {
  TVzMaterialChannelVzM c;
  c.Name = "Skin";
  c.TwoSided = true;
  c.AmbientColor = 0xFF010203, c.DiffuseColor = 0xFF040506, c.SpecularColor = 0xFF070809;
  c.SpecularColorAmount = 0.5f, c.SpecularPower = 20;
  c.EmmissiveColor = 0xFF0A0B0C, c.EmmissiveColorAmount = 0.25f;
  c.DiffuseMapEnable = true, c.DiffuseMap = "skin.png", c.DiffuseMapAmount = 1;
  c.BumpMapEnable = true, c.BumpMap = "skin_n.png", c.BumpMapAmount = 0.75f;
  c.SpecularMap = "unused.png";  // named but not enabled
  return Material(c);
}

// Only the diffuse color and the light map are set; every other field keeps its default, which
// info prints as one-sided and as the ambient value the test expects.
TVzMaterialVzM ClothMaterial() {
  TVzMaterialChannelVzM c;
  c.Name = "Cloth";
  c.DiffuseColor = 0xFF806040;
  c.IlluminationMapEnable = true, c.IlluminationMap = "cloth_lm.png";
  c.IlluminationMapAmount = 0.5f;
  return Material(c);
}

// A ragdoll part on a node, with a box from (-1, -2, -3) to (1, 2, 3) and a transform moving by
// the node number in y.
TVzRagdollObject Body(std::int32_t NodeID) {
  TVzRagdollObject o;
  o.NodeID = NodeID;
  o.MinV = {-1, -2, -3};
  o.MaxV = {1, 2, 3};
  o.Transform = Translation(0, static_cast<float>(NodeID), 0);
  return o;
}

// Rooted at Root, with one dependant on Body under the head; the left arm and right leg lists stay
// empty, which info prints as (none), and the neck and the one body part share the spine node.
TVzMeshDataRagdoll Ragdoll() {
  TVzMeshDataRagdoll r;
  r.NodeID = kRoot;
  r.Head = Body(kHead);
  r.Head.Dependants = {{kBody, Translation(0, 0, 1)}};
  r.Head.DependantCount = 1;
  r.Neck = Body(kSpine);
  r.Pelvis = Body(kPelvis);
  r.BodyNodes = {Body(kSpine)};
  r.BodyNodeCount = 1;
  r.ArmRNodes = {Body(kArmR)};
  r.ArmRNodeCount = 1;
  r.LegLNodes = {Body(kLegL)};
  r.LegLNodeCount = 1;
  return r;
}

// Each node is {parent index, name, local transform}, with parent -1 for the root. L Leg comes
// after R Arm in the list but hangs from the pelvis, so info's indentation must follow parents,
// not list order.
TVzMeshDataVzM Scene() {
  TVzMeshDataVzM d;
  d.Nodes = {{-1, "Root", Translation(0, 0, 0)},
             {kRoot, "Bip01 Pelvis", Translation(0, 1, 0)},
             {kPelvis, "Bip01 Spine", Translation(0, 1, 0)},
             {kSpine, "Bip01 Head", Translation(0, 1, 0)},
             {kSpine, "Bip01 R Arm", Translation(1, 0, 0)},
             {kPelvis, "Bip01 L Leg", Translation(-1, -1, 0)},
             {kRoot, "Body", Translation(0, 0, 0)}};
  d.Geoms = {Cube()};
  d.Skins = {CubeSkin()};
  // Walk runs at 30 frames/s over 3 frames on pelvis and spine; Idle at 10 frames/s over 2 frames
  // on the head.
  d.Anims = {Anim("Walk", 30, {kPelvis, kSpine}, 3), Anim("Idle", 10, {kHead}, 2)};
  d.Materials = {SkinMaterial(), ClothMaterial()};
  d.RagDolls = {Ragdoll()};
  d.NodeCount = 7, d.GeomCount = 1, d.SkinCount = 1, d.AnimCount = 2, d.MaterialCount = 2;
  d.RagDollCount = 1;
  return d;
}

// ---- Files -------------------------------------------------------------------------------------

TBytes VzMFile() {
  // The scene as the VzM writer serializes it into memory.
  TVzMemoryStream s;
  VzWriteMeshVzM(Scene(), s);
  return s.Bytes();
}

TBytes VzMOFile(const TVzMeshData& Data) {
  TVzMemoryStream s;
  VzWriteMeshVzMO(Data, s);
  return s.Bytes();
}

// What the registry makes of the bytes: the record every tool output is compared with.
TVzMeshData Registry(const TBytes& Bytes) {
  // Loads with nullptr as the second argument; EXPECT rather than ASSERT records a failed load and
  // still returns whatever the record then holds.
  TVzMemoryStream s(Bytes);
  TVzMeshData data;
  EXPECT_TRUE(VzLoadMeshData(s, nullptr, data));
  return data;
}

// The same for a file on disk; a failure message names the file.
TVzMeshData RegistryFile(const fs::path& File) {
  TVzMeshData data;
  EXPECT_TRUE(VzLoadMeshDataFromFile(File, nullptr, data)) << File;
  return data;
}

// The VzMO input is what the registry made of the VzM bytes, written out again, so both inputs
// carry one record.
TBytes VzMOOfScene() { return VzMOFile(Registry(VzMFile())); }

// The nodes, animations, materials and ragdolls field by field: the other sections emptied and
// the rest written out by the writer, whose output reads back into an identical record.
TBytes WithoutGeometry(TVzMeshData Data) {
  // Taken by value, so the caller's record stays whole; counts are zeroed along with the lists so
  // the written file agrees with itself, and comparing two such files' bytes compares every
  // remaining field.
  Data.Geoms.clear();
  Data.Skins.clear();
  Data.GeomCount = Data.SkinCount = 0;
  return VzMOFile(Data);
}

using TCorner = std::tuple<float, float, float>;
// Geometry, material (not subset) and corner positions, rotated to start at the smallest
// corner so that the winding counts but the starting corner does not.
using TTriangle = std::tuple<std::size_t, std::int32_t, std::array<TCorner, 3>>;

// A multiset, so repeated triangles still count; a build may reorder, merge or split faces and
// vertices and still compare equal, as long as each face keeps its geometry, material and wound
// positions. at() throws on an index past the vertices or subsets instead of reading beyond them.
std::multiset<TTriangle> Triangles(const TVzMeshData& Data) {
  std::multiset<TTriangle> triangles;
  for (std::size_t g = 0; g < Data.Geoms.size(); ++g) {
    const TVzMeshDataGeom& geom = Data.Geoms[g];
    for (const TVzMeshDataFace& face : geom.Faces) {
      std::array<TCorner, 3> corners;
      for (int c = 0; c < 3; ++c) {
        const TVzVec3 p = geom.Vertices.at(face.Indices[c]).Position;
        corners[c] = {p.x, p.y, p.z};
      }
      // Brings the smallest corner first while keeping the cycle: (1,1,1), (-1,1,1), (1,-1,1)
      // become (-1,1,1), (1,-1,1), (1,1,1), while the reversed winding gives (-1,1,1), (1,1,1),
      // (1,-1,1).
      std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
      // The material comes through the geometry's subset list, so a build that renumbers subsets
      // but keeps each face's material compares equal.
      triangles.insert({g, geom.Materials.at(static_cast<std::size_t>(face.MaterialID)), corners});
    }
  }
  return triangles;
}

// For each position of a skinned geometry, its weights by the node that drives each bone.
using TNodeWeights = std::map<std::int32_t, float>;
// Keys are positions and bones become their nodes, so reordered vertices or bones still compare
// equal; zero weights are skipped, so an extra slot of weight 0 makes no difference. A later
// vertex at the same position replaces an earlier one's entry.
std::map<TCorner, TNodeWeights> WeightsByPosition(const TVzMeshData& Data) {
  std::map<TCorner, TNodeWeights> weights;
  for (const TVzMeshDataSkin& skin : Data.Skins) {
    const TVzMeshDataGeom& geom = Data.Geoms.at(static_cast<std::size_t>(skin.GeomID));
    for (std::size_t v = 0; v < geom.Vertices.size(); ++v) {
      const TVzVec3 p = geom.Vertices[v].Position;
      TNodeWeights byNode;
      for (const TVzMeshDataWeight& w : skin.Vertices.at(v).Weights)
        if (w.Weight != 0)
          byNode[skin.Bones.at(static_cast<std::size_t>(w.BoneID)).NodeID] = w.Weight;
      weights[{p.x, p.y, p.z}] = byNode;
    }
  }
  return weights;
}

// Sums the stored VCount and FCount over all geometries, not the vector sizes, and uses the
// singular only for exactly 1: 70000 vertices and 1 face give "70000 vertices, 1 face".
std::string SizeText(const TVzMeshData& Data) {
  std::int64_t vertices = 0, faces = 0;
  for (const TVzMeshDataGeom& geom : Data.Geoms) vertices += geom.VCount, faces += geom.FCount;
  const auto counted = [](std::int64_t Count, const char* One, const char* Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
  };
  return counted(vertices, "vertex", "vertices") + ", " + counted(faces, "face", "faces");
}

// An input file's name, its bytes and the format name info is expected to print for it.
struct TInput {
  const char* Name;
  TBytes Bytes;
  const char* Format;
};

// The same scene in both formats.
std::vector<TInput> Inputs() {
  return {{"scene.vzm", VzMFile(), "Vorz Mesh Loader"},
          {"scene.vzmo", VzMOOfScene(), "Vorz Optimized Mesh Loader"}};
}

}  // namespace

// ---- info --------------------------------------------------------------------------------------

TEST_F(VzmeshTool, InfoDescribesEverySectionOfBothFormats) {
  for (const TInput& input : Inputs()) {
    SCOPED_TRACE(input.Name);
    const fs::path file = Work() / input.Name;
    fs::create_directories(Work());
    WriteBytes(file, input.Bytes);
    const TRun info = Run({"info", file});
    ASSERT_EQ(info.Code, 0) << info.Err;
    EXPECT_EQ(info.Err, "");
    // The vertex count comes from the loaded record rather than being fixed at the cube's 8, as
    // info reports the record's count.
    const std::string vertices = std::to_string(Registry(input.Bytes).Geoms.at(0).VCount);
    // Each piece is searched on its own, so their order and any text between them go unchecked;
    // the Cloth piece stops before its line end, leaving room for more on that line.
    const std::vector<std::string> expected = {
        "File: " + file.string() + "\n",
        std::string("Format: ") + input.Format + "\n",
        "Nodes: 7\n"
        "  Root\n"
        "    Bip01 Pelvis\n"
        "      Bip01 Spine\n"
        "        Bip01 Head\n"
        "        Bip01 R Arm\n"
        "      Bip01 L Leg\n"
        "    Body\n",
        "Geometries: 1\n  0: node \"Body\", " + vertices +
            " vertices, 12 faces, 1 texture channel, 2 material subsets (materials 1, 0), "
            "skinned (skin 0)\n",
        "Skins: 1\n"
        "  0: geometry 0 on node \"Body\", 3 bones, largest weight count 2\n"
        "     bone 0: \"Bip01 Pelvis\"\n"
        "     bone 1: \"Bip01 Spine\"\n"
        "     bone 2: \"Bip01 Head\"\n",
        "Animations: 2\n"
        "  \"Walk\": 30 frames/s, 3 frames, 2 animated nodes: \"Bip01 Pelvis\", \"Bip01 Spine\"\n"
        "  \"Idle\": 10 frames/s, 2 frames, 1 animated node: \"Bip01 Head\"\n",
        "Materials: 2\n"
        "  0: 1 channel\n"
        "     channel \"Skin\": two-sided, ambient 0xFF010203, diffuse 0xFF040506, specular "
        "0xFF070809 (amount 0.5, power 20), emissive 0xFF0A0B0C (amount 0.25)\n"
        "       diffuse map \"skin.png\" (amount 1)\n"
        "       normal map \"skin_n.png\" (amount 0.75)\n"
        "  1: 1 channel\n"
        "     channel \"Cloth\": one-sided, ambient 0xFF000000, diffuse 0xFF806040",
        "       light map \"cloth_lm.png\" (amount 0.5)\n",
        "Ragdolls: 1\n"
        "  0: root \"Root\"\n"
        "     head \"Bip01 Head\", neck \"Bip01 Spine\", pelvis \"Bip01 Pelvis\"\n"
        "     body: \"Bip01 Spine\"\n"
        "     right arm: \"Bip01 R Arm\"\n"
        "     left arm: (none)\n"
        "     right leg: (none)\n"
        "     left leg: \"Bip01 L Leg\"\n",
        "Mesh resource: builds it\n"};
    for (const std::string& part : expected)
      EXPECT_NE(info.Out.find(part), std::string::npos) << "missing:\n"
                                                        << part << "\nin:\n"
                                                        << info.Out;
    // SkinMaterial names this map without enabling it.
    EXPECT_EQ(info.Out.find("unused.png"), std::string::npos) << "a map that is not enabled";
  }
}

// A "VzMO" file hands out its indices as stored: whatever they name, info describes the record
// and says what the mesh resource would refuse.
TEST_F(VzmeshTool, InfoNamesWhatARecordLacksWithoutReadingPastIt) {
  // Each change below breaks one reference; info must name the bad value and still describe the
  // rest.
  TVzMeshData data = Registry(VzMFile());
  data.Nodes[kPelvis].OwnerID = kLegL;  // pelvis and left leg are each other's parent
  // Node 4, the right arm, now names a parent outside the 7 nodes.
  data.Nodes[kArmR].OwnerID = 99;
  // Nine characters including a control byte and a double quote; info must print both escaped, as
  // expected below.
  data.Nodes[kHead].Name = std::string("Head\x1b[2J\"", 9);
  // 40 names none of the 7 nodes.
  data.Geoms[0].NodeID = 40;
  // Face 3's second corner points 5 past the last vertex.
  data.Geoms[0].Faces[3].Indices[1] = static_cast<std::uint16_t>(data.Geoms[0].VCount + 5);
  // The bone, the animated node, the neck and the right-arm part each name a node outside 0 to 6.
  data.Skins[0].Bones[1].NodeID = -7;
  data.Anims[0].Nodes[0].NodeID = 1000;
  data.RagDolls[0].Neck.NodeID = 8;
  data.RagDolls[0].ArmRNodes[0].NodeID = -1;
  fs::create_directories(Work());
  const fs::path file = Work() / "odd.vzmo";
  WriteBytes(file, VzMOFile(data));

  const TRun info = Run({"info", file});
  ASSERT_EQ(info.Code, 0) << info.Err;
  // Root's tree keeps only Body, as the pelvis now hangs off the loop with the leg; the arm with
  // the bad parent stands alone with a note, and the loop is shown from the pelvis down. The
  // refusal names node 4, the right arm, and parent 99 of 7 nodes.
  for (const char* part : {"  Root\n"
                           "    Body\n"
                           "  Bip01 R Arm  (names parent 99, which is not another node)\n"
                           "  (parents loop:)\n"
                           "  Bip01 Pelvis\n"
                           "    Bip01 Spine\n"
                           "      Head\\x1B[2J\\\"\n"
                           "    Bip01 L Leg\n",
                           "  0: node 40 (missing), ", "     bone 1: node -7 (missing)\n",
                           "2 animated nodes: node 1000 (missing), \"Bip01 Spine\"\n",
                           "neck node 8 (missing), ", "     right arm: node -1 (missing)\n",
                           "Mesh resource: refuses it: node 4 names parent node 99 of 7\n"})
    EXPECT_NE(info.Out.find(part), std::string::npos) << "missing:\n"
                                                      << part << "\nin:\n"
                                                      << info.Out;
}

// ---- optimize ----------------------------------------------------------------------------------

TEST_F(VzmeshTool, OptimizeWritesTheBuiltRecordAsVzMO) {
  for (const TInput& input : Inputs()) {
    SCOPED_TRACE(input.Name);
    fs::create_directories(Work());
    const fs::path in = Work() / input.Name, out = Work() / "out.vzmo";
    WriteBytes(in, input.Bytes);
    WriteBytes(out, {'o', 'l', 'd'});  // replaced whole
    const TRun run = Run({"optimize", in, out});
    ASSERT_EQ(run.Code, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    // Only the input and the output remain, so no temporary file was left beside them.
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{input.Name, "out.vzmo"}));
    // The first four bytes are the VzMO magic.
    EXPECT_EQ(ReadText(out).substr(0, 4), "VzMO");

    // Both files go back through the registry, so the checks below compare records, not bytes.
    const TVzMeshData source = RegistryFile(in), built = RegistryFile(out);
    // One stdout line: each path with its stored vertex and face totals.
    EXPECT_EQ(run.Out, in.string() + ": " + SizeText(source) + " -> " + out.string() + ": " +
                           SizeText(built) + "\n");
    // Sections other than geometries and skins must come through unchanged.
    EXPECT_EQ(WithoutGeometry(built), WithoutGeometry(source))
        << "nodes, animations, materials or ragdolls differ";
    EXPECT_EQ(Triangles(built), Triangles(source));
    EXPECT_EQ(WeightsByPosition(built), WeightsByPosition(source));
    // One geometry, its one texture channel and its subset list 1, 0 kept.
    ASSERT_EQ(built.Geoms.size(), 1u);
    EXPECT_EQ(built.Geoms[0].TCount, 1);
    EXPECT_EQ(built.Geoms[0].Materials, (std::vector<std::int32_t>{1, 0}));
    // As the mesh resource lays it out: each subset one run of faces, every vertex with the
    // skin's two weight slots.
    const auto bySubset = [](const TVzMeshDataFace& A, const TVzMeshDataFace& B) {
      return A.MaterialID < B.MaterialID;
    };
    // The source lists subsets 0, 1, 0, ... by side, so it must not already be sorted, or the next
    // check would prove nothing.
    EXPECT_FALSE(
        std::is_sorted(source.Geoms[0].Faces.begin(), source.Geoms[0].Faces.end(), bySubset));
    EXPECT_TRUE(std::is_sorted(built.Geoms[0].Faces.begin(), built.Geoms[0].Faces.end(), bySubset));
    ASSERT_EQ(built.Skins.size(), 1u);
    // Positions driven by the pelvis alone in the source carry two slots here as well.
    for (const TVzMeshDataWeightList& list : built.Skins[0].Vertices)
      EXPECT_EQ(list.WeightCount, 2);
    // Clearing Work() keeps the next input's WorkFiles check to its own files.
    fs::remove_all(Work());
  }
}

// The mesh resource leaves a geometry of more vertices than 16-bit indices reach empty; the
// output does the same, and the user hears of it.
TEST_F(VzmeshTool, OptimizeWarnsOfAGeometryTooLargeToHold) {
  // 70000 is above 65536, the most positions 16-bit indices reach; the one face uses the first
  // three positions.
  TVzMeshData data;
  data.Nodes = {{-1, "Root", Translation(0, 0, 0)}};
  TVzMeshDataGeom geom;
  geom.Vertices.resize(70000);
  for (std::size_t v = 0; v < geom.Vertices.size(); ++v)
    geom.Vertices[v].Position = {static_cast<float>(v), 0, 0};
  geom.Faces = {{{0, 1, 2}, 0}};
  geom.VCount = 70000, geom.FCount = 1;
  data.Geoms = {geom};
  data.NodeCount = 1, data.GeomCount = 1;
  fs::create_directories(Work());
  const fs::path in = Work() / "large.vzmo", out = Work() / "out.vzmo";
  WriteBytes(in, VzMOFile(data));

  const TRun run = Run({"optimize", in, out});
  // The tool still succeeds; the warning alone goes to stderr.
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Err,
            "vzmesh: warning: geometry 0 (70000 vertices) cannot be held by a mesh and is left "
            "empty\n");
  // The output's totals are those of the written record, whose geometry is empty.
  EXPECT_EQ(run.Out, in.string() + ": 70000 vertices, 1 face -> " + out.string() +
                         ": 0 vertices, 0 faces\n");
  // The geometry stays in the output, with no vertices.
  const TVzMeshData built = RegistryFile(out);
  ASSERT_EQ(built.Geoms.size(), 1u);
  EXPECT_EQ(built.Geoms[0].VCount, 0);
}

// ---- Failures ----------------------------------------------------------------------------------

namespace {

// One bad run: its arguments, the input to write if any, and the stderr expected.
struct TFailure {
  std::string Name;
  std::vector<std::string>
      Args;      // "{in}", "{out}" and "{dir}" stand for the case's files and folder
  TBytes Input;  // written to {in} unless the case has no input
  bool HasInput;
  std::string Err;  // the whole of stderr, or its start when it ends in "..."
};

// Keeps the first Size bytes.
TBytes Cut(TBytes Bytes, std::size_t Size) {
  Bytes.resize(Size);
  return Bytes;
}

std::vector<TFailure> Failures() {
  const TBytes vzm = VzMFile(), vzmo = VzMOOfScene();
  TVzMeshData unbuildable = Registry(vzm);
  // Face 3's third corner points 5 past the vertices, so the message names vertices + 5 of
  // vertices, e.g. vertex 13 of 8 for 8 vertices.
  const std::int32_t vertices = unbuildable.Geoms[0].VCount;
  unbuildable.Geoms[0].Faces[3].Indices[2] = static_cast<std::uint16_t>(vertices + 5);
  const std::string text = "# not a mesh\n";

  // The missing cases write no input, while "empty" writes a zero-byte file; the lower-case magic
  // must not pass for VzMO; the last case names a folder that does not exist below Work().
  std::vector<TFailure> cases = {
      {"missing file",
       {"info", "{in}"},
       {},
       false,
       "vzmesh: cannot open {in}: No such file or directory\n"},
      {"missing input",
       {"optimize", "{in}", "{out}"},
       {},
       false,
       "vzmesh: cannot open {in}: No such file or directory\n"},
      {"text",
       {"info", "{in}"},
       TBytes(text.begin(), text.end()),
       true,
       "vzmesh: {in} is not a mesh file (VzM or VzMO)\n"},
      {"empty",
       {"optimize", "{in}", "{out}"},
       {},
       true,
       "vzmesh: {in} is not a mesh file (VzM or VzMO)\n"},
      {"magic in other case",
       {"optimize", "{in}", "{out}"},
       {'V', 'z', 'm', 'o', 0, 0, 0, 0},
       true,
       "vzmesh: {in} is not a mesh file (VzM or VzMO)\n"},
      {"face beyond the vertices",
       {"optimize", "{in}", "{out}"},
       VzMOFile(unbuildable),
       true,
       "vzmesh: {in} cannot be built: geometry 0, face 3 names vertex " +
           std::to_string(vertices + 5) + " of " + std::to_string(vertices) + "\n"},
      {"output folder missing",
       {"optimize", "{in}", "{dir}/none/out.vzmo"},
       vzmo,
       true,
       "vzmesh: cannot write {dir}/none/out.vzmo: No such file or directory\n"},
  };
  // Each format is cut short early, at a third or a half, and one byte before its end; every cut
  // runs under both info and optimize, adding 16 cases to the 7 above. Bytes refers to vzm and
  // vzmo, which outlive the loop.
  const struct {
    const char* Format;
    const TBytes& Bytes;
    std::vector<std::size_t> CutAt;
  } cuts[] = {{"VzM", vzm, {13, vzm.size() / 3, vzm.size() / 2, vzm.size() - 1}},
              {"VzMO", vzmo, {4, 20, vzmo.size() / 2, vzmo.size() - 1}}};
  for (const auto& cut : cuts) {
    for (const std::size_t at : cut.CutAt) {
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"info", "{in}"}, {"optimize", "{in}", "{out}"}}) {
        // The expected message is only a prefix, so any account of the damage after it passes.
        cases.push_back(
            {std::string(cut.Format) + " cut at " + std::to_string(at) + " for " + args[0], args,
             Cut(cut.Bytes, at), true, "vzmesh: {in} is damaged: ..."});
      }
    }
  }
  return cases;
}

// Replaces every placeholder with the case's path: "{dir}/none/out.vzmo" becomes Work() followed
// by "/none/out.vzmo".
std::string WithFiles(std::string Text, const fs::path& In, const fs::path& Out,
                      const fs::path& Dir) {
  for (const auto& [from, to] :
       {std::pair{std::string("{out}"), Out.string()}, std::pair{std::string("{in}"), In.string()},
        std::pair{std::string("{dir}"), Dir.string()}}) {
    // The search resumes after the inserted path, so a path that happens to hold a placeholder is
    // not replaced again.
    for (std::size_t at = Text.find(from); at != std::string::npos;
         at = Text.find(from, at + to.size()))
      Text.replace(at, from.size(), to);
  }
  return Text;
}

}  // namespace

// Each failure says what went wrong in one line, exits 1 and leaves an existing output as it was,
// with no temporary file beside it.
TEST_F(VzmeshTool, FilesThatCannotBeReadOrBuiltFailWithoutWriting) {
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  for (const TFailure& c : Failures()) {
    SCOPED_TRACE(c.Name);
    // Each case starts from an empty Work(), so files from the previous case cannot affect it.
    fs::remove_all(Work());
    fs::create_directories(Work());
    const fs::path in = Work() / "in.mesh", out = Work() / "out.vzmo";
    // Cases without input leave {in} absent, unlike "empty", which writes a file of no bytes.
    if (c.HasInput) WriteBytes(in, c.Input);
    WriteBytes(out, old);
    // Snapshot of names, compared after the run.
    const auto before = WorkFiles();
    std::vector<std::string> args;
    for (const std::string& a : c.Args) args.push_back(WithFiles(a, in, out, Work()));

    const TRun run = Run(args);
    EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "");
    const std::string expected = WithFiles(c.Err, in, out, Work());
    // For a "..." case stderr starts with the prefix, adds at least one character beyond a
    // newline, and holds exactly one newline, so the account stays on one line.
    if (expected.ends_with("...")) {
      const std::string start = expected.substr(0, expected.size() - 3);
      EXPECT_TRUE(run.Err.starts_with(start)) << run.Err;
      EXPECT_GT(run.Err.size(), start.size() + 1) << "says what is damaged";
      EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    } else {
      EXPECT_EQ(run.Err, expected);
    }
    // No file added or removed, and the old output untouched.
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(ReadText(out), "old");
  }
}

// Each line lacks or adds an argument for its command, or names an unknown one.
TEST_F(VzmeshTool, BadCommandLinesShowTheUsageAndExit2) {
  const std::vector<std::vector<std::string>> lines = {{},
                                                       {"convert", "a"},
                                                       {"info"},
                                                       {"info", "a", "b"},
                                                       {"optimize", "a"},
                                                       {"optimize", "a", "b", "c"}};
  for (const auto& args : lines) {
    std::string name;
    for (const auto& a : args) name += "[" + a + "]";
    SCOPED_TRACE(name);
    const TRun run = Run(args);
    // Exit 2, nothing on stdout, and the usage on stderr.
    EXPECT_EQ(run.Code, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("usage:\n  vzmesh info FILE"), std::string::npos) << run.Err;
  }
  // Asked for, help goes to stdout with exit 0 and shows both commands.
  const TRun help = Run({"--help"});
  EXPECT_EQ(help.Code, 0);
  EXPECT_EQ(help.Err, "");
  for (const char* part : {"vzmesh info FILE", "vzmesh optimize IN OUT"})
    EXPECT_NE(help.Out.find(part), std::string::npos) << help.Out;
}
