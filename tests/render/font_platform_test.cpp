// Fonts without a device: face resolution, metrics and drawing of the font layer, the coverage
// curve, and the font-file reader on good, foreign, damaged and lying files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/VzFileRW.h"
#include "engine/data/VzStream.h"
#include "engine/render/VzFont.h"
#include "platform/font/Font.h"
#include "tools/vzfont/VzFontWriter.h"

namespace {

TEST(FontLayer, TimesNewRomanResolvesToAMetricCompatibleFace) {
  // The requested family is not installed under its own name, so it resolves to Liberation Serif,
  // and that file must exist.
  const auto file = font::ResolveFace("Times New Roman");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->family, "Liberation Serif");
  EXPECT_TRUE(std::filesystem::exists(file->path)) << file->path;
}

TEST(FontLayer, PointSizesBecomePixelsAt96Dpi) {
  // At 96 dpi a pixel is 0.75 points: 12 × 96 / 72 = 16 exactly, and 16 × 96 / 72 ≈ 21.3, which
  // gives 21.
  EXPECT_EQ(font::Face::PixelsPerEm(12), 16);
  EXPECT_EQ(font::Face::PixelsPerEm(16), 21);
  EXPECT_EQ(font::Face::PixelsPerEm(0), 0);
  EXPECT_EQ(font::Face::Open("Times New Roman", 0), nullptr);
}

TEST(FontLayer, MeasuresAdvancesAndTheLineHeight) {
  const auto face = font::Face::Open("Times New Roman", 16);
  ASSERT_NE(face, nullptr);
  // The line height of Times New Roman at 16 points on a 96-dpi screen.
  EXPECT_EQ(face->cellHeight(), 24);
  // The line height is the sum of the ascent and the descent, with no extra gap.
  EXPECT_EQ(face->cellHeight(), face->ascent() + face->descent());
  EXPECT_GT(face->advanceWidth(U'W'), face->advanceWidth(U'i'));
  EXPECT_GT(face->advanceWidth(U' '), 0);
  // A bigger size measures bigger.
  const auto big = font::Face::Open("Times New Roman", 32);
  ASSERT_NE(big, nullptr);
  EXPECT_GT(big->advanceWidth(U'W'), face->advanceWidth(U'W'));
}

TEST(FontLayer, DrawsWhiteOnBlackBelowTheCellTopAndClipsAtTheEdges) {
  const auto face = font::Face::Open("Times New Roman", 16);
  ASSERT_NE(face, nullptr);
  font::Bitmap bitmap(64, 64);
  face->draw(bitmap, 10, 20, U'I');
  int lit = 0, minY = 64, maxY = -1;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::uint32_t p = bitmap.pixel(x, y);
      // Drawing writes grey only, so red always equals blue.
      EXPECT_EQ(p >> 16 & 0xFF, p & 0xFF) << "not grey at " << x << "," << y;
      if (bitmap.red(x, y) > 128) {
        ++lit;
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        EXPECT_GE(x, 10);
        // Ink stays within the glyph's advance from the pen.
        EXPECT_LT(x, 10 + face->advanceWidth(U'I'));
      }
    }
  EXPECT_GT(lit, 10);
  // The capital stands on the baseline (cell top + ascent) and stays inside the cell.
  EXPECT_GE(minY, 20);
  // The baseline is at 20 + ascent. The capital's lowest lit row must be no more than 2 pixels
  // above it and never below it.
  EXPECT_LE(maxY, 20 + face->ascent());
  EXPECT_GE(maxY, 20 + face->ascent() - 2);
}

