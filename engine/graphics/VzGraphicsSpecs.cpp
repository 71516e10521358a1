/*
 * Gathers what adapter 0 offers: its X8R8G8B8 display resolutions, the subset sharing the
 * desktop's aspect ratio, the multisample counts it accepts, and its video memory. The constructor
 * builds these lists once. Initialize refreshes the stored display mode, whose format every
 * FindCompatiable query uses as the adapter format. Each of those queries hands a usage and
 * resource kind, with its score table, to one shared search, and falls back to the format of the
 * same kind in the device's actual init parameters.
 */
#include "engine/graphics/VzGraphicsSpecs.h"

#include <algorithm>
#include <span>

#include "engine/graphics/VzGraphics.h"
#include "platform/os/Window.h"

namespace {

using gpu::Format;
using gpu::ResourceType;

// A format paired with a rank; only the relative order of the scores affects the search.
struct TScoredFormat {
  Format Which;
  int Score;
};

constexpr TScoredFormat kTextureScores[] = {
    {Format::Dxt1, 10},     {Format::Dxt2, 19},     {Format::Dxt3, 31},
    {Format::Dxt4, 41},     {Format::Dxt5, 49},     {Format::A4R4G4B4, 59},
    {Format::A8R8G8B8, 71}, {Format::X8R8G8B8, 79}, {Format::R5G6B5, 90}};
// This is the reference score used when a wanted texture format is missing from the table. The
// render-target and depth-stencil defaults below play the same role.
constexpr int kTextureDefaultScore = 59;

constexpr TScoredFormat kRenderTargetScores[] = {
    {Format::R3G3B2, 19},       {Format::X4R4G4B4, 35},    {Format::X1R5G5B5, 37},
    {Format::R5G6B5, 40},       {Format::R8G8B8, 41},      {Format::X8B8G8R8, 48},
    {Format::A8B8G8R8, 50},     {Format::A4R4G4B4, 54},    {Format::A1R5G5B5, 55},
    {Format::A16B16G16R16, 58}, {Format::A2R10G10B10, 62}, {Format::A2B10G10R10, 64},
    {Format::A8R3G3B2, 70}};
constexpr int kRenderTargetDefaultScore = 50;

constexpr TScoredFormat kDepthStencilScores[] = {
    {Format::D16, 10}, {Format::D24X8, 20}, {Format::D32, 28}, {Format::D24S8, 34}};
constexpr int kDepthStencilDefaultScore = 34;

// The highest multisample count the constructor probes.
constexpr int kMaxSampleCount = 16;

// Holds everything the search needs for one kind: the usage flags and resource type passed to
// CheckDeviceFormat, and the table to search with its default reference score.
struct TFormatKind {
  std::uint32_t Usage;
  ResourceType Resource;
  std::span<const TScoredFormat> Table;
  int DefaultScore;
};

constexpr TFormatKind TextureKind(ResourceType Resource) {
  return {0, Resource, kTextureScores, kTextureDefaultScore};
}
constexpr TFormatKind RenderTargetKind(ResourceType Resource) {
  return {gpu::format_usage::RenderTarget, Resource, kRenderTargetScores,
          kRenderTargetDefaultScore};
}
constexpr TFormatKind DepthStencilKind(ResourceType Resource) {
  return {gpu::format_usage::DepthStencil, Resource, kDepthStencilScores,
          kDepthStencilDefaultScore};
}

// Adds a mode to a list ordered by area, merging the refresh rates of equal sizes.
void AddMode(std::vector<TVzGraphicsSpecs::TResolution>& List, const gpu::DisplayMode& Mode) {
  // A size that is already listed only gains the rate. lower_bound keeps RefreshRates ascending
  // and the equality test drops a repeated rate, so adding 60 to {50, 75} gives {50, 60, 75}.
  for (TVzGraphicsSpecs::TResolution& Res : List) {
    if (Res.Width != Mode.Width || Res.Height != Mode.Height) continue;
    auto& Rates = Res.RefreshRates;
    const auto At = std::lower_bound(Rates.begin(), Rates.end(), Mode.RefreshRate);
    if (At == Rates.end() || *At != Mode.RefreshRate) Rates.insert(At, Mode.RefreshRate);
    return;
  }
  // A new size stores its aspect in lowest terms and its first refresh rate.
  TVzGraphicsSpecs::TResolution Res;
  TVzGraphicsSpecs::FindAsp(static_cast<int>(Mode.Width), static_cast<int>(Mode.Height), Res.AspX,
                            Res.AspY);
  Res.Width = Mode.Width;
  Res.Height = Mode.Height;
  Res.RefreshRates.push_back(Mode.RefreshRate);
  // The area is computed in 64 bits and sizes sort by pixel count, so 1280x1024 (1,310,720 pixels)
  // goes before 1600x900 (1,440,000 pixels).
  const auto Area = [](const TVzGraphicsSpecs::TResolution& R) {
    return static_cast<std::uint64_t>(R.Width) * R.Height;
  };
  // Like the engine's sorted list: among equal areas, the one added last comes first.
  const auto At = std::lower_bound(List.begin(), List.end(), Res,
                                   [&](const auto& A, const auto& B) { return Area(A) < Area(B); });
  List.insert(At, std::move(Res));
}

}  // namespace

