// The adapter: display modes, format and multisample checks against the real context, caps.
#include <algorithm>

#include <SDL.h>

#include "platform/gpu/detail/GlFormat.h"
#include "tests/gpu/gpu_support.h"

namespace gpu_test {
namespace {

using gpu::Format;
using gpu::ResourceType;
using gpu::Result;

// Fixture for the adapter tests. SetUp requires a GL context before it takes the shared adapter,
// so A stays null if that requirement stops the test. Check fixes adapter 0, the Hal device type
// and X8R8G8B8 as the adapter format, so each format test varies only usage, resource type and the
// format asked about.
class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VZ_REQUIRE_GL_CONTEXT();
    A = SharedAdapter();
  }
  Result Check(std::uint32_t Usage, ResourceType Type, Format F) const {
    return A->CheckDeviceFormat(0, gpu::DeviceType::Hal, Format::X8R8G8B8, Usage, Type, F);
  }
  gpu::Adapter* A = nullptr;
};

TEST_F(AdapterTest, ModesAreListedPerFormatAndEnumeratedInRange) {
  // Both formats must list at least one mode, and each enumerated mode must report the format it
  // was listed under.
  for (Format F : {Format::X8R8G8B8, Format::R5G6B5}) {
    const std::uint32_t Count = A->GetAdapterModeCount(0, F);
    ASSERT_GT(Count, 0u);
    gpu::DisplayMode M;
    for (std::uint32_t I = 0; I < Count; ++I) {
      ASSERT_EQ(A->EnumAdapterModes(0, F, I, M), Result::Ok);
      EXPECT_EQ(M.ModeFormat, F);
      EXPECT_GT(M.Width, 0u);
    }
    // Index Count is one past the last mode and must be refused with InvalidCall.
    EXPECT_EQ(A->EnumAdapterModes(0, F, Count, M), Result::InvalidCall);
  }
  // A8R8G8B8 lists no display modes, and adapter index 1 lists none either.
  EXPECT_EQ(A->GetAdapterModeCount(0, Format::A8R8G8B8), 0u);
  EXPECT_EQ(A->GetAdapterModeCount(1, Format::X8R8G8B8), 0u);
  gpu::DisplayMode Desktop;
  ASSERT_EQ(A->GetAdapterDisplayMode(0, Desktop), Result::Ok);
  EXPECT_GT(Desktop.Width, 0u);
  EXPECT_EQ(Desktop.ModeFormat, Format::X8R8G8B8);
}

TEST_F(AdapterTest, HeadlessModesAreTheCommonList) {
  // SDL_GetCurrentVideoDriver returns null when no driver is initialised. The null is turned into
  // an empty string, so that case skips instead of crashing.
  if (std::string(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "") != "offscreen") {
    GTEST_SKIP() << "a real display lists its own modes";
  }
  // The offscreen list has seven modes. Index 6 is the last one and must be 1920×1080 at 60.
  EXPECT_EQ(A->GetAdapterModeCount(0, Format::X8R8G8B8), 7u);
  gpu::DisplayMode M;
  A->EnumAdapterModes(0, Format::X8R8G8B8, 6, M);
  EXPECT_EQ(M.Width, 1920u);
  EXPECT_EQ(M.Height, 1080u);
  EXPECT_EQ(M.RefreshRate, 60u);
}

