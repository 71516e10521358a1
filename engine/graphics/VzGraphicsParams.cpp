/*
 * Fills in and checks the settings used to create the graphics device, and carries later changes
 * over to a running device. TVzGraphicsInitParams starts from Defaults. Verify then asks the
 * adapter about each format, the full-screen mode, the multisample count and vertex processing,
 * and steps down whatever the adapter refuses. It returns grConditionalOk when anything changed
 * and grFail when a required format or a full-screen mode cannot be had.
 * TVzGraphicsRunTimeParams::Apply compares its fields with the device's actual parameters, copies
 * them into the graphics object's init parameters, and then resets the device or resizes the swap
 * chain as the change needs.
 */
#include <algorithm>
#include <cmath>
#include <span>

#include "engine/core/VzLog.h"
#include "engine/graphics/VzGraphics.h"

namespace {

using gpu::Format;
using gpu::ResourceType;
namespace usage = gpu::format_usage;

// Substitute tries these from front to back, so an earlier entry wins when the requested
// back-buffer format is refused.
constexpr Format kBackBufferFormats[] = {Format::A8R8G8B8, Format::X8R8G8B8, Format::A2R10G10B10,
                                         Format::A1R5G5B5, Format::X1R5G5B5, Format::R5G6B5};
// This fallback order serves render-target surfaces and 2D and cube render-target textures alike.
constexpr Format kRenderTargetFormats[] = {
    Format::A8R8G8B8,    Format::X8R8G8B8, Format::A16B16G16R16, Format::A2R10G10B10,
    Format::A2B10G10R10, Format::R8G8B8,   Format::R5G6B5,       Format::X1R5G5B5};
// These are the depth-stencil fallbacks, for both surfaces and 2D textures, tried from front to
// back.
constexpr Format kDepthStencilFormats[] = {Format::D24S8, Format::D24X4S4, Format::D15S1,
                                           Format::D32,   Format::D24X8,   Format::D16};
// One list serves plain 2D, cube and volume textures.
constexpr Format kTextureFormats[] = {
    Format::Dxt3,        Format::Dxt4,     Format::Dxt2,         Format::Dxt5,
    Format::Dxt1,        Format::A8R8G8B8, Format::A16B16G16R16, Format::A2R10G10B10,
    Format::A2B10G10R10, Format::A4R4G4B4, Format::A1R5G5B5,     Format::X8R8G8B8,
    Format::R5G6B5,      Format::X1R5G5B5};

// Verify keeps a pure device only when every bit of this mask is set in the device's
// VertexProcessingCaps.
constexpr std::uint32_t kPureDeviceVertexCaps = 0x79;
// Verify cuts the requested sample count to this value before probing the adapter.
constexpr std::uint16_t kMaxSamples = 16;

// Kept means the requested format passed, Replaced means a fallback was written into Value, and
// None means neither, with Value left untouched.
enum class TFallbackOutcome { Kept, Replaced, None };

// Keeps Value when Supported says so, else takes the first supported entry of Fallbacks.
template <class TSupported>
TFallbackOutcome Substitute(Format& Value, std::span<const Format> Fallbacks,
                            TSupported Supported) {
  // The request is tested before the list, so a supported request stays even when the list would
  // rank another format first.
  if (Supported(Value)) return TFallbackOutcome::Kept;
  for (Format Candidate : Fallbacks) {
    if (Supported(Candidate)) {
      Value = Candidate;
      return TFallbackOutcome::Replaced;
    }
  }
  return TFallbackOutcome::None;
}

// 1 for an exact size, falling by 0.001 per pixel of difference; half off for another format.
double ModeScore(const gpu::DisplayMode& Mode, std::uint32_t Width, std::uint32_t Height,
                 Format BackBuffer) {
  // Example: with 800x600 requested, a 1024x768 mode is 224 and 168 pixels off, which gives a
  // distance of 0.392 and a score of 0.608. Differences summing to 1000 pixels or more score 0.
  const double Distance = std::abs(static_cast<double>(Mode.Width) - Width) * 0.001 +
                          std::abs(static_cast<double>(Mode.Height) - Height) * 0.001;
  double Score = 1.0 - std::min(1.0, std::max(0.0, Distance));
  // A mode of another format loses half a point, floored at 0, so the 1024x768 example drops to
  // 0.108. A same-format mode beats it whenever its own distance is under 0.892.
  if (Mode.ModeFormat != BackBuffer) Score = std::max(0.0, Score - 0.5);
  return Score;
}

}  // namespace

