// The frame module, the render-mode presets and the 2D renderer across a device loss: scene
// brackets, clears by flag, where Present goes, texture binding, every preset in the caches and
// on the device, scissoring, and drawing again after a forced loss and reset.
#include "engine/graphics/VzSurfaces.h"
#include "tests/render/render2d_support.h"

namespace render2d_test {
namespace {

// Frame tests need nothing beyond the shared fixture.
class RenderFrameTest : public Render2DTest {};

// A scene cannot be opened or closed twice. The third clear flag is colour, so a clear with only
// depth and stencil keeps the blue.
TEST_F(RenderFrameTest, SceneBracketsAndClearsByFlag) {
  EXPECT_TRUE(m_Render->CanRender());
  ASSERT_EQ(m_Render->RenderStart(), grOk);
  EXPECT_EQ(m_Render->RenderStart(), grFail) << "a scene is already open";
  // Only the colour flag is set, so the target turns blue.
  ASSERT_EQ(m_Render->Clear(false, false, true, kBlue, 1.0f, 0), grOk);
  EXPECT_EQ(Frame().At(5, 5), Rgb(kBlue));
  // Depth and stencil alone leave the colour.
  ASSERT_EQ(m_Render->Clear(true, true, false, kRed, 0.5f, 3), grOk);
  EXPECT_EQ(Frame().At(5, 5), Rgb(kBlue));
  ASSERT_EQ(m_Render->RenderStop(), grOk);
  // With no scene open, the second stop fails.
  EXPECT_EQ(m_Render->RenderStop(), grFail);
  EXPECT_EQ(m_Render->Present(), grOk);
}

TEST_F(RenderFrameTest, PresentGoesToTheCurrentSwapChain) {
  // Present goes to the chosen swap chain. After its chain is released, Present fails. Passing
  // nullptr sends Present back to the device.
  TVzSwapChain* chain = Gfx()->SwapChainAdd(Core()->Handle(), 64, 64);
  ASSERT_NE(chain, nullptr);
  Gfx()->PresentToSwapChain(chain);
  EXPECT_EQ(m_Render->Present(), grOk);
  // Without its chain the swap chain cannot present; the device still could.
  chain->ReleaseChain();
  EXPECT_EQ(m_Render->Present(), grFail);
  Gfx()->PresentToSwapChain(nullptr);
  EXPECT_EQ(m_Render->Present(), grOk);
  Gfx()->SwapChainRemove(chain);
}

// Binding stage 1 leaves stage 0 empty, and TextureClear unbinds only the stage it is given.
TEST_F(RenderFrameTest, TexturesBindAndUnbindByStage) {
  TVzTexture2D* red = Solid("Red", kRed);
  ASSERT_NE(red, nullptr);
  ASSERT_EQ(m_Render->TextureSet(red, 1), grOk);
  EXPECT_EQ(Device().GetTexture(1), red->GetTexture());
  EXPECT_EQ(Device().GetTexture(0), nullptr);
  ASSERT_EQ(m_Render->TextureClear(1), grOk);
  EXPECT_EQ(Device().GetTexture(1), nullptr);
}

// CanRender is false while the device is lost. It turns true once CheckDevice finds the device
// back.
TEST_F(RenderFrameTest, CanRenderFollowsTheDevice) {
  Device().ForceDeviceLost();
  Gfx()->CheckDevice();
  ASSERT_TRUE(Gfx()->DeviceLost());
  EXPECT_FALSE(m_Render->CanRender());
  // At most three checks, ending early once the device is no longer lost.
  for (int check = 0; check < 3 && Gfx()->DeviceLost(); ++check) Gfx()->CheckDevice();
  EXPECT_TRUE(m_Render->CanRender());
}

// Each preset must set both blend factors, in the cache (Stored) and on the device. Expected
// values are the blend enum's raw numbers.
TEST_F(RenderFrameTest, BlendPresetsSetBothFactors) {
  struct Case {
    const char* Name;
    void (TVzRenderModes::*Preset)();
    std::uint32_t Src, Dest;
  } cases[] = {
      {"normal", &TVzRenderModes::BlendModeNormal, 5, 6},
      {"add", &TVzRenderModes::BlendModeAdd, 5, 7},
      {"add colour", &TVzRenderModes::BlendModeAddColor, 2, 2},
      {"subtract colour", &TVzRenderModes::BlendModeSubColor, 1, 4},
      {"multiply", &TVzRenderModes::BlendModeMultiply, 1, 3},
  };
  TVzRenderStates* states = Gfx()->RenderStates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both factors are reset before each preset, so its results cannot come from the previous
    // case.
    states->SetSrcBlend(gpu::blend::BlendFactor);
    states->SetDestBlend(gpu::blend::BlendFactor);
    (m_Modes->*c.Preset)();
    EXPECT_EQ(states->Stored(gpu::RenderState::SrcBlend), c.Src);
    EXPECT_EQ(states->Stored(gpu::RenderState::DestBlend), c.Dest);
    EXPECT_EQ(states->SrcBlend(), c.Src);  // the device's value
    EXPECT_EQ(states->DestBlend(), c.Dest);
  }
}

// Presets for stage 1 must write their sampler states to the cache and the device, and leave stage
// 0 alone. The anisotropic preset also sets MaxAnisotropy from its second argument.
TEST_F(RenderFrameTest, FilterAndAddressPresetsSetTheirStageOnly) {
  using SS = gpu::SamplerState;
  struct Case {
    const char* Name;
    std::function<void(TVzRenderModes&)> Preset;
    std::vector<std::pair<SS, std::uint32_t>> Expected;
  } cases[] = {
      {"point",
       [](TVzRenderModes& M) { M.FilteringPoint(1); },
       {{SS::MagFilter, 1}, {SS::MinFilter, 1}, {SS::MipFilter, 1}}},
      {"linear",
       [](TVzRenderModes& M) { M.FilteringLinear(1); },
       {{SS::MagFilter, 2}, {SS::MinFilter, 2}, {SS::MipFilter, 2}}},
      {"anisotropic",
       [](TVzRenderModes& M) { M.FilteringAnisotropic(1, 8); },
       {{SS::MagFilter, 3}, {SS::MinFilter, 3}, {SS::MipFilter, 2}, {SS::MaxAnisotropy, 8}}},
      {"clamp",
       [](TVzRenderModes& M) { M.TexAddressClamp(1); },
       {{SS::AddressU, 3}, {SS::AddressV, 3}, {SS::AddressW, 3}}},
      {"wrap",
       [](TVzRenderModes& M) { M.TexAddressWrap(1); },
       {{SS::AddressU, 1}, {SS::AddressV, 1}, {SS::AddressW, 1}}},
      {"border",
       [](TVzRenderModes& M) { M.TexAddressBorder(1); },
       {{SS::AddressU, 4}, {SS::AddressV, 4}, {SS::AddressW, 4}}},
      {"mirror",
       [](TVzRenderModes& M) { M.TexAddressMirror(1); },
       {{SS::AddressU, 2}, {SS::AddressV, 2}, {SS::AddressW, 2}}},
  };
  TVzSamplerStates* samplers = Gfx()->SamplerStates();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every stage is reset before each case, so earlier presets do not leak into it.
    samplers->SetDefaults();
    c.Preset(*m_Modes);
    for (auto [state, value] : c.Expected) {
      EXPECT_EQ(samplers->Stored(1, state), value) << static_cast<int>(state);
      EXPECT_EQ(Device().GetSamplerState(1, state), value) << static_cast<int>(state);
    }
    // Stage 0 keeps its defaults: point filters, wrap.
    EXPECT_EQ(samplers->Stored(0, SS::MagFilter), 1u);
    EXPECT_EQ(samplers->Stored(0, SS::AddressU), 1u);
  }
}

