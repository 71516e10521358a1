// Editing textures: alpha from another texture, colour replacement, format change, copies and
// normal maps.
#include <gtest/gtest.h>

#include "tests/graphics/textures_support.h"

namespace textures_test {
namespace {

// TVzColor braces are blue, green, red, alpha. Flag 1 takes red, 2 blue, 4 green and 8 alpha,
// while 0 and the combined 3 fall back to alpha. Pixel 5 is (1, 1), whose colour channels stay as
// they were.
TEST_F(TexturesTest, LoadAlphaTakesTheChannelTheFlagNames) {
  const TVzColor source{0x30, 0x20, 0x10, 0x40};  // b, g, r, a
  const struct {
    std::uint32_t Channel;
    std::uint8_t Alpha;
  } cases[] = {{1, 0x10}, {2, 0x30}, {4, 0x20}, {8, 0x40}, {0, 0x40}, {3, 0x40}};
  TVzTexture2D* from = MadeFrom("From", TVzBitmap(4, 4, source));
  TVzTexture2D* to = MadeFrom("To", TVzBitmap(4, 4, {0x0C, 0x0B, 0x0A, 0xFF}));
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  for (const auto& c : cases) {
    ASSERT_EQ(to->LoadAlpha(*from, c.Channel), grOk);
    EXPECT_EQ(Level0(*to)[5], (TVzColor{0x0C, 0x0B, 0x0A, c.Alpha}.ARGB())) << c.Channel;
  }
}

// Pixel x of n takes source column Round(x / (n - 1) × (m - 1)), halves to even.
TEST_F(TexturesTest, LoadAlphaSpreadsTheSourceOverTheReceiver) {
  TVzTexture2D* from = MadeFrom("From", Gradient(6, 5));  // red = 10 × column, green = 10 × row
  TVzTexture2D* to = MadeFrom("To", TVzBitmap(3, 3, {0, 0, 0, 0}));
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  ASSERT_EQ(to->LoadAlpha(*from, 1), grOk);
  const std::vector<std::uint32_t> red = Level0(*to);
  // Columns 0, 1 → 2.5 → 2, 2 → 5.
  EXPECT_EQ(red[0] >> 24, 0u);
  EXPECT_EQ(red[1] >> 24, 20u);
  EXPECT_EQ(red[2] >> 24, 50u);

  ASSERT_EQ(to->LoadAlpha(*from, 4), grOk);
  const std::vector<std::uint32_t> green = Level0(*to);
  // Rows of level 0 are RealWidth pixels apart, which can be more than the width of 3.
  const int realWidth = to->RealWidth();
  // Rows 0, 1 → 2, 2 → 4.
  EXPECT_EQ(green[0] >> 24, 0u);
  EXPECT_EQ(green[static_cast<std::size_t>(realWidth)] >> 24, 20u);
  EXPECT_EQ(green[static_cast<std::size_t>(2 * realWidth)] >> 24, 40u);
}

// A one-pixel side has no spacing to spread by: it takes the source's first row or column.
TEST_F(TexturesTest, LoadAlphaOntoOnePixelSidesTakesTheFirstSourcePixel) {
  // Red is 0x11 everywhere but 0x77 at (0, 0) and 0x33 at (3, 0). The 1 × 1 texture takes (0, 0),
  // and the 2 × 1 texture takes columns 0 and 0/1 → 1/1 × 3 = 3 of the first row.
  TVzBitmap source(4, 4, {0, 0, 0x11, 0});
  source.SetPixel(0, 0, {0, 0, 0x77, 0});
  source.SetPixel(3, 0, {0, 0, 0x33, 0});
  TVzTexture2D* from = MadeFrom("From", source);
  TVzTexture2D* dot = MadeFrom("Dot", TVzBitmap(1, 1, {0, 0, 0, 0}));
  TVzTexture2D* row = MadeFrom("Row", TVzBitmap(2, 1, {0, 0, 0, 0}));
  ASSERT_TRUE(from && dot && row);
  ASSERT_EQ(dot->LoadAlpha(*from, 1), grOk);
  EXPECT_EQ(Level0(*dot)[0] >> 24, 0x77u);
  ASSERT_EQ(row->LoadAlpha(*from, 1), grOk);
  EXPECT_EQ(Level0(*row)[0] >> 24, 0x77u);
  EXPECT_EQ(Level0(*row)[1] >> 24, 0x33u);
}

TEST_F(TexturesTest, LoadAlphaOnADxtTextureConvertsAndComesBack) {
  TVzTexture2D* from = MadeFrom("From", TVzBitmap(4, 4, {0, 0, 0x88, 0xFF}));
  // DXT5 is asked for, but the device may fall back to another format, in which case the test is
  // skipped.
  TVzTexture2D* to = m_Mgr->CreateTexture2DFromGraphic("To", TVzBitmap(4, 4, {0, 0, 0, 0xFF}), 1,
                                                       gpu::Format::Dxt5);
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  if (to->Format() != gpu::Format::Dxt5) GTEST_SKIP() << "DXT5 textures unsupported";
  // The texture is still DXT5 after LoadAlpha. Converting to A8R8G8B8 lets the alpha be read,
  // within 2 of 0x88.
  ASSERT_EQ(to->LoadAlpha(*from, 1), grOk);
  EXPECT_EQ(to->Format(), gpu::Format::Dxt5);
  ASSERT_EQ(to->ChangeFormat(gpu::Format::A8R8G8B8), grOk);
  EXPECT_NEAR(static_cast<int>(Level0(*to)[0] >> 24), 0x88, 2) << "DXT5 keeps alpha near-exact";
}

// Levels 0 on an 8 × 8 texture give the full chain 8, 4, 2, 1. Every level is filled with
// oldColor, and one level-1 pixel differs by one in blue. ChangeColor must replace only exact
// matches, on each level over its own width and height.
TEST_F(TexturesTest, ChangeColorWalksEveryLevelOverItsOwnSize) {
  const TVzColor oldColor = TVzColor::FromARGB(0xFF102030);
  const TVzColor newColor = TVzColor::FromARGB(0x80405060);
  const TVzColor other = TVzColor::FromARGB(0xFF000001);
  TVzTexture2D* tex =
      m_Mgr->CreateTexture2D("Tex", 8, 8, 0, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  ASSERT_NE(tex, nullptr);
  ASSERT_EQ(tex->SurfaceCount(), 4);
  for (int level = 0; level < 4; ++level) Fill(*tex->Surfaces(level), oldColor);
  {
    TVzTextureSurface& level1 = *tex->Surfaces(1);
    ASSERT_EQ(level1.Lock(0), grOk);
    level1.SetPixel(3, 3, other);
    level1.UnLock();
  }
  ASSERT_EQ(tex->ChangeColor(oldColor, newColor), grOk);
  for (int level = 0; level < 4; ++level) {
    TVzTextureSurface& s = *tex->Surfaces(level);
    ASSERT_EQ(s.Lock(gpu::LockFlags::ReadOnly), grOk);
    for (int y = 0; y < s.Height(); ++y)
      for (int x = 0; x < s.Width(); ++x) {
        const bool kept = level == 1 && x == 3 && y == 3;
        EXPECT_EQ(s.GetPixel(x, y), kept ? other : newColor)
            << "level " << level << " (" << x << ", " << y << ")";
      }
    s.UnLock();
  }
}

// A 6 × 6 picture is padded to 8 × 8, which with levels 0 gives 4 levels. A4R4G4B4 keeps the top
// four bits of each channel, so 0xFFFF8040 reads back as 0xF0F08040.
TEST_F(TexturesTest, ChangeFormatKeepsSizesLevelsAndPixels) {
  TVzTexture2D* tex = MadeFrom("Tex", TVzBitmap(6, 6, TVzColor::FromARGB(0xFFFF8040)), 0);
  ASSERT_NE(tex, nullptr);
  ASSERT_EQ(tex->Levels(), 4);
  ASSERT_EQ(tex->ChangeFormat(gpu::Format::A4R4G4B4), grOk);
  if (tex->Format() != gpu::Format::A4R4G4B4) GTEST_SKIP() << "A4R4G4B4 textures unsupported";
  EXPECT_EQ(tex->Desc().Format, gpu::Format::A4R4G4B4);
  EXPECT_EQ(tex->Levels(), 4);
  EXPECT_EQ(tex->RealWidth(), 8);
  EXPECT_EQ(tex->Width(), 6);
  EXPECT_EQ(Level0(*tex)[0], 0xF0F08040u);
  // The mip chain was rebuilt from the new level 0.
  TVzTextureSurface& level1 = *tex->Surfaces(1);
  ASSERT_EQ(level1.Lock(gpu::LockFlags::ReadOnly), grOk);
  EXPECT_EQ(level1.GetPixel(0, 0).ARGB(), 0xF0F08040u);
  level1.UnLock();
}

// The copy keeps the 20 × 10 size, padded to 32 × 16, with a full chain of 6 levels (32 down to
// 1). The drawn part spans 20 / 32 = 0.625 of the width.
TEST_F(TexturesTest, CopiesTakeTheSourcesSizesAndPixels) {
  TVzTexture2D* pic =
      m_Mgr->CreateTexture2DFromGraphic("Pic", Gradient(20, 10), 1, gpu::Format::A8R8G8B8);
  ASSERT_NE(pic, nullptr);
  TVzTexture2D* copy = m_Mgr->CreateTexture2DFromTexture2D("Copy", *pic, 0, gpu::Format::A8R8G8B8);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Width(), 20);
  EXPECT_EQ(copy->Height(), 10);
  EXPECT_EQ(copy->RealWidth(), 32);
  EXPECT_EQ(copy->RealHeight(), 16);
  EXPECT_EQ(copy->Levels(), 6);
  EXPECT_FLOAT_EQ(copy->DrawRect()->Right, 0.625f);
  EXPECT_EQ(Level0(*copy), Level0(*pic));
  EXPECT_TRUE(
      m_Log.Contains("(>) Texture Loaded (Copy): Texture2D 32x16 A8R8G8B8 6Mip", "Textures"));
}

// A flat height field gives a normal with no tilt: red and green near 128, the zero point, and
// blue at 255.
TEST_F(TexturesTest, NormalMapOfAFlatHeightPointsUp) {
  TVzTexture2D* height = MadeFrom("Height", TVzBitmap(8, 8, {0x80, 0x80, 0x80, 0xFF}));
  ASSERT_NE(height, nullptr);
  TVzTexture2D* normals =
      m_Mgr->CreateTexture2DNormalMap("Normals", *height, 1, 4.0f, 1, gpu::Format::A8R8G8B8);
  ASSERT_NE(normals, nullptr);
  EXPECT_EQ(normals->RealWidth(), 8);
  const TVzColor n = TVzColor::FromARGB(Level0(*normals)[3 * 8 + 3]);
  EXPECT_NEAR(n.r, 128, 1);
  EXPECT_NEAR(n.g, 128, 1);
  EXPECT_EQ(n.b, 255);

  // A texture without a device texture yields no copy and no normal map.
  TVzTexture2D* empty =
      m_Mgr->CreateTexture2D("Empty", 4, 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  ASSERT_NE(empty, nullptr);
  // Release leaves no device texture, so both a copy and a normal map of it come back null.
  empty->Release();
  EXPECT_EQ(m_Mgr->CreateTexture2DFromTexture2D("Copy", *empty, 0, gpu::Format::A8R8G8B8), nullptr);
  EXPECT_EQ(m_Mgr->CreateTexture2DNormalMap("N2", *empty, 0, 1.0f, 1, gpu::Format::A8R8G8B8),
            nullptr);
}

}  // namespace
}  // namespace textures_test
