// Fixture of the 2D renderer tests: the graphics fixture with a texture manager and the render,
// 2D and render-mode modules requested through the core, textures filled texel by texel, and
// readback of the back buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzTextures.h"
#include "engine/render/VzRender.h"
#include "tests/graphics/graphics_support.h"

namespace render2d_test {

constexpr TVzColor kWhite{255, 255, 255, 255};
constexpr TVzColor kRed{0, 0, 255, 255};
constexpr TVzColor kGreen{0, 255, 0, 255};
constexpr TVzColor kBlue{255, 0, 0, 255};
constexpr std::uint32_t kRgb = 0x00FFFFFF;  // the back buffer's alpha is not compared

// Each texel of a pattern texture is unique: red 4 × column, green 8 × row.
inline TVzColor Unique(int X, int Y) {
  return {0x40, static_cast<std::uint8_t>(8 * Y), static_cast<std::uint8_t>(4 * X), 255};
}

class Render2DTest : public graphics_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Textures)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Render)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Render2D)));
    ASSERT_TRUE(VzResOk(Core()->RequestMod(m_Modes)));
    ClearTarget(0xFF000000);
  }

  void TearDown() override {
    if (Core() != nullptr) {
      if (m_Modes != nullptr) Core()->ReleaseMod(m_Modes);
      if (m_Render2D != nullptr) Core()->ReleaseMod(m_Render2D);
      if (m_Render != nullptr) Core()->ReleaseMod(m_Render);
      if (m_Textures != nullptr) Core()->ReleaseMod(m_Textures);
    }
    GraphicsTest::TearDown();
  }

  // A managed A8R8G8B8 texture whose image texels come from Texel(x, y).
  TVzTexture2D* Texture(const char* Name, int Width, int Height,
                        const std::function<TVzColor(int, int)>& Texel) {
    TVzTexture2D* texture = m_Textures->CreateTexture2D(Name, Width, Height, 1, 0,
                                                        gpu::Format::A8R8G8B8, gpu::Pool::Managed);
    EXPECT_NE(texture, nullptr);
    if (texture == nullptr) return nullptr;
    TVzTextureSurface& level0 = *texture->Surfaces(0);
    EXPECT_EQ(level0.Lock(0), grOk);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) level0.SetPixel(x, y, Texel(x, y));
    EXPECT_EQ(level0.UnLock(), grOk);
    return texture;
  }
  TVzTexture2D* Solid(const char* Name, TVzColor Color, int Size = 4) {
    return Texture(Name, Size, Size, [Color](int, int) { return Color; });
  }

  // The back buffer, read once per check.
  struct TFrame {
    std::vector<std::uint32_t> Pixels;
    std::uint32_t At(int X, int Y) const {
      return Pixels[static_cast<std::size_t>(Y) * kWidth + X] & kRgb;
    }
    // Lit (non-black) pixels of row Y from X0 up to X1 exclusive.
    int LitInRow(int Y, int X0 = 0, int X1 = kWidth) const {
      int lit = 0;
      for (int x = X0; x < X1; ++x) lit += At(x, Y) != 0 ? 1 : 0;
      return lit;
    }
    int LitInColumn(int X, int Y0 = 0, int Y1 = kHeight) const {
      int lit = 0;
      for (int y = Y0; y < Y1; ++y) lit += At(X, y) != 0 ? 1 : 0;
      return lit;
    }
    // First and last lit column of row Y; (−1, −1) when none is lit.
    std::pair<int, int> LitSpan(int Y) const {
      int first = -1, last = -1;
      for (int x = 0; x < kWidth; ++x)
        if (At(x, Y) != 0) {
          if (first < 0) first = x;
          last = x;
        }
      return {first, last};
    }
  };
  TFrame Frame() const { return {TargetPixels()}; }

  static std::uint32_t Rgb(TVzColor Color) { return Color.ARGB() & kRgb; }

  TVzTextureMgr* m_Textures = nullptr;
  TVzRender* m_Render = nullptr;
  TVzRender2D* m_Render2D = nullptr;
  TVzRenderModes* m_Modes = nullptr;
};

}  // namespace render2d_test
