// Skinned, animated models from four tools, imported and posed through the engine's reader, mesh
// resource and instance: every node where assimp's own evaluation of the same clip puts it at the
// same times. (The posed skin against the instance's bounds needs a device: import_device_test.)
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <assimp/scene.h>

#include "engine/mesh/VzMesh.h"
#include "engine/mesh/VzMeshInst.h"
#include "tests/import/import_support.h"

namespace {

using namespace import_test;

// Counts bone names across every mesh as a set, so a bone shared by several meshes counts once; a
// scene with no bones gives 0.
int BoneNodes(const aiScene& Scene) {
  std::set<std::string> names;
  for (unsigned m = 0; m < Scene.mNumMeshes; ++m)
    for (unsigned b = 0; b < Scene.mMeshes[m]->mNumBones; ++b)
      names.insert(Scene.mMeshes[m]->mBones[b]->mName.C_Str());
  return static_cast<int>(names.size());
}

// Counts the distinct nodes that the engine record's bones drive. A bone whose node is the same
// node its skin's geometry hangs on is left out.
int EngineBoneNodes(const TVzMeshData& Data) {
  std::set<std::int32_t> nodes;
  for (const TVzMeshDataSkin& skin : Data.Skins)
    for (const TVzMeshDataBone& bone : skin.Bones)
      if (Data.Geoms[static_cast<std::size_t>(skin.GeomID)].NodeID != bone.NodeID)
        nodes.insert(bone.NodeID);
  return static_cast<int>(nodes.size());
}

// The engine's model-space transform against assimp's (column vectors: element [r][c] of assimp
// is element [c][r] of the engine's row-vector matrix).
void ExpectSamePose(const TVzMat& Engine, const TAssimpNode& Expected, const std::string& Where) {
  // Engine element (c, r) is checked against assimp's [r][c]. The 3 x 3 part uses the rotation
  // tolerance and the translation uses the position tolerance, both scaled by the node's depth and
  // chain.
  const aiMatrix4x4& g = Expected.Global;
  const float rot = RotationTol(Expected), pos = PositionTol(Expected);
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_NEAR(VzMatGetElement(Engine, c, r), g[r][c], rot) << Where << " element " << r << c;
  // The translation is row 3 of the engine's matrix and column 3 of assimp's.
  for (unsigned r = 0; r < 3; ++r)
    EXPECT_NEAR(VzMatGetElement(Engine, 3, r), g[r][3], pos) << Where << " translation " << r;
}

class ImportedAnimation : public ::testing::TestWithParam<SkinnedModel> {};

TEST_P(ImportedAnimation, PosesMatchAssimpsEvaluationOfTheSameClip) {
  VZ_REQUIRE_TEST_MODELS();
  const SkinnedModel& model = GetParam();
  // An empty path means the import failed, and Import has already reported why.
  const fs::path file = Import(model.File, ScratchDir());
  ASSERT_FALSE(file.empty());
  const TVzMeshData data = ReadBack(file);

  Assimp::Importer importer;
  std::string error;
  // assimp reads the source model itself, and its scene gives the expected poses.
  const aiScene* scene = vzimport::ReadModel(importer, (kModels / model.File).string(), error);
  ASSERT_NE(scene, nullptr) << error;
  ASSERT_GT(scene->mNumAnimations, 0u);
  ASSERT_GT(data.SkinCount, 0);
  // A table entry of 0 bones skips this count.
  if (model.Bones > 0) {
    EXPECT_EQ(BoneNodes(*scene), model.Bones);
  }
  EXPECT_EQ(EngineBoneNodes(data), BoneNodes(*scene)) << "every bone of the file drives a node";

  TVzMesh mesh;
  ASSERT_EQ(mesh.LoadData(data), grOk);
  std::unique_ptr<TVzMeshInst> inst = mesh.InstanceCreate();
  // Passing nullptr gives the rest pose. The nodes must come in the engine's order, index by
  // index, which the name check below confirms.
  const std::vector<TAssimpNode> rest = PoseNodes(*scene, nullptr, 0);
  ASSERT_EQ(static_cast<std::size_t>(mesh.NodeCount), rest.size());
  for (std::size_t n = 0; n < rest.size(); ++n) {
    ASSERT_EQ(mesh.Nodes[n].Name, rest[n].Name) << "node " << n;
    ExpectSamePose(inst->NodeTransforms[n].TransformRen, rest[n], "rest, " + rest[n].Name);
  }

  ASSERT_EQ(mesh.AnimCount, static_cast<std::int32_t>(scene->mNumAnimations));
  for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
    const aiAnimation& clip = *scene->mAnimations[a];
    const TVzMeshAnim& anim = mesh.Anims[a];
    ASSERT_GT(anim.FrameCount, 0);
    // A clip without a tick rate is taken at 25 ticks per second.
    const double ticksPerSecond = clip.mTicksPerSecond > 0 ? clip.mTicksPerSecond : 25.0;
    // This is the time, in ticks, of the last frame. For example, 31 frames at a frame rate of 30
    // with 25 ticks per second gives 30 * 25 / 30 = 25 ticks. It may not pass mDuration, and one
    // more frame step must pass it.
    const double lastKey = (anim.FrameCount - 1) * ticksPerSecond / anim.FrameRate;
    EXPECT_LE(lastKey, clip.mDuration + 1e-6) << "keys end with the clip";
    EXPECT_GT(lastKey + ticksPerSecond / anim.FrameRate, clip.mDuration) << "and reach its end";
    const std::int32_t n = anim.FrameCount;
    for (const std::int32_t frame : {0, 1, n / 3, n / 2, n - 1}) {
      inst->FrameSet(anim.Name, static_cast<float>(frame));
      // Engine frame f lies at f * ticksPerSecond / FrameRate ticks in assimp's clip.
      const std::vector<TAssimpNode> posed =
          PoseNodes(*scene, &clip, frame * ticksPerSecond / anim.FrameRate);
      for (std::size_t i = 0; i < posed.size(); ++i)
        ExpectSamePose(inst->NodeTransforms[i].TransformRen, posed[i],
                       anim.Name + " frame " + std::to_string(frame) + ", " + posed[i].Name);
    }
  }
}

// Test names come from the model files' stems.
INSTANTIATE_TEST_SUITE_P(FourTools, ImportedAnimation, ::testing::ValuesIn(kSkinnedModels),
                         [](const auto& Info) { return ModelTestName(Info.param.File); });

}  // namespace