// Copies each shared setting field by field; m_Gfx is not among the fields copied.
void TVzGraphicsParamsBase::CopyFieldsFrom(const TVzGraphicsParamsBase& Source) {
  m_Adapter = Source.m_Adapter;
  m_DeviceType = Source.m_DeviceType;
  m_Width = Source.m_Width;
  m_Height = Source.m_Height;
  m_FormatBackBuffer = Source.m_FormatBackBuffer;
  m_FormatSurfaceRT = Source.m_FormatSurfaceRT;
  m_FormatSurfaceDS = Source.m_FormatSurfaceDS;
  m_FormatTexture2D = Source.m_FormatTexture2D;
  m_FormatTexture2DRT = Source.m_FormatTexture2DRT;
  m_FormatTexture2DDS = Source.m_FormatTexture2DDS;
  m_FormatTextureCube = Source.m_FormatTextureCube;
  m_FormatTextureCubeRT = Source.m_FormatTextureCubeRT;
  m_FormatTextureVolume = Source.m_FormatTextureVolume;
  m_FullScreen = Source.m_FullScreen;
  m_VSync = Source.m_VSync;
  m_Antialiasing = Source.m_Antialiasing;
  m_AntialiasingSampleCount = Source.m_AntialiasingSampleCount;
  m_VertexProcessing = Source.m_VertexProcessing;
  m_MultiThreaded = Source.m_MultiThreaded;
  m_PureDevice = Source.m_PureDevice;
}

// Stores the graphics object that Verify will query for the adapter, then loads the defaults.
TVzGraphicsInitParams::TVzGraphicsInitParams(TVzGraphics* Gfx) {
  m_Gfx = Gfx;
  Defaults();
}

void TVzGraphicsInitParams::Defaults() {
  m_Adapter = 0;
  m_DeviceType = gpu::DeviceType::Hal;
  m_Width = 800;
  m_Height = 600;
  m_FormatBackBuffer = Format::X8R8G8B8;
  m_FormatSurfaceRT = Format::A8R8G8B8;
  m_FormatSurfaceDS = Format::D24S8;
  m_FormatTexture2D = Format::Dxt3;
  // Unknown here means the value is taken from another kind. Verify replaces each of these five
  // before checking them.
  m_FormatTexture2DRT = Format::Unknown;
  m_FormatTexture2DDS = Format::Unknown;
  m_FormatTextureCube = Format::Unknown;
  m_FormatTextureCubeRT = Format::Unknown;
  m_FormatTextureVolume = Format::Unknown;
  m_FullScreen = false;
  m_VSync = false;
  m_Antialiasing = false;
  m_AntialiasingSampleCount = 0;
  m_VertexProcessing = vpHardware;
  m_MultiThreaded = true;
  m_PureDevice = false;
}