// A glyph cut by the bitmap's edges: the part inside is drawn as it is in a bitmap large enough
// to hold it all, and nothing lands elsewhere.
TEST(FontLayer, DrawingClipsAtEveryEdgeAndKeepsTheInsidePart) {
  const auto face = font::Face::Open("Times New Roman", 16);
  ASSERT_NE(face, nullptr);
  // A 32-pixel margin on each side is enough for the whole W at 16 points, so the large bitmap
  // cuts nothing.
  const int margin = 32;
  const struct {
    const char* Name;
    int X, Y;
  } cases[] = {{"cut at the left, right and top", -8, -12}, {"cut at the right and bottom", 2, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    font::Bitmap small(8, 8), whole(8 + 2 * margin, 8 + 2 * margin);
    face->draw(small, c.X, c.Y, U'W');
    // The same glyph is drawn shifted by the margin, so the small bitmap's pixel (x, y) must equal
    // the large one's pixel (x + 32, y + 32).
    face->draw(whole, c.X + margin, c.Y + margin, U'W');
    int litInside = 0, litOutside = 0;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x) {
        const bool inside = x >= margin && x < margin + 8 && y >= margin && y < margin + 8;
        if (inside) {
          EXPECT_EQ(small.pixel(x - margin, y - margin), whole.pixel(x, y)) << x << "," << y;
        }
        if (whole.red(x, y) > 0) ++(inside ? litInside : litOutside);
      }
    EXPECT_GT(litInside, 0) << "nothing of the glyph inside";
    // Lit pixels outside the 8 × 8 window prove that the case really cut the glyph.
    EXPECT_GT(litOutside, 0) << "the glyph was not cut";
  }
}

TEST(FontLayer, Windows1252BytesMapToTheirCharacters) {
  // 0x80 becomes the euro sign, and 0x8A and 0x9F become their Windows-1252 letters. 0x81 has no
  // character there and keeps its own value. From 0xA0 up, bytes equal their Latin-1 code points.
  const std::pair<std::uint8_t, char32_t> cases[] = {
      {0x41, U'A'},      {0x80, U'\u20AC'}, {0x81, 0x81},      {0x8A, U'\u0160'},
      {0x9F, U'\u0178'}, {0xA0, 0xA0},      {0xE9, U'\u00E9'}, {0xFF, 0xFF}};
  for (const auto& [byte, expected] : cases)
    EXPECT_EQ(font::Windows1252ToUnicode(byte), expected) << int(byte);
}

TEST(FontCoverage, CurveThinsTheFringeAndKeepsTheEnds) {
  // The curve lies below the straight line in between: 64 → 19, 128 → 75, 200 → 170. Both ends
  // stay fixed at 0 and 255.
  const std::pair<int, int> cases[] = {{0, 0}, {64, 19}, {128, 75}, {200, 170}, {255, 255}};
  for (const auto& [red, alpha] : cases)
    EXPECT_EQ(VzFontCoverageToAlpha(static_cast<std::uint8_t>(red)), alpha) << red;
  // The curve must never decrease over the whole byte range, so more coverage never gives less
  // alpha.
  for (int r = 1; r < 256; ++r)
    EXPECT_GE(VzFontCoverageToAlpha(static_cast<std::uint8_t>(r)),
              VzFontCoverageToAlpha(static_cast<std::uint8_t>(r - 1)));
}

TEST(FontGrid, CellsArePowersOfTwoAndOffsetsCentreTheGlyphs) {
  TVzFontGrid grid;
  ASSERT_TRUE(VzRenderFontGrid("Times New Roman", 16, 2048, 2048, grid));
  const int w = grid.Picture.Width();
  const int h = grid.Picture.Height();
  EXPECT_EQ(w & (w - 1), 0);
  EXPECT_EQ(h & (h - 1), 0);
  EXPECT_EQ(grid.CellWidth, w / 16);
  EXPECT_EQ(grid.CellHeight, h / 16);
  const TVzFontCharProps& a = grid.Props['A'];
  // Offsets centre each glyph with integer halving. For example, a width of 10 in a 16-pixel cell
  // gives -3.
  EXPECT_EQ(a.OffsetX, -((grid.CellWidth - a.Width) / 2));
  EXPECT_EQ(a.OffsetY, -((grid.CellHeight - a.Height) / 2));
  // White everywhere; the glyph only in alpha.
  int covered = 0;
  // Colour is white everywhere and coverage lives only in alpha. That is why printing takes its
  // colour from the vertex diffuse.
  for (const TVzColor& p : grid.Picture.Pixels()) {
    ASSERT_EQ(p.r, 255);
    ASSERT_EQ(p.g, 255);
    ASSERT_EQ(p.b, 255);
    covered += p.a > 0;
  }
  EXPECT_GT(covered, 1000);
  // A smaller device limit is obeyed.
  TVzFontGrid limited;
  // With a 512 limit the grid is made smaller instead of failing.
  ASSERT_TRUE(VzRenderFontGrid("Times New Roman", 16, 512, 512, limited));
  EXPECT_LE(limited.Picture.Width(), 512);
  EXPECT_LE(limited.Picture.Height(), 512);
}

