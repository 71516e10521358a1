// Sizes, levels, draw rectangles, projection and the creation and release log lines.
#include <gtest/gtest.h>

#include "engine/graphics/VzGraphicsSpecs.h"
#include "tests/graphics/textures_support.h"

namespace textures_test {
namespace {

// The full chain has one level for each halving of the larger side, once that side is rounded up
// to a power of two. For example, 300 becomes 512, which gives 10 levels, and 3 becomes 4, which
// gives 3. A non-zero request is used when it is no larger than the chain (2 on 1024), and is cut
// down to the chain otherwise (8 on 64 gives 7).
TEST(TextureLevels, FullChainCountsDoublingsAndRequestsAreCapped) {
  struct {
    int MipLevels, Width, Height, Levels;
  } const cases[] = {
      {0, 1, 1, 1},      {0, 2, 1, 2},   {0, 3, 3, 3}, {0, 4, 1, 3},       {0, 1024, 8, 11},
      {0, 300, 200, 10}, {8, 64, 64, 7}, {5, 1, 1, 1}, {2, 1024, 1024, 2}, {0, 5, 1000, 11},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VzTextureLevels(c.MipLevels, c.Width, c.Height), c.Levels)
        << c.MipLevels << " on " << c.Width << "x" << c.Height;
  // A depth of 5 rounds up to 8, which outranks the 2 × 2 face and gives 8, 4, 2, 1.
  EXPECT_EQ(VzTextureFullLevels(2, 2, 5), 4) << "the depth counts as well";
}

// Rounds up to the next power of two, but never below the minimum: 3 with a minimum of 1 gives 4,
// 2 with a minimum of 4 gives 4, and 1025 gives 2048.
TEST(TextureLevels, PowersOfTwoStartAtTheKindsMinimum) {
  struct {
    int Size, Min, Pow2;
  } const cases[] = {{2, 4, 4}, {3, 4, 4}, {5, 4, 8},       {300, 4, 512},  {2, 1, 2},
                     {3, 1, 4}, {1, 1, 1}, {1024, 1, 1024}, {1025, 4, 2048}};
  for (const auto& c : cases) EXPECT_EQ(VzTexturePow2(c.Size, c.Min), c.Pow2) << c.Size;
}

TEST(TextureFormatNames, EveryDeviceFormatByItsEnumeratorName) {
  struct {
    std::uint32_t Value;
    const char* Name;
  } const cases[] = {
      {21, "A8R8G8B8"},
      {22, "X8R8G8B8"},
      {23, "R5G6B5"},
      {114, "R32F"},
      {75, "D24S8"},
      {70, "D16_LOCKABLE"},
      {gpu::MakeFourCC('D', 'X', 'T', '3'), "DXT3"},
      {gpu::MakeFourCC('M', 'E', 'T', '1'), "MULTI2_ARGB8"},
      {gpu::MakeFourCC('U', 'Y', 'V', 'Y'), "UYVY"},
      {117, "CxV8U8"},
      {0x7FFFFFFF, "FORCE_DWORD"},
      {12345, "Unknown"},
      {gpu::MakeFourCC('D', 'X', 'T', '9'), "Unknown"},
  };
  // Values outside the enumeration, including an unlisted FourCC, are named "Unknown".
  for (const auto& c : cases)
    EXPECT_EQ(VzTextureFormatName(static_cast<gpu::Format>(c.Value)), c.Name) << c.Value;
}

TEST_F(TexturesTest, LoadedImageKeepsItsSizeApartFromTheAllocation) {
  TVzTexture2D* pic =
      m_Mgr->CreateTexture2DFromGraphic("Pic", Gradient(300, 200), 0, gpu::Format::A8R8G8B8);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Width(), 300);
  EXPECT_EQ(pic->Height(), 200);
  // Each side is rounded up on its own: 300 becomes 512 and 200 becomes 256.
  EXPECT_EQ(pic->RealWidth(), 512);
  EXPECT_EQ(pic->RealHeight(), 256);
  EXPECT_EQ(pic->Levels(), 10);
  EXPECT_EQ(pic->SurfaceCount(), 10);
  EXPECT_EQ(pic->Format(), gpu::Format::A8R8G8B8);
  EXPECT_FLOAT_EQ(pic->DrawRect()->Left, 0.0f);
  EXPECT_FLOAT_EQ(pic->DrawRect()->Top, 0.0f);
  // The draw rectangle is the image's share of the allocation: 300 / 512 = 0.5859375 and 200 / 256
  // = 0.78125.
  EXPECT_FLOAT_EQ(pic->DrawRect()->Right, 0.5859375f);
  EXPECT_FLOAT_EQ(pic->DrawRect()->Bottom, 0.78125f);
  EXPECT_FLOAT_EQ(pic->TexelSize().x, 1.0f / 512);
  EXPECT_FLOAT_EQ(pic->TexelSize().y, 1.0f / 256);