TVzResult TVzGraphicsInitParams::Verify() {
  // Without the graphics object or its adapter nothing can be checked, so Verify fails before
  // touching any field.
  gpu::Adapter* const Adapter = m_Gfx != nullptr ? m_Gfx->D3D9() : nullptr;
  if (Adapter == nullptr) return grFail;
  gpu::DisplayMode Display;
  // The current desktop format serves as the adapter format for every capability query below.
  Adapter->GetAdapterDisplayMode(m_Adapter, Display);
  const Format AdapterFormat = Display.ModeFormat;
  const bool Windowed = !m_FullScreen;

  // The fill-in order matters: cube render targets copy Texture2DRT after it has been filled from
  // the render-target surface, and cube and volume textures follow Texture2D. The values copied
  // are still the requested ones; each is checked on its own below.
  if (m_FormatTexture2DRT == Format::Unknown) m_FormatTexture2DRT = m_FormatSurfaceRT;
  if (m_FormatTexture2DDS == Format::Unknown) m_FormatTexture2DDS = m_FormatSurfaceDS;
  if (m_FormatTextureCube == Format::Unknown) m_FormatTextureCube = m_FormatTexture2D;
  if (m_FormatTextureCubeRT == Format::Unknown) m_FormatTextureCubeRT = m_FormatTexture2DRT;
  if (m_FormatTextureVolume == Format::Unknown) m_FormatTextureVolume = m_FormatTexture2D;

  TVzResult Result = grOk;
  const auto BackBufferOk = [&](Format F) {
    return gpu::Succeeded(
        Adapter->CheckDeviceType(m_Adapter, m_DeviceType, AdapterFormat, F, Windowed));
  };
  // Builds one predicate per usage and resource kind. The inner lambda copies Usage, Resource and
  // Adapter, so it stays valid after FormatOk returns.
  const auto FormatOk = [&](std::uint32_t Usage, ResourceType Resource) {
    return [=, this](Format F) {
      return gpu::Succeeded(
          Adapter->CheckDeviceFormat(m_Adapter, m_DeviceType, AdapterFormat, Usage, Resource, F));
    };
  };
  // A required kind without a substitute fails the whole; an optional one is set to 0.
  const auto Check = [&](Format& Value, std::span<const Format> Fallbacks, auto Supported,
                         bool Required) {
    // Result only moves from grOk to grConditionalOk here, and a kept format leaves it alone. For
    // example, a refused D24S8 replaced by D24X4S4 returns true but marks the result conditional.
    const TFallbackOutcome Outcome = Substitute(Value, Fallbacks, Supported);
    if (Outcome == TFallbackOutcome::Kept) return true;
    if (Result == grOk) Result = grConditionalOk;
    if (Outcome == TFallbackOutcome::Replaced) return true;
    // A required kind left with no supported format makes Verify return grFail. Because the four
    // required checks are chained with ||, the first failure skips the rest.
    if (Required) return false;
    Value = Format::Unknown;
    return true;
  };
  if (!Check(m_FormatBackBuffer, kBackBufferFormats, BackBufferOk, true) ||
      !Check(m_FormatSurfaceRT, kRenderTargetFormats,
             FormatOk(usage::RenderTarget, ResourceType::Surface), true) ||
      !Check(m_FormatSurfaceDS, kDepthStencilFormats,
             FormatOk(usage::DepthStencil, ResourceType::Surface), true) ||
      !Check(m_FormatTexture2D, kTextureFormats, FormatOk(0, ResourceType::Texture), true)) {
    return grFail;
  }
  // These five kinds are optional, so their return values are ignored; Check has already recorded
  // any change in Result.
  Check(m_FormatTexture2DRT, kRenderTargetFormats,
        FormatOk(usage::RenderTarget, ResourceType::Texture), false);
  Check(m_FormatTexture2DDS, kDepthStencilFormats,
        FormatOk(usage::DepthStencil, ResourceType::Texture), false);
  Check(m_FormatTextureCube, kTextureFormats, FormatOk(0, ResourceType::CubeTexture), false);
  Check(m_FormatTextureCubeRT, kRenderTargetFormats,
        FormatOk(usage::RenderTarget, ResourceType::CubeTexture), false);
  Check(m_FormatTextureVolume, kTextureFormats, FormatOk(0, ResourceType::VolumeTexture), false);

  gpu::Caps Caps;
  // The caps are read once, for the pure-device and vertex-processing decisions at the end.
  Adapter->GetDeviceCaps(m_Adapter, m_DeviceType, Caps);

  if (m_FullScreen) {
    // Modes are listed for the desktop format. An adapter that reports none makes full screen
    // impossible, and Verify fails.
    const std::uint32_t Count = Adapter->GetAdapterModeCount(m_Adapter, AdapterFormat);
    if (Count == 0) return grFail;
    bool Exact = false;
    double BestScore = -1.0;
    gpu::DisplayMode Best;
    for (std::uint32_t I = 0; I < Count && !Exact; ++I) {
      gpu::DisplayMode Mode;
      // A mode that cannot be read is skipped rather than ending the search.
      if (gpu::Failed(Adapter->EnumAdapterModes(m_Adapter, AdapterFormat, I, Mode))) continue;
      // An exact match of width, height and back-buffer format ends the search and leaves the
      // requested size untouched.
      if (Mode.ModeFormat == m_FormatBackBuffer && Mode.Width == m_Width &&
          Mode.Height == m_Height) {
        Exact = true;
        break;
      }
      const double Score = ModeScore(Mode, m_Width, m_Height, m_FormatBackBuffer);
      if (Score > BestScore) {
        BestScore = Score;
        Best = Mode;
      }
    }
    // Otherwise the size of the best-scoring mode replaces the request, and ties keep the earlier
    // mode because only a strictly higher score replaces Best. BestScore stays at -1 only when no
    // mode could be read, and then the size is left as requested.
    if (!Exact && BestScore >= 0.0) {
      m_Width = static_cast<std::uint16_t>(Best.Width);
      m_Height = static_cast<std::uint16_t>(Best.Height);
      Result = grConditionalOk;
    }
  }

  // Counts above 16 are first cut to 16, and a count under 2 turns antialiasing off before any
  // query.
  m_AntialiasingSampleCount = std::min(m_AntialiasingSampleCount, kMaxSamples);
  if (m_AntialiasingSampleCount < 2) m_Antialiasing = false;
  // Each refused count is lowered by one and tried again. A request for 8 on an adapter that
  // accepts only 4 tries 8, 7, 6 and 5, settles on 4, and marks the result conditional. Falling
  // below 2 turns antialiasing off and ends the loop.
  while (m_Antialiasing && gpu::Failed(Adapter->CheckDeviceMultiSampleType(
                               m_Adapter, m_DeviceType, m_FormatBackBuffer, Windowed,
                               m_AntialiasingSampleCount, nullptr))) {
    --m_AntialiasingSampleCount;
    Result = grConditionalOk;
    if (m_AntialiasingSampleCount < 2) m_Antialiasing = false;
  }
  // When antialiasing ends up off, the sample count is always 0, whatever was asked.
  if (!m_Antialiasing) m_AntialiasingSampleCount = 0;

  const bool HardwareTnL = (Caps.DevCaps & gpu::dev_caps::HwTransformAndLight) != 0;
  // A pure device is dropped unless the device has hardware transform and lighting and every bit
  // of kPureDeviceVertexCaps is present.
  if (m_PureDevice && (!HardwareTnL || (Caps.VertexProcessingCaps & kPureDeviceVertexCaps) !=
                                           kPureDeviceVertexCaps)) {
    m_PureDevice = false;
    Result = grConditionalOk;
  }
  // The two step-downs run in order on the updated value. So a hardware request, on an adapter
  // with neither hardware transform and lighting nor any vertex processing caps, ends as software
  // in one call.
  if (m_VertexProcessing == vpHardware && !HardwareTnL) {
    m_VertexProcessing = vpMixed;
    Result = grConditionalOk;
  }
  if (m_VertexProcessing == vpMixed && Caps.VertexProcessingCaps == 0) {
    m_VertexProcessing = vpSoftware;
    Result = grConditionalOk;
  }
  return Result;
}

