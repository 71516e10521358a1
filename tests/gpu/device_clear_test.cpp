// Clears of target, depth and stencil; viewport and scissor; the texel-exact screen quad.
#include <cstring>

#include "platform/gpu/Texture.h"
#include "tests/gpu/gpu_support.h"

namespace gpu_test {
namespace {

using gpu::Result;

// A clear with no rectangles covers the whole target. Alpha is masked off, so only the RGB of
// 0x336699 is compared.
TEST_F(GpuTest, ClearFillsTheWholeTargetWithTheArgbColour) {
  ASSERT_EQ(D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF336699u, 1.0f, 0), Result::Ok);
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 0, 0) & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(Pixel(P, kWidth - 1, kHeight - 1) & 0xFFFFFF, 0x336699u);
}

TEST_F(GpuTest, ClearRectanglesAreClippedToTheViewportAndIgnoreTheScissor) {
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  // The viewport spans x 8…39 and y 4…19. Rect 1 {0,0,12,10} clips to 8…11 × 4…9, and rect 2
  // {30,15,64,48} clips to 30…39 × 15…19. Right and bottom edges are exclusive.
  ASSERT_EQ(D().SetViewport({8, 4, 32, 16, 0.0f, 1.0f}), Result::Ok);
  D().SetRenderState(gpu::RenderState::ScissorTestEnable, 1);
  // The scissor is a single pixel at the origin, yet pixels outside it are cleared. This shows
  // that Clear does not apply the scissor.
  D().SetScissorRect({0, 0, 1, 1});
  const gpu::Rect Rects[2] = {{0, 0, 12, 10}, {30, 15, 64, 48}};
  ASSERT_EQ(D().Clear(2, Rects, gpu::clear_flags::Target, 0xFFFF0000u, 1.0f, 0), Result::Ok);
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 7, 5) & 0xFFFFFF, 0u);         // left of the viewport
  EXPECT_EQ(Pixel(P, 8, 4) & 0xFFFFFF, 0xFF0000u);  // rect 1 ∩ viewport
  EXPECT_EQ(Pixel(P, 11, 9) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(P, 12, 9) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(P, 30, 15) & 0xFFFFFF, 0xFF0000u);  // rect 2 ∩ viewport
  EXPECT_EQ(Pixel(P, 39, 19) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Pixel(P, 40, 19) & 0xFFFFFF, 0u);  // right of the viewport
  EXPECT_EQ(Pixel(P, 39, 20) & 0xFFFFFF, 0u);  // below it
}

TEST_F(GpuTest, ClearRefusesDepthAndStencilWithoutASurfaceForThem) {
  D().SetDepthStencilSurface(nullptr);
  EXPECT_EQ(D().Clear(0, nullptr, gpu::clear_flags::ZBuffer, 0, 1.0f, 0), Result::InvalidCall);
  EXPECT_EQ(D().Clear(0, nullptr, gpu::clear_flags::Stencil, 0, 1.0f, 0), Result::InvalidCall);
  // A rectangle count of 1 with a null array is invalid. A target-only clear still works without a
  // depth-stencil surface.
  EXPECT_EQ(D().Clear(1, nullptr, gpu::clear_flags::Target, 0, 1.0f, 0), Result::InvalidCall);
  EXPECT_EQ(D().Clear(0, nullptr, gpu::clear_flags::Target, 0, 1.0f, 0), Result::Ok);
}

TEST_F(GpuTest, DepthClearValueDecidesWhichQuadsPass) {
  // Depth is cleared to 0.5 and compared with Less. The quad at 0.25 passes, while the one at 0.75
  // fails and leaves the clear colour black.
  D().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF000000u, 0.5f, 0);
  D().SetRenderState(gpu::RenderState::ZEnable, 1);
  D().SetRenderState(gpu::RenderState::ZFunc, gpu::cmp::Less);
  DrawRect(0, 0, 32, kHeight, 0xFF00FF00u, 0.25f);       // nearer than 0.5: drawn
  DrawRect(32, 0, kWidth, kHeight, 0xFF0000FFu, 0.75f);  // farther: rejected
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 10, 10) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Pixel(P, 50, 10) & 0xFFFFFF, 0x000000u);
}

TEST_F(GpuTest, StencilClearAndTestMaskDrawing) {
  D().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::Stencil, 0xFF000000u, 1.0f, 0);
  const gpu::Rect Left{0, 0, 32, static_cast<std::int32_t>(kHeight)};
  // Stencil is 0 everywhere except columns 0…31, which are set to 7. With Equal against ref 7, the
  // full-screen white quad only lands there: column 31 is white, column 32 stays black.
  D().Clear(1, &Left, gpu::clear_flags::Stencil, 0, 1.0f, 7);
  D().SetRenderState(gpu::RenderState::StencilEnable, 1);
  D().SetRenderState(gpu::RenderState::StencilFunc, gpu::cmp::Equal);
  D().SetRenderState(gpu::RenderState::StencilRef, 7);
  DrawRect(0, 0, kWidth, kHeight, 0xFFFFFFFFu);
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 31, 5) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(Pixel(P, 32, 5) & 0xFFFFFF, 0u);
}