// Cells lower than the line would cut every glyph: such a grid is refused, with the line it needs.
TEST(FontGrid, AFaceWhoseLineIsTallerThanTheCellsIsRefused) {
  struct Case {
    const char* name;
    int size, maxHeight;
  };
  // DejaVu Sans at 120 points needs about 140 pixels against 2048 / 16 = 128. At 16 points its
  // line is taller than 256 / 16 = 16 pixels.
  const Case cases[] = {{"line above the 2048 limit's 128-pixel cell", 120, 2048},
                        {"line above a 256 limit's 16-pixel cell", 16, 256}};
  for (const Case& c : cases) {
    TVzFontGrid grid;
    EXPECT_FALSE(VzRenderFontGrid("DejaVu Sans", c.size, 2048, c.maxHeight, grid)) << c.name;
    // A refused grid has no picture but still reports both heights, which is what lets the font
    // log why it failed.
    EXPECT_TRUE(grid.Picture.Pixels().empty()) << c.name;
    EXPECT_LT(grid.CellHeight, grid.LineHeight) << c.name;
    EXPECT_EQ(grid.LineHeight, font::Face::Open("DejaVu Sans", c.size)->cellHeight()) << c.name;
  }
}

TEST(FontLayer, NamesWithAColonSelectAStyle) {
  const auto italic = font::ResolveFace("DejaVu Serif:style=Italic");
  ASSERT_TRUE(italic.has_value());
  EXPECT_EQ(italic->family, "DejaVu Serif");
  EXPECT_NE(italic->path.find("Italic"), std::string::npos) << italic->path;
  const auto plain = font::ResolveFace("DejaVu Serif");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->path.find("Italic"), std::string::npos) << plain->path;
}

// ---------------------------------------------------------------------------------------------
// The file reader.

class FontFileReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test runs in parallel processes from sharing a file.
    m_Path = (std::filesystem::temp_directory_path() /
              ("vz_font_reader_" + std::to_string(::getpid()) + ".vzf"))
                 .string();
    for (int i = 0; i < 4; ++i) m_Header.Definition[i] = TVzFontFile::kDefinition[i];
    m_Header.Version = TVzFontFile::kVersion;
    m_Header.FontFace = "Face";
    m_Header.FontSize = 12;
    for (int c = 0; c < 256; ++c) {
      // Widths of c % 17 vary from code to code, so a pair read from the wrong place shows up in
      // the Chars comparison.
      m_Header.Chars[2 * c] = static_cast<std::uint8_t>(c % 17);
      m_Header.Chars[2 * c + 1] = 16;
    }
    m_Image.assign(100000, 0);
    // The bytes follow i × 7 modulo 256 and never run constant, so any shift or loss in the image
    // read changes the result.
    for (std::size_t i = 0; i < m_Image.size(); ++i) m_Image[i] = static_cast<std::uint8_t>(i * 7);
    m_Header.DataSize = static_cast<std::int64_t>(m_Image.size());
  }
  void TearDown() override { std::remove(m_Path.c_str()); }

  void Write() { VzWriteFontFile(m_Path, m_Header, m_Image); }
  TVzResult Read(TVzFontFile& Header, std::vector<std::uint8_t>& Image) {
    TVzFileRW reader;
    reader.OpenRead(m_Path);
    reader.SetCompression(true);
    return VzReadFontFile(reader, Header, Image);
  }
  // The file as written, cut after Keep bytes (or with its tail bytes flipped).
  void Rewrite(const std::vector<std::uint8_t>& Bytes) {
    TVzFileStream out(m_Path, TVzFileMode::fmCreate);
    out.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  }
  std::vector<std::uint8_t> FileBytes() {
    TVzFileStream in(m_Path, TVzFileMode::fmOpenRead);
    // The file is read raw, without the reader's compression, so the cuts and flipped bytes act on
    // the bytes as stored.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.Size()));
    in.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
  }

  std::string m_Path;
  TVzFontFile m_Header;
  std::vector<std::uint8_t> m_Image;
};