// Pushes changed runtime settings into the device's init parameters, picks between a full reset
// and a swap-chain resize, and then tells the plugins.
TVzResult TVzGraphicsRunTimeParams::Apply() {
  // Before the device exists these fields hold nothing to compare, and nothing can be reset.
  if (m_Gfx->Device() == nullptr) return grNotInitialized;
  const TVzGraphicsInitParams& Actual = *m_Gfx->InitParamsActual();
  const bool Formats = m_FormatSurfaceRT != Actual.m_FormatSurfaceRT ||
                       m_FormatSurfaceDS != Actual.m_FormatSurfaceDS ||
                       m_FormatTexture2D != Actual.m_FormatTexture2D ||
                       m_FormatTexture2DRT != Actual.m_FormatTexture2DRT ||
                       m_FormatTexture2DDS != Actual.m_FormatTexture2DDS ||
                       m_FormatTextureCube != Actual.m_FormatTextureCube ||
                       m_FormatTextureCubeRT != Actual.m_FormatTextureCubeRT ||
                       m_FormatTextureVolume != Actual.m_FormatTextureVolume;
  // Entering, leaving or staying in full screen all count as a reset case, so while m_FullScreen
  // is set every call goes on to Reset and the broadcast.
  const bool FullScreen = m_FullScreen != Actual.m_FullScreen || m_FullScreen;
  // A windowed change of size, back-buffer format or antialiasing needs only a swap-chain resize.
  // When FullScreen is set, the reset covers these changes instead.
  const bool SwapChain =
      !FullScreen &&
      (m_FormatBackBuffer != Actual.m_FormatBackBuffer || m_Width != Actual.m_Width ||
       m_Height != Actual.m_Height || m_Antialiasing != Actual.m_Antialiasing ||
       m_AntialiasingSampleCount != Actual.m_AntialiasingSampleCount);
  // When nothing differs, there is no copy, no reset and no broadcast.
  if (!Formats && !FullScreen && !SwapChain) return grOk;

  // The writes go to the requested init parameters, not the actual ones. A change to the texture
  // and surface formats alone is copied and broadcast without a reset or resize.
  TVzGraphicsInitParams& Init = *m_Gfx->InitParams();
  Init.m_FormatBackBuffer = m_FormatBackBuffer;
  Init.m_FormatSurfaceRT = m_FormatSurfaceRT;
  Init.m_FormatSurfaceDS = m_FormatSurfaceDS;
  Init.m_FormatTexture2D = m_FormatTexture2D;
  Init.m_FormatTexture2DRT = m_FormatTexture2DRT;
  Init.m_FormatTexture2DDS = m_FormatTexture2DDS;
  Init.m_FormatTextureCube = m_FormatTextureCube;
  Init.m_FormatTextureCubeRT = m_FormatTextureCubeRT;
  Init.m_FormatTextureVolume = m_FormatTextureVolume;
  Init.m_Width = m_Width;
  Init.m_Height = m_Height;
  Init.m_Antialiasing = m_Antialiasing;
  Init.m_AntialiasingSampleCount = m_AntialiasingSampleCount;
  Init.m_FullScreen = m_FullScreen;
  if (FullScreen) {
    VzWriteLog("New Paremeters, reset required.", "Graphics");
    m_Gfx->Reset();
  }
  if (SwapChain) {
    VzWriteLog("New Paremeters, swap chain reset required.", "Graphics");
    m_Gfx->ResizeSwapChain();
  }
  // Plugins are told only after any reset or resize has been requested.
  m_Gfx->Broadcast(&TVzPlugGraphics::m_OnParamsChange);
  return grOk;
}
