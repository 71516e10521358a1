#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzSurfaces.h"
#include "platform/gpu/SwapChain.h"
#include "tests/common/VzLogCapture.h"
#include "tests/graphics/GraphicsTestSupport.h"

namespace {

using graphics_test::GraphicsTest;

TEST_F(GraphicsTest, InitializeMakesAWindowedDeviceWithItsDefaults) {
  TVzGraphics* G = Gfx();
  EXPECT_TRUE(G->CanRender());
  EXPECT_EQ(G->Params()->m_Width, kWidth);
  EXPECT_EQ(G->Params()->m_Height, kHeight);
  EXPECT_EQ(G->DefaultViewPort().Width, kWidth);
  EXPECT_EQ(G->DefaultViewPort().Height, kHeight);
  // Windowed: rendering goes to the default swap chain, which presents.
  ASSERT_NE(G->DefaultSwapChain(), nullptr);
  EXPECT_EQ(G->CurSwapChain(), G->DefaultSwapChain());
  EXPECT_EQ(G->CurSurfaceRT(), G->DefaultSwapChain()->RenderTarget());
  EXPECT_EQ(Device().GetRenderTarget(0), G->DefaultSwapChain()->RenderTarget()->Surface());
  EXPECT_EQ(G->DefaultSwapChain()->RenderTarget()->Width(), kWidth);
  EXPECT_EQ(G->DefaultRenderTarget()->Surface(), Device().GetBackBuffer());
  EXPECT_EQ(G->CurSurfaceDS(), G->DefaultDepthStencil());
  EXPECT_EQ(G->DefaultDepthStencil()->Width(), kWidth);
  EXPECT_EQ(G->DefaultDepthStencil()->Height(), kHeight);
  EXPECT_NE(G->ShaderLib(), nullptr);
  EXPECT_EQ(G->InitParamsActual()->m_FormatTexture2DRT, G->InitParamsActual()->m_FormatSurfaceRT);
}

TEST(GraphicsLogTest, InitializeAndFinalizeLogTheirSteps) {
  os::SetMainThread();
  if (gpu_test::SharedAdapter() == nullptr) GTEST_SKIP() << "no OpenGL 3.3 context";
  TVzLogCapture Log;
  {
    TVzCore Core;
    Core.Graphics()->InitParams()->m_Width = 64;
    Core.Graphics()->InitParams()->m_Height = 48;
    ASSERT_EQ(Core.Initialize(), grOk);
    ASSERT_NE(Core.Graphics()->Device(), nullptr);
  }
  std::vector<std::string> Graphics;
  for (const TVzLogLine& Line : Log.Lines()) {
    if (Line.Source == "Graphics") Graphics.push_back(Line.Text);
  }
  EXPECT_EQ(Graphics, (std::vector<std::string>{"Initialization Started.",
                                                "Initialization Finished.",
                                                "Finalization Started.",
                                                "Finalization Finished."}));
}

TEST_F(GraphicsTest, ForcedLossRunsEveryPlugAndTheCheckResetsTheDevice) {
  std::vector<std::string> Journal;
  TVzPlugGraphics* First = nullptr;
  TVzPlugGraphics* Second = nullptr;
  ASSERT_EQ(Core()->RequestPlug(First), grOk);
  ASSERT_EQ(Core()->RequestPlug(Second), grOk);
  First->m_OnDeviceLost = [&] { Journal.push_back("lost 1"); };
  Second->m_OnDeviceLost = [&] {
    Journal.push_back("lost 2");
    EXPECT_EQ(Gfx()->DefaultDepthStencil()->Surface(), nullptr) << "released before the plugs";
  };
  First->m_OnDeviceReset = [&] {
    Journal.push_back("reset 1");
    EXPECT_NE(Gfx()->DefaultDepthStencil()->Surface(), nullptr) << "re-made before the plugs";
  };
  Second->m_OnDeviceReset = [&] { Journal.push_back("reset 2"); };

  TVzLogCapture Log;
  Device().ForceDeviceLost();
  Gfx()->CheckDevice();
  EXPECT_FALSE(Gfx()->CanRender());
  EXPECT_EQ(Journal, (std::vector<std::string>{"lost 1", "lost 2"}));
  EXPECT_TRUE(Log.Contains("(W) Device Lost.", "Graphics"));

  Gfx()->CheckDevice();  // the forced loss is seen once before it may be reset
  Gfx()->CheckDevice();
  EXPECT_TRUE(Gfx()->CanRender());
  EXPECT_EQ(Journal, (std::vector<std::string>{"lost 1", "lost 2", "reset 1", "reset 2"}));
  EXPECT_EQ(Log.Count("(W) Device Lost."), 1);
  EXPECT_EQ(Log.Count("Device Reset."), 1);

  // Rendering into the default target works again.
  EXPECT_EQ(Device().GetRenderTarget(0), Gfx()->DefaultSwapChain()->RenderTarget()->Surface());
  ClearTarget(0xFF20C040);
  const std::vector<std::uint32_t> Pixels = TargetPixels();
  ASSERT_EQ(Pixels.size(), std::size_t{kWidth} * kHeight);
  EXPECT_EQ(Pixels[0] & 0xFFFFFF, 0x20C040u);
  EXPECT_EQ(Pixels.back() & 0xFFFFFF, 0x20C040u);
}

TEST_F(GraphicsTest, RepeatedLossAndResetKeepsTheDeviceUsable) {
  const std::size_t Live = Device().LiveResourceCount();
  const std::size_t LiveDefault = Device().LiveDefaultPoolCount();
  for (int Cycle = 0; Cycle < 5; ++Cycle) ASSERT_TRUE(LoseAndReset()) << "cycle " << Cycle;
  EXPECT_EQ(Device().LiveResourceCount(), Live);
  EXPECT_EQ(Device().LiveDefaultPoolCount(), LiveDefault);
}

}  // namespace
