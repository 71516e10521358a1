// Device loss: render-target, depth and cube render-target textures drop their device objects and
// make them again on reset; managed textures are left alone.
#include <gtest/gtest.h>

#include "tests/graphics/textures_support.h"

namespace textures_test {
namespace {

// The loop runs three loss-and-reset cycles, so re-making the device objects must work more than
// once.
TEST_F(TexturesTest, TargetsSurviveALossAndRenderAgain) {
  TVzTexture2DRT* rt = m_Mgr->CreateTexture2DRT("RT", 100, 60, gpu::Format::A8R8G8B8);
  TVzTexture2DDS* ds = m_Mgr->CreateTexture2DDS("DS", 100, 60);
  TVzTextureCubeRT* cubeRT = m_Mgr->CreateTextureCubeRT("CubeRT", 16, gpu::Format::A8R8G8B8);
  TVzTexture2D* managed = MadeFrom("Managed", Gradient(4, 4));
  ASSERT_NE(rt, nullptr);
  ASSERT_NE(ds, nullptr);
  ASSERT_NE(cubeRT, nullptr);
  ASSERT_NE(managed, nullptr);
  // The managed texture's device object is recorded; after each loss it must be the very same
  // object, with the same level 0 pixels.
  gpu::Texture* managedTexture = managed->Texture2D();
  const std::vector<std::uint32_t> managedPixels = Level0(*managed);

  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // Forces a lost device; CheckDevice must then notice it and make the targets drop their
    // objects.
    Device().ForceDeviceLost();
    Gfx()->CheckDevice();
    ASSERT_TRUE(Gfx()->DeviceLost());
    // While the device is lost, the render target, depth and cube textures and their surfaces hold
    // no device objects.
    EXPECT_EQ(rt->Texture(), nullptr);
    EXPECT_EQ(rt->SurfaceRT()->Surface(), nullptr);
    EXPECT_EQ(ds->DepthStencil()->Surface(), nullptr);
    EXPECT_EQ(cubeRT->Texture(), nullptr);
    EXPECT_EQ(cubeRT->SurfacesRT(gpu::CubeFace::PositiveY)->Surface(), nullptr);
    EXPECT_EQ(managed->Texture2D(), managedTexture);

    // Calls CheckDevice up to three more times, until the device leaves the lost state.
    for (int check = 0; check < 3 && Gfx()->DeviceLost(); ++check) Gfx()->CheckDevice();
    // The reset only succeeds if every default-pool object was released before it.
    ASSERT_TRUE(Gfx()->CanRender()) << "the reset was refused: a default-pool object lives";

    ASSERT_NE(rt->Texture2D(), nullptr);
    // After the reset, the wrapper's surface must be level 0 of the new texture, not a surface
    // kept from before the loss.
    EXPECT_EQ(rt->SurfaceRT()->Surface(), rt->Texture2D()->GetSurfaceLevel(0));
    // Targets round up from 1, so 100 × 60 is allocated as 128 × 64 and still reports a width of
    // 100.
    EXPECT_EQ(rt->RealWidth(), 128);
    EXPECT_EQ(rt->RealHeight(), 64);
    EXPECT_EQ(rt->Width(), 100);
    EXPECT_EQ(rt->Format(), gpu::Format::A8R8G8B8);
    ASSERT_NE(ds->Texture2D(), nullptr);
    EXPECT_EQ(ds->DepthStencil()->Surface(), ds->Texture2D()->GetSurfaceLevel(0));
    ASSERT_NE(cubeRT->TextureCube(), nullptr);
    for (int f = 0; f < 6; ++f) {
      const auto face = static_cast<gpu::CubeFace>(f);
      EXPECT_EQ(cubeRT->SurfacesRT(face)->Surface(),
                cubeRT->TextureCube()->GetCubeMapSurface(face, 0));
    }
    EXPECT_EQ(Level0(*managed), managedPixels);

    // The colour changes each cycle, so pixels left from the cycle before cannot pass the check.
    const std::uint32_t color = 0xFF102030u + static_cast<std::uint32_t>(cycle) * 0x10;
    Gfx()->SetRenderTargetTexture2D(rt);
    Gfx()->SetDepthStencilTexture2D(ds);
    ClearTarget(color);
    const std::vector<std::uint32_t> pixels = ReadPixels(*rt->SurfaceRT()->Surface());
    EXPECT_EQ(pixels.front(), color);
    EXPECT_EQ(pixels.back(), color);

    // Binds one remade cube face directly on the device and clears it, showing that the face
    // surfaces can be rendered to.
    Device().SetRenderTarget(0, cubeRT->SurfacesRT(gpu::CubeFace::NegativeZ)->Surface());
    ClearTarget(color);
    EXPECT_EQ(ReadPixels(*cubeRT->SurfacesRT(gpu::CubeFace::NegativeZ)->Surface())[5], color);

    // Restores the default target and depth surface, so the next cycle's loss starts from the
    // usual state.
    Gfx()->SetRenderTargetDefault();
    Gfx()->SetDepthStencilDefault();
  }
}

// Made default-pool textures would keep the device from resetting; they come back empty.
TEST_F(TexturesTest, MadeDefaultPoolTexturesAreRemadeAfterAReset) {
  TVzTexture2D* dynamic = m_Mgr->CreateTexture2D("Dynamic", 6, 6, 0, gpu::TextureUsage::Dynamic,
                                                 gpu::Format::A8R8G8B8, gpu::Pool::Default);
  ASSERT_NE(dynamic, nullptr);
  Fill(*dynamic->Surfaces(0), TVzColor::FromARGB(0xFF445566));
  // LoseAndReset reports whether the reset was accepted, which needs this dynamic default-pool
  // texture to have been released first.
  ASSERT_TRUE(LoseAndReset()) << "the reset was refused: a default-pool object lives";
  ASSERT_NE(dynamic->Texture2D(), nullptr);
  EXPECT_EQ(dynamic->Texture2D()->GetPool(), gpu::Pool::Default);
  // 6 rounds up to 8 from the made-texture minimum of 4; a full chain of 8, 4, 2, 1 gives four
  // levels and four surfaces.
  EXPECT_EQ(dynamic->RealWidth(), 8);
  EXPECT_EQ(dynamic->Width(), 6);
  EXPECT_EQ(dynamic->Levels(), 4);
  ASSERT_EQ(dynamic->SurfaceCount(), 4);
  // Writing and reading back the smallest level shows that the remade surfaces work, not just that
  // they exist.
  Fill(*dynamic->Surfaces(3), TVzColor::FromARGB(0xFF010203));
  TVzTextureSurface& level3 = *dynamic->Surfaces(3);
  ASSERT_EQ(level3.Lock(gpu::LockFlags::ReadOnly), grOk);
  EXPECT_EQ(level3.GetPixel(0, 0).ARGB(), 0xFF010203u);
  level3.UnLock();
}

}  // namespace
}  // namespace textures_test
