// Loss and reset: the cooperative level of windowed and full-screen devices, the default-pool
// rule, state defaults after a reset, and that repeated cycles leave no GL objects behind.
#include "platform/gpu/Buffer.h"
#include "platform/gpu/SwapChain.h"
#include "platform/gpu/Texture.h"
#include "tests/gpu/gpu_support.h"

namespace gpu_test {
namespace {

using gpu::Result;

// Loops until PeekMessage reports nothing left, translating and dispatching each message. The
// tests call it after every simulated focus or minimise change so that change reaches the window
// before the device is queried.
void Pump() {
  os::Message M;
  while (os::PeekMessage(M, true)) {
    os::TranslateMessage(M);
    os::DispatchMessage(M);
  }
}

// A default-pool buffer blocks Reset and a managed one does not. The only change between the
// failing Reset and the succeeding one is releasing the default-pool buffer, while the managed
// buffer stays alive throughout.
TEST_F(GpuTest, ResetIsRefusedWhileADefaultPoolObjectLives) {
  std::unique_ptr<gpu::VertexBuffer> Default, Managed;
  ASSERT_EQ(gpu::VertexBuffer::Create(D(), 64, 0, 0, gpu::Pool::Default, Default), Result::Ok);
  ASSERT_EQ(gpu::VertexBuffer::Create(D(), 64, 0, 0, gpu::Pool::Managed, Managed), Result::Ok);
  gpu::PresentParameters P = DefaultParams();
  EXPECT_EQ(D().Reset(P), Result::InvalidCall);
  EXPECT_EQ(D().TestCooperativeLevel(), Result::DeviceNotReset);  // a failed reset leaves it lost
  // Present on a device left waiting for a reset reports DeviceLost, not DeviceNotReset.
  EXPECT_EQ(D().Present(), Result::DeviceLost);
  Default.reset();
  EXPECT_EQ(D().Reset(P), Result::Ok);  // managed objects may stay
  EXPECT_EQ(D().TestCooperativeLevel(), Result::Ok);
  EXPECT_EQ(D().Present(), Result::Ok);
}

// A live additional swap chain blocks Reset in the same way a default-pool object does. The
// chain's 32x16 back buffer is first used as a render target to show the chain really works.
TEST_F(GpuTest, AdditionalSwapChainsBlockResetUntilReleased) {
  gpu::PresentParameters P = DefaultParams();
  P.BackBufferWidth = 32;
  P.BackBufferHeight = 16;
  std::unique_ptr<gpu::SwapChain> Chain;
  ASSERT_EQ(D().CreateAdditionalSwapChain(P, Chain), Result::Ok);
  ASSERT_NE(Chain->GetBackBuffer(), nullptr);
  EXPECT_EQ(Chain->GetBackBuffer()->GetWidth(), 32u);
  ASSERT_EQ(D().SetRenderTarget(0, Chain->GetBackBuffer()), Result::Ok);
  D().Clear(0, nullptr, gpu::clear_flags::Target, 0xFF00FF00u, 1.0f, 0);
  // Masking with 0xFFFFFF drops the alpha byte, so the clear colour 0xFF00FF00 must read back as
  // 0x00FF00.
  EXPECT_EQ(ReadPixels(D(), *Chain->GetBackBuffer())[0] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(Chain->Present(gpu::present_flags::DoNotWait), Result::Ok);
  gpu::PresentParameters Params = DefaultParams();
  EXPECT_EQ(D().Reset(Params), Result::InvalidCall);
  Chain.reset();
  // Releasing the chain empties render-target slot 0 that pointed at its back buffer, even before
  // any Reset.
  EXPECT_EQ(D().GetRenderTarget(0), nullptr);  // the device forgot the dead target
  EXPECT_EQ(D().Reset(Params), Result::Ok);
  // A successful Reset puts the device's own back buffer back into slot 0.
  EXPECT_EQ(D().GetRenderTarget(0), D().GetBackBuffer());
}

// Every kind of state is moved off its default before Reset so the checks below can show that
// Reset restores each one. The back buffer, depth format and viewport all take the new 32x24, D16
// parameters.
TEST_F(GpuTest, ResetTakesNewParametersAndRestoresDefaultStates) {
  D().SetRenderState(gpu::RenderState::CullMode, gpu::cull::None);
  D().SetSamplerState(2, gpu::SamplerState::MagFilter, gpu::filter::Linear);
  D().SetTextureStageState(1, gpu::TextureStageState::ColorOp, gpu::texture_op::Add);
  gpu::Matrix M;
  // A nonzero element that the View transform's default must bring back to 0 after the Reset.
  M.M[3][0] = 5;
  D().SetTransform(gpu::TransformType::View, M);
  gpu::PresentParameters P = DefaultParams();
  P.BackBufferWidth = 32;
  P.BackBufferHeight = 24;
  P.AutoDepthStencilFormat = gpu::Format::D16;
  ASSERT_EQ(D().Reset(P), Result::Ok);
  EXPECT_EQ(D().GetRenderState(gpu::RenderState::CullMode), gpu::cull::CCW);
  EXPECT_EQ(D().GetRenderState(gpu::RenderState::ZEnable), 1u);  // with an automatic depth buffer
  EXPECT_EQ(D().GetSamplerState(2, gpu::SamplerState::MagFilter), gpu::filter::Point);
  EXPECT_EQ(D().GetTextureStageState(1, gpu::TextureStageState::ColorOp), gpu::texture_op::Disable);
  EXPECT_EQ(D().GetTransform(gpu::TransformType::View).M[3][0], 0.0f);
  EXPECT_EQ(D().GetBackBuffer()->GetWidth(), 32u);
  EXPECT_EQ(D().GetAutoDepthStencil()->GetFormat(), gpu::Format::D16);
  // The viewport follows the new back buffer's height of 24, not the size the device was created
  // with.
  EXPECT_EQ(D().GetViewport().Height, 24u);
  D().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF0000FFu, 1.0f, 0);
  // Index 32 * 24 - 1 = 767 is the last pixel of the new back buffer, so the clear is shown to
  // cover the whole resized surface. 0xFF0000FF masked to 24 bits gives 0x0000FF.
  EXPECT_EQ(ReadPixels(D(), *D().GetBackBuffer())[32 * 24 - 1] & 0xFFFFFF, 0x0000FFu);
}

TEST_F(GpuTest, StatesReadBackWhatWasSet) {
  EXPECT_EQ(D().GetRenderState(gpu::RenderState::SrcBlend), gpu::blend::One);
  EXPECT_EQ(D().SetRenderState(gpu::RenderState::FogColor, 0x12345678u), Result::Ok);
  EXPECT_EQ(D().GetRenderState(gpu::RenderState::FogColor), 0x12345678u);
  // Render state 10 is refused with InvalidCall.
  EXPECT_EQ(D().SetRenderState(static_cast<gpu::RenderState>(10), 1), Result::InvalidCall);
  // Sampler 16 is refused.
  EXPECT_EQ(D().SetSamplerState(16, gpu::SamplerState::AddressU, 1), Result::InvalidCall);
  // Stage 3 reads TexCoordIndex 3 without having been set.
  EXPECT_EQ(D().GetTextureStageState(3, gpu::TextureStageState::TexCoordIndex), 3u);
  gpu::Light L;
  L.Type = gpu::LightType::Point;
  L.Range = 7;
  EXPECT_EQ(D().SetLight(7, L), Result::Ok);
  EXPECT_EQ(D().GetLight(7).Range, 7.0f);
  // Light 7 is accepted and light 8 refused, so 7 is the highest index this device takes.
  EXPECT_EQ(D().SetLight(8, L), Result::InvalidCall);
  EXPECT_EQ(D().LightEnable(7, true), Result::Ok);
  EXPECT_TRUE(D().GetLightEnable(7));
  gpu::Matrix W;
  W.M[0][1] = 3;
  // WorldMatrix(255) is accepted as a transform slot and reads back what was stored.
  EXPECT_EQ(D().SetTransform(gpu::WorldMatrix(255), W), Result::Ok);
  EXPECT_EQ(D().GetTransform(gpu::WorldMatrix(255)).M[0][1], 3.0f);
}

// Swaps the base fixture's windowed device for a full-screen one on the same window.
class FullScreenTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    // The windowed device is released before the full-screen one is created on the same window.
    m_Device.reset();
    // Focus is given and delivered first, so the new device starts at Ok, as the first check of
    // the focus test expects.
    os::SimulateFocus(m_Window, true);
    Pump();
    m_Params = DefaultParams();
    m_Params.Windowed = false;
    ASSERT_EQ(
        gpu::Device::Create(*m_Adapter, gpu::DeviceType::Hal, m_Window, 0, m_Params, m_Device),
        Result::Ok);
  }
};

