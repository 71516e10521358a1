// The importer as a user meets it: damaged files refused with assimp's reason and nothing
// written, the command line, the options (scale, up axis, key rate), materials with outside and
// embedded textures, what was dropped, and ragdolls from a bone map.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "tests/import/import_support.h"
#include "tools/vzimport/VzImportRagdoll.h"
#include "tools/vzimport/VzImportTool.h"

namespace {

using namespace import_test;

// True when Part occurs anywhere in Text; an empty Part always matches, which the --help case
// relies on.
bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// True when at least one string in Texts contains Part; an empty list gives false.
bool AnyContains(const std::vector<std::string>& Texts, const std::string& Part) {
  return std::any_of(Texts.begin(), Texts.end(),
                     [&](const std::string& T) { return Contains(T, Part); });
}

// Counts only the entries directly in Dir, without descending; on a scratch directory it proves
// that a refused import left no file behind.
std::size_t FilesIn(const fs::path& Dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(Dir), {}));
}

// The program's exit code and what it said on stderr.
struct ToolRun {
  int Exit = -1;
  std::string Said;
};

// Runs the built importer through the shell with stdout and stderr sent to two files in Dir, then
// returns the exit code and the stderr text. Both capture files are removed before returning, so a
// later FilesIn(Dir) counts only what the program wrote.
ToolRun RunTool(const std::string& Arguments, const fs::path& Dir) {
  const fs::path said = Dir / "stderr.txt";
  const std::string command = std::string(VZ_VZIMPORT_EXE) + " " + Arguments + " >" +
                              (Dir / "stdout.txt").string() + " 2>" + said.string();
  const int status = std::system(command.c_str());
  ToolRun run;
  // A run ended by a signal rather than by exit reports -1, which no case expects.
  run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(said);
  run.Said.assign(std::istreambuf_iterator<char>(in), {});
  fs::remove(said);
  fs::remove(Dir / "stdout.txt");
  return run;
}

// Each file under invalid goes to ImportModelFile directly; two more then go through the program,
// where the exit code and the memory cap can be seen.
TEST(ImportTool, DamagedFilesEndWithAssimpsReasonAndWriteNothing) {
  VZ_REQUIRE_TEST_MODELS();
  const fs::path dir = ScratchDir();
  std::size_t refused = 0;
  for (const auto& entry : fs::directory_iterator(kModels / "invalid")) {
    const std::string name = entry.path().filename().string();
    // A count of billions: assimp allocates for it and pages for minutes unless the address
    // space is capped, as the program does (below).
    if (name == "readme.txt" || name == "OutOfMemory.off") continue;
    const fs::path out = dir / "out.vzm";
    std::vector<std::string> warnings;
    std::string error;
    const bool done =
        vzimport::ImportModelFile(entry.path().string(), out.string(), {}, warnings, error);
    if (name == "malformed2.obj") {  // assimp mends a missing material with its default
      EXPECT_TRUE(done) << error;
      EXPECT_EQ(ReadBack(out).GeomCount, 1);
      fs::remove(out);
      continue;
    }
    ++refused;
    EXPECT_FALSE(done) << name;
    EXPECT_TRUE(Contains(error, entry.path().string() + ": assimp cannot read it: ")) << error;
    // The prefix ": assimp cannot read it: " is 25 characters, so a length above the path plus 26
    // requires at least two characters of reason after it.
    EXPECT_GT(error.size(), entry.path().string().size() + 26) << name << ": a reason is given";
    EXPECT_EQ(FilesIn(dir), 0u) << name << ": nothing written";
  }
  // At least twelve damaged files must reach the refusal branch, so the loop cannot pass by
  // finding almost nothing to read.
  EXPECT_GE(refused, 12u);
  // Runs only in an unsanitized build. Exit 1, the memory message and an empty directory show that
  // the program's cap turned the huge allocation into a plain refusal.
  if (!vzimport::kSanitizedBuild) {
    const ToolRun huge = RunTool(
        (kModels / "invalid/OutOfMemory.off").string() + " " + (dir / "off.vzm").string(), dir);
    EXPECT_EQ(huge.Exit, 1);
    EXPECT_TRUE(Contains(huge.Said, "asks for more memory than there is")) << huge.Said;
    EXPECT_EQ(FilesIn(dir), 0u);
  }

  // On the command line a refusal exits with 1, and stderr carries both assimp's reason and the
  // words "nothing written".
  const ToolRun run =
      RunTool((kModels / "invalid/empty.x").string() + " " + (dir / "x.vzm").string(), dir);
  EXPECT_EQ(run.Exit, 1);
  EXPECT_TRUE(Contains(run.Said, "assimp cannot read it")) << run.Said;
  EXPECT_TRUE(Contains(run.Said, "nothing written")) << run.Said;
  EXPECT_EQ(FilesIn(dir), 0u);
}