TEST_F(FontFileReader, ReadsEveryFieldAndTheImage) {
  Write();
  TVzFontFile header;
  std::vector<std::uint8_t> image;
  ASSERT_EQ(Read(header, image), grOk);
  EXPECT_EQ(header.Version, TVzFontFile::kVersion);
  EXPECT_EQ(header.FontFace, "Face");
  EXPECT_EQ(header.FontSize, 12);
  EXPECT_EQ(header.DataSize, 100000);
  // The whole Chars array is compared: all 512 bytes, in order.
  EXPECT_EQ(header.Chars, m_Header.Chars);
  EXPECT_EQ(image, m_Image);
}

TEST_F(FontFileReader, RejectsForeignDefinitionsAndVersions) {
  struct Case {
    const char* Name;
    std::uint8_t Definition[4];
    std::uint32_t Version;
  } cases[] = {
      {"first byte not 3", {4, 'V', 'z', 'F'}, TVzFontFile::kVersion},
      {"other letters", {3, 'V', 'z', 'M'}, TVzFontFile::kVersion},
      {"version 0x00010001", {3, 'V', 'z', 'F'}, 0x00010001},
      {"version 0", {3, 'V', 'z', 'F'}, 0},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) m_Header.Definition[i] = c.Definition[i];
    m_Header.Version = c.Version;
    Write();
    TVzFontFile header;
    std::vector<std::uint8_t> image;
    EXPECT_EQ(Read(header, image), grFail) << c.Name;
  }
}

TEST_F(FontFileReader, ImageSizesBeyond31BitsAreRefused) {
  // -1 and INT64_MIN are negative, and 2^31 is the first size needing more than 31 bits. All three
  // are refused with grFail, before any image read is attempted.
  for (const std::int64_t size : {std::int64_t{-1}, std::int64_t{1} << 31, INT64_MIN}) {
    m_Header.DataSize = size;
    Write();
    TVzFontFile header;
    std::vector<std::uint8_t> image;
    EXPECT_EQ(Read(header, image), grFail) << size;
  }
}

TEST_F(FontFileReader, ALyingDataSizeEndsInTheReadErrorWithoutAHugeBuffer) {
  // 0x7FFFFFFF is the largest size that fits in 31 bits, so the header passes, but only 10 bytes
  // follow.
  m_Header.DataSize = 0x7FFFFFFF;
  m_Image.resize(10);
  Write();
  TVzFontFile header;
  std::vector<std::uint8_t> image;
  EXPECT_THROW(Read(header, image), EVzReadError);
  // The buffer never came near the claimed 2 GiB, so the reader did not reserve the header's size
  // up front.
  EXPECT_LE(image.capacity(), 1u << 20);
}

TEST_F(FontFileReader, TruncatedAndCorruptFilesRaiseTheStreamError) {
  Write();
  const std::vector<std::uint8_t> whole = FileBytes();
  for (const std::size_t keep :
       {std::size_t{0}, std::size_t{1}, std::size_t{12}, whole.size() / 2}) {
    Rewrite(std::vector<std::uint8_t>(whole.begin(), whole.begin() + keep));
    TVzFontFile header;
    std::vector<std::uint8_t> image;
    EXPECT_THROW(Read(header, image), EVzStreamError) << "kept " << keep;
  }
  std::vector<std::uint8_t> corrupt = whole;
  // Bytes 2 to 39 are XORed with 0x5A, and the first two bytes are left as written.
  for (std::size_t i = 2; i < 40 && i < corrupt.size(); ++i) corrupt[i] ^= 0x5A;
  Rewrite(corrupt);
  TVzFontFile header;
  std::vector<std::uint8_t> image;
  EXPECT_THROW(Read(header, image), EVzStreamError);
}

}  // namespace
