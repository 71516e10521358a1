// Fonts on a device: generation with its texture and log lines, metrics, the printed strip and its
// pixels, loading font files (good, foreign, missing, damaged), the manager, and a round trip
// through the vzfont tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/VzStream.h"
#include "engine/graphics/VzBitmap.h"
#include "engine/graphics/VzGraphicsSpecs.h"
#include "engine/graphics/VzShared.h"
#include "engine/graphics/VzTextures.h"
#include "engine/render/VzFont.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/RenderState.h"
#include "tests/common/log_capture.h"
#include "tests/graphics/graphics_support.h"
#include "tools/vzfont/VzFontWriter.h"

namespace {

// Opaque white. PrintedPixels callers read a pixel's low byte to judge whether white text lit it.
constexpr TVzColor kWhite{255, 255, 255, 255};

// A transformed 2D vertex as Print leaves it in the shared buffer: screen position with Rhw,
// packed diffuse colour, then texture coordinates. SharedVertices reinterprets the buffer's raw
// bytes as an array of this struct, so the field order and sizes must match the buffer's vertex
// layout.
struct TVertex {
  float X, Y, Z, Rhw;
  std::uint32_t Diffuse;
  float U, V;
};

// For example, TestFile("blank.vzf") gives VZ_TEST_DATA_DIR + "/font_blank.vzf". Each test that
// writes such a file removes it again at its end.
std::string TestFile(const std::string& Name) {
  return std::string(VZ_TEST_DATA_DIR) + "/font_" + Name;
}

// A graphics fixture that also requests the font manager from the core and captures the log. Every
// test starts with an empty manager and an empty capture.
class FontTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // When the base fixture skipped (no device) or failed, no manager is requested, and TearDown
    // sees m_Mgr still null.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Mgr)));
    ASSERT_NE(m_Mgr, nullptr);
    // Clears whatever the manager's own startup logged, so a test's Contains and Count calls see
    // only its own lines.
    m_Log.Clear();
  }
  void TearDown() override {
    // The manager is released while the base fixture's core is still alive, before
    // GraphicsTest::TearDown runs.
    if (m_Mgr != nullptr) Core()->ReleaseMod(m_Mgr);
    m_Mgr = nullptr;
    GraphicsTest::TearDown();
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT cannot return a pointer. Each caller
  // asserts non-null itself before it uses the font.
  TVzFont* Generated(const char* Name = "Text", int Size = 16) {
    TVzFont* font = m_Mgr->CreateFont(Name, "Times New Roman", Size);
    EXPECT_NE(font, nullptr);
    return font;
  }

  // A font file with a blank 256 × 256 BMP image; 'A' measures 10 × 16, every other code 8 × 16.
  TVzFontFile WriteBlankFontFile(const std::string& Path, TVzFontFile Header = BlankHeader()) {
    // A blank image: 256 × 256 white with alpha 0. A DataSize of 0 is replaced by the real BMP
    // size. A nonzero DataSize in the given header is written as it stands, which lets a test make
    // the header claim more bytes than follow.
    const std::vector<std::uint8_t> bmp = TVzBitmap(256, 256, {255, 255, 255, 0}).SaveToBmp();
    if (Header.DataSize == 0) Header.DataSize = static_cast<std::int64_t>(bmp.size());
    VzWriteFontFile(Path, Header, bmp);
    return Header;
  }
  // A header the reader accepts. Chars holds one (width, height) byte pair per code, so code c
  // sits at 2c and 2c+1.
  static TVzFontFile BlankHeader() {
    TVzFontFile header;
    for (int i = 0; i < 4; ++i) header.Definition[i] = TVzFontFile::kDefinition[i];
    header.Version = TVzFontFile::kVersion;
    header.FontFace = "Blank";
    header.FontSize = 12;
    for (int c = 0; c < 256; ++c) {
      header.Chars[2 * c] = c == 'A' ? 10 : 8;
      header.Chars[2 * c + 1] = 16;
    }
    return header;
  }

  // Reads the CPU copy of the shared 2D buffer. The tests read it right after a Print to see the
  // exact vertices that Print wrote.
  const TVertex* SharedVertices() const {
    return reinterpret_cast<const TVertex*>(Gfx()->SharedVB2D()->VB()->Data());
  }

  // Alpha blending as the game sets it for text; nothing else.
  void BlendForText() {
    // Source-alpha blending puts the glyph's coverage (kept in alpha) onto the target. Depth
    // testing is off so that no quad is rejected.
    Device().SetRenderState(gpu::RenderState::AlphaBlendEnable, 1);
    Device().SetRenderState(gpu::RenderState::SrcBlend, gpu::blend::SrcAlpha);
    Device().SetRenderState(gpu::RenderState::DestBlend, gpu::blend::InvSrcAlpha);
    Device().SetRenderState(gpu::RenderState::ZEnable, 0);
  }

  // Prints on a black target and returns its pixels.
  std::vector<std::uint32_t> PrintedPixels(TVzFont& Font, float X, float Y, TVzColor Color,
                                           const std::string& Text) {
    // A black target means that every lit pixel afterwards comes from the text.
    ClearTarget(0xFF000000u);
    BlendForText();
    Device().BeginScene();
    EXPECT_EQ(Font.Print(X, Y, Color, Text), grOk);
    Device().EndScene();
    return TargetPixels();
  }

  TVzFontMgr* m_Mgr = nullptr;
  TVzLogCapture m_Log;
};

