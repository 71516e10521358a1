// Shared by the importer's tests: Debian's assimp test models (the suites skip without them),
// an import into a scratch folder, and assimp's own evaluation of a scene's nodes at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "engine/mesh/VzMeshLoader.h"
#include "tests/common/estimate_bound.h"
#include "tools/vzimport/VzImportTool.h"

namespace import_test {

namespace fs = std::filesystem;

inline const fs::path kModels = "/usr/share/assimp/models";

#define VZ_REQUIRE_TEST_MODELS()                                                       \
  do {                                                                                 \
    if (!std::filesystem::is_directory(import_test::kModels))                          \
      GTEST_SKIP() << "Debian's assimp-testmodels are not installed (no "              \
                   << import_test::kModels.string() << "); ./vorz test installs them"; \
  } while (false)

// Skinned, animated models from four tools.
struct SkinnedModel {
  const char* File;
  int Bones;  // distinct bone nodes of all skins as assimp reads them; 0: not checked
};

inline const SkinnedModel kSkinnedModels[] = {
    {"X/BCN_Epileptic.X", 54},
    {"glTF2/simple_skin/simple_skin.gltf", 2},
    {"FBX/animation_with_skeleton.fbx", 0},
    {"SMD/WusonSMD.smd", 0},
};

// A test name from a model's file name.
inline std::string ModelTestName(const std::string& File) {
  std::string name = fs::path(File).stem().string();
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// A folder of its own for each test, emptied first.
inline fs::path ScratchDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(VZ_TEST_DATA_DIR) / "scratch" /
                 (std::string(info->test_suite_name()) + "." + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Imports a model of the package into Dir; the written file's path, or empty after a failure.
inline fs::path Import(const std::string& Model, const fs::path& Dir,
                       const vzimport::TImportOptions& Options = {},
                       std::vector<std::string>* Warnings = nullptr) {
  const fs::path out = Dir / (fs::path(Model).stem().string() + ".vzm");
  std::vector<std::string> warnings;
  std::string error;
  const bool done =
      vzimport::ImportModelFile((kModels / Model).string(), out.string(), Options, warnings, error);
  EXPECT_TRUE(done) << Model << ": " << error;
  if (Warnings != nullptr) *Warnings = warnings;
  return done ? out : fs::path();
}

// The file as the engine's reader exports it (no device).
inline TVzMeshData ReadBack(const fs::path& File) {
  TVzMeshData data;
  EXPECT_TRUE(VzLoadMeshDataFromFile(File.string(), nullptr, data)) << File;
  return data;
}

// ---- assimp's own evaluation ------------------------------------------------------------------

// The value of a key track at Time: the first key's before it, the last key's after it, else
// the two keys around it mixed by where Time lies between them.
template <class TKey, class TValue, class TMix>
TValue TrackAt(const TKey* Keys, unsigned Count, double Time, TValue Rest, TMix Mix) {
  if (Count == 0) return Rest;
  if (Time <= Keys[0].mTime) return Keys[0].mValue;
  for (unsigned i = 0; i + 1 < Count; ++i)
    if (Time < Keys[i + 1].mTime) {
      const double f = (Time - Keys[i].mTime) / (Keys[i + 1].mTime - Keys[i].mTime);
      return Mix(Keys[i].mValue, Keys[i + 1].mValue, static_cast<float>(f));
    }
  return Keys[Count - 1].mValue;
}

inline aiMatrix4x4 ChannelAt(const aiNodeAnim& Channel, const aiMatrix4x4& Rest, double Time) {
  aiVector3D scale, position;
  aiQuaternion rotation;
  Rest.Decompose(scale, rotation, position);
  const auto lerp = [](aiVector3D A, aiVector3D B, float F) { return A + (B - A) * F; };
  const auto slerp = [](aiQuaternion A, aiQuaternion B, float F) {
    aiQuaternion q;
    aiQuaternion::Interpolate(q, A, B, F);
    return q.Normalize();
  };
  return aiMatrix4x4(
      TrackAt(Channel.mScalingKeys, Channel.mNumScalingKeys, Time, scale, lerp),
      TrackAt(Channel.mRotationKeys, Channel.mNumRotationKeys, Time, rotation, slerp),
      TrackAt(Channel.mPositionKeys, Channel.mNumPositionKeys, Time, position, lerp));
}

// One node as assimp poses it: its model-space transform (column vectors), its depth and the
// length of the chain of offsets that leads to it (what a rotation error is multiplied by).
struct TAssimpNode {
  std::string Name;
  aiMatrix4x4 Global;
  int Depth = 0;
  double Chain = 0;
  double Scale = 1;  // the largest column of Global's 3 x 3 part
};

inline double Norm(const aiVector3D& V) { return std::sqrt(double{V * V}); }

// Every node depth first, parents before children (the importer's order), posed by Anim at Time
// ticks (nullptr: the rest pose).
inline std::vector<TAssimpNode> PoseNodes(const aiScene& Scene, const aiAnimation* Anim,
                                          double Time) {
  std::vector<TAssimpNode> out;
  struct TVisit {
    const aiNode* Node;
    int Parent;
  };
  std::vector<TVisit> stack{{Scene.mRootNode, -1}};
  while (!stack.empty()) {
    const TVisit visit = stack.back();
    stack.pop_back();
    aiMatrix4x4 local = visit.Node->mTransformation;
    for (unsigned c = 0; Anim != nullptr && c < Anim->mNumChannels; ++c)
      if (Anim->mChannels[c]->mNodeName == visit.Node->mName) {
        local = ChannelAt(*Anim->mChannels[c], local, Time);
        break;
      }
    TAssimpNode node{visit.Node->mName.C_Str(), local, 0, 0, 1};
    const aiVector3D offset(local.a4, local.b4, local.c4);
    node.Chain = Norm(offset);
    if (visit.Parent >= 0) {
      const TAssimpNode& parent = out[static_cast<std::size_t>(visit.Parent)];
      node.Global = parent.Global * local;
      node.Depth = parent.Depth + 1;
      // The parent's scale stretches the offset; its largest column bounds it.
      node.Chain = parent.Chain + Norm(offset) * parent.Scale;
    }
    const aiMatrix4x4& g = node.Global;
    node.Scale =
        std::max({Norm({g.a1, g.b1, g.c1}), Norm({g.a2, g.b2, g.c2}), Norm({g.a3, g.b3, g.c3})});
    const int index = static_cast<int>(out.size());
    out.push_back(node);
    for (unsigned c = visit.Node->mNumChildren; c-- > 0;)
      stack.push_back({visit.Node->mChildren[c], index});
  }
  return out;
}

// How far a posed transform may lie from assimp's: every level passes its rotation through a
// few reciprocal estimates (the matrix taken apart into keys, the key put back together), and a
// rotation error moves everything below it by that error times the chain of offsets.
constexpr int kEstimatesPerLevel = 4;
inline float RotationTol(const TAssimpNode& Node) {
  return EstimateTol(Node.Scale, kEstimatesPerLevel * (Node.Depth + 1));
}
inline float PositionTol(const TAssimpNode& Node) {
  return EstimateTol(Node.Chain, kEstimatesPerLevel * (Node.Depth + 1)) + 1e-5f;
}

}  // namespace import_test