// The scissor rectangle clips a 100 × 100 rectangle to its box until ScissorDisable.
TEST_F(RenderFrameTest, ScissorClipsDrawingUntilDisabled) {
  TVzTexture2D* white = Solid("White", kWhite);
  ASSERT_NE(white, nullptr);
  m_Modes->ScissorSet(TRect{20, 30, 60, 50});
  EXPECT_TRUE(Gfx()->RenderStates()->Stored(gpu::RenderState::ScissorTestEnable));
  const gpu::Rect scissor = Device().GetScissorRect();
  EXPECT_EQ(scissor.Left, 20);
  EXPECT_EQ(scissor.Top, 30);
  EXPECT_EQ(scissor.Right, 60);
  EXPECT_EQ(scissor.Bottom, 50);
  ASSERT_EQ(m_Render2D->DrawRect(0, 0, 100, 100, kWhite, white), grOk);
  TFrame frame = Frame();
  // The span at 40 runs from 20 through 59, so the Right edge of 60 is exclusive.
  EXPECT_EQ(frame.LitSpan(40), std::make_pair(20, 59));
  // Bottom minus Top: 50 − 30 = 20 lit pixels in column 40.
  EXPECT_EQ(frame.LitInColumn(40), 20);

  m_Modes->ScissorDisable();
  EXPECT_FALSE(Gfx()->RenderStates()->ScissorTestEnable());
  ASSERT_EQ(m_Render2D->DrawRect(0, 0, 100, 100, kWhite, white), grOk);
  // With the scissor off, the rectangle covers 0 … 99 again.
  EXPECT_EQ(Frame().LitSpan(40), std::make_pair(0, 99));
}

