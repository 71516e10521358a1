#include "engine/graphics/VzSurfaces.h"

#include "engine/graphics/VzGraphicsSpecs.h"

namespace {

gpu::Viewport WholeSurface(std::uint32_t Width, std::uint32_t Height) {
  gpu::Viewport view;
  view.Width = Width;
  view.Height = Height;
  return view;
}

gpu::Format RenderTargetFormat(TVzGraphics& Gfx, gpu::Format Requested) {
  if (Requested == gpu::Format::Unknown) return Gfx.Params()->m_FormatSurfaceRT;
  TVzGraphicsSpecs* specs = Gfx.Specs();
  return specs != nullptr ? specs->FindCompatiableSurfaceRTFormat(Requested) : Requested;
}

gpu::Format DepthStencilFormat(TVzGraphics& Gfx, gpu::Format Requested) {
  if (Requested == gpu::Format::Unknown) return Gfx.Params()->m_FormatSurfaceDS;
  TVzGraphicsSpecs* specs = Gfx.Specs();
  return specs != nullptr ? specs->FindCompatiableSurfaceDSFormat(Requested) : Requested;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzSurface

TVzSurface::~TVzSurface() { Release(); }

TVzResult TVzSurface::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzRes::Initialize(VzCore);
  if (VzResFail(result)) return result;
  Release();
  return result;
}

TVzResult TVzSurface::Finalize() {
  const TVzResult result = TVzRes::Finalize();
  if (VzResFail(result)) return result;
  Release();
  return result;
}

void TVzSurface::SetSurface(gpu::Surface* Value) {
  if (Value == nullptr) {
    Release();
    return;
  }
  // Adopting someone else's surface ends ownership of one made here.
  if (Value != m_Owned.get()) m_Owned.reset();
  m_Surface = Value;
  const gpu::SurfaceDesc desc = Value->GetDesc();
  m_Format = desc.Format;
  m_Width = desc.Width;
  m_Height = desc.Height;
  m_ViewPort = WholeSurface(m_Width, m_Height);
  m_Enabled = true;
}

void TVzSurface::Release() {
  DropDeviceSurface();
  m_Enabled = false;
  m_Format = gpu::Format::Unknown;
  m_Width = 0;
  m_Height = 0;
  m_ViewPort = WholeSurface(0, 0);
}

void TVzSurface::OnDeviceLost() { DropDeviceSurface(); }

void TVzSurface::Adopt(std::unique_ptr<gpu::Surface> Made) {
  m_Owned = std::move(Made);
  SetSurface(m_Owned.get());
}

// Enabled without a device surface, as after a loss: the reset handler makes it.
TVzResult TVzSurface::MakeOnReset(std::uint32_t Width, std::uint32_t Height, gpu::Format Format) {
  m_Format = Format;
  m_Width = Width;
  m_Height = Height;
  m_ViewPort = WholeSurface(Width, Height);
  m_Enabled = true;
  return grOk;
}

void TVzSurface::DropDeviceSurface() {
  m_Surface = nullptr;
  m_Owned.reset();
}

gpu::Device* TVzSurface::MakingDevice() const {
  TVzGraphics* gfx = Gfx();
  return gfx != nullptr ? gfx->Device() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TVzSurfaceRT

TVzResult TVzSurfaceRT::CreateRenderTarget(std::uint32_t Width, std::uint32_t Height,
                                           gpu::Format Format) {
  Release();
  gpu::Device* device = MakingDevice();
  if (device == nullptr) return grFail;
  TVzGraphics& gfx = *Gfx();
  const gpu::Format format = RenderTargetFormat(gfx, Format);
  if (gfx.DefersDefaultPool()) return MakeOnReset(Width, Height, format);
  std::unique_ptr<gpu::Surface> made;
  if (gpu::Failed(gpu::Surface::CreateRenderTarget(*device, Width, Height, format,
                                                   gfx.Params()->m_AntialiasingSampleCount, 0,
                                                   false, made)))
    return grFail;
  Adopt(std::move(made));
  return grOk;
}

void TVzSurfaceRT::OnDeviceReset() {
  if (!m_Enabled) return;
  const std::uint32_t width = m_Width, height = m_Height;
  const gpu::Format format = m_Format;
  // A failure leaves the surface released and disabled.
  CreateRenderTarget(width, height, format);
}

// ---------------------------------------------------------------------------------------------
// TVzSurfaceDS

TVzResult TVzSurfaceDS::CreateDepthStencil(std::uint32_t Width, std::uint32_t Height,
                                           gpu::Format Format) {
  Release();
  gpu::Device* device = MakingDevice();
  if (device == nullptr) return grFail;
  TVzGraphics& gfx = *Gfx();
  const gpu::Format format = DepthStencilFormat(gfx, Format);
  if (gfx.DefersDefaultPool()) return MakeOnReset(Width, Height, format);
  std::unique_ptr<gpu::Surface> made;
  if (gpu::Failed(gpu::Surface::CreateDepthStencil(*device, Width, Height, format,
                                                   gfx.Params()->m_AntialiasingSampleCount, 0,
                                                   true, made)))
    return grFail;
  Adopt(std::move(made));
  return grOk;
}

void TVzSurfaceDS::OnDeviceReset() {
  if (!m_Enabled) return;
  const std::uint32_t width = m_Width, height = m_Height;
  const gpu::Format format = m_Format;
  CreateDepthStencil(width, height, format);
}

// ---------------------------------------------------------------------------------------------
// TVzSurfaceMgr

TVzSurfaceRT* TVzSurfaceMgr::CreateRenderTargetSurface(std::string_view Name, std::uint32_t Width,
                                                       std::uint32_t Height, gpu::Format Format) {
  return CreateResource<TVzSurfaceRT>(Name, [&](TVzSurfaceRT& Surface) {
    return Surface.CreateRenderTarget(Width, Height, Format);
  });
}

TVzSurfaceDS* TVzSurfaceMgr::CreateDepthStencilSurface(std::string_view Name, std::uint32_t Width,
                                                       std::uint32_t Height, gpu::Format Format) {
  return CreateResource<TVzSurfaceDS>(Name, [&](TVzSurfaceDS& Surface) {
    return Surface.CreateDepthStencil(Width, Height, Format);
  });
}

TVzSurface* TVzSurfaceMgr::FindSurface(std::string_view Name) const {
  return dynamic_cast<TVzSurface*>(FindResource(Name));
}

void TVzSurfaceMgr::ResourceLost(TVzRes& Res) {
  if (auto* surface = dynamic_cast<TVzSurface*>(&Res)) surface->OnDeviceLost();
}

void TVzSurfaceMgr::ResourceReset(TVzRes& Res) {
  if (auto* surface = dynamic_cast<TVzSurface*>(&Res)) surface->OnDeviceReset();
}