TEST_F(FontTest, GeneratedFontHasAPowerOfTwoTextureAndLogsItsLife) {
  TVzFont* font = Generated();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(m_Mgr->Count(), 1);
  EXPECT_EQ(m_Mgr->Fonts(0), font);
  EXPECT_EQ(m_Mgr->FindFont("TEXT"), font);
  EXPECT_EQ(font->FontFace(), "Times New Roman");
  EXPECT_EQ(font->Size(), 16);

  const TVzTexture2D& texture = *font->Texture();
  // The same clamp the generator is expected to obey: at most 2048, and never more than the device
  // allows.
  const int limit = std::min<int>(2048, static_cast<int>(Gfx()->Caps().MaxTextureWidth));
  for (const int side : {texture.RealWidth(), texture.RealHeight()}) {
    // A power of two has a single bit set. For example, 256 & 255 = 0, while 384 & 383 = 256.
    EXPECT_EQ(side & (side - 1), 0) << side;
    EXPECT_LE(side, limit);
  }
  // The texture is a 16 × 16 grid of cells, one per byte code, so each cell is a sixteenth of each
  // side.
  EXPECT_EQ(font->CharWidth(), texture.RealWidth() / 16);
  EXPECT_EQ(font->CharHeight(), texture.RealHeight() / 16);
  EXPECT_FLOAT_EQ(font->CharTU(), 1.0f / 16);
  EXPECT_FLOAT_EQ(font->CharTV(), 1.0f / 16);
  // Generated fonts ask for Dxt2 and get whatever compatible format the specs pick.
  EXPECT_EQ(texture.Format(), Gfx()->Specs()->FindCompatiableTexture2DFormat(gpu::Format::Dxt2));
  EXPECT_EQ(texture.Levels(), 1);
  EXPECT_EQ(texture.Name(), u"Font_Text_Texture");
  EXPECT_EQ(Gfx()->Device() != nullptr, true);

  // The size goes straight after the word "Texture" with no space, for example "Texture256x256".
  const std::string size =
      std::to_string(texture.RealWidth()) + "x" + std::to_string(texture.RealHeight());
  EXPECT_TRUE(m_Log.Contains("(+) Font Initialized: (Text)", "Fonts"));
  EXPECT_TRUE(
      m_Log.Contains("(>) Font Generated (Text): Times New Roman 16 Texture" + size, "Fonts"));

  // Making again releases the previous texture first.
  m_Log.Clear();
  // Making the font again releases the previous texture first and logs the release once.
  ASSERT_EQ(font->MakeFont("Times New Roman", 32), grOk);
  EXPECT_EQ(m_Log.Count("(<) Font Released: (Text)."), 1);
  EXPECT_EQ(font->Size(), 32);

  m_Log.Clear();
  font->Release();
  // The second Release finds nothing to release, so the release is still logged only once.
  font->Release();
  EXPECT_EQ(m_Log.Count("(<) Font Released: (Text)."), 1);
  // The texture object stays, but it no longer holds a device texture.
  EXPECT_EQ(font->Texture()->Texture(), nullptr);

  m_Log.Clear();
  // Deleting the font also removes it from the manager's list and logs its finalisation.
  delete font;
  EXPECT_EQ(m_Mgr->Count(), 0);
  EXPECT_TRUE(m_Log.Contains("(-) Font Finalized: (Text)", "Fonts"));
}