TEST_F(GpuTest, ViewportOutsideTheTargetIsRefusedAndTargetChangeResetsIt) {
  // One pixel wider than the target is refused.
  EXPECT_EQ(D().SetViewport({0, 0, kWidth + 1, kHeight, 0, 1}), Result::InvalidCall);
  EXPECT_EQ(D().SetViewport({10, 10, 10, 10, 0, 1}), Result::Ok);
  // Setting a render target resets the viewport to the whole target and drops the 10,10 one.
  ASSERT_EQ(D().SetRenderTarget(0, D().GetBackBuffer()), Result::Ok);
  const gpu::Viewport V = D().GetViewport();
  EXPECT_EQ(V.X, 0u);
  EXPECT_EQ(V.Width, kWidth);
  EXPECT_EQ(V.Height, kHeight);
}

TEST_F(GpuTest, ScissorLimitsDrawing) {
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  D().SetRenderState(gpu::RenderState::ScissorTestEnable, 1);
  // The scissor's left and top edges are inclusive and its right and bottom edges exclusive. Pixel
  // (19,29) is drawn, but column 20, row 30 and the pixels just left of and above the rectangle
  // are not.
  ASSERT_EQ(D().SetScissorRect({4, 6, 20, 30}), Result::Ok);
  DrawRect(0, 0, kWidth, kHeight, 0xFFFFFFFFu);
  const auto P = BackBufferPixels();
  EXPECT_EQ(Pixel(P, 4, 6) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(Pixel(P, 19, 29) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(Pixel(P, 3, 6) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(P, 20, 29) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(P, 19, 30) & 0xFFFFFF, 0u);
  EXPECT_EQ(Pixel(P, 4, 5) & 0xFFFFFF, 0u);
}

// A 64×32 texture drawn over the rectangle (−0.5, −0.5)…(63.5, 31.5) lands texel for pixel.
TEST_F(GpuTest, HalfPixelQuadMapsTexelsOneToOne) {
  std::unique_ptr<gpu::Texture> Tex;
  ASSERT_EQ(gpu::Texture::Create(D(), 64, 32, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, Tex),
            Result::Ok);
  gpu::LockedRect Lock;
  ASSERT_EQ(Tex->LockRect(0, Lock, nullptr, 0), Result::Ok);
  auto TexelAt = [](std::uint32_t X, std::uint32_t Y) {
    // Red is X×4 (0…252) and green is Y×8 (0…248), so a read shifted one texel changes red by 4 or
    // green by 8.
    return 0xFF000000u | (X * 4) << 16 | (Y * 8) << 8 | ((X * 7 + Y * 13) & 0xFF);
  };
  for (std::uint32_t Y = 0; Y < 32; ++Y) {
    // Rows are stepped by Pitch, which can be wider than 64 × 4 bytes.
    auto* Row =
        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(Lock.Bits) + Y * Lock.Pitch);
    for (std::uint32_t X = 0; X < 64; ++X) Row[X] = TexelAt(X, Y);
  }
  ASSERT_EQ(Tex->UnlockRect(0), Result::Ok);
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF000000u, 1.0f, 0);
  D().SetTexture(0, Tex.get());
  // With linear filtering, a sample taken off a texel centre blends it with its neighbours. Exact
  // equality therefore proves that centres are hit.
  D().SetSamplerState(0, gpu::SamplerState::MinFilter, gpu::filter::Linear);
  D().SetSamplerState(0, gpu::SamplerState::MagFilter, gpu::filter::Linear);
  DrawRect(0, 0, 64, 32, 0xFFFFFFFFu);
  const auto P = BackBufferPixels();
  int Wrong = 0;
  for (std::uint32_t Y = 0; Y < 32; ++Y) {
    for (std::uint32_t X = 0; X < 64; ++X)
      Wrong += (Pixel(P, X, Y) & 0xFFFFFF) != (TexelAt(X, Y) & 0xFFFFFF);
  }
  EXPECT_EQ(Wrong, 0);
  // The quad covers rows 0…31, so row 32 must keep the black clear colour.
  EXPECT_EQ(Pixel(P, 0, 32) & 0xFFFFFF, 0u);  // nothing below the quad
}

}  // namespace
}  // namespace gpu_test
