// Screen-space lookups of the scene targets hit texel centres: a pattern in which every texel
// differs from its neighbours is put into RTDiffuse, a white light covers the whole view at full
// strength, and the light-volume pass must give back every texel at its own pixel.
#include <cstdint>
#include <vector>

#include "engine/render/VzRender.h"
#include "tests/game/render/render_support.h"

namespace render_test {
namespace {

// Red counts columns, green rows: a texel read one column or row off shows in the channel.
std::uint32_t PatternAt(int X, int Y) {
  return 0xFF000000u | static_cast<std::uint32_t>(X & 0xFF) << 16 |
         static_cast<std::uint32_t>(Y & 0xFF) << 8 |
         static_cast<std::uint32_t>((X ^ Y) >> 2 & 0xFF);
}

class TexelTest : public RenderTest {
 protected:
  TVzTexture2D* MakePattern() {
    TVzTexture2D* pattern =
        Scene().MgrTextures->CreateTexture2D("pattern.png", kTargetWidth, kTargetHeight, 1, 0,
                                             gpu::Format::A8R8G8B8, gpu::Pool::Managed);
    EXPECT_NE(pattern, nullptr);
    if (pattern == nullptr) return nullptr;
    gpu::LockedRect locked;
    EXPECT_TRUE(gpu::Succeeded(pattern->Texture2D()->LockRect(0, locked, nullptr, 0)));
    for (int y = 0; y < kTargetHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.Bits) +
                                                   y * locked.Pitch);
      for (int x = 0; x < kTargetWidth; ++x) row[x] = PatternAt(x, y);
    }
    pattern->Texture2D()->UnlockRect(0);
    return pattern;
  }
};

TEST_F(TexelTest, TheLightVolumePassReadsEachSceneTexelAtItsOwnPixel) {
  AddFloor(-100, -100, 100, 100, m_Grey);
  // Straight down, the floor well inside its box and its full-strength range: amount 1.
  AddDir({0, 20, 0}, {0, -1, 0}, 40, 50, 30, 40);
  FileFrames();
  LookAt({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
  TVzTexture2D* pattern = MakePattern();
  ASSERT_NE(pattern, nullptr);

  m_Modules.Render->RenderStart();
  m_Renderer->GeometryPass(Scene(), m_Query);
  m_Renderer->OcclusionPass(m_Query);  // leaves the colour target alone bound
  // The pattern over the colour target, texel for pixel through the 2D renderer.
  Gfx()->SetRenderTargetTexture2D(m_Targets.RTDiffuse);
  Gfx()->RenderStates()->SetZEnable(false);
  Gfx()->RenderStates()->SetAlphaBlendEnable(false);
  m_Modules.RenderModes->FilteringPoint(0);
  m_Modules.Render2D->DrawRect(0, 0, pattern);
  m_Modules.Render->TextureClear(0);
  Gfx()->RenderStates()->SetZEnable(true);
  m_Renderer->ShadowPass(Scene(), m_Query, m_QueryLight);
  m_Renderer->BaseImagePass();
  m_Renderer->LightVolumePass(m_Query);
  m_Renderer->SkyAndRestore();
  m_Modules.Render->RenderStop();

  const std::vector<std::uint32_t> diffuse = Pixels(m_Targets.RTDiffuse);
  ASSERT_EQ(diffuse[1000 + 3 * kTargetWidth], PatternAt(1000, 3)) << "the pattern did not land";
  const std::vector<std::uint32_t> accum = Accum();
  // The packed normal makes the incidence 0.99998 at worst: under half a level even at 255.
  int misses = 0;
  for (int y = 0; y < kTargetHeight; ++y) {
    for (int x = 0; x < kTargetWidth; ++x) {
      const std::uint32_t got = accum[static_cast<std::size_t>(y) * kTargetWidth + x];
      if (got == PatternAt(x, y)) continue;
      if (++misses <= 5)
        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex << got << " instead of "
                      << PatternAt(x, y);
    }
  }
  EXPECT_EQ(misses, 0);
}

}  // namespace
}  // namespace render_test