TEST(ImportTool, TheCommandLineRefusesWhatItCannotUse) {
  VZ_REQUIRE_TEST_MODELS();
  const fs::path dir = ScratchDir();
  const std::string in = (kModels / "glTF2/simple_skin/simple_skin.gltf").string();
  const std::string out = (dir / "skin.vzm").string();
  // Each case gives the arguments, the exit code wanted and a text that stderr must contain: 2 for
  // a usage mistake, 1 for a ragdoll file that cannot be opened, 0 for --help.
  struct Case {
    std::string Arguments;
    int Exit;
    const char* Said;
  } const cases[] = {
      {"", 2, "give one model file and one output file"},
      {in, 2, "give one model file and one output file"},
      {in + " " + out + " --fps 0", 2, "--fps takes a whole number"},
      {in + " " + out + " --fps 12x", 2, "--fps takes a whole number"},
      {in + " " + out + " --scale -1", 2, "--scale takes a positive number"},
      {in + " " + out + " --up w", 2, "--up takes x, y, z, -x, -y or -z"},
      {in + " " + out + " --up", 2, "--up needs a value"},
      {in + " " + out + " --colour red", 2, "unknown option --colour"},
      {in + " " + out + " --ragdoll " + (dir / "none.txt").string(), 1, "cannot open"},
      {"--help", 0, ""},
  };
  // No case may leave the output file behind, not even the ragdoll case, which fails only after
  // the arguments have parsed.
  for (const Case& c : cases) {
    const ToolRun run = RunTool(c.Arguments, dir);
    EXPECT_EQ(run.Exit, c.Exit) << c.Arguments;
    EXPECT_TRUE(Contains(run.Said, c.Said)) << c.Arguments << ": " << run.Said;
    EXPECT_FALSE(fs::exists(out)) << c.Arguments;
  }
  // The same input with three valid options succeeds, which shows that the refusals above came
  // from the bad values and not from the file.
  EXPECT_EQ(RunTool(in + " " + out + " --fps 12 --scale 2 --up z", dir).Exit, 0);
  EXPECT_TRUE(fs::exists(out));
}