// Blend, filter, address and scissor presets set before a loss are in force again after the reset.
TEST_F(RenderFrameTest, PresetsSurviveAReset) {
  m_Modes->BlendModeAddColor();
  m_Modes->FilteringLinear(0);
  m_Modes->TexAddressClamp(0);
  m_Modes->ScissorSet(TRect{1, 2, 3, 4});
  ASSERT_TRUE(LoseAndReset());
  EXPECT_EQ(Gfx()->RenderStates()->SrcBlend(), gpu::blend::One);
  EXPECT_EQ(Gfx()->RenderStates()->DestBlend(), gpu::blend::One);
  EXPECT_TRUE(Gfx()->RenderStates()->ScissorTestEnable());
  EXPECT_EQ(Device().GetSamplerState(0, gpu::SamplerState::MinFilter), gpu::filter::Linear);
  EXPECT_EQ(Device().GetSamplerState(0, gpu::SamplerState::AddressV), gpu::address::Clamp);
}

// --- Device loss ---

class Render2DLossTest : public Render2DTest {
 protected:
  // One of each: an immediate quad, a batch, an indexed builder shape, a two-texture quad.
  void DrawEverything(TVzTexture2D* Red) {
    // Centre texture coordinates, so the red texture fills each quad.
    const TVzVec2 tc{0.5f, 0.5f};
    const TVzQuadTexCoords tcs{{tc, tc, tc, tc}};
    ASSERT_EQ(m_Render2D->DrawRect(10, 10, 10, 10, kWhite, Red), grOk);
    // A batch of two for three rectangles: one flush when the batch is full and a second at
    // BatchEnd.
    ASSERT_EQ(m_Render2D->BatchBegin(2), grOk);
    ASSERT_EQ(m_Render2D->DrawRect(30, 10, 10, 10, kWhite, Red), grOk);
    ASSERT_EQ(m_Render2D->DrawRect(50, 10, 10, 10, kWhite, Red), grOk);
    ASSERT_EQ(m_Render2D->DrawRect(70, 10, 10, 10, kWhite, Red), grOk);
    ASSERT_EQ(m_Render2D->BatchEnd(), grOk);
    // Stage 0 is emptied so the builder square shows its green vertex colour instead of the
    // batch's red.
    ASSERT_EQ(m_Render->TextureClear(0), grOk);
    ASSERT_EQ(m_Render2D->DrawBegin(ptTriangleList), grOk);
    for (TVzVec2 p : {TVzVec2{90, 10}, TVzVec2{100, 10}, TVzVec2{90, 20}, TVzVec2{100, 20}})
      m_Render2D->AddPos(p);
    m_Render2D->AddCol(kGreen, 0);
    m_Render2D->AddFace(0, 1, 2);
    m_Render2D->AddFace(2, 1, 3);
    ASSERT_EQ(m_Render2D->DrawEnd(), grOk);
    ASSERT_EQ(m_Render2D->DrawQuad2({110, 10}, {120, 10}, {110, 20}, {120, 20}, kWhite, kWhite,
                                    kWhite, kWhite, Red, nullptr, tcs, tcs),
              grOk);
  }
  // The red probes are the centres of the immediate rectangle, the three batched ones and the
  // two-texture quad. (95, 15) is the builder square.
  void ExpectEverything() {
    const TFrame frame = Frame();
    for (int x : {15, 35, 55, 75, 115}) EXPECT_EQ(frame.At(x, 15), Rgb(kRed)) << x;
    EXPECT_EQ(frame.At(95, 15), Rgb(kGreen));
  }
};