TEST_F(FontTest, AFontThatCannotBeMadeIsFreedAndNotListed) {
  // At size 0 no face opens, because Face::Open refuses 0 points. The manager frees the half-made
  // font, which logs Finalized, and lists nothing.
  EXPECT_EQ(m_Mgr->CreateFont("Nothing", "Times New Roman", 0), nullptr);
  EXPECT_EQ(m_Mgr->Count(), 0);
  EXPECT_TRUE(m_Log.Contains("(-) Font Finalized: (Nothing)", "Fonts"));
}

// DejaVu Sans at 120 points: a line of about 140 pixels against cells of 2048 / 16 = 128.
TEST_F(FontTest, AFaceTooLargeForTheTextureFailsAndSaysWhy) {
  const int limit = std::min<int>(2048, static_cast<int>(Gfx()->Caps().MaxTextureHeight));
  TVzFontGrid grid;
  // The grid on its own fails the same way. Its LineHeight and CellHeight supply the numbers the
  // log message must quote.
  ASSERT_FALSE(VzRenderFontGrid("DejaVu Sans", 120, limit, limit, grid));
  EXPECT_EQ(m_Mgr->CreateFont("Huge", "DejaVu Sans", 120), nullptr);
  EXPECT_EQ(m_Mgr->Count(), 0);
  EXPECT_TRUE(m_Log.Contains("(E) Font Too Large (Huge): DejaVu Sans 120 needs a line of " +
                                 std::to_string(grid.LineHeight) +
                                 " pixels, the texture's cells hold " +
                                 std::to_string(grid.CellHeight),
                             "Fonts"));
}

TEST_F(FontTest, TextWidthIsTheSumOfAdvancesAndHeightTheLargest) {
  TVzFont* font = Generated();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetTextWidth(""), 0);
  EXPECT_EQ(font->GetTextHeight(""), 0);
  EXPECT_EQ(font->GetTextWidth("AB"), font->Props('A').Width + font->Props('B').Width);
  EXPECT_EQ(font->GetTextWidth("Wi"), font->GetTextWidth("W") + font->GetTextWidth("i"));
  EXPECT_GT(font->GetTextWidth("W"), font->GetTextWidth("i"));
  // 24 is the line height of Times New Roman at 16 points, as the font layer measures it.
  EXPECT_EQ(font->GetTextHeight("Ag"), 24);
  // Bytes above 127 index their own cells.
  EXPECT_EQ(font->GetTextWidth("\xE9"), font->Props(0xE9).Width);
}