// Bounds of the rest pose's static geometry in model space.
std::pair<TVzVec3, TVzVec3> RestBounds(const TVzMeshData& Data) {
  TVzMesh mesh;
  EXPECT_EQ(mesh.LoadData(Data), grOk);
  const std::unique_ptr<TVzMeshInst> inst = mesh.InstanceCreate();
  // The sentinels let the first vertex set both corners; data with no vertices returns lo above
  // hi.
  TVzVec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (const TVzMeshDataGeom& geom : Data.Geoms)
    for (const TVzMeshDataVertex& v : geom.Vertices) {
      TVzVec3 p;
      // Each vertex is moved by the rest transform of its geometry's node, taken from a fresh
      // instance, so the bounds include where each node is placed.
      VzVec3TransformAffine(
          p, v.Position, inst->NodeTransforms[static_cast<std::size_t>(geom.NodeID)].TransformRen);
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  return {lo, hi};
}

TEST(ImportTool, ScaleAndUpAxisMoveTheModelAndFpsSetsTheKeys) {
  VZ_REQUIRE_TEST_MODELS();
  const fs::path dir = ScratchDir();
  const auto [lo, hi] = RestBounds(ReadBack(Import("Collada/duck.dae", dir)));
  // extent is the largest absolute coordinate of the unscaled bounds, the size the tolerance is
  // estimated from.
  const float extent = std::max({std::abs(lo.x), std::abs(hi.x), std::abs(lo.y), std::abs(hi.y),
                                 std::abs(lo.z), std::abs(hi.z)});
  const float tol = EstimateTol(extent, 4);

  vzimport::TImportOptions scaled;
  scaled.Scale = 0.01f;
  const auto [slo, shi] = RestBounds(ReadBack(Import("Collada/duck.dae", dir, scaled)));
  // With Scale 0.01 every bound shrinks by the same factor, and so does the tolerance: a corner at
  // 200 must land at 2, within tol/100.
  EXPECT_NEAR(slo.x, lo.x * 0.01f, tol * 0.01f);
  EXPECT_NEAR(shi.y, hi.y * 0.01f, tol * 0.01f);
  EXPECT_NEAR(shi.z, hi.z * 0.01f, tol * 0.01f);

  // The file's +z turned to +y: the engine's z was the file's z mirrored, so y' = -z.
  vzimport::TImportOptions zUp;
  zUp.Up = "z";
  const auto [tlo, thi] = RestBounds(ReadBack(Import("Collada/duck.dae", dir, zUp)));
  // The turn leaves x alone. Since y' = -z, the new top is minus the old lowest z and the new
  // bottom is minus the old highest z.
  EXPECT_NEAR(tlo.x, lo.x, tol);
  EXPECT_NEAR(thi.x, hi.x, tol);
  EXPECT_NEAR(thi.y, -lo.z, tol);
  EXPECT_NEAR(tlo.y, -hi.z, tol);

  Assimp::Importer importer;
  std::string error;
  // The clip's length in seconds is read straight from assimp, so the expected frame counts do not
  // depend on the importer's own conversion.
  const aiScene* scene = vzimport::ReadModel(
      importer, (kModels / "glTF2/simple_skin/simple_skin.gltf").string(), error);
  ASSERT_NE(scene, nullptr) << error;
  const aiAnimation& clip = *scene->mAnimations[0];
  const double seconds = clip.mDuration / vzimport::TicksPerSecond(clip.mTicksPerSecond);
  // An Fps of 0 asks for the default rate; 10 and 60 are used as given.
  for (const std::int32_t fps : {0, 10, 60}) {
    vzimport::TImportOptions rate;
    rate.Fps = fps;
    const TVzMeshData data = ReadBack(Import("glTF2/simple_skin/simple_skin.gltf", dir, rate));
    ASSERT_EQ(data.AnimCount, 1);
    const std::int32_t expected = fps == 0 ? 30 : fps;  // glTF counts milliseconds, not frames
    EXPECT_EQ(data.Anims[0].FrameRate, expected);
    // The keys cover both ends of the clip, so a 1-second clip at 10 fps has 11 keys. The 1e-6
    // keeps a product such as 9.9999999 from flooring one frame short.
    EXPECT_EQ(data.Anims[0].FrameCount,
              static_cast<std::int32_t>(std::floor(seconds * expected + 1e-6)) + 1);
  }
}

TEST(ImportTool, MaterialsKeepTheirTexturesAndDropsAreReported) {
  VZ_REQUIRE_TEST_MODELS();
  const fs::path dir = ScratchDir();
  std::vector<std::string> warnings;
  // The duck's one material keeps its diffuse texture by file name, with a nonzero colour, and the
  // scene's camera and light are reported as dropped.
  const TVzMeshData duck = ReadBack(Import("Collada/duck.dae", dir, {}, &warnings));
  ASSERT_EQ(duck.MaterialCount, 1);
  const TVzMeshDataChannel& skin = duck.Materials[0].Channels[0];
  EXPECT_TRUE(skin.DiffuseMapEnable);
  EXPECT_EQ(skin.DiffuseMap, "duckCM.tga");
  EXPECT_NE(skin.DiffuseColor, 0u);
  EXPECT_TRUE(AnyContains(warnings, "1 cameras dropped")) << ::testing::PrintToString(warnings);
  EXPECT_TRUE(AnyContains(warnings, "1 lights dropped"));

  // A texture inside the file is written beside the mesh under the mesh's name.
  const TVzMeshData box =
      ReadBack(Import("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", dir, {}, &warnings));
  // The embedded image is named after the output mesh plus the texture's index, in the same
  // directory.
  const fs::path texture = dir / "BoxTextured_0.png";
  ASSERT_TRUE(fs::exists(texture));
  std::ifstream in(texture, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  // The bytes 1 to 3 of a PNG file are the letters PNG, so this shows that an image was written
  // and not an empty or text file.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  // At least one material must point its diffuse map at the written file by its bare name.
  const bool named = std::any_of(box.Materials.begin(), box.Materials.end(), [](const auto& M) {
    return M.Channels[0].DiffuseMapEnable && M.Channels[0].DiffuseMap == "BoxTextured_0.png";
  });
  EXPECT_TRUE(named);

  // More than four weights a vertex: the four largest, summing to 1.
  const TVzMeshData fbx = ReadBack(Import("FBX/animation_with_skeleton.fbx", dir, {}, &warnings));
  // The FBX has vertices with more than four weights; the warning says so, and every list kept is
  // cut to four.
  EXPECT_TRUE(AnyContains(warnings, "more than four bone weights"));
  for (const TVzMeshDataSkin& s : fbx.Skins)
    for (const TVzMeshDataWeightList& list : s.Vertices) {
      ASSERT_LE(list.WeightCount, 4);
      float sum = 0;
      for (const TVzMeshDataWeight& w : list.Weights) sum += w.Weight;
      ASSERT_NEAR(sum, 1.0f, 4 * 5.96e-8f);  // four roundings of a float sum
    }
}

const char kEpilepticRagdoll[] = R"(# the .X character's skeleton
head   B_Neck
neck   B_Root_Neck_H
pelvis B_LowerPelvis
body   B_Spine1 B_Spine2 B_Spine3 "B_Spine4"
arm_r  B_UpperArm_Right B_ForeArm_Right B_Hand_Right
arm_l  B_UpperArm_Left B_ForeArm_Left B_Hand_Left
leg_r  B_Hip_Right B_Knee_Right B_Ankle_Right   # thigh, shin, foot
leg_l  B_Hip_Left B_Knee_Left B_Ankle_Left
root   Torso
)";

TEST(ImportTool, ARagdollMapBecomesARagdollOnTheNamedBones) {
  VZ_REQUIRE_TEST_MODELS();
  const fs::path dir = ScratchDir();
  vzimport::TImportOptions options;
  options.RagdollText = kEpilepticRagdoll;
  const TVzMeshData data = ReadBack(Import("X/BCN_Epileptic.X", dir, options));
  TVzMesh mesh;
  ASSERT_EQ(mesh.LoadData(data), grOk);
  ASSERT_EQ(mesh.RagdollCount, 1);
  // The ragdoll is found under the root name given in the map.
  EXPECT_EQ(mesh.RagdollIndex("Torso"), 0);
  const TVzMeshDataRagdoll& r = data.RagDolls[0];
  EXPECT_EQ(data.Nodes[static_cast<std::size_t>(r.Head.NodeID)].Name, "B_Neck");
  ASSERT_EQ(r.BodyNodeCount, 4);
  // The quoted "B_Spine4" arrives without its quotes.
  EXPECT_EQ(data.Nodes[static_cast<std::size_t>(r.BodyNodes[3].NodeID)].Name, "B_Spine4");
  ASSERT_EQ(r.ArmRNodeCount, 3);
  ASSERT_EQ(r.LegLNodeCount, 3);
  std::vector<const TVzRagdollObject*> objects{&r.Head, &r.Neck, &r.Pelvis};
  for (const auto* list : {&r.BodyNodes, &r.ArmRNodes, &r.ArmLNodes, &r.LegRNodes, &r.LegLNodes})
    for (const TVzRagdollObject& o : *list) objects.push_back(&o);
  // Every bone given a role gets a box with positive extent on each axis.
  for (const TVzRagdollObject* o : objects) {
    const std::string& name = data.Nodes[static_cast<std::size_t>(o->NodeID)].Name;
    EXPECT_LT(o->MinV.x, o->MaxV.x) << name;
    EXPECT_LT(o->MinV.y, o->MaxV.y) << name;
    EXPECT_LT(o->MinV.z, o->MaxV.z) << name;
  }
  // Fingers ride on the hand, placed where the rest pose has them.
  const TVzRagdollObject& hand = r.ArmRNodes[2];
  const auto finger = std::find_if(hand.Dependants.begin(), hand.Dependants.end(), [&](auto& D) {
    return data.Nodes[static_cast<std::size_t>(D.NodeID)].Name == "B_Finger3_Right";
  });
  ASSERT_NE(finger, hand.Dependants.end());
  const std::unique_ptr<TVzMeshInst> inst = mesh.InstanceCreate();
  TVzMat placed;
  // The offset times the hand's transform must put the finger where the rest pose has it; only the
  // elements e30, e31 and e32 are compared.
  VzMatMultiply(placed, finger->Offset, hand.Transform);
  const TVzMat& rest = inst->NodeTransforms[static_cast<std::size_t>(finger->NodeID)].TransformRen;
  // The tolerance grows with the finger's distance from the origin but never drops below what a
  // distance of 1 gives.
  const float tol =
      EstimateTol(std::max({std::abs(rest.e30), std::abs(rest.e31), std::abs(rest.e32), 1.0f}), 8);
  EXPECT_NEAR(placed.e30, rest.e30, tol);
  EXPECT_NEAR(placed.e31, rest.e31, tol);
  EXPECT_NEAR(placed.e32, rest.e32, tol);
}

TEST(ImportTool, ADefectiveRagdollMapIsRefusedWithItsLine) {
  VZ_REQUIRE_TEST_MODELS();
  const std::string full = kEpilepticRagdoll;
  // Copies the full map with the first occurrence of From swapped for To, so each case differs
  // from the working map by one edit.
  const auto replaced = [&](const std::string& From, const std::string& To) {
    std::string text = full;
    text.replace(text.find(From), From.size(), To);
    return text;
  };
  struct Case {
    std::string Text, Error;
  } const cases[] = {
      {replaced("head   B_Neck\n", ""), "the ragdoll map names no head"},
      {replaced(" B_Hand_Right", ""), "line 6: arm_r takes three bones"},
      {replaced("head ", "skull "), "line 2: unknown role \"skull\""},
      {full + "neck B_Jaw\n", "line 11: neck is given twice"},
      {replaced("B_Neck\n", "B_Nek\n"), "bone \"B_Nek\" is not a node of the model"},
      {replaced("B_Spine3 ", "B_Spine1 "), "bone \"B_Spine1\" has two roles"},
      {replaced("\"B_Spine4\"", "\"B_Spine4"), "line 5: a quote is not closed"},
      {replaced("root   Torso", "root   Nobody"), "root \"Nobody\" is not a node of the model"},
  };
  const fs::path dir = ScratchDir();
  // One scratch directory serves every case, and it must still be empty after each refusal.
  for (const Case& c : cases) {
    vzimport::TImportOptions options;
    options.RagdollText = c.Text;
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_FALSE(vzimport::ImportModelFile((kModels / "X/BCN_Epileptic.X").string(),
                                           (dir / "r.vzm").string(), options, warnings, error));
    EXPECT_TRUE(Contains(error, c.Error)) << c.Error << " / " << error;
    EXPECT_EQ(FilesIn(dir), 0u) << c.Error;
  }
}

}  // namespace
