// Every effect file the project ships (the test effects among them, the deferred-shading one in
// the game's shape) loads and compiles in all its variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/gpu/Effect.h"
#include "tests/gpu/gpu_support.h"

namespace gpu {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(VZ_SOURCE_DIR);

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

}  // namespace
}  // namespace gpu
