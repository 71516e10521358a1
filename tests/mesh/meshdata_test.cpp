// The common mesh record's routines, the loader base class and the loader registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/mesh/VzMeshLoader.h"
#include "engine/mesh/VzMeshLoaderVzM.h"
#include "engine/mesh/VzMeshLoaderVzMO.h"
#include "tests/common/log_capture.h"

namespace {

// Copies every byte of the text, embedded zero bytes included, so a literal built with an explicit
// length such as the eight-byte "vzmo" input below reaches the stream whole.
std::vector<std::uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

// Each weight's BoneID is its position in Values, so after limiting, the surviving BoneIDs show
// where each kept weight started; for example, {0.5, 0.5} gives bones 0 and 1. WeightCount is kept
// equal to the vector size.
TVzMeshDataWeightList Weights(const std::vector<float>& Values) {
  TVzMeshDataWeightList list;
  for (std::size_t i = 0; i < Values.size(); ++i)
    list.Weights.push_back({static_cast<std::int32_t>(i), Values[i]});
  list.WeightCount = static_cast<std::int32_t>(list.Weights.size());
  return list;
}

// A record with only a skin section filled. MaxWeights is stored as given, so tests can check that
// limiting never rewrites it.
TVzMeshData OneSkin(std::vector<TVzMeshDataWeightList> Vertices, std::int32_t MaxWeights) {
  TVzMeshData data;
  TVzMeshDataSkin skin;
  skin.MaxWeights = MaxWeights;
  skin.Vertices = std::move(Vertices);
  data.Skins.push_back(std::move(skin));
  data.SkinCount = 1;
  return data;
}

// Dependants are numbered NodeID * 10 + i, so Body(1, 2) has dependants 10 and 11, and Body(4, 3)
// has 40, 41 and 42. The copy test looks these values up by index.
TVzRagdollObject Body(std::int32_t NodeID, std::int32_t Dependants) {
  TVzRagdollObject object;
  object.NodeID = NodeID;
  object.MinV = {-1, -2, -3};
  object.MaxV = {1, 2, 3};
  for (std::int32_t i = 0; i < Dependants; ++i) object.Dependants.push_back({NodeID * 10 + i, {}});
  object.DependantCount = Dependants;
  return object;
}

// A record with something in every section.
TVzMeshData Sample() {
  TVzMeshData data;
  data.Nodes = {{-1, "Root", {}}, {0, "Bip01 Head", {}}};
  data.NodeCount = 2;
  TVzMeshDataGeom geom;
  geom.NodeID = 1;
  geom.TCount = 1;
  geom.Vertices.resize(3);
  for (auto& v : geom.Vertices) v.TexCoords = {{0.5f, 0.25f}};
  geom.VCount = 3;
  geom.Faces = {{{0, 1, 2}, 0}};
  geom.FCount = 1;
  geom.Materials = {0};
  geom.MCount = 1;
  data.Geoms.push_back(geom);
  data.GeomCount = 1;
  // Takes the skins vector from a temporary record: three weight lists, one for each of the three
  // vertices.
  data.Skins = OneSkin({Weights({1}), Weights({0.5f, 0.5f}), Weights({1})}, 2).Skins;
  data.SkinCount = 1;
  TVzMeshDataAnim anim;
  anim.Name = "Walk";
  anim.FrameCount = 2;
  // Two default keys, so Frames[1] exists for the copy test to alter.
  anim.Nodes = {{1, {TVzMeshDataKey{}, TVzMeshDataKey{}}}};
  anim.NodeCount = 1;
  data.Anims.push_back(anim);
  data.AnimCount = 1;
  TVzMeshDataMaterial material;
  material.Channels.resize(1);
  material.Channels[0].Name = "Skin";
  material.Channels[0].DiffuseMap = "skin.png";
  material.ChannelCount = 1;
  data.Materials.push_back(material);
  data.MaterialCount = 1;
  TVzMeshDataRagdoll ragdoll;
  ragdoll.NodeID = 0;
  // The head gets two dependants and the left leg three, so Dependants[1] and Dependants[2] exist
  // for the copy test.
  ragdoll.Head = Body(1, 2);
  ragdoll.BodyNodes = {Body(2, 1), Body(3, 0)};
  ragdoll.BodyNodeCount = 2;
  ragdoll.LegLNodes = {Body(4, 3)};
  ragdoll.LegLNodeCount = 1;
  data.RagDolls.push_back(ragdoll);
  data.RagDollCount = 1;
  return data;
}

// Recognises streams that start with its letter; counts its instances' calls.
template <char Letter>
class TFakeLoader : public TVzMeshLoader {
 public:
  // The name the registry logs when this class is registered, for example "Fake A".
  static std::string GetDifinition() { return std::string("Fake ") + Letter; }
  // Reads one byte and then restores the saved position whether or not it matched, so a registry
  // lookup leaves the stream where it was. An empty stream reads 0 bytes and does not match.
  static bool CanLoadStream(TVzStream& Stream) {
    const std::int64_t pos = Stream.Position();
    char first = 0;
    const bool match = Stream.Read(&first, 1) == 1 && first == Letter;
    Stream.SetPosition(pos);
    return match;
  }
  // Only counts calls, so a test can see that LoadFile reached the chosen class's LoadStream.
  void LoadStream(TVzStream&) override { ++Loads; }
  // Empties the record first, then writes a single node that names the letter, so the result shows
  // which class exported it.
  void ExportMesh(gpu::Device*, TVzMeshData& MeshData) override {
    VzEmptyMeshData(MeshData);
    MeshData.Nodes = {{-1, std::string("Loaded by ") + Letter, {}}};
    MeshData.NodeCount = 1;
  }
  // One counter for each Letter, shared by all its instances and across tests. Callers compare
  // before and after values rather than assuming it starts at zero.
  static inline int Loads = 0;
};

}  // namespace

