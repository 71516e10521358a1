// The display adapter: what it can show and what its GL driver can do, asked before a device
// exists. Created once; answers come from a probe of the real GL context made at creation, and
// from SDL's display modes (a fixed list of common modes where no real display exists).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/Device.h"
#include "platform/gpu/Types.h"

namespace gpu {

struct DisplayMode {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint32_t RefreshRate = 0;
  Format ModeFormat = Format::Unknown;
};

// Usage bits of CheckDeviceFormat, with the device's numbers.
namespace format_usage {
constexpr std::uint32_t RenderTarget = 0x1, DepthStencil = 0x2, AutoGenMipmap = 0x400,
                        QueryFilter = 0x20000, QuerySRGBRead = 0x10000, QuerySRGBWrite = 0x40000,
                        QueryPostPixelShaderBlending = 0x80000;
}

namespace dev_caps {
constexpr std::uint32_t HwTransformAndLight = 0x10000, PureDevice = 0x100000,
                        HwRasterization = 0x80000;
}
namespace vertex_processing_caps {
constexpr std::uint32_t TexGen = 0x1, MaterialSource7 = 0x2, DirectionalLights = 0x8,
                        PositionalLights = 0x10, LocalViewer = 0x20, Tweening = 0x40;
}
constexpr std::uint32_t VertexShaderVersion(std::uint32_t Major, std::uint32_t Minor) {
  return 0xFFFE0000u | (Major << 8) | Minor;
}
constexpr std::uint32_t PixelShaderVersion(std::uint32_t Major, std::uint32_t Minor) {
  return 0xFFFF0000u | (Major << 8) | Minor;
}

struct Caps {
  DeviceType Type = DeviceType::Hal;
  std::uint32_t AdapterOrdinal = 0;
  std::uint32_t DevCaps = 0;
  std::uint32_t VertexProcessingCaps = 0;
  std::uint32_t MaxTextureWidth = 0;
  std::uint32_t MaxTextureHeight = 0;
  std::uint32_t MaxTextureAspectRatio = 0;
  std::uint32_t MaxAnisotropy = 1;
  std::uint32_t MaxTextureBlendStages = 0;
  std::uint32_t MaxSimultaneousTextures = 0;
  std::uint32_t MaxActiveLights = 0;
  std::uint32_t MaxVertexBlendMatrices = 0;
  std::uint32_t MaxVertexBlendMatrixIndex = 0;
  float MaxPointSize = 1.0f;
  std::uint32_t MaxPrimitiveCount = 0;
  std::uint32_t MaxVertexIndex = 0;
  std::uint32_t MaxStreams = 0;
  std::uint32_t MaxStreamStride = 0;
  std::uint32_t VertexShaderVersion = 0;
  std::uint32_t MaxVertexShaderConst = 0;
  std::uint32_t PixelShaderVersion = 0;
  std::uint32_t NumSimultaneousRTs = 0;
  std::uint32_t MaxUserClipPlanes = 0;
};

class Adapter {
 public:
  // Probes GL and the displays; nullptr when no OpenGL 3.3 context can be made, with the reason
  // (the window system's or driver's words) in Error when given.
  static std::unique_ptr<Adapter> Create(std::string* Error = nullptr);
  ~Adapter();
  Adapter(const Adapter&) = delete;
  Adapter& operator=(const Adapter&) = delete;

  std::uint32_t GetAdapterCount() const { return 1; }
  Result GetAdapterDisplayMode(std::uint32_t Ordinal, DisplayMode& Out) const;
  std::uint32_t GetAdapterModeCount(std::uint32_t Ordinal, Format ModeFormat) const;
  Result EnumAdapterModes(std::uint32_t Ordinal, Format ModeFormat, std::uint32_t Mode,
                          DisplayMode& Out) const;
  Result CheckDeviceType(std::uint32_t Ordinal, DeviceType Type, Format AdapterFormat,
                         Format BackBufferFormat, bool Windowed) const;
  Result CheckDeviceFormat(std::uint32_t Ordinal, DeviceType Type, Format AdapterFormat,
                           std::uint32_t Usage, ResourceType Resource, Format CheckFormat) const;
  // Samples is the multisample type (2 … 16); QualityLevels (optional) receives 1 on success.
  Result CheckDeviceMultiSampleType(std::uint32_t Ordinal, DeviceType Type, Format SurfaceFormat,
                                    bool Windowed, std::uint32_t Samples,
                                    std::uint32_t* QualityLevels) const;
  Result GetDeviceCaps(std::uint32_t Ordinal, DeviceType Type, Caps& Out) const;

  // Video memory in bytes where the driver tells (NVX/ATI extensions), else 0. Free memory is
  // asked of the current context when one exists, otherwise the figure read at creation.
  std::uint32_t GetVideoMemoryTotal() const;
  std::uint32_t GetVideoMemoryFree() const;

  // --- Test hooks: let a test choose the adapter's answers; never used outside tests ---
  // A filter's answer (supported or not) replaces the probed one; no answer keeps it.
  using FormatFilter =
      std::function<std::optional<bool>(std::uint32_t Usage, ResourceType Resource, Format Which)>;
  using MultiSampleFilter = std::function<std::optional<bool>(Format Which, std::uint32_t Samples)>;
  // Replaces the display modes (all formats) that GetAdapterModeCount and EnumAdapterModes list.
  void SetTestModes(std::vector<DisplayMode> Modes) { m_Modes = std::move(Modes); }
  // Decides CheckDeviceFormat, and CheckDeviceType with usage RenderTarget on a Surface.
  void SetTestFormatFilter(FormatFilter Filter) { m_TestFormatFilter = std::move(Filter); }
  void SetTestMultiSampleFilter(MultiSampleFilter Filter) {
    m_TestMultiSampleFilter = std::move(Filter);
  }
  // Replaces the capabilities GetDeviceCaps reports.
  void SetTestCaps(const Caps& Value) { m_Caps = Value; }

 private:
  struct FormatSupport {
    Format Which;
    bool Texture, Cube, RenderTarget, DepthStencil, Filter;
    std::vector<std::uint32_t> Samples;  // supported multisample counts as a render target
  };
  Adapter() = default;
  void ProbeGl();
  void ReadDisplayModes();
  const FormatSupport* FindSupport(Format Which) const;

  Caps m_Caps;
  std::vector<DisplayMode> m_Modes;
  DisplayMode m_Desktop;
  std::vector<FormatSupport> m_Formats;
  std::uint32_t m_MaxSamples = 0;
  std::uint32_t m_VramTotal = 0;
  std::uint32_t m_VramFree = 0;
  FormatFilter m_TestFormatFilter;
  MultiSampleFilter m_TestMultiSampleFilter;
};

}  // namespace gpu