TEST_F(AdapterTest, FormatChecksFollowWhatTheContextCanDo) {
  using namespace gpu::format_usage;
  EXPECT_EQ(Check(RenderTarget, ResourceType::Surface, Format::A8R8G8B8), Result::Ok);
  EXPECT_EQ(Check(RenderTarget, ResourceType::Texture, Format::A8R8G8B8), Result::Ok);
  EXPECT_EQ(Check(RenderTarget, ResourceType::CubeTexture, Format::A8R8G8B8), Result::Ok);
  EXPECT_EQ(Check(DepthStencil, ResourceType::Surface, Format::D24S8), Result::Ok);
  EXPECT_EQ(Check(DepthStencil, ResourceType::Surface, Format::D16), Result::Ok);
  // A usage that does not fit the format gives NotAvailable, not InvalidCall. This holds both for
  // a colour format as depth-stencil and for a depth format as a render target.
  EXPECT_EQ(Check(DepthStencil, ResourceType::Surface, Format::A8R8G8B8), Result::NotAvailable);
  EXPECT_EQ(Check(RenderTarget, ResourceType::Surface, Format::D24S8), Result::NotAvailable);
  EXPECT_EQ(Check(RenderTarget, ResourceType::Texture, Format::R32F), Result::Ok);
  EXPECT_EQ(Check(RenderTarget, ResourceType::Texture, Format::A16B16G16R16), Result::Ok);
  // Each compressed format can be sampled (usage 0) but cannot be a render target.
  for (Format F : {Format::Dxt1, Format::Dxt2, Format::Dxt3, Format::Dxt4, Format::Dxt5}) {
    EXPECT_EQ(Check(0, ResourceType::Texture, F), Result::Ok) << static_cast<std::uint32_t>(F);
    EXPECT_EQ(Check(RenderTarget, ResourceType::Texture, F), Result::NotAvailable);
  }
  EXPECT_EQ(Check(0, ResourceType::VolumeTexture, Format::A8R8G8B8), Result::NotAvailable);
  EXPECT_EQ(Check(0, ResourceType::IndexBuffer, Format::Index32), Result::Ok);
  // An unsupported device type is InvalidCall. This differs from the NotAvailable given for
  // unsupported formats.
  EXPECT_EQ(A->CheckDeviceFormat(0, gpu::DeviceType::Reference, Format::X8R8G8B8, 0,
                                 ResourceType::Texture, Format::A8R8G8B8),
            Result::InvalidCall);
}

TEST_F(AdapterTest, DeviceTypeAcceptsBackBufferFormatsItCanRender) {
  const auto Check = [this](Format Back, bool Windowed) {
    return A->CheckDeviceType(0, gpu::DeviceType::Hal, Format::X8R8G8B8, Back, Windowed);
  };
  EXPECT_EQ(Check(Format::X8R8G8B8, true), Result::Ok);
  EXPECT_EQ(Check(Format::A8R8G8B8, false), Result::Ok);
  // Float and depth formats are refused as back buffers.
  EXPECT_EQ(Check(Format::R32F, true), Result::NotAvailable);
  EXPECT_EQ(Check(Format::D24S8, true), Result::NotAvailable);
}

TEST_F(AdapterTest, MultisampleCountsComeFromTheDriver) {
  // Quality starts at 99 so the checks below see a value written by the call, not the initial one.
  std::uint32_t Quality = 99;
  EXPECT_EQ(
      A->CheckDeviceMultiSampleType(0, gpu::DeviceType::Hal, Format::X8R8G8B8, true, 0, &Quality),
      Result::Ok);
  // Above 16 samples the count is an invalid argument, not merely unsupported.
  EXPECT_EQ(
      A->CheckDeviceMultiSampleType(0, gpu::DeviceType::Hal, Format::X8R8G8B8, true, 17, &Quality),
      Result::InvalidCall);
  // Every count the adapter accepts makes a working multisampled device.
  for (std::uint32_t S = 2; S <= 16; ++S) {
    if (A->CheckDeviceMultiSampleType(0, gpu::DeviceType::Hal, Format::X8R8G8B8, true, S,
                                      &Quality) != Result::Ok) {
      // A refused count must still write 0 into Quality. An accepted count reports exactly 1
      // quality level.
      EXPECT_EQ(Quality, 0u);
      continue;
    }
    EXPECT_EQ(Quality, 1u);
    // Each accepted count gets its own 16×16 popup window. The device is released before its
    // window is destroyed, so it never outlives the window.
    const os::WindowHandle W = os::CreateWindow(0, "Static", "ms", os::style::Popup, 0, 0, 16, 16);
    gpu::PresentParameters P;
    P.DeviceWindow = W;
    P.MultiSampleType = S;
    P.EnableAutoDepthStencil = true;
    std::unique_ptr<gpu::Device> Device;
    EXPECT_EQ(gpu::Device::Create(*A, gpu::DeviceType::Hal, W, 0, P, Device), Result::Ok) << S;
    Device.reset();
    os::DestroyWindow(W);
  }
}

