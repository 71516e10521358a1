// The vzfont tool: its arguments, its failures, and the file it writes as the engine's reader
// sees it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data/VzFileRW.h"
#include "engine/render/VzFont.h"
#include "platform/gpu/Image.h"

namespace fs = std::filesystem;

namespace {

class VzfontTool : public ::testing::Test {
 protected:
  VzfontTool() {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char templ[] = "/tmp/vzfont_tool_XXXXXX";
    m_Root = mkdtemp(templ);
  }
  ~VzfontTool() override { fs::remove_all(m_Root); }

  struct TRun {
    int Code = -1;
    std::string Err;
  };

  // Each single quote closes the quoting, adds an escaped quote, then reopens it. For example,
  // it's becomes 'it'\''s'.
  static std::string Quote(const std::string& S) {
    std::string q = "'";
    for (char c : S) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // Standard output is discarded. Standard error goes to a file in the temporary root that each
  // run overwrites. The code is the exit status, or -1 when the tool did not exit normally.
  TRun Run(const std::vector<std::string>& Args) {
    std::string cmd = Quote(VZ_VZFONT_EXE);
    for (const auto& a : Args) cmd += " " + Quote(a);
    const fs::path err = m_Root / "stderr.txt";
    cmd += " >/dev/null 2>" + Quote(err.string());
    const int status = std::system(cmd.c_str());
    TRun r;
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    std::stringstream ss;
    ss << in.rdbuf();
    r.Err = ss.str();
    return r;
  }

  fs::path m_Root;
};

TEST_F(VzfontTool, BadArgumentsPrintTheUsage) {
  // The cases are: no arguments, a missing output, a size that is not a number, a zero or negative
  // size, a size with trailing characters, and an empty face.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"Times New Roman", "16"},
      {"Times New Roman", "sixteen", "out.vzf"},
      {"Times New Roman", "0", "out.vzf"},
      {"Times New Roman", "-4", "out.vzf"},
      {"Times New Roman", "16x", "out.vzf"},
      {"", "16", "out.vzf"},
  };
  for (const auto& args : cases) {
    const TRun r = Run(args);
    EXPECT_EQ(r.Code, 2) << args.size();
    EXPECT_NE(r.Err.find("usage: vzfont"), std::string::npos);
  }
}

TEST_F(VzfontTool, FailuresAreReportedWithoutAFile) {
  // The parent directories do not exist, so the tool cannot write the file.
  TRun r = Run({"Times New Roman", "16", (m_Root / "no" / "such" / "dir.vzf").string()});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("vzfont:"), std::string::npos);

  // Glyphs wider than a byte cannot be described by the file.
  const fs::path huge = m_Root / "huge.vzf";
  r = Run({"Times New Roman", "400", huge.string()});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("too large"), std::string::npos);
  EXPECT_FALSE(fs::exists(huge));
}

TEST_F(VzfontTool, WritesAFileTheEngineReads) {
  // The space in the name checks that the path survives shell quoting.
  const fs::path out = m_Root / "Serif 12.vzf";
  ASSERT_EQ(Run({"Times New Roman", "12", out.string()}).Code, 0);

  TVzFileRW reader;
  reader.OpenRead(out.string());
  reader.SetCompression(true);
  TVzFontFile header;
  std::vector<std::uint8_t> image;
  ASSERT_EQ(VzReadFontFile(reader, header, image), grOk);
  EXPECT_EQ(header.FontFace, "Times New Roman");
  EXPECT_EQ(header.FontSize, 12);
  EXPECT_EQ(header.DataSize, static_cast<std::int64_t>(image.size()));
  // Nothing follows the image.
  std::uint8_t extra = 0;
  // Reading even one byte past the image must throw.
  EXPECT_THROW(reader.ReadBuffer(&extra, 1), EVzReadError);

  TVzFontGrid grid;
  // The same face and size are rendered in the test process. Width and height of each of the 256
  // characters must match the header's pairs.
  ASSERT_TRUE(VzRenderFontGrid("Times New Roman", 12, 2048, 2048, grid));
  for (int c = 0; c < 256; ++c) {
    ASSERT_EQ(header.Chars[2 * c], grid.Props[c].Width) << c;
    ASSERT_EQ(header.Chars[2 * c + 1], grid.Props[c].Height) << c;
  }
  // The stored image must be a PNG of the grid picture's exact size.
  const auto info = gpu::GetImageInfo(image);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->fileFormat, gpu::ImageFileFormat::Png);
  EXPECT_EQ(static_cast<int>(info->width), grid.Picture.Width());
  EXPECT_EQ(static_cast<int>(info->height), grid.Picture.Height());
}

}  // namespace