// ---- Record routines -------------------------------------------------------------------------

TEST(MeshData, EmptyReleasesEverySection) {
  TVzMeshData data = Sample();
  VzEmptyMeshData(data);
  // Emptying zeroes every count as well as clearing every vector.
  EXPECT_EQ(data.NodeCount + data.GeomCount + data.SkinCount + data.AnimCount + data.MaterialCount +
                data.RagDollCount,
            0);
  EXPECT_TRUE(data.Nodes.empty() && data.Geoms.empty() && data.Skins.empty() &&
              data.Anims.empty() && data.Materials.empty() && data.RagDolls.empty());
}

TEST(MeshData, CopySharesNothingWithItsSource) {
  TVzMeshData source = Sample();
  TVzMeshData copy = Sample();
  // The extra node and count 3 in the destination must be gone after the copy: the copy must end
  // with exactly 2 nodes.
  copy.Nodes.push_back({});  // leftovers in the destination are replaced, not merged
  copy.NodeCount = 3;
  VzCopyMeshData(source, copy);

  // Deep edits in the source, followed by emptying it, would show through in the copy if any
  // nested vector or string were shared.
  source.Nodes[1].Name[0] = 'X';
  source.Geoms[0].Vertices[2].TexCoords[0].x = 9;
  source.Skins[0].Vertices[1].Weights[0].Weight = 9;
  source.Anims[0].Nodes[0].Frames[1].Translation.x = 9;
  source.Materials[0].Channels[0].DiffuseMap[0] = 'X';
  source.RagDolls[0].Head.Dependants[1].NodeID = 99;
  source.RagDolls[0].LegLNodes[0].Dependants[2].Offset.e30 = 9;
  VzEmptyMeshData(source);

  ASSERT_EQ(copy.NodeCount, 2);
  ASSERT_EQ(copy.Nodes.size(), 2u);
  EXPECT_EQ(copy.Nodes[1].Name, "Bip01 Head");
  EXPECT_EQ(copy.Geoms[0].Vertices[2].TexCoords[0].x, 0.5f);
  EXPECT_EQ(copy.Skins[0].Vertices[1].Weights[0].Weight, 0.5f);
  EXPECT_EQ(copy.Anims[0].Nodes[0].Frames[1].Translation.x, 0.0f);
  EXPECT_EQ(copy.Materials[0].Channels[0].DiffuseMap, "skin.png");
  ASSERT_EQ(copy.RagDolls[0].Head.DependantCount, 2);
  EXPECT_EQ(copy.RagDolls[0].Head.Dependants[1].NodeID, 11);
  EXPECT_EQ(copy.RagDolls[0].LegLNodes[0].Dependants[2].Offset.e30, 0.0f);
  EXPECT_EQ(copy.RagDolls[0].BodyNodeCount, 2);

  // Copying a record onto itself must leave its contents intact.
  VzCopyMeshData(copy, copy);
  EXPECT_EQ(copy.Nodes[1].Name, "Bip01 Head");
}

struct TLimitCase {
  const char* Name;
  std::vector<float> Weights;
  std::int32_t Limit;
  // These are original positions, because Weights() numbers bones by index.
  std::vector<std::int32_t> KeptBones;  // in their new order
  std::vector<float> KeptWeights;
};