  const TVzMat m = pic->ProjMatrix();
  // Maps clip space to texture space: x is halved, y is halved and flipped, and both are shifted
  // by 0.5 plus half a texel of the allocation.
  const float expected[16] = {
      0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f / 512 + 0.5f, 0.5f / 256 + 0.5f, 0, 1};
  const float* actual = &m.e00;
  // Compares the matrix element by element, in memory order starting at e00.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(actual[i], expected[i]) << "element " << i;

  // The image sits unscaled in the top-left corner.
  const std::vector<std::uint32_t> pixels = Level0(*pic);
  EXPECT_EQ(pixels[0], 0xFF000030u);
  // The row stride is the real width of 512, so this is row 3, column 7: red 70 (0x46) and green
  // 30 (0x1E).
  EXPECT_EQ(pixels[std::size_t{512} * 3 + 7], 0xFF461E30u);

  // Only two lines, and the load line reports the allocated size, 512 × 256, not the image size.
  EXPECT_EQ(m_Log.Texts(), (std::vector<std::string>{
                               "(+) Texture Initialized: (Pic).",
                               "(>) Texture Loaded (Pic): Texture2D 512x256 A8R8G8B8 10Mip"}));
  for (const TVzLogLine& line : m_Log.Lines()) EXPECT_EQ(line.Source, "Textures");
}

TEST_F(TexturesTest, RequestedLevelsAreCappedByTheImage) {
  TVzTexture2D* pic =
      m_Mgr->CreateTexture2DFromGraphic("Pic", Gradient(64, 64), 8, gpu::Format::A8R8G8B8);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->Levels(), 7);
  // A request for 8 levels on 64 × 64 is capped at the 7 that the chain has.
  ASSERT_EQ(pic->SurfaceCount(), 7);
  ASSERT_EQ(pic->Surfaces(6)->Lock(gpu::LockFlags::ReadOnly), grOk);
  EXPECT_EQ(pic->Surfaces(6)->Width(), 1);
  EXPECT_EQ(pic->Surfaces(6)->Height(), 1);
  pic->Surfaces(6)->UnLock();
  // Asking for a level past the last one gives null, not a surface.
  EXPECT_EQ(pic->Surfaces(7), nullptr);
}

