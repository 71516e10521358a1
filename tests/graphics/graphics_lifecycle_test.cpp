/*
 * Checks TVzGraphics through the GraphicsTest fixture and through cores built by hand: start-up
 * defaults and log lines, forced device loss and reset, run-time parameter changes, gamma, and
 * screen-to-world picking. Plug callbacks obtained from Core()->RequestPlug record the order of
 * loss and reset, and TVzLogCapture collects the log lines to be counted. Tests that build their
 * own TVzCore first call os::SetMainThread and VZ_REQUIRE_GL_CONTEXT, and scope the core so that
 * its destruction falls inside the test. LoseAndReset, ClearTarget and ReadPixels come from the
 * fixture and let each test drive a loss or read pixels back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VzTimer.h"
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzStates.h"
#include "engine/graphics/VzSurfaces.h"
#include "engine/graphics/VzTransforms.h"
#include "engine/math/VzMath.h"
#include "platform/gpu/SwapChain.h"
#include "platform/os/Window.h"
#include "tests/common/estimate_bound.h"
#include "tests/common/log_capture.h"
#include "tests/graphics/graphics_support.h"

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
  // The device's slot 0 is the surface of the default swap chain's render target, so drawing
  // reaches the chain that presents.
  EXPECT_EQ(Device().GetRenderTarget(0), G->DefaultSwapChain()->RenderTarget()->Surface());
  EXPECT_EQ(G->DefaultSwapChain()->RenderTarget()->Width(), kWidth);
  EXPECT_EQ(G->DefaultRenderTarget()->Surface(), Device().GetBackBuffer());
  EXPECT_EQ(G->CurSurfaceDS(), G->DefaultDepthStencil());
  EXPECT_EQ(G->DefaultDepthStencil()->Width(), kWidth);
  EXPECT_EQ(G->DefaultDepthStencil()->Height(), kHeight);
  EXPECT_NE(G->ShaderLib(), nullptr);
  // The actual parameters use one format for both render-target textures and render-target
  // surfaces.
  EXPECT_EQ(G->InitParamsActual()->m_FormatTexture2DRT, G->InitParamsActual()->m_FormatSurfaceRT);
}

TEST(GraphicsLogTest, InitializeAndFinalizeLogTheirSteps) {
  os::SetMainThread();
  VZ_REQUIRE_GL_CONTEXT();
  TVzLogCapture Log;
  {
    // The core is scoped to this block and is never finalized explicitly, so its destructor at the
    // closing brace has to write the two finalization lines expected below.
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
  // Exactly these four lines, in this order: any extra line from the Graphics source makes the
  // test fail.
  EXPECT_EQ(Graphics,
            (std::vector<std::string>{"Initialization Started.", "Initialization Finished.",
                                      "Finalization Started.", "Finalization Finished."}));
}

TEST(GraphicsLogTest, UnacceptableParametersEndTheInitialisationWithoutADevice) {
  os::SetMainThread();
  VZ_REQUIRE_GL_CONTEXT();
  TVzLogCapture Log;
  TVzCore Core;
  ASSERT_NE(Core.Graphics()->D3D9(), nullptr);
  // An empty mode list means no full-screen mode can match, so the parameters are refused before
  // any device is made.
  Core.Graphics()->D3D9()->SetTestModes({});  // full screen with no mode to take
  Core.Graphics()->InitParams()->m_FullScreen = true;
  Core.Initialize();  // the core goes on without a device
  EXPECT_EQ(Core.Graphics()->Device(), nullptr);
  std::vector<std::string> Graphics;
  for (const TVzLogLine& Line : Log.Lines()) {
    if (Line.Source == "Graphics") Graphics.push_back(Line.Text);
  }
  ASSERT_GE(Graphics.size(), 2u);
  EXPECT_EQ(Graphics[0], "Initialization Started.");
  // Only the first two Graphics lines are checked; any lines after them are not.
  EXPECT_EQ(Graphics[1], "(E) Initialization Failed: Unacceptable InitParams.");
}

TEST_F(GraphicsTest, ForcedLossRunsEveryPlugAndTheCheckResetsTheDevice) {
  std::vector<std::string> Journal;
  TVzPlugGraphics* First = nullptr;
  TVzPlugGraphics* Second = nullptr;
  ASSERT_EQ(Core()->RequestPlug(First), grOk);
  ASSERT_EQ(Core()->RequestPlug(Second), grOk);
  // The callbacks run in the order the plugs were requested, which the journal records.
  First->m_OnDeviceLost = [&] { Journal.push_back("lost 1"); };
  Second->m_OnDeviceLost = [&] {
    Journal.push_back("lost 2");
    // By the time the second plug hears of the loss, the default depth-stencil is already
    // released, and on reset it is re-made before the first plug runs.
    EXPECT_EQ(Gfx()->DefaultDepthStencil()->Surface(), nullptr) << "released before the plugs";
  };
  First->m_OnDeviceReset = [&] {
    Journal.push_back("reset 1");
    EXPECT_NE(Gfx()->DefaultDepthStencil()->Surface(), nullptr) << "re-made before the plugs";
  };
  Second->m_OnDeviceReset = [&] { Journal.push_back("reset 2"); };

  TVzLogCapture Log;
  Device().ForceDeviceLost();
  // The first check sees the loss, runs both lost callbacks and leaves CanRender false.
  Gfx()->CheckDevice();
  EXPECT_FALSE(Gfx()->CanRender());
  EXPECT_EQ(Journal, (std::vector<std::string>{"lost 1", "lost 2"}));
  EXPECT_TRUE(Log.Contains("(W) Device Lost.", "Graphics"));

  Gfx()->CheckDevice();  // the forced loss is seen once before it may be reset
  Gfx()->CheckDevice();
  EXPECT_TRUE(Gfx()->CanRender());
  EXPECT_EQ(Journal, (std::vector<std::string>{"lost 1", "lost 2", "reset 1", "reset 2"}));
  // Each of the loss warning and the reset line is logged once, however many checks there are.
  EXPECT_EQ(Log.Count("(W) Device Lost."), 1);
  EXPECT_EQ(Log.Count("Device Reset."), 1);

  // Rendering into the default target works again.
  EXPECT_EQ(Device().GetRenderTarget(0), Gfx()->DefaultSwapChain()->RenderTarget()->Surface());
  ClearTarget(0xFF20C040);
  const std::vector<std::uint32_t> Pixels = TargetPixels();
  ASSERT_EQ(Pixels.size(), std::size_t{kWidth} * kHeight);
  // Only RGB is compared, because the mask drops the alpha of the read-back pixels.
  EXPECT_EQ(Pixels[0] & 0xFFFFFF, 0x20C040u);
  EXPECT_EQ(Pixels.back() & 0xFFFFFF, 0x20C040u);
}

TEST_F(GraphicsTest, RepeatedLossAndResetKeepsTheDeviceUsable) {
  const std::size_t Live = Device().LiveResourceCount();
  const std::size_t LiveDefault = Device().LiveDefaultPoolCount();
  // After five cycles, the overall and default-pool resource counts must both equal their values
  // before the first, so each reset re-creates exactly what its loss released.
  for (int Cycle = 0; Cycle < 5; ++Cycle) ASSERT_TRUE(LoseAndReset()) << "cycle " << Cycle;
  EXPECT_EQ(Device().LiveResourceCount(), Live);
  EXPECT_EQ(Device().LiveDefaultPoolCount(), LiveDefault);
}

TEST_F(GraphicsTest, FailedResetLeavesTheEngineLostUntilACheckSucceeds) {
  // A default-pool object nobody releases keeps the device from resetting.
  std::unique_ptr<gpu::Surface> Stray;
  ASSERT_EQ(
      gpu::Surface::CreateRenderTarget(Device(), 8, 8, gpu::Format::A8R8G8B8, 0, 0, false, Stray),
      gpu::Result::Ok);
  TVzLogCapture Log;
  Device().ForceDeviceLost();
  // However many checks run, the reset keeps failing while the stray object lives, and the loss is
  // logged only once.
  for (int Check = 0; Check < 3; ++Check) Gfx()->CheckDevice();
  EXPECT_FALSE(Gfx()->CanRender());
  EXPECT_EQ(Log.Count("(W) Device Lost."), 1);
  EXPECT_EQ(Log.Count("Device Reset."), 0);

  // Releasing the stray object lets the next single check reset the device.
  Stray.reset();
  Gfx()->CheckDevice();
  EXPECT_TRUE(Gfx()->CanRender());
  EXPECT_EQ(Log.Count("Device Reset."), 1);
}

TEST_F(GraphicsTest, ResetSendsCachedStatesAndTheMaterialAgain) {
  Gfx()->RenderStates()->SetAlphaTestEnable(true);
  const TVzColor Red = TVzColor::FromARGB(0xFFFF0000);
  const TVzColor Grey = TVzColor::FromARGB(0x80808080);
  // Red becomes the diffuse and Grey the ambient, as the checks on M below show: the ambient alpha
  // 0x80 reads back as 128 / 255.
  Gfx()->SetMaterial(Red, Grey, TVzColor{}, TVzColor{}, 8.0f);
  ASSERT_TRUE(LoseAndReset());
  // The alpha-test state and the material were set before the loss; after the reset the device
  // holds them again without being told a second time.
  EXPECT_EQ(Device().GetRenderState(gpu::RenderState::AlphaTestEnable), 1u);
  const gpu::Material M = Device().GetMaterial();
  EXPECT_FLOAT_EQ(M.Diffuse.R, 1.0f);
  EXPECT_FLOAT_EQ(M.Diffuse.G, 0.0f);
  EXPECT_FLOAT_EQ(M.Ambient.A, 128 / 255.0f);
  EXPECT_FLOAT_EQ(M.Power, 8.0f);

  Gfx()->SetMaterialDefault();
  const gpu::Material D = Device().GetMaterial();
  EXPECT_FLOAT_EQ(D.Diffuse.A, 1.0f);
  EXPECT_FLOAT_EQ(D.Ambient.B, 1.0f);
  EXPECT_FLOAT_EQ(D.Specular.A, 0.0f);
  EXPECT_FLOAT_EQ(D.Power, 0.0f);
}

TEST_F(GraphicsTest, AddedSwapChainSurvivesLossAndIsRemoved) {
  // A second visible 96 × 64 popup window is made for a swap chain of its own.
  const os::WindowHandle Window =
      os::CreateWindow(0, "Static", "second", os::style::Popup | os::style::Visible, 0, 0, 96, 64);
  ASSERT_NE(Window, os::kNoWindow);
  TVzSwapChain* Chain = Gfx()->SwapChainAdd(Window, 96, 64);
  ASSERT_NE(Chain, nullptr);
  EXPECT_EQ(Gfx()->SwapChainCount(), 2);
  EXPECT_EQ(Chain->RenderTarget()->Width(), 96u);
  Gfx()->SetRenderTargetSwapChain(Chain);
  Gfx()->PresentToSwapChain(Chain);

  ASSERT_TRUE(LoseAndReset());
  // After the reset the chain still has a swap chain, is still current and is still bound in slot
  // 0.
  ASSERT_NE(Chain->SwapChain(), nullptr);
  EXPECT_EQ(Gfx()->CurSwapChain(), Chain);
  EXPECT_EQ(Device().GetRenderTarget(0), Chain->RenderTarget()->Surface());
  ClearTarget(0xFF0000FF);
  EXPECT_EQ(ReadPixels(*Chain->RenderTarget()->Surface())[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(Chain->Present(), grOk);

  Gfx()->SwapChainRemove(Chain);
  EXPECT_EQ(Gfx()->SwapChainCount(), 1);
  // Removing the current chain leaves no chain current until PresentToBackBuffer makes the default
  // chain current again.
  EXPECT_EQ(Gfx()->CurSwapChain(), nullptr);
  Gfx()->PresentToBackBuffer();
  EXPECT_EQ(Gfx()->CurSwapChain(), Gfx()->DefaultSwapChain());
  os::DestroyWindow(Window);
}

TEST_F(GraphicsTest, ViewPortSettersKeepTheDefaultDepthRange) {
  gpu::Viewport Narrow = Gfx()->DefaultViewPort();
  Narrow.MinZ = 0.25f;
  // The overload taking a whole viewport keeps the MinZ of 0.25 it was given.
  Gfx()->SetViewPort(Narrow);
  EXPECT_FLOAT_EQ(Gfx()->GetViewPort().MinZ, 0.25f);
  // The four-number overload takes MinZ and MaxZ from the default viewport, not from the 0.25 set
  // just before.
  Gfx()->SetViewPort(10, 20, 100, 50);
  const gpu::Viewport V = Gfx()->GetViewPort();
  EXPECT_EQ(V.X, 10u);
  EXPECT_EQ(V.Y, 20u);
  EXPECT_EQ(V.Width, 100u);
  EXPECT_EQ(V.Height, 50u);
  EXPECT_FLOAT_EQ(V.MinZ, Gfx()->DefaultViewPort().MinZ);
  EXPECT_FLOAT_EQ(V.MaxZ, Gfx()->DefaultViewPort().MaxZ);
  Gfx()->SetViewPortDefault();
  EXPECT_EQ(Gfx()->GetViewPort().Width, kWidth);
  EXPECT_EQ(Gfx()->GetViewPort().X, 0u);
}

// ---------------------------------------------------------------------------------------------
// Run-time parameters

class ApplyTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    // When the base set-up skipped the test (no GL context) or failed, the plug is not requested.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(Core()->RequestPlug(m_Plug), grOk);
    // Counters of params-change and reset callbacks let each test tell a reset apart from a plain
    // parameter update.
    m_Plug->m_OnParamsChange = [this] { ++m_ParamsChanges; };
    m_Plug->m_OnDeviceReset = [this] { ++m_Resets; };
  }

  TVzPlugGraphics* m_Plug = nullptr;
  int m_ParamsChanges = 0;
  int m_Resets = 0;
};

TEST_F(ApplyTest, NothingChangedWindowedDoesNothing) {
  TVzLogCapture Log;
  EXPECT_EQ(Gfx()->Params()->Apply(), grOk);
  EXPECT_EQ(m_ParamsChanges, 0);
  // With nothing changed in a window, Apply runs no callback and logs nothing.
  EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(ApplyTest, TextureFormatOnlyUpdatesInitParamsWithoutResetOrResize) {
  gpu::Surface* BackBuffer = Gfx()->DefaultSwapChain()->RenderTarget()->Surface();
  Gfx()->Params()->m_FormatTexture2D = gpu::Format::A8R8G8B8;
  TVzLogCapture Log;
  EXPECT_EQ(Gfx()->Params()->Apply(), grOk);
  // A texture-format change only reaches InitParams: one params-change callback, no reset and the
  // same back-buffer surface.
  EXPECT_EQ(Gfx()->InitParams()->m_FormatTexture2D, gpu::Format::A8R8G8B8);
  EXPECT_EQ(m_ParamsChanges, 1);
  EXPECT_EQ(m_Resets, 0);
  EXPECT_EQ(Gfx()->DefaultSwapChain()->RenderTarget()->Surface(), BackBuffer);
  EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(ApplyTest, SizeChangeResizesTheDefaultSwapChain) {
  Gfx()->Params()->m_Width = 400;
  Gfx()->Params()->m_Height = 300;
  TVzLogCapture Log;
  EXPECT_EQ(Gfx()->Params()->Apply(), grOk);
  // A size change in a window logs only the swap-chain line and triggers no device reset callback.
  EXPECT_EQ(Log.Texts(), (std::vector<std::string>{"New Paremeters, swap chain reset required."}));
  EXPECT_EQ(m_ParamsChanges, 1);
  EXPECT_EQ(m_Resets, 0);
  TVzSurfaceRT* Target = Gfx()->DefaultSwapChain()->RenderTarget();
  EXPECT_EQ(Target->Width(), 400u);
  EXPECT_EQ(Target->Height(), 300u);
  EXPECT_EQ(Device().GetRenderTarget(0), Target->Surface());
  EXPECT_EQ(Gfx()->DefaultViewPort().Width, 400u);
  // The default depth-stencil only has to be at least as large as the new size.
  EXPECT_GE(Gfx()->DefaultDepthStencil()->Width(), 400u);
  EXPECT_GE(Gfx()->DefaultDepthStencil()->Height(), 300u);
  EXPECT_EQ(Gfx()->InitParamsActual()->m_Width, 400);
  ClearTarget(0xFF102030);
  const std::vector<std::uint32_t> Pixels = ReadPixels(*Target->Surface());
  ASSERT_EQ(Pixels.size(), 400u * 300u);
  EXPECT_EQ(Pixels.back() & 0xFFFFFF, 0x102030u);
  // The resized chain survives a loss as well.
  ASSERT_TRUE(LoseAndReset());
  EXPECT_EQ(Gfx()->DefaultSwapChain()->RenderTarget()->Width(), 400u);
}

TEST_F(ApplyTest, FullScreenResetsEvenWhenNothingElseChanged) {
  Gfx()->Params()->m_FullScreen = true;
  TVzLogCapture Log;
  ASSERT_EQ(Gfx()->Params()->Apply(), grOk);
  // Going full screen resets the device itself, not just the swap chain: one reset line, one reset
  // callback and one params-change callback.
  EXPECT_EQ(Log.Count("New Paremeters, reset required."), 1);
  EXPECT_EQ(Log.Count("New Paremeters, swap chain reset required."), 0);
  ASSERT_EQ(Log.Count("Device Reset."), 1);
  EXPECT_EQ(m_Resets, 1);
  EXPECT_EQ(m_ParamsChanges, 1);
  EXPECT_TRUE(Device().GetPresentParameters().Windowed == false);
  // Full screen has no current swap chain; slot 0 holds the default render target's surface.
  EXPECT_EQ(Gfx()->CurSwapChain(), nullptr);
  EXPECT_EQ(Device().GetRenderTarget(0), Gfx()->DefaultRenderTarget()->Surface());

  Gfx()->PresentToBackBuffer();
  EXPECT_EQ(Gfx()->CurSwapChain(), nullptr);
  // A second Apply while full screen, with nothing else changed, still resets, so the reset count
  // reaches 2.
  EXPECT_EQ(Gfx()->Params()->Apply(), grOk);
  EXPECT_EQ(Log.Count("New Paremeters, reset required."), 2);
  EXPECT_EQ(Log.Count("Device Reset."), 2);

  // Back to a window: the default swap chain is made again.
  Gfx()->Params()->m_FullScreen = false;
  ASSERT_EQ(Gfx()->Params()->Apply(), grOk);
  // Returning to a window is the third reset, and it makes the default chain again and current.
  EXPECT_EQ(Log.Count("Device Reset."), 3);
  ASSERT_NE(Gfx()->DefaultSwapChain(), nullptr);
  EXPECT_EQ(Gfx()->CurSwapChain(), Gfx()->DefaultSwapChain());
  EXPECT_EQ(Device().GetRenderTarget(0), Gfx()->DefaultSwapChain()->RenderTarget()->Surface());
}

// ---------------------------------------------------------------------------------------------
// Gamma

TEST(GraphicsUninitialisedTest, GammaReadsMinusOneAndApplyTouchesNothing) {
  TVzGraphics Gfx;
  // Without a device, Gamma reads −1.
  EXPECT_EQ(Gfx.Gamma(), -1);
  Gfx.Params()->m_Width = 1024;
  // Apply refuses with grNotInitialized, and InitParams keeps its width of 800 rather than taking
  // the 1024.
  EXPECT_EQ(Gfx.Params()->Apply(), grNotInitialized);
  EXPECT_EQ(Gfx.InitParams()->m_Width, 800);
}

TEST_F(GraphicsTest, GammaWrittenIsReadBack) {
  const int Initial = Gfx()->Gamma();
  EXPECT_GE(Initial, 0);
  // Each value from 0 to 100 is written and read back, and the loop ends with 100 written, the
  // value the ramp below is checked against.
  for (int Value : {0, 25, 50, 80, 100}) {
    Gfx()->SetGamma(Value);
    const int Read = Gfx()->Gamma();
    // Truncating the ramp to 16 bits darkens it slightly, never by a whole step more.
    EXPECT_LE(std::abs(Read - Value), 1) << "written " << Value << ", read " << Read;
  }
  os::GammaRamp Ramp;
  ASSERT_TRUE(os::GetDeviceGammaRamp(Core()->Handle(), Ramp));
  // 100 is the exponent 0.23.
  EXPECT_EQ(Ramp.Green[128], static_cast<std::uint16_t>(std::pow(0.5, 0.23) * 65536.0));
  // Entry 0 stays 0 at any exponent.
  EXPECT_EQ(Ramp.Red[0], 0);
}

TEST_F(GraphicsTest, GammaOfRampsWithZeroEntries) {
  os::GammaRamp Ramp;
  for (int I = 0; I < 256; ++I) {
    Ramp.Red[I] = Ramp.Green[I] = Ramp.Blue[I] = static_cast<std::uint16_t>(I * 256);
  }
  // The identity ramp is the exponent 1; its entry 0 (no exponent) is left out.
  ASSERT_TRUE(os::SetDeviceGammaRamp(Core()->Handle(), Ramp));
  // The expected value is 100 − int(0.77 × 100 / 2.47) = 100 − int(31.17) = 69.
  EXPECT_EQ(Gfx()->Gamma(), 100 - static_cast<int>((1.0 - 0.23) * 100.0 / 2.47));
  // Zero entries have no exponent either; a channel of nothing but zeros gives no reading.
  Ramp.Green[200] = 0;
  ASSERT_TRUE(os::SetDeviceGammaRamp(Core()->Handle(), Ramp));
  EXPECT_EQ(Gfx()->Gamma(), 100 - static_cast<int>((1.0 - 0.23) * 100.0 / 2.47));
  std::fill(std::begin(Ramp.Blue), std::end(Ramp.Blue), std::uint16_t{0});
  ASSERT_TRUE(os::SetDeviceGammaRamp(Core()->Handle(), Ramp));
  EXPECT_EQ(Gfx()->Gamma(), -1);
}

TEST(GraphicsGammaRestoreTest, FinalisationRestoresTheGammaFoundAtStart) {
  os::SetMainThread();
  VZ_REQUIRE_GL_CONTEXT();
  const os::WindowHandle Window =
      os::CreateWindow(0, "Static", "gamma", os::style::Popup | os::style::Visible, 0, 0, 64, 48);
  ASSERT_NE(Window, os::kNoWindow);
  int Initial = -1;
  {
    TVzCore Core;
    Core.SetHandle(Window);
    ASSERT_EQ(Core.Initialize(), grOk);
    Initial = Core.Graphics()->Gamma();
    // The gamma is moved to the far end from its starting value (0 if it was above 50, else 100),
    // so a restore has something to undo when this core is destroyed at the closing brace.
    Core.Graphics()->SetGamma(Initial > 50 ? 0 : 100);
  }
  TVzCore Again;
  Again.SetHandle(Window);
  ASSERT_EQ(Again.Initialize(), grOk);
  // A second core on the same window reads back the starting gamma within 1, so destroying the
  // first core restored it.
  EXPECT_LE(std::abs(Again.Graphics()->Gamma() - Initial), 1);
  Again.Finalize();
  os::DestroyWindow(Window);
}

// ---------------------------------------------------------------------------------------------
// Picking

TEST_F(GraphicsTest, PointToRayOfTheCentreLooksDownZ) {
  TVzMat Proj;
  // A field of view of 0.8 with the fixture's aspect ratio, a near plane at 1 and a far plane at
  // 100.
  VzMatPerspectiveFovLH(Proj, 0.8f, kWidth / static_cast<float>(kHeight), 1.0f, 100.0f);
  TVzMat Identity;
  VzMatIdentity(Identity);
  Gfx()->Transforms()->SetV(Identity);
  Gfx()->Transforms()->SetP(Proj);
  Gfx()->Transforms()->SetW(Identity);

  // With the identity view and world, the centre pixel gives a ray straight down +z.
  const TVzRay Ray = Gfx()->PointToRay({kWidth / 2, kHeight / 2});
  // The direction is normalised, and the origin divided by w, through one estimate each.
  EXPECT_NEAR(Ray.Dir.x, 0.0f, 1e-4f);
  EXPECT_NEAR(Ray.Dir.y, 0.0f, 1e-4f);
  EXPECT_NEAR(Ray.Dir.z, 1.0f, EstimateTol(1.0));
  EXPECT_NEAR(Ray.Origin.z, 1.0f, EstimateTol(1.0));  // on the near plane

  // Left of the centre looks left; the top of the screen looks up.
  const TVzRay Corner = Gfx()->PointToRay({0, 0});
  // Pixel (0, 0) is the top-left corner, so its ray points left (negative x) and up (positive y).
  EXPECT_LT(Corner.Dir.x, 0.0f);
  EXPECT_GT(Corner.Dir.y, 0.0f);

  // A point 10 units down the axis projects onto the centre pixel, and PointTo3D brings it back to
  // z ≈ 10.
  const TVzVec3 Screen = Gfx()->PointTo2D(VzVec3(0.0f, 0.0f, 10.0f));
  EXPECT_NEAR(Screen.x, kWidth / 2.0f, 1e-3f);
  EXPECT_NEAR(Screen.y, kHeight / 2.0f, 1e-3f);
  const TVzVec3 Back = Gfx()->PointTo3D(Screen);
  EXPECT_NEAR(Back.z, 10.0f, 1e-2f);
  EXPECT_NEAR(Back.x, 0.0f, 1e-3f);
}

// Far from the origin the divide by w must be exact: an estimate's relative error, times the
// distance, would move the ray by whole units.
TEST_F(GraphicsTest, PointToRayFarFromTheOriginStartsOnTheNearPlane) {
  TVzMat Proj, View, Identity;
  VzMatPerspectiveFovLH(Proj, 0.8f, kWidth / static_cast<float>(kHeight), 1.0f, 100.0f);
  // Translating the world by (−3000, −2000, 0) puts the eye at (3000, 2000, 0).
  VzMatTranslation(View, VzVec3(-3000.0f, -2000.0f, 0.0f));  // the eye at (3000, 2000, 0)
  VzMatIdentity(Identity);
  Gfx()->Transforms()->SetV(View);
  Gfx()->Transforms()->SetP(Proj);
  Gfx()->Transforms()->SetW(Identity);

  const TVzRay Ray = Gfx()->PointToRay({kWidth / 2, kHeight / 2});
  // Float rounding of coordinates near 3000 (2^-12 apart), through the inverse's products.
  EXPECT_NEAR(Ray.Origin.x, 3000.0f, 0.01f);
  EXPECT_NEAR(Ray.Origin.y, 2000.0f, 0.01f);
  EXPECT_NEAR(Ray.Origin.z, 1.0f, 0.01f);
  EXPECT_NEAR(Ray.Dir.z, 1.0f, EstimateTol(1.0));
}

}  // namespace