TEST_F(FontTest, PrintWritesOneStripOfScaledQuads) {
  TVzFont* font = Generated();
  ASSERT_NE(font, nullptr);
  const TVzColor color{0x30, 0x20, 0x10, 0x80};
  Device().BeginScene();
  // The scales are 2 across and 3 down, with "ABC" starting at (10, 20).
  ASSERT_EQ(font->Print(10.0f, 20.0f, 2.0f, 3.0f, color, "ABC"), grOk);
  Device().EndScene();

  const TVertex* v = SharedVertices();
  const float tu = font->CharTU(), tv = font->CharTV();
  float pen = 10.0f;
  for (int i = 0; i < 3; ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>("ABC"[i]);
    const TVzFontCharProps& p = font->Props(c);
    // The cell offsets scale with the text. For example, an OffsetX of -3 moves x0 six pixels left
    // of the pen.
    const float x0 = pen + p.OffsetX * 2.0f, y0 = 20.0f + p.OffsetY * 3.0f;
    // The quad covers a whole scaled cell, not only the glyph's advance.
    const float x1 = x0 + font->CharWidth() * 2.0f, y1 = y0 + font->CharHeight() * 3.0f;
    // Code c sits in column c % 16 and row c / 16. For 'A' (65) that is column 1, row 4, so uL =
    // 1/16 and vT = 4/16.
    const float uL = (c % 16) * tu, vT = (c / 16) * tv;
    // Each character is four vertices in strip order: bottom-left, top-left, bottom-right,
    // top-right. The characters follow one another in the buffer.
    const TVertex expected[4] = {{x0, y1, 0, 1, color.ARGB(), uL, vT + tv},
                                 {x0, y0, 0, 1, color.ARGB(), uL, vT},
                                 {x1, y1, 0, 1, color.ARGB(), uL + tu, vT + tv},
                                 {x1, y0, 0, 1, color.ARGB(), uL + tu, vT}};
    for (int k = 0; k < 4; ++k) {
      const TVertex& got = v[4 * i + k];
      SCOPED_TRACE("char " + std::to_string(i) + " vertex " + std::to_string(k));
      EXPECT_FLOAT_EQ(got.X, expected[k].X);
      EXPECT_FLOAT_EQ(got.Y, expected[k].Y);
      EXPECT_EQ(got.Z, 0.0f);
      EXPECT_EQ(got.Rhw, 1.0f);
      EXPECT_EQ(got.Diffuse, expected[k].Diffuse);
      EXPECT_FLOAT_EQ(got.U, expected[k].U);
      EXPECT_FLOAT_EQ(got.V, expected[k].V);
    }
    // The pen moves by the glyph's scaled advance, not by the cell width, so the quads of
    // neighbouring characters overlap.
    pen += p.Width * 2.0f;
  }
  // ScaleX 2 advances the pen by twice the sum of the advances.
  EXPECT_FLOAT_EQ(pen - 10.0f, 2.0f * font->GetTextWidth("ABC"));
}

TEST_F(FontTest, EmptyTextDrawsNothingAndLongTextGrowsTheSharedBuffer) {
  TVzFont* font = Generated();
  ASSERT_NE(font, nullptr);
  ClearTarget(0xFF000000u);
  Device().BeginScene();
  EXPECT_EQ(font->Print(0, 0, kWhite, ""), grOk);
  Device().EndScene();
  // The low 24 bits hold the colour channels. The empty print left all of them black.
  for (const std::uint32_t p : TargetPixels()) ASSERT_EQ(p & 0xFFFFFF, 0u);

  // 300 characters at four vertices each need 1200 vertices, which is more than the shared buffer
  // is checked to hold afterwards.
  const std::string longText(300, 'x');
  Device().BeginScene();
  EXPECT_EQ(font->Print(0, 0, kWhite, longText), grOk);
  Device().EndScene();
  EXPECT_GE(Gfx()->SharedVB2D()->Size(), 1200u);
}

TEST_F(FontTest, PrintedGlyphsLightTheirCellsOnly) {
  TVzFont* font = Generated();
  ASSERT_NE(font, nullptr);
  const int x = 40, y = 50;
  // This colour lights only the channel in bits 16–23 of a pixel, which the checks below read as
  // red.
  const std::vector<std::uint32_t> pixels = PrintedPixels(*font, x, y, {0, 0, 255, 255}, "HI");
  const int right = x + font->GetTextWidth("HI");
  const int bottom = y + font->GetTextHeight("HI");
  int inside = 0, outside = 0;
  for (int py = 0; py < kHeight; ++py)
    for (int px = 0; px < kWidth; ++px) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(py) * kWidth + px];
      const bool lit = ((p >> 16) & 0xFF) > 128;
      // Blending may only scale the one lit channel. Any value in the other two channels means a
      // pixel got a colour the text does not have.
      EXPECT_EQ(p & 0xFFFF, 0u) << "not pure red at " << px << "," << py;
      if (!lit) continue;
      // The text's box is its summed advances wide and its largest height tall, measured from the
      // print position.
      if (px >= x && px < right && py >= y && py < bottom)
        ++inside;
      else
        ++outside;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  // The H's two stems: lit columns at its left and right, a dark gap between them at the top.
  const int hw = font->Props('H').Width;
  // True if the column has any red pixel above 128 between the top of the text and its bottom.
  auto column_lit = [&](int px) {
    for (int py = y; py < bottom; ++py)
      if (((pixels[static_cast<std::size_t>(py) * kWidth + px] >> 16) & 0xFF) > 128) return true;
    return false;
  };
  int litColumns = 0;
  for (int px = x; px < x + hw; ++px) litColumns += column_lit(px);
  // At least half the columns within the H's advance must hold ink.
  EXPECT_GE(litColumns, hw / 2);
}