TVzGraphicsSpecs::TVzGraphicsSpecs(TVzGraphics* Gfx) : m_Gfx(Gfx) {
  // With no adapter the lists stay empty and the display mode keeps its default.
  gpu::Adapter* const Adapter = m_Gfx->D3D9();
  if (Adapter == nullptr) return;
  Adapter->GetAdapterDisplayMode(0, m_DisplayMode);
  int DesktopX = 0, DesktopY = 0;
  // The desktop's reduced aspect, taken from the OS screen size, decides which modes go into the
  // compatible list.
  FindAsp(os::ScreenWidth(), os::ScreenHeight(), DesktopX, DesktopY);
  const std::uint32_t Count = Adapter->GetAdapterModeCount(0, Format::X8R8G8B8);
  for (std::uint32_t I = 0; I < Count; ++I) {
    gpu::DisplayMode Mode;
    if (gpu::Failed(Adapter->EnumAdapterModes(0, Format::X8R8G8B8, I, Mode))) continue;
    AddMode(m_Resolutions, Mode);
  }
  // A second pass over the same enumeration fills the compatible list, so it gets the same area
  // order and rate merging.
  for (std::uint32_t I = 0; I < Count; ++I) {
    gpu::DisplayMode Mode;
    if (gpu::Failed(Adapter->EnumAdapterModes(0, Format::X8R8G8B8, I, Mode))) continue;
    int AspX = 0, AspY = 0;
    FindAsp(static_cast<int>(Mode.Width), static_cast<int>(Mode.Height), AspX, AspY);
    if (AspX == DesktopX && AspY == DesktopY) AddMode(m_ResolutionsComp, Mode);
  }
  // Windowed X8R8G8B8 on the HAL device of adapter 0 is probed for each count from 2 to 16.
  // Accepted counts are stored in ascending order, and refused counts are left out.
  for (int Samples = 2; Samples <= kMaxSampleCount; ++Samples) {
    if (gpu::Succeeded(
            Adapter->CheckDeviceMultiSampleType(0, gpu::DeviceType::Hal, Format::X8R8G8B8, true,
                                                static_cast<std::uint32_t>(Samples), nullptr))) {
      m_Antialias.push_back(Samples);
    }
  }
}

void TVzGraphicsSpecs::Initialize() {
  // Only the display mode is refreshed; the resolution and antialias lists keep what the
  // constructor found.
  if (gpu::Adapter* Adapter = m_Gfx->D3D9()) Adapter->GetAdapterDisplayMode(0, m_DisplayMode);
}

// Reduces Width:Height to lowest terms, dividing out common factors and restarting at 2 after each
// division. For 1920x1080, halving three times gives 240x135, then 3 gives 80x45 and 5 gives 16x9,
// and no divisor up to 9 fits. A side of 1 or less skips the loop and returns the inputs
// unchanged.
void TVzGraphicsSpecs::FindAsp(int Width, int Height, int& X, int& Y) {
  X = Width;
  Y = Height;
  int Divisor = 2;
  while (Divisor <= std::min(X, Y)) {
    if (X % Divisor == 0 && Y % Divisor == 0) {
      X /= Divisor;
      Y /= Divisor;
      Divisor = 2;
    } else {
      ++Divisor;
    }
  }
}