// Test listings show the case by name, the same in every run.
void PrintTo(const TLimitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class MeshWeightLimit : public testing::TestWithParam<TLimitCase> {};

TEST_P(MeshWeightLimit, KeepsTheLargestInOrderOfAppearance) {
  const TLimitCase& c = GetParam();
  // A MaxWeights of 7 differs from every limit used, so the check below shows the field is left as
  // it was.
  TVzMeshData data = OneSkin({Weights(c.Weights)}, 7);
  VzLimitMeshWeights(data, c.Limit);

  const TVzMeshDataWeightList& list = data.Skins[0].Vertices[0];
  ASSERT_EQ(list.WeightCount, static_cast<std::int32_t>(c.KeptBones.size()));
  ASSERT_EQ(list.Weights.size(), c.KeptBones.size());
  for (std::size_t i = 0; i < c.KeptBones.size(); ++i) {
    EXPECT_EQ(list.Weights[i].BoneID, c.KeptBones[i]) << "entry " << i;
    EXPECT_FLOAT_EQ(list.Weights[i].Weight, c.KeptWeights[i]) << "entry " << i;
  }
  EXPECT_EQ(data.Skins[0].MaxWeights, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeshWeightLimit,
    testing::Values(TLimitCase{"TiesKeepTheFirst",
                               {0.1f, 0.4f, 0.2f, 0.2f, 0.1f},
                               4,
                               {1, 2, 3, 0},
                               {0.4f / 0.9f, 0.2f / 0.9f, 0.2f / 0.9f, 0.1f / 0.9f}},
                    TLimitCase{"SixToFour",
                               {0.05f, 0.3f, 0.1f, 0.25f, 0.2f, 0.1f},
                               4,
                               {1, 3, 4, 2},
                               {0.3f / 0.85f, 0.25f / 0.85f, 0.2f / 0.85f, 0.1f / 0.85f}},
                    TLimitCase{"ExactlyTheLimitIsNotRenormalised",
                               {0.3f, 0.1f, 0.5f, 0.6f},
                               4,
                               {0, 1, 2, 3},
                               {0.3f, 0.1f, 0.5f, 0.6f}},
                    TLimitCase{"FewerIsUntouched", {0.7f, 0.9f}, 4, {0, 1}, {0.7f, 0.9f}},
                    TLimitCase{"OneOfEqualWeights", {0.25f, 0.25f, 0.25f, 0.25f}, 1, {0}, {1.0f}},
                    // No scale makes zeros sum to 1: they are kept rather than turned into NaN.
                    TLimitCase{
                        "ZeroSumStaysFinite", {0, 0, 0, 0, 0}, 4, {0, 1, 2, 3}, {0, 0, 0, 0}},
                    TLimitCase{"LimitZeroEmptiesTheList", {0.5f, 0.5f}, 0, {}, {}}),
    [](const testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

// The second vertex's five weights keep four, led by bone 4 (0.5). In the second skin, 0.5 leads,
// then the tied 0.1s on bones 1, 2 and 3. Their sum of 0.8 is rescaled to 1.
TEST(MeshData, WeightLimitCoversEverySkinAndVertex) {
  TVzMeshData data = OneSkin({Weights({1}), Weights({0.1f, 0.2f, 0.3f, 0.4f, 0.5f})}, 5);
  data.Skins.push_back(OneSkin({Weights({0.5f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f})}, 6).Skins[0]);
  data.SkinCount = 2;
  VzLimitMeshWeights(data, 4);

  EXPECT_EQ(data.Skins[0].Vertices[0].WeightCount, 1);
  EXPECT_EQ(data.Skins[0].Vertices[1].WeightCount, 4);
  EXPECT_EQ(data.Skins[0].Vertices[1].Weights[0].BoneID, 4);
  ASSERT_EQ(data.Skins[1].Vertices[0].WeightCount, 4);
  EXPECT_EQ(data.Skins[1].Vertices[0].Weights[3].BoneID, 3);
  float sum = 0;
  for (const auto& w : data.Skins[1].Vertices[0].Weights) sum += w.Weight;
  EXPECT_FLOAT_EQ(sum, 1.0f);
  EXPECT_EQ(data.Skins[1].MaxWeights, 6);
}

// ---- Loader base class and class references --------------------------------------------------

TEST(MeshLoader, BaseRecognisesNothingAndExportsAnEmptyRecord) {
  EXPECT_EQ(TVzMeshLoader::GetDifinition(), "Undifined.");
  TVzMemoryStream stream(Bytes("VzMO"));
  // The base class rejects even a valid engine magic.
  EXPECT_FALSE(TVzMeshLoader::CanLoadStream(stream));

  TVzMeshLoader loader;
  // Loading does nothing visible here, and exporting empties whatever the record held.
  loader.LoadStream(stream);
  TVzMeshData data = Sample();
  loader.ExportMesh(nullptr, data);
  EXPECT_EQ(data.NodeCount, 0);
  EXPECT_TRUE(data.Nodes.empty() && data.RagDolls.empty());
}

TEST(MeshLoader, MissingFilesRaiseTheOpenError) {
  // VZ_TEST_DATA_DIR is a path macro supplied to the build. The file must not exist, and each of
  // the three entry points throws EVzOpenError for it.
  const std::string missing = std::string(VZ_TEST_DATA_DIR) + "/no-such-mesh.vzm";
  TVzMeshLoader loader;
  EXPECT_THROW(loader.LoadFile(missing), EVzOpenError);
  EXPECT_THROW(CVzMeshLoaderClass::Of<TVzMeshLoaderVzMO>().CanLoadFile(missing), EVzOpenError);
  TVzMeshData data;
  EXPECT_THROW(VzLoadMeshDataFromFile(missing, nullptr, data), EVzOpenError);
}

TEST(MeshLoader, EachReaderTakesOnlyItsOwnMagicAndLeavesThePosition) {
  struct TCase {
    std::string Head;
    bool VzM, VzMO;
  };
  // The magics are compared case-sensitively and need all four bytes: a three-byte "VzM" fails.
  // Bytes after a matching magic do not matter, and an empty stream matches neither reader.
  const TCase cases[] = {
      {"VzMO", false, true},  {"VzM ", true, false}, {"vzmo", false, false},
      {"VZM ", false, false}, {"VzM", false, false}, {"VzMOVzM ", false, true},
      {"", false, false},
  };
  for (const TCase& c : cases) {
    // At offset 3 the stream starts with three '#' bytes, which checks that readers test from the
    // current position rather than from the start of the stream.
    for (std::int64_t at : {0, 3}) {
      // The stream holds 'at' bytes of something else before the candidate magic.
      TVzMemoryStream stream(Bytes(std::string(static_cast<std::size_t>(at), '#') + c.Head));
      stream.SetPosition(at);
      SCOPED_TRACE("\"" + c.Head + "\" at " + std::to_string(at));
      EXPECT_EQ(TVzMeshLoaderVzMO::CanLoadStream(stream), c.VzMO);
      EXPECT_EQ(stream.Position(), at);
      // For the VzM reader only rejections are asserted here.
      const bool vzm = TVzMeshLoaderVzM::CanLoadStream(stream);
      if (!c.VzM) {
        EXPECT_FALSE(vzm);  // recognising its own magic is the VzM reader's test
      }
      EXPECT_EQ(stream.Position(), at);
    }
  }
}

// ---- Registry --------------------------------------------------------------------------------

TEST(MeshLoaderRegistry, EngineReadersInOrder) {
  // The process-wide registry holds exactly two engine readers, with VzM first.
  const std::vector<CVzMeshLoaderClass>& classes = VzMeshLoaders().Classes();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].GetDifinition(), "Vorz Mesh Loader");
  EXPECT_EQ(classes[1].GetDifinition(), "Vorz Optimized Mesh Loader");
  EXPECT_TRUE(classes[0] == CVzMeshLoaderClass::Of<TVzMeshLoaderVzM>());
  EXPECT_TRUE(classes[1] == CVzMeshLoaderClass::Of<TVzMeshLoaderVzMO>());
  EXPECT_EQ(&VzMeshLoaders(), &VzMeshLoaders());
}

// Exit code 0 when the first use of the registry logs the engine's readers in order, once.
[[noreturn]] void ExitWithFirstUseLog() {
  // Two calls to the registry are made, so a second set of log lines would show up as a mismatch.
  TVzLogCapture log;
  VzMeshLoaders();
  VzMeshLoaders();
  const std::vector<TVzLogLine> expected = {
      {"Mesh Loader Registered (Vorz Mesh Loader)", "Globals"},
      {"Mesh Loader Registered (Vorz Optimized Mesh Loader)", "Globals"},
  };
  // The child reports its result only through the exit code, which EXPECT_EXIT checks.
  std::exit(log.Lines() == expected ? 0 : 1);
}

TEST(MeshLoaderRegistry, FirstUseRegistersAndLogsTheEngineReaders) {
  // A fresh process, where nothing has used the registry yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithFirstUseLog(), testing::ExitedWithCode(0), "");
}

TEST(MeshLoaderRegistry, RegisteringLogsTheDefinition) {
  TVzLogCapture log;
  // A fresh registry logs nothing until Register is called, and each Register then logs one line
  // naming the class.
  TVzMeshLoaderRegistry registry;
  registry.Register(CVzMeshLoaderClass::Of<TVzMeshLoaderVzMO>());
  registry.Register(CVzMeshLoaderClass::Of<TFakeLoader<'A'>>());
  EXPECT_EQ(log.Lines(), (std::vector<TVzLogLine>{
                             {"Mesh Loader Registered (Vorz Optimized Mesh Loader)", "Globals"},
                             {"Mesh Loader Registered (Fake A)", "Globals"},
                         }));
  EXPECT_EQ(registry.Classes().size(), 2u);
}

TEST(MeshLoaderRegistry, FirstRecognisingClassInRegistrationOrder) {
  TVzMeshLoaderRegistry registry;
  TVzMemoryStream stream(Bytes("A"));
  // With nothing registered, a lookup finds nothing.
  EXPECT_EQ(registry.FindForStream(stream), nullptr);

  registry.Register(CVzMeshLoaderClass::Of<TFakeLoader<'B'>>());
  registry.Register(CVzMeshLoaderClass::Of<TFakeLoader<'A'>>());
  // 'A' is registered twice. The lookup must return index 1, the first class that recognises the
  // stream, not index 2.
  registry.Register(CVzMeshLoaderClass::Of<TFakeLoader<'A'>>());
  const CVzMeshLoaderClass* found = registry.FindForStream(stream);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &registry.Classes()[1]);
  // A lookup leaves the stream position unchanged.
  EXPECT_EQ(stream.Position(), 0);

  TVzMemoryStream other(Bytes("C"));
  EXPECT_EQ(registry.FindForStream(other), nullptr);
}

TEST(MeshLoaderRegistry, UnrecognisedDataLeavesTheRecordUntouched) {
  // None of these inputs is a complete engine magic, so no registered reader accepts them.
  for (const std::string& bytes : {std::string(), std::string("VzM"), std::string("MESH and more"),
                                   std::string("vzmo\0\0\0\0", 8)}) {
    SCOPED_TRACE(bytes);
    TVzMemoryStream stream(Bytes(bytes));
    TVzMeshData data = Sample();
    // A failed load returns false, leaves the record as Sample() built it, and does not move the
    // stream.
    EXPECT_FALSE(VzLoadMeshData(stream, nullptr, data));
    EXPECT_EQ(data.NodeCount, 2);
    EXPECT_EQ(data.Nodes[1].Name, "Bip01 Head");
    EXPECT_EQ(data.RagDolls[0].Head.DependantCount, 2);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(MeshLoaderRegistry, FilesGoToTheFirstRecognisingClass) {
  const std::string path = std::string(VZ_TEST_DATA_DIR) + "/registry-fake.bin";
  {
    // The inner scope closes the file before it is read. Its first byte is 'A'.
    TVzFileStream file(path, TVzFileMode::fmCreate);
    file.WriteBuffer("A mesh", 6);
  }
  TVzMeshLoaderRegistry registry;
  registry.Register(CVzMeshLoaderClass::Of<TFakeLoader<'B'>>());
  // With only 'B' registered, the file's leading 'A' is not recognised.
  EXPECT_EQ(registry.FindForFile(path), nullptr);
  registry.Register(CVzMeshLoaderClass::Of<TFakeLoader<'A'>>());
  const CVzMeshLoaderClass* found = registry.FindForFile(path);
  ASSERT_NE(found, nullptr);

  // What a caller does with the chosen class: make, load, export, release.
  const int loads = TFakeLoader<'A'>::Loads;
  TVzMeshData data;
  std::unique_ptr<TVzMeshLoader> loader = found->Create();
  loader->LoadFile(path);
  loader->ExportMesh(nullptr, data);
  EXPECT_EQ(TFakeLoader<'A'>::Loads, loads + 1);
  ASSERT_EQ(data.NodeCount, 1);
  EXPECT_EQ(data.Nodes[0].Name, "Loaded by A");

  TVzMeshData untouched = Sample();
  // The file-loading function uses the engine registry, whose readers do not recognise "A mesh",
  // so the record keeps its two nodes.
  EXPECT_FALSE(VzLoadMeshDataFromFile(path, nullptr, untouched));
  EXPECT_EQ(untouched.NodeCount, 2);
}