// In full screen, focus loss makes the device lost. Reset is refused with DeviceLost until focus
// returns; after that it reports DeviceNotReset and a Reset with the same parameters brings it
// back.
TEST_F(FullScreenTest, FocusLossLosesTheDeviceUntilItReturns) {
  EXPECT_EQ(D().TestCooperativeLevel(), Result::Ok);
  os::SimulateFocus(m_Window, false);
  Pump();
  EXPECT_EQ(D().TestCooperativeLevel(), Result::DeviceLost);
  EXPECT_EQ(D().Present(), Result::DeviceLost);
  gpu::PresentParameters P = m_Params;
  EXPECT_EQ(D().Reset(P), Result::DeviceLost);  // not yet resettable
  os::SimulateFocus(m_Window, true);
  Pump();
  EXPECT_EQ(D().TestCooperativeLevel(), Result::DeviceNotReset);
  EXPECT_EQ(D().Reset(P), Result::Ok);
  EXPECT_EQ(D().TestCooperativeLevel(), Result::Ok);
}

// A minimise followed at once by a restore still leaves the device needing a Reset. No
// cooperative-level check runs in between.
TEST_F(FullScreenTest, MinimisingLosesTheDeviceEvenIfRestoredBeforeTheCheck) {
  os::SimulateMinimize(m_Window, true);
  os::SimulateMinimize(m_Window, false);
  os::SimulateFocus(m_Window, true);
  Pump();
  // The loss was latched by the window hook; restored, it can be reset at once.
  EXPECT_EQ(D().TestCooperativeLevel(), Result::DeviceNotReset);
  gpu::PresentParameters P = m_Params;
  EXPECT_EQ(D().Reset(P), Result::Ok);
}