TEST_F(FontTest, ManagedGlyphTextureSurvivesADeviceReset) {
  TVzFont* font = Generated();
  ASSERT_NE(font, nullptr);
  // The font's texture is managed, so it must still exist after the device is lost and reset, and
  // it must still draw.
  ASSERT_TRUE(LoseAndReset());
  ASSERT_NE(font->Texture()->Texture(), nullptr);
  const std::vector<std::uint32_t> pixels = PrintedPixels(*font, 10, 10, kWhite, "W");
  int lit = 0;
  // White text lights the low byte too, so that byte alone counts the lit pixels.
  for (const std::uint32_t p : pixels) lit += (p & 0xFF) > 128;
  EXPECT_GT(lit, 10);
}

TEST_F(FontTest, LoadedFontTakesCellsFromTheImageAndCentresEachCharacter) {
  const std::string path = TestFile("blank.vzf");
  WriteBlankFontFile(path);
  TVzFont* font = m_Mgr->CreateFontFromFile("Loaded", path, gpu::Format::Unknown);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->FontFace(), "Blank");
  EXPECT_EQ(font->Size(), 12);
  // The 256-pixel image divides into 16 cells of 16 pixels each.
  EXPECT_EQ(font->CharWidth(), 16);
  EXPECT_EQ(font->CharHeight(), 16);
  EXPECT_FLOAT_EQ(font->CharTU(), 0.0625f);
  EXPECT_FLOAT_EQ(font->CharTV(), 0.0625f);
  const TVzFontCharProps& a = font->Props('A');
  EXPECT_EQ(a.Width, 10);
  EXPECT_EQ(a.Height, 16);
  // Characters are centred in their cells: -((16 - 10) / 2) = -3 for 'A', -((16 - 8) / 2) = -4 for
  // 'B', and -((16 - 16) / 2) = 0 down.
  EXPECT_EQ(a.OffsetX, -3);
  EXPECT_EQ(a.OffsetY, 0);
  EXPECT_EQ(font->Props('B').OffsetX, -4);
  // With gpu::Format::Unknown the texture takes the device's actual 2D texture format.
  EXPECT_EQ(font->Texture()->Format(), Gfx()->InitParamsActual()->m_FormatTexture2D);
  EXPECT_TRUE(m_Log.Contains("(>) Font Loaded (Loaded): Blank 12 Texture256x256", "Fonts"));

  // A requested format goes through the 2D fallback.
  ASSERT_EQ(font->LoadFont(path, gpu::Format::A8R8G8B8), grOk);
  EXPECT_EQ(font->Texture()->Format(),
            Gfx()->Specs()->FindCompatiableTexture2DFormat(gpu::Format::A8R8G8B8));
  std::remove(path.c_str());
}