// Two loss-and-reset cycles keep the vertex and index buffer sizes, and the same drawing still
// comes out right after each.
TEST_F(Render2DLossTest, DrawsAgainAfterALossAndReset) {
  TVzTexture2D* red = Solid("Red", kRed);
  ASSERT_NE(red, nullptr);
  DrawEverything(red);
  ExpectEverything();
  const std::uint32_t vbSize = m_Render2D->VBSize();
  const std::uint32_t ibSize = m_Render2D->IBSize();

  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(LoseAndReset()) << "the renderer's default-pool buffer kept the reset from working";
    EXPECT_EQ(m_Render2D->VBSize(), vbSize);
    EXPECT_EQ(m_Render2D->IBSize(), ibSize);
    ClearTarget(0xFF000000);
    DrawEverything(red);
    ExpectEverything();
  }
}

// While the device is lost, DrawEnd fails and adds no default-pool resource. The later reset is
// therefore not held up, and drawing works afterwards.
TEST_F(Render2DLossTest, BuilderWhileLostMakesNothingThatBlocksTheReset) {
  Device().ForceDeviceLost();
  Gfx()->CheckDevice();
  ASSERT_TRUE(Gfx()->DeviceLost());
  // A shape that needs a larger index buffer than the one released.
  const std::size_t defaultPool = Device().LiveDefaultPoolCount();
  ASSERT_EQ(m_Render2D->DrawBegin(ptTriangleList), grOk);
  for (int i = 0; i < 4; ++i) m_Render2D->AddPos(static_cast<float>(i), 0);
  // Four faces give 12 indices.
  for (int i = 0; i < 4; ++i) m_Render2D->AddFace(0, 1, 2);
  EXPECT_EQ(m_Render2D->DrawEnd(), grFail);
  EXPECT_EQ(Device().LiveDefaultPoolCount(), defaultPool);
  for (int check = 0; check < 3 && Gfx()->DeviceLost(); ++check) Gfx()->CheckDevice();
  ASSERT_TRUE(Gfx()->CanRender());

  TVzTexture2D* red = Solid("Red", kRed);
  ASSERT_NE(red, nullptr);
  DrawEverything(red);
  ExpectEverything();
}

// A batch opened before the loss still takes quads after the reset, and BatchEnd draws them in one
// call.
TEST_F(Render2DLossTest, BatchOpenAcrossALossDrawsAfterTheReset) {
  TVzTexture2D* red = Solid("Red", kRed);
  ASSERT_NE(red, nullptr);
  ASSERT_EQ(m_Render2D->BatchBegin(4), grOk);
  ASSERT_TRUE(LoseAndReset());
  ASSERT_EQ(m_Render2D->DrawRect(30, 10, 10, 10, kWhite, red), grOk);
  ASSERT_EQ(m_Render2D->BatchEnd(), grOk);
  EXPECT_EQ(m_Render2D->BatchDrawCalls(), 1u);
  EXPECT_EQ(Frame().At(35, 15), Rgb(kRed));
}

}  // namespace
}  // namespace render2d_test