// A windowed device stays Ok without focus, but ForceDeviceLost loses it.
TEST_F(GpuTest, WindowedDeviceIgnoresFocusButHonoursTheTestHook) {
  os::SimulateFocus(m_Window, false);
  Pump();
  EXPECT_EQ(D().TestCooperativeLevel(), Result::Ok);
  D().ForceDeviceLost();
  EXPECT_EQ(D().TestCooperativeLevel(), Result::DeviceLost);
  // The first check after ForceDeviceLost reports DeviceLost; the next one already reports
  // DeviceNotReset.
  EXPECT_EQ(D().TestCooperativeLevel(), Result::DeviceNotReset);
  gpu::PresentParameters P = DefaultParams();
  EXPECT_EQ(D().Reset(P), Result::Ok);
  EXPECT_EQ(D().TestCooperativeLevel(), Result::Ok);
}

// Objects of a kind alive in the context, counted over every name handed out so far.
int CountLive(GLboolean (*IsObject)(GLuint), void (*Gen)(GLsizei, GLuint*),
              void (*Delete)(GLsizei, const GLuint*)) {
  // Generating one name and deleting it at once finds the next name to be handed out. For example,
  // if names 1 to 5 are in use, Probe gets 6 and the loop asks IsObject about 1 through 5.
  GLuint Probe = 0;
  Gen(1, &Probe);
  Delete(1, &Probe);
  int Live = 0;
  // The loop starts at 1 because GL never gives out name 0.
  for (GLuint Name = 1; Name < Probe; ++Name) Live += IsObject(Name) ? 1 : 0;
  return Live;
}

// Sums the live textures, renderbuffers and buffers, the three kinds compared before and after the
// cycles.
int LiveGlObjects() {
  return CountLive(epoxy_glIsTexture, epoxy_glGenTextures, epoxy_glDeleteTextures) +
         CountLive(epoxy_glIsRenderbuffer, epoxy_glGenRenderbuffers, epoxy_glDeleteRenderbuffers) +
         CountLive(epoxy_glIsBuffer, epoxy_glGenBuffers, epoxy_glDeleteBuffers);
}

TEST_F(GpuTest, ThousandLossAndResetCyclesLeaveNoObjectsBehind) {
  std::unique_ptr<gpu::Texture> Managed;
  ASSERT_EQ(
      gpu::Texture::Create(D(), 8, 8, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, Managed),
      Result::Ok);
  // Both baselines are taken while the managed texture is alive, so it counts on both sides of the
  // final comparison.
  const std::size_t Resources = D().LiveResourceCount();
  const int Before = LiveGlObjects();
  for (int I = 0; I < 1000; ++I) {
    std::unique_ptr<gpu::Surface> Target;
    ASSERT_EQ(
        gpu::Surface::CreateRenderTarget(D(), 16, 16, gpu::Format::A8R8G8B8, 0, 0, false, Target),
        Result::Ok);
    D().ForceDeviceLost();
    // This first check takes the DeviceLost report, so the next one must report DeviceNotReset.
    D().TestCooperativeLevel();
    ASSERT_EQ(D().TestCooperativeLevel(), Result::DeviceNotReset);
    gpu::PresentParameters P = DefaultParams();
    // The live render target blocks Reset just as a default-pool object does.
    EXPECT_EQ(D().Reset(P), Result::InvalidCall);
    Target.reset();
    // Odd cycles use a width of 32 and even ones kWidth, so each Reset sizes the back buffer
    // differently from the one before.
    P.BackBufferWidth = I % 2 ? 32 : kWidth;
    ASSERT_EQ(D().Reset(P), Result::Ok);
    // The clear draws on the freshly reset back buffer and depth buffer each cycle.
    D().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0, 1.0f, 0);
  }
  // A last Reset returns to the default parameters, so the counts are compared at the same size as
  // the baseline.
  gpu::PresentParameters P = DefaultParams();
  ASSERT_EQ(D().Reset(P), Result::Ok);
  EXPECT_EQ(D().LiveResourceCount(), Resources);
  EXPECT_EQ(LiveGlObjects(), Before);
}

}  // namespace
}  // namespace gpu_test
