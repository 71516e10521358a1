// Every effect file the project ships loads and compiles in all its variants, and the deferred
// effect offers what the scene renderer sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/gpu/Effect.h"
#include "tests/gpu/GpuTestSupport.h"

namespace gpu {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path();

// Folders that hold effect files: the test effects, the engine's shader library and the game's
// content. Missing folders are skipped, so a folder can be listed before it exists.
const char* const kEffectFolders[] = {"tests/gpu/effects", "engine/graphics/shaders", "content"};

std::vector<fs::path> ShippedEffects() {
  std::vector<fs::path> files;
  for (const char* folder : kEffectFolders) {
    const fs::path dir = kSourceRoot / folder;
    std::error_code error;
    if (!fs::is_directory(dir, error)) continue;
    for (fs::recursive_directory_iterator it(dir, error), end; it != end && !error;
         it.increment(error))
      if (it->is_regular_file() && it->path().extension() == ".fx") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class EffectFiles : public gpu_test::GpuTest {};

TEST_F(EffectFiles, EveryShippedEffectCompilesInEveryVariant) {
  const auto files = ShippedEffects();
  ASSERT_GE(files.size(), 3u) << "the test effects are missing from " << kSourceRoot;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string errors;
    auto effect = Effect::CreateFromFile(D(), file.string(), errors);
    ASSERT_TRUE(effect) << errors;
    for (std::uint32_t t = 0; t < effect->GetTechniqueCount(); ++t) {
      errors.clear();
      EXPECT_EQ(effect->ValidateTechnique(effect->GetTechnique(t), errors), Result::Ok) << errors;
    }
  }
}

TEST_F(EffectFiles, DeferredEffectOffersWhatTheSceneRendererSets) {
  std::string errors;
  auto effect = Effect::CreateFromFile(
      D(), (kSourceRoot / "tests/gpu/effects/deferred.fx").string(), errors);
  ASSERT_TRUE(effect) << errors;
  for (const char* technique : {"General", "DepthRadial", "DepthLinear", "DeferredShading"})
    EXPECT_TRUE(effect->GetTechniqueByName(technique)) << technique;

  struct Expect {
    const char* Name;
    ParamType Type;
  };
  const Expect params[] = {
      {"g_W", ParamType::Float4x4},          {"g_WVP", ParamType::Float4x4},
      {"g_SkinPallete", ParamType::Float4x4}, {"VS_Index", ParamType::Int},
      {"PS_Index", ParamType::Int},          {"TexDiffuse0", ParamType::Texture},
      {"TexDiffuse3", ParamType::Texture},   {"TexNormals0", ParamType::Texture},
      {"TexNormals3", ParamType::Texture},   {"TexLightMap", ParamType::Texture},
      {"g_LightPosW", ParamType::Float3},    {"g_LightMaxDepthRcp", ParamType::Float},
      {"g_LightDirZ", ParamType::Float4},    {"TexDSColor", ParamType::Texture},
      {"TexDSNormals", ParamType::Texture},  {"TexDSDepth", ParamType::Texture},
      {"g_WVPi", ParamType::Float4x4},       {"g_TexWVP", ParamType::Float4x4},
      {"TexLightDepthCube", ParamType::TextureCube}, {"TexLightDepth", ParamType::Texture},
      {"g_LightWVP", ParamType::Float4x4},   {"g_LightTexWVP", ParamType::Float4x4},
      {"g_LightDirW", ParamType::Float3},    {"g_AttStart", ParamType::Float},
      {"g_AttEnd", ParamType::Float},        {"g_LightColor", ParamType::Float4},
      {"g_SpotInner", ParamType::Float},     {"g_SpotOutter", ParamType::Float},
      {"g_LightDirX", ParamType::Float4},    {"g_LightDirY", ParamType::Float4},
      {"g_LightInnerX", ParamType::Float},   {"g_LightOutterX", ParamType::Float},
      {"g_LightInnerY", ParamType::Float},   {"g_LightOutterY", ParamType::Float},
  };
  for (const Expect& p : params) {
    const ParamDesc* desc = effect->GetParameterDesc(p.Name);
    ASSERT_NE(desc, nullptr) << p.Name;
    EXPECT_EQ(desc->Type, p.Type) << p.Name;
  }

  // The variant ranges the renderer selects: General 0-8 × 0-4, depth 0-4, lights 0-2.
  const auto count = [&](const char* shader) {
    for (const ShaderDesc& s : effect->Description().Shaders)
      if (s.Name == shader) return s.Count;
    return 0u;
  };
  EXPECT_EQ(count("VS_General"), 9u);
  EXPECT_EQ(count("PS_General"), 5u);
  EXPECT_EQ(count("VS_Depth"), 5u);
  EXPECT_EQ(count("PS_Light"), 3u);
}

}  // namespace
}  // namespace gpu
