// What the display adapter offers: display resolutions (all, and those with the desktop's aspect),
// multisample counts, substitutes for unsupported formats, and video memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/Adapter.h"

class TVzGraphics;

class TVzGraphicsSpecs {
 public:
  struct TResolution {
    int AspX = 0, AspY = 0;  // aspect ratio in lowest terms
    std::uint32_t Width = 0, Height = 0;
    std::vector<std::uint32_t> RefreshRates;  // ascending, no duplicates
  };

  // Builds the resolution and antialias lists at once (the adapter exists, the device need not).
  explicit TVzGraphicsSpecs(TVzGraphics* Gfx);

  // Reads the adapter's current display mode; called after device creation.
  void Initialize();

  int ResolutionCount() const { return static_cast<int>(m_Resolutions.size()); }
  int CompatiableResolutionCount() const { return static_cast<int>(m_ResolutionsComp.size()); }
  int AntialiasCount() const { return static_cast<int>(m_Antialias.size()); }
  const TResolution& Resolutions(int Index) const { return m_Resolutions[Index]; }
  const TResolution& CompatiableResolutions(int Index) const { return m_ResolutionsComp[Index]; }
  int Antialias(int Index) const { return m_Antialias[Index]; }

  // Format itself when the adapter supports it for the kind's usage, else the supported entry of
  // the kind's table nearest by signed score difference, else the kind's actual default format.
  gpu::Format FindCompatiableTexture2DFormat(gpu::Format Format) const;
  gpu::Format FindCompatiableTexture2DRTFormat(gpu::Format Format) const;
  gpu::Format FindCompatiableTexture2DDSFormat(gpu::Format Format) const;
  gpu::Format FindCompatiableTextureCubeFormat(gpu::Format Format) const;
  gpu::Format FindCompatiableTextureCubeRTFormat(gpu::Format Format) const;
  gpu::Format FindCompatiableTextureVolumeFormat(gpu::Format Format) const;
  gpu::Format FindCompatiableSurfaceRTFormat(gpu::Format Format) const;
  gpu::Format FindCompatiableSurfaceDSFormat(gpu::Format Format) const;

  static void FindAsp(int Width, int Height, int& X, int& Y);
  // Bytes of video memory, 0 when unknown.
  std::uint32_t GetVRAM() const;
  std::uint32_t GetVRAMFree() const;

 private:
  TVzGraphics* m_Gfx;
  std::vector<TResolution> m_Resolutions;
  std::vector<TResolution> m_ResolutionsComp;
  std::vector<int> m_Antialias;
  gpu::DisplayMode m_DisplayMode;
};