namespace {

// Format when supported; else the table's other entries by signed score distance from Format's
// score, the first supported one; else Fallback.
Format FindCompatiable(const TVzGraphics& Gfx, Format DisplayFormat, const TFormatKind& Kind,
                       Format Wanted, Format Fallback) {
  gpu::Adapter* const Adapter = Gfx.D3D9();
  // With no adapter, the caller's fallback is returned without any check.
  if (Adapter == nullptr) return Fallback;
  const TVzGraphicsInitParams& Actual = *Gfx.InitParamsActual();
  const auto Supported = [&](Format F) {
    return gpu::Succeeded(Adapter->CheckDeviceFormat(Actual.m_Adapter, Actual.m_DeviceType,
                                                     DisplayFormat, Kind.Usage, Kind.Resource, F));
  };
  // Checks run against the actual adapter and device type with the stored display format, and a
  // supported request is returned unchanged.
  if (Supported(Wanted)) return Wanted;
  // Reference is the wanted format's score, or the kind's default when the table lacks that
  // format.
  int Reference = Kind.DefaultScore;
  for (const TScoredFormat& Entry : Kind.Table) {
    if (Entry.Which == Wanted) Reference = Entry.Score;
  }
  std::vector<TScoredFormat> Order;
  Order.reserve(Kind.Table.size());
  for (const TScoredFormat& Entry : Kind.Table) {
    if (Entry.Which != Wanted) Order.push_back(Entry);
  }
  // Subtracting the same Reference on both sides leaves plain ascending score order, and
  // stable_sort keeps table order among equal scores. For a refused A8R8G8B8 texture, the search
  // tries Dxt1, then Dxt2 and upward, skipping A8R8G8B8 itself.
  std::stable_sort(Order.begin(), Order.end(), [&](const auto& A, const auto& B) {
    return A.Score - Reference < B.Score - Reference;
  });
  for (const TScoredFormat& Entry : Order) {
    if (Supported(Entry.Which)) return Entry.Which;
  }
  // When no table entry is supported, the result is the caller's fallback.
  return Fallback;
}

}  // namespace

// Each wrapper pairs a kind with its resource type and passes the actual init parameters' format
// of that kind as the last resort.
gpu::Format TVzGraphicsSpecs::FindCompatiableTexture2DFormat(gpu::Format Format) const {
  return FindCompatiable(*m_Gfx, m_DisplayMode.ModeFormat, TextureKind(ResourceType::Texture),
                         Format, m_Gfx->InitParamsActual()->m_FormatTexture2D);
}

gpu::Format TVzGraphicsSpecs::FindCompatiableTexture2DRTFormat(gpu::Format Format) const {
  return FindCompatiable(*m_Gfx, m_DisplayMode.ModeFormat, RenderTargetKind(ResourceType::Texture),
                         Format, m_Gfx->InitParamsActual()->m_FormatTexture2DRT);
}

gpu::Format TVzGraphicsSpecs::FindCompatiableTexture2DDSFormat(gpu::Format Format) const {
  return FindCompatiable(*m_Gfx, m_DisplayMode.ModeFormat, DepthStencilKind(ResourceType::Texture),
                         Format, m_Gfx->InitParamsActual()->m_FormatTexture2DDS);
}

gpu::Format TVzGraphicsSpecs::FindCompatiableTextureCubeFormat(gpu::Format Format) const {
  return FindCompatiable(*m_Gfx, m_DisplayMode.ModeFormat, TextureKind(ResourceType::CubeTexture),
                         Format, m_Gfx->InitParamsActual()->m_FormatTextureCube);
}

gpu::Format TVzGraphicsSpecs::FindCompatiableTextureCubeRTFormat(gpu::Format Format) const {
  return FindCompatiable(*m_Gfx, m_DisplayMode.ModeFormat,
                         RenderTargetKind(ResourceType::CubeTexture), Format,
                         m_Gfx->InitParamsActual()->m_FormatTextureCubeRT);
}

gpu::Format TVzGraphicsSpecs::FindCompatiableTextureVolumeFormat(gpu::Format Format) const {
  return FindCompatiable(*m_Gfx, m_DisplayMode.ModeFormat, TextureKind(ResourceType::VolumeTexture),
                         Format, m_Gfx->InitParamsActual()->m_FormatTextureVolume);
}

gpu::Format TVzGraphicsSpecs::FindCompatiableSurfaceRTFormat(gpu::Format Format) const {
  return FindCompatiable(*m_Gfx, m_DisplayMode.ModeFormat, RenderTargetKind(ResourceType::Surface),
                         Format, m_Gfx->InitParamsActual()->m_FormatSurfaceRT);
}

gpu::Format TVzGraphicsSpecs::FindCompatiableSurfaceDSFormat(gpu::Format Format) const {
  return FindCompatiable(*m_Gfx, m_DisplayMode.ModeFormat, DepthStencilKind(ResourceType::Surface),
                         Format, m_Gfx->InitParamsActual()->m_FormatSurfaceDS);
}

std::uint32_t TVzGraphicsSpecs::GetVRAM() const {
  const gpu::Adapter* Adapter = m_Gfx->D3D9();
  // Returns 0 when there is no adapter, otherwise the total the adapter reports.
  return Adapter != nullptr ? Adapter->GetVideoMemoryTotal() : 0;
}

std::uint32_t TVzGraphicsSpecs::GetVRAMFree() const {
  const gpu::Adapter* Adapter = m_Gfx->D3D9();
  return Adapter != nullptr ? Adapter->GetVideoMemoryFree() : 0;
}