TEST_F(TexturesTest, MadeTexturesRoundUpFromFourAndTargetsFromOne) {
  TVzTexture2D* made =
      m_Mgr->CreateTexture2D("Made", 2, 3, 0, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  TVzTexture2DRT* rt = m_Mgr->CreateTexture2DRT("RT", 2, 3, gpu::Format::A8R8G8B8);
  TVzTexture2DDS* ds = m_Mgr->CreateTexture2DDS("DS", 2, 3);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(rt, nullptr);
  ASSERT_NE(ds, nullptr);

  // A made 2 × 3 texture rounds both sides up from 4, so it is 4 × 4 with levels 4, 2, 1. Its draw
  // rectangle is 2 / 4 by 3 / 4.
  EXPECT_EQ(made->RealWidth(), 4);
  EXPECT_EQ(made->RealHeight(), 4);
  EXPECT_EQ(made->Levels(), 3);
  EXPECT_FLOAT_EQ(made->DrawRect()->Right, 0.5f);
  EXPECT_FLOAT_EQ(made->DrawRect()->Bottom, 0.75f);
  // Render and depth targets round from 1, so 2 stays 2, 3 becomes 4, and they always have one
  // level.
  EXPECT_EQ(rt->RealWidth(), 2);
  EXPECT_EQ(rt->RealHeight(), 4);
  EXPECT_EQ(rt->Levels(), 1);
  EXPECT_FLOAT_EQ(rt->DrawRect()->Bottom, 0.75f);
  ASSERT_NE(rt->SurfaceRT(), nullptr);
  EXPECT_EQ(rt->SurfaceRT()->Surface(), rt->Texture2D()->GetSurfaceLevel(0));
  EXPECT_EQ(ds->RealWidth(), 2);
  EXPECT_EQ(ds->RealHeight(), 4);
  ASSERT_NE(ds->DepthStencil(), nullptr);
  EXPECT_EQ(ds->DepthStencil()->Surface(), ds->Texture2D()->GetSurfaceLevel(0));

  // The depth format is whatever the device settings chose, so the expected log line is built from
  // it.
  const std::string dsFormat = VzTextureFormatName(Gfx()->InitParamsActual()->m_FormatTexture2DDS);
  EXPECT_TRUE(
      m_Log.Contains("(>) Texture Created (Made): Texture2D 4x4 A8R8G8B8 3Mip", "Textures"));
  EXPECT_TRUE(
      m_Log.Contains("(>) Texture RenderTarget (RT): Texture2DRT 2x4 A8R8G8B8 1Mip", "Textures"));
  EXPECT_TRUE(m_Log.Contains("(>) Texture DepthStencil (DS): Texture2DDS 2x4 " + dsFormat + " 1Mip",
                             "Textures"));
  // The lookup ignores case: "rt" finds the texture named "RT".
  EXPECT_EQ(m_Mgr->FindTexture("rt"), rt);
}

TEST_F(TexturesTest, CubesRoundTheirEdgeFromFour) {
  TVzTextureCube* cube =
      m_Mgr->CreateTextureCube("Cube", 5, 0, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  TVzTextureCubeRT* cubeRT = m_Mgr->CreateTextureCubeRT("CubeRT", 3, gpu::Format::A8R8G8B8);
  ASSERT_NE(cube, nullptr);
  ASSERT_NE(cubeRT, nullptr);
  // An edge of 5 rounds up to 8; the cube reports 8 as its width and its depth, with levels 8, 4,
  // 2, 1.
  EXPECT_EQ(cube->Width(), 8);
  EXPECT_EQ(cube->Depth(), 8);
  EXPECT_EQ(cube->Levels(), 4);
  ASSERT_NE(cube->Surfaces(gpu::CubeFace::NegativeZ, 3), nullptr);
  // Level 4 is past the four-level chain, so there is no surface for it.
  EXPECT_EQ(cube->Surfaces(gpu::CubeFace::NegativeZ, 4), nullptr);
  // The cube render target's edge of 3 becomes 4, with a single level.
  EXPECT_EQ(cubeRT->Width(), 4);
  EXPECT_EQ(cubeRT->Levels(), 1);
  for (int f = 0; f < 6; ++f) {
    const auto face = static_cast<gpu::CubeFace>(f);
    // Each face's render surface must be level 0 of that same face of the device cube.
    EXPECT_EQ(cubeRT->SurfacesRT(face)->Surface(),
              cubeRT->TextureCube()->GetCubeMapSurface(face, 0));
  }
  EXPECT_TRUE(
      m_Log.Contains("(>) Texture Created (Cube): TextureCube 8x8x8 A8R8G8B8 4Mip", "Textures"));
  EXPECT_TRUE(m_Log.Contains("(>) Texture Created (CubeRT): TextureCubeRT 4x4x4 A8R8G8B8 1Mip",
                             "Textures"));
}

TEST_F(TexturesTest, FormatsPassTheFallbackAndZeroTakesTheDefault) {
  TVzTexture2D* byDefault =
      m_Mgr->CreateTexture2D("Default", 4, 4, 1, 0, gpu::Format::Unknown, gpu::Pool::Managed);
  TVzTexture2D* r565 =
      m_Mgr->CreateTexture2D("R565", 4, 4, 1, 0, gpu::Format::R5G6B5, gpu::Pool::Managed);
  ASSERT_NE(byDefault, nullptr);
  ASSERT_NE(r565, nullptr);
  // An Unknown format takes the texture format from the device settings.
  EXPECT_EQ(byDefault->Format(), Gfx()->InitParamsActual()->m_FormatTexture2D);
  // A requested format goes through the device's compatibility lookup, so the result can differ
  // from R5G6B5 on a device without it.
  EXPECT_EQ(r565->Format(), Gfx()->Specs()->FindCompatiableTexture2DFormat(gpu::Format::R5G6B5));
  EXPECT_TRUE(m_Log.Contains("(>) Texture Created (Default): Texture2D 4x4 " +
                                 VzTextureFormatName(byDefault->Format()) + " 1Mip",
                             "Textures"));
  EXPECT_TRUE(m_Log.Contains(
      "(>) Texture Created (R565): Texture2D 4x4 " + VzTextureFormatName(r565->Format()) + " 1Mip",
      "Textures"));
}

TEST_F(TexturesTest, FreeingLogsReleaseThenFinalisation) {
  TVzTexture2D* made =
      m_Mgr->CreateTexture2D("Made", 4, 4, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  ASSERT_NE(made, nullptr);
  m_Log.Clear();
  // Deleting a texture logs its release before its finalisation, and takes it out of the manager.
  delete made;
  EXPECT_EQ(m_Log.Texts(), (std::vector<std::string>{"(<) Texture Released (Made).",
                                                     "(-) Texture Finalized: (Made)."}));
  EXPECT_EQ(m_Mgr->Count(), 0);
}

TEST_F(TexturesTest, ReleaseZeroesEverythingAndAFailedMakeYieldsNil) {
  TVzTexture2D* made =
      m_Mgr->CreateTexture2D("Made", 4, 4, 0, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
  ASSERT_NE(made, nullptr);
  made->Release();
  // Release clears the device object, sizes, level count, format, surfaces and draw rectangle,
  // leaving an empty texture.
  EXPECT_EQ(made->Texture(), nullptr);
  EXPECT_EQ(made->Width(), 0);
  EXPECT_EQ(made->RealHeight(), 0);
  EXPECT_EQ(made->Levels(), 0);
  EXPECT_EQ(made->Format(), gpu::Format::Unknown);
  EXPECT_EQ(made->SurfaceCount(), 0);
  EXPECT_FLOAT_EQ(made->DrawRect()->Right, 0.0f);

  m_Log.Clear();
  // 2^20 × 2^20 cannot be allocated, so the make fails after the texture is initialised.
  EXPECT_EQ(m_Mgr->CreateTexture2D("Huge", 1 << 20, 1 << 20, 1, 0, gpu::Format::A8R8G8B8,
                                   gpu::Pool::Managed),
            nullptr);
  // There is no "Created" line: the failed texture is finalised right after initialising, and it
  // is not left findable.
  EXPECT_EQ(m_Log.Texts(), (std::vector<std::string>{"(+) Texture Initialized: (Huge).",
                                                     "(-) Texture Finalized: (Huge)."}));
  EXPECT_EQ(m_Mgr->FindTexture("Huge"), nullptr);
}

}  // namespace
}  // namespace textures_test
