// Render-target and depth-stencil surfaces. A surface is either made by itself (and owned) or a
// wrapper of a device surface that belongs to someone else: the back buffer, a swap chain's back
// buffer, a level or face of a render-target or depth texture. Wrappers are released and
// re-wrapped by their owners across a device reset; made surfaces re-make themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/graphics/VzResources.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Surface.h"

// What a render target and a depth-stencil surface differ in when made.
struct TVzSurfaceKind;

class TVzSurface : public TVzRes {
 public:
  ~TVzSurface() override;

  TVzResult Initialize(TVzCore* VzCore) override;
  TVzResult Finalize() override;

  gpu::Surface* Surface() const { return m_Surface; }
  // Adopts a device surface owned elsewhere: reads its format and size, covers it with the
  // viewport and enables the surface. nullptr releases instead.
  void SetSurface(gpu::Surface* Value);
  const gpu::Viewport* ViewPort() const { return &m_ViewPort; }
  gpu::Format Format() const { return m_Format; }
  std::uint32_t Width() const { return m_Width; }
  std::uint32_t Height() const { return m_Height; }
  bool Enabled() const { return m_Enabled; }

  // Drops the device surface (freed when it was made here); disabled, no format, no size.
  void Release();

  // Loss drops the device surface only; reset re-makes an enabled surface of our own.
  virtual void OnDeviceLost();
  virtual void OnDeviceReset() {}

 protected:
  // Takes ownership of a surface made here and adopts it; shared tail of the make operations.
  void Adopt(std::unique_ptr<gpu::Surface> Made);
  // Format 0: the kind's run-time format; otherwise through its fallback. The run-time sample
  // count applies; grOk or grFail (released).
  TVzResult Make(std::uint32_t Width, std::uint32_t Height, gpu::Format Format,
                 const TVzSurfaceKind& Kind);
  // After a reset, an enabled surface is made again at its size and format; a failure leaves it
  // released and disabled.
  void Remake(const TVzSurfaceKind& Kind);
  // The make operations while the device is lost: the surface is left to the reset handler.
  TVzResult MakeOnReset(std::uint32_t Width, std::uint32_t Height, gpu::Format Format);
  void DropDeviceSurface();
  TVzGraphics* Gfx() const { return m_Core != nullptr ? m_Core->Graphics() : nullptr; }
  // The device and run-time parameters a make operation needs; nullptr before the device exists.
  gpu::Device* MakingDevice() const;

  gpu::Surface* m_Surface = nullptr;
  std::unique_ptr<gpu::Surface> m_Owned;  // set when the surface was made here
  gpu::Viewport m_ViewPort;
  gpu::Format m_Format = gpu::Format::Unknown;
  std::uint32_t m_Width = 0;
  std::uint32_t m_Height = 0;
  bool m_Enabled = false;
};

class TVzSurfaceRT : public TVzSurface {
 public:
  // Format 0: the run-time render-target surface format; otherwise through the fallback. The
  // run-time sample count applies; grOk or grFail (released).
  TVzResult CreateRenderTarget(std::uint32_t Width, std::uint32_t Height, gpu::Format Format);
  void OnDeviceReset() override;
};

class TVzSurfaceDS : public TVzSurface {
 public:
  // Format 0: the run-time depth-stencil format; otherwise through the fallback. The content is
  // discarded between frames; grOk or grFail (released).
  TVzResult CreateDepthStencil(std::uint32_t Width, std::uint32_t Height, gpu::Format Format);
  void OnDeviceReset() override;
};

class TVzSurfaceMgr : public TVzDeviceResMgr {
 public:
  TVzSurfaceRT* CreateRenderTargetSurface(std::string_view Name, std::uint32_t Width,
                                          std::uint32_t Height, gpu::Format Format);
  TVzSurfaceDS* CreateDepthStencilSurface(std::string_view Name, std::uint32_t Width,
                                          std::uint32_t Height, gpu::Format Format);
  TVzSurface* FindSurface(std::string_view Name) const;
  void DeleteSurface(std::int32_t Index) { DeleteResource(Index); }
  void RemoveSurface(TVzSurface* Surface) { RemoveResource(Surface); }

 protected:
  void ResourceLost(TVzRes& Res) override;
  void ResourceReset(TVzRes& Res) override;
};
