// vzcontent preview as a person runs it: on the built pack it writes every picture it promises,
// each a PNG of its screen's size; on a pack it cannot open it says so and fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/gpu/Image.h"
#include "tests/common/gl_requirement.h"
#include "tests/tools/tool_support.h"

namespace {

namespace fs = std::filesystem;

fs::path ScratchDir(const char* Name) {
  return fs::temp_directory_path() / (std::string(Name) + "_" + std::to_string(getpid()));
}

struct TShotCase {
  const char* File;
  std::uint32_t Width, Height;  // 0: not checked
};

// clang-format off
const TShotCase kShots[] = {
    {"menu.png",        1024, 768},
    {"finish_won.png",  1024, 768},
    {"finish_lost.png", 1024, 768},
    {"sky.png",         1280, 192},  // five views, each a quarter of the screen
    {"level_1.png",     1024, 768},
    {"level_2.png",     1024, 768},
    {"level_3.png",     1024, 768},
    {"level_4.png",     1024, 768},
    {"Player_Run.png",  960,  400},  // three portraits side by side
    {"Venom_GetUp.png", 960,  400},
    {"characters.png",  0,    0},
    {"overview.png",    768,  192},
};
// clang-format on

TEST(ContentPreviewTest, ThePreviewOfTheBuiltPackWritesEveryPicture) {
  VZ_REQUIRE_GL_CONTEXT();
  const fs::path out = ScratchDir("vz_preview");
  const tool_test::TRun run =
      tool_test::RunTool(VZ_CONTENT_TOOL, {"preview", VZ_DATA_PACK, out.string()}, out / "log");
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  for (const TShotCase& c : kShots) {
    SCOPED_TRACE(c.File);
    const auto bytes = tool_test::ReadBytes(out / c.File);
    const auto info = gpu::GetImageInfo(bytes);
    ASSERT_TRUE(info.has_value()) << "missing or not an image";
    EXPECT_EQ(info->fileFormat, gpu::ImageFileFormat::Png);
    if (c.Width != 0) {
      EXPECT_EQ(info->width, c.Width);
    }
    if (c.Height != 0) {
      EXPECT_EQ(info->height, c.Height);
    }
  }
  fs::remove_all(out);
}

TEST(ContentPreviewTest, APackThatCannotBeOpenedIsReportedAndFails) {
  const fs::path out = ScratchDir("vz_preview_bad");
  fs::create_directories(out);
  tool_test::WriteBytes(out / "junk.vzpk", tool_test::TBytes(64, 0x5A));
  for (const fs::path& pack : {out / "junk.vzpk", out / "absent.vzpk"}) {
    SCOPED_TRACE(pack.filename().string());
    const tool_test::TRun run = tool_test::RunTool(
        VZ_CONTENT_TOOL, {"preview", pack.string(), (out / "pictures").string()}, out / "log");
    EXPECT_EQ(run.Code, 1);
    EXPECT_NE(run.Out.find("cannot be opened"), std::string::npos) << run.Out << run.Err;
  }
  fs::remove_all(out);
}

}  // namespace