TEST_F(FontTest, ForeignFilesFailQuietlyAndBrokenFilesRaiseTheStreamError) {
  const std::string path = TestFile("foreign.vzf");
  TVzFontFile header = BlankHeader();
  // A first definition byte of 4 makes the file foreign. The manager returns null instead of
  // throwing.
  header.Definition[0] = 4;
  WriteBlankFontFile(path, header);
  TVzFont* font = m_Mgr->CreateFontFromFile("Foreign", path, gpu::Format::Unknown);
  EXPECT_EQ(font, nullptr);
  EXPECT_EQ(m_Mgr->Count(), 0);

  // Nothing is logged by the load itself.
  TVzFont direct;
  direct.SetName("Direct");
  // This font is outside the manager, so any log line could only come from LoadFont itself.
  ASSERT_EQ(direct.Initialize(Core()), grOk);
  header = BlankHeader();
  header.Version = 0x00010001;
  WriteBlankFontFile(path, header);
  m_Log.Clear();
  EXPECT_EQ(direct.LoadFont(path, gpu::Format::Unknown), grFail);
  // A foreign version fails with grFail and writes nothing to the log.
  EXPECT_TRUE(m_Log.Lines().empty());

  // An image the texture loader does not take.
  header = BlankHeader();
  header.DataSize = 64;
  // The header and its size are valid, but the 64 bytes are no image. The load fails with grFail,
  // and the manager returns null.
  VzWriteFontFile(path, header, std::vector<std::uint8_t>(64, 0xAB));
  EXPECT_EQ(direct.LoadFont(path, gpu::Format::Unknown), grFail);
  EXPECT_EQ(m_Mgr->CreateFontFromFile("Garbage", path, gpu::Format::Unknown), nullptr);

  // Missing and truncated files: the reader's error reaches the caller, nothing stays listed.
  EXPECT_THROW(m_Mgr->CreateFontFromFile("Missing", TestFile("missing.vzf"), gpu::Format::Unknown),
               EVzOpenError);
  header = BlankHeader();
  // The header claims 1 GiB while only the blank BMP follows, so reading the image runs out of
  // file.
  header.DataSize = 1 << 30;
  WriteBlankFontFile(path, header);
  EXPECT_THROW(m_Mgr->CreateFontFromFile("Short", path, gpu::Format::Unknown), EVzReadError);
  // None of the failed creations, whether they returned null or threw, leaves a font in the list.
  EXPECT_EQ(m_Mgr->Count(), 0);
  std::remove(path.c_str());
}

TEST_F(FontTest, FontFileFromTheToolLoadsLikeTheGeneratedFont) {
  const std::string path = TestFile("tool.vzf");
  // The single quotes keep "Times New Roman" one argument for the shell. The tool's output is
  // discarded.
  const std::string command =
      std::string(VZ_VZFONT_EXE) + " 'Times New Roman' 16 '" + path + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  TVzFont* loaded = m_Mgr->CreateFontFromFile("FromFile", path, gpu::Format::A8R8G8B8);
  ASSERT_NE(loaded, nullptr);
  TVzFont* made = Generated("Made");
  ASSERT_NE(made, nullptr);

  EXPECT_EQ(loaded->FontFace(), "Times New Roman");
  EXPECT_EQ(loaded->Size(), 16);
  EXPECT_EQ(loaded->CharWidth(), made->CharWidth());
  EXPECT_EQ(loaded->CharHeight(), made->CharHeight());
  EXPECT_EQ(loaded->Texture()->RealWidth(), made->Texture()->RealWidth());
  // The file's metrics must match the generator's for every code, not just the printed ones.
  for (int c = 0; c < 256; ++c) {
    const TVzFontCharProps& a = loaded->Props(static_cast<std::uint8_t>(c));
    const TVzFontCharProps& b = made->Props(static_cast<std::uint8_t>(c));
    ASSERT_EQ(a.Width, b.Width) << c;
    ASSERT_EQ(a.Height, b.Height) << c;
    ASSERT_EQ(a.OffsetX, b.OffsetX) << c;
    ASSERT_EQ(a.OffsetY, b.OffsetY) << c;
  }
  // The same text lights the same pixels, give or take the block compression of the made one.
  const std::vector<std::uint32_t> fromFile = PrintedPixels(*loaded, 20, 20, kWhite, "Vorz");
  const std::vector<std::uint32_t> fromFace = PrintedPixels(*made, 20, 20, kWhite, "Vorz");
  int differ = 0, lit = 0;
  for (std::size_t i = 0; i < fromFile.size(); ++i) {
    lit += (fromFile[i] & 0xFF) > 128;
    // A pixel counts as differing when the two low bytes are more than 64 apart. Fewer than a
    // fifth of the lit pixels may differ.
    differ +=
        std::abs(static_cast<int>(fromFile[i] & 0xFF) - static_cast<int>(fromFace[i] & 0xFF)) > 64;
  }
  EXPECT_GT(lit, 30);
  EXPECT_LT(differ, lit / 5);
  std::remove(path.c_str());
}

}  // namespace