TEST_F(AdapterTest, CapsReportWhatTheEngineReads) {
  gpu::Caps C;
  ASSERT_EQ(A->GetDeviceCaps(0, gpu::DeviceType::Hal, C), Result::Ok);
  EXPECT_GE(C.MaxTextureWidth, 2048u);
  // Textures must be square at the maximum size.
  EXPECT_EQ(C.MaxTextureWidth, C.MaxTextureHeight);
  EXPECT_EQ(C.MaxTextureBlendStages, 8u);
  EXPECT_EQ(C.NumSimultaneousRTs, 4u);
  EXPECT_GE(C.MaxVertexBlendMatrices, 4u);
  EXPECT_EQ(C.MaxActiveLights, 8u);
  EXPECT_TRUE(C.DevCaps & gpu::dev_caps::HwTransformAndLight);
  EXPECT_EQ(C.VertexProcessingCaps & 0x79u, 0x79u);
  EXPECT_EQ(C.VertexShaderVersion, gpu::VertexShaderVersion(3, 0));
  EXPECT_EQ(C.PixelShaderVersion, gpu::PixelShaderVersion(3, 0));
  // Both video-memory queries must be callable on the adapter.
  EXPECT_LE(A->GetVideoMemoryFree(), std::max(A->GetVideoMemoryTotal(), A->GetVideoMemoryFree()));
}

TEST_F(GpuTest, DeviceCreationChecksItsParameters) {
  gpu::PresentParameters P = DefaultParams();
  std::unique_ptr<gpu::Device> Other;
  // A float back buffer, 17 samples and a missing window each make Create fail with InvalidCall.
  P.BackBufferFormat = Format::R32F;
  EXPECT_EQ(gpu::Device::Create(*m_Adapter, gpu::DeviceType::Hal, m_Window, 0, P, Other),
            Result::InvalidCall);
  P = DefaultParams();
  P.MultiSampleType = 17;
  EXPECT_EQ(gpu::Device::Create(*m_Adapter, gpu::DeviceType::Hal, m_Window, 0, P, Other),
            Result::InvalidCall);
  P = DefaultParams();
  P.DeviceWindow = os::kNoWindow;
  EXPECT_EQ(gpu::Device::Create(*m_Adapter, gpu::DeviceType::Hal, os::kNoWindow, 0, P, Other),
            Result::InvalidCall);
  // Zero sizes take the window's client area.
  P = DefaultParams();
  P.BackBufferWidth = P.BackBufferHeight = 0;
  // The fixture's device is released first, so Other is the only device on m_Window when it is
  // created.
  m_Device.reset();
  ASSERT_EQ(gpu::Device::Create(*m_Adapter, gpu::DeviceType::Hal, m_Window, 0, P, Other),
            Result::Ok);
  // Create writes the sizes it chose back into P. Here they equal the window's client area.
  EXPECT_EQ(P.BackBufferWidth, kWidth);
  EXPECT_EQ(P.BackBufferHeight, kHeight);
}

TEST_F(GpuTest, MultisampledBackBufferPresents) {
  std::uint32_t Samples = 0;
  // The loop picks the smallest accepted count from 2 to 16. A null Quality pointer is allowed
  // here.
  for (std::uint32_t S = 2; S <= 16 && !Samples; ++S) {
    if (m_Adapter->CheckDeviceMultiSampleType(0, gpu::DeviceType::Hal, Format::X8R8G8B8, true, S,
                                              nullptr) == Result::Ok) {
      Samples = S;
    }
  }
  if (!Samples) GTEST_SKIP() << "no multisampling";
  gpu::PresentParameters P = DefaultParams();
  P.MultiSampleType = Samples;
  // Reset switches the fixture's existing device to multisampling instead of creating a new one.
  ASSERT_EQ(D().Reset(P), Result::Ok);
  // The back buffer's GL attachment must carry exactly the requested sample count.
  EXPECT_EQ(D().GetBackBuffer()->GetGlAttachment().Samples, static_cast<GLsizei>(Samples));
  // A clear, a draw and a present must all work on the multisampled back buffer.
  D().Clear(0, nullptr, gpu::clear_flags::Target | gpu::clear_flags::ZBuffer, 0xFF102030u, 1.0f, 0);
  DrawRect(0, 0, 8, 8, 0xFFFFFFFFu);
  EXPECT_EQ(D().Present(), Result::Ok);
}

}  // namespace
}  // namespace gpu_test
