// Fixture of the texture tests: the graphics fixture with a texture manager, a log capture, and
// helpers that write small test images and read texture levels back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/VzBitmap.h"
#include "engine/graphics/VzTextures.h"
#include "platform/gpu/Image.h"
#include "tests/common/log_capture.h"
#include "tests/graphics/graphics_support.h"

namespace textures_test {

// Test files live beside the test program, named after the test that writes them.
inline std::string TestFile(const std::string& Name) {
  return std::string(VZ_TEST_DATA_DIR) + "/textures_" + Name;
}

// Each pixel's red is 10 × its column, green 10 × its row; blue and alpha fixed.
inline TVzBitmap Gradient(int Width, int Height, std::uint8_t Blue = 0x30,
                          std::uint8_t Alpha = 0xFF) {
  TVzBitmap bitmap(Width, Height);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      bitmap.SetPixel(
          x, y,
          {Blue, static_cast<std::uint8_t>(10 * y), static_cast<std::uint8_t>(10 * x), Alpha});
  return bitmap;
}

class TexturesTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Mgr)));
    ASSERT_NE(m_Mgr, nullptr);
    m_Log.Clear();  // only the textures' own lines from here on
  }

  void TearDown() override {
    if (m_Mgr != nullptr) Core()->ReleaseMod(m_Mgr);
    m_Mgr = nullptr;
    GraphicsTest::TearDown();
  }

  // Fills every pixel of a level through its texture surface.
  static void Fill(TVzTextureSurface& Surface, TVzColor Color) {
    ASSERT_EQ(Surface.Lock(0), grOk);
    for (int y = 0; y < Surface.Height(); ++y)
      for (int x = 0; x < Surface.Width(); ++x) Surface.SetPixel(x, y, Color);
    ASSERT_EQ(Surface.UnLock(), grOk);
  }

  // A made A8R8G8B8 texture holding the bitmap's pixels in its top-left corner.
  TVzTexture2D* MadeFrom(const char* Name, const TVzBitmap& Bitmap, int MipLevels = 1) {
    TVzTexture2D* texture = m_Mgr->CreateTexture2D(Name, Bitmap.Width(), Bitmap.Height(), MipLevels,
                                                   0, gpu::Format::A8R8G8B8, gpu::Pool::Managed);
    EXPECT_NE(texture, nullptr);
    if (texture == nullptr) return nullptr;
    TVzTextureSurface& level0 = *texture->Surfaces(0);
    EXPECT_EQ(level0.Lock(0), grOk);
    for (int y = 0; y < Bitmap.Height(); ++y)
      for (int x = 0; x < Bitmap.Width(); ++x) level0.SetPixel(x, y, Bitmap.Pixel(x, y));
    EXPECT_EQ(level0.UnLock(), grOk);
    return texture;
  }

  // Level 0 read through a texture surface, ARGB, top row first, over the real size.
  static std::vector<std::uint32_t> Level0(TVzTexture2D& Texture) {
    std::vector<std::uint32_t> pixels;
    TVzTextureSurface& level0 = *Texture.Surfaces(0);
    EXPECT_EQ(level0.Lock(gpu::LockFlags::ReadOnly), grOk);
    for (int y = 0; y < level0.Height(); ++y)
      for (int x = 0; x < level0.Width(); ++x) pixels.push_back(level0.GetPixel(x, y).ARGB());
    level0.UnLock();
    return pixels;
  }

  TVzLogCapture m_Log;
  TVzTextureMgr* m_Mgr = nullptr;
};

}  // namespace textures_test
