/*
 * Implements the surface wrappers and their manager. A TVzSurface holds a device surface pointer,
 * and also the unique_ptr that owns that surface when it was made here. SetSurface is the one
 * place that records format, size and viewport, for an outside surface and for one made through
 * Make alike. Make takes the format lookup and the creation call from a TVzSurfaceKind table, so
 * the render-target and depth-stencil subclasses differ only in the table they pass. On device
 * loss the manager drops each surface's device object but keeps size and format, and on reset
 * Remake builds any surface that is still enabled again from them.
 */
#include "engine/graphics/VzSurfaces.h"

#include "engine/graphics/VzGraphicsSpecs.h"

// Per-kind table of pointers to members: the parameter field that holds the default format, the
// specs method that maps a requested format to a supported one, and the gpu::Surface factory that
// makes the surface.
struct TVzSurfaceKind {
  gpu::Format TVzGraphicsParamsBase::*DefaultFormat;
  gpu::Format (TVzGraphicsSpecs::*CompatibleFormat)(gpu::Format) const;
  decltype(&gpu::Surface::CreateRenderTarget) Create;
  // The last argument of Create: render targets are not lockable, depth-stencil content is
  // discarded.
  bool CreateFlag;
};

namespace {

// Viewport over the whole surface; only width and height are set here.
gpu::Viewport WholeSurface(std::uint32_t Width, std::uint32_t Height) {
  gpu::Viewport view;
  view.Width = Width;
  view.Height = Height;
  return view;
}

constexpr TVzSurfaceKind kRenderTarget = {&TVzGraphicsParamsBase::m_FormatSurfaceRT,
                                          &TVzGraphicsSpecs::FindCompatiableSurfaceRTFormat,
                                          &gpu::Surface::CreateRenderTarget, false};
constexpr TVzSurfaceKind kDepthStencil = {&TVzGraphicsParamsBase::m_FormatSurfaceDS,
                                          &TVzGraphicsSpecs::FindCompatiableSurfaceDSFormat,
                                          &gpu::Surface::CreateDepthStencil, true};

// Unknown takes the kind's run-time default from the parameters; any other format goes through the
// kind's compatibility lookup, or is used as given while there are no specs.
gpu::Format KindFormat(TVzGraphics& Gfx, gpu::Format Requested, const TVzSurfaceKind& Kind) {
  if (Requested == gpu::Format::Unknown) return Gfx.Params()->*Kind.DefaultFormat;
  TVzGraphicsSpecs* specs = Gfx.Specs();
  return specs != nullptr ? (specs->*Kind.CompatibleFormat)(Requested) : Requested;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TVzSurface

TVzSurface::~TVzSurface() { Release(); }

// Base initialisation runs first, and only on its success does Release reset the surface to
// disabled and empty.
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

// Adopt passes the pointer it has just taken ownership of, so the identity check below keeps
// m_Owned alive in that case.
void TVzSurface::SetSurface(gpu::Surface* Value) {
  if (Value == nullptr) {
    Release();
    return;
  }
  // Adopting someone else's surface ends ownership of one made here.
  if (Value != m_Owned.get()) m_Owned.reset();
  m_Surface = Value;
  // Format, size and viewport are read from the surface itself, so a caller never supplies them.
  const gpu::SurfaceDesc desc = Value->GetDesc();
  m_Format = desc.Format;
  m_Width = desc.Width;
  m_Height = desc.Height;
  m_ViewPort = WholeSurface(m_Width, m_Height);
  m_Enabled = true;
}

// DropDeviceSurface frees a surface made here; a wrapped one is only forgotten.
void TVzSurface::Release() {
  DropDeviceSurface();
  m_Enabled = false;
  m_Format = gpu::Format::Unknown;
  m_Width = 0;
  m_Height = 0;
  m_ViewPort = WholeSurface(0, 0);
}

// Size, format and m_Enabled are kept so that OnDeviceReset can make the surface again.
void TVzSurface::OnDeviceLost() { DropDeviceSurface(); }

void TVzSurface::Adopt(std::unique_ptr<gpu::Surface> Made) {
  m_Owned = std::move(Made);
  SetSurface(m_Owned.get());
}

TVzResult TVzSurface::Make(std::uint32_t Width, std::uint32_t Height, gpu::Format Format,
                           const TVzSurfaceKind& Kind) {
  // Releasing first means every failure below leaves the surface disabled and empty, as the grFail
  // contract says.
  Release();
  gpu::Device* device = MakingDevice();
  if (device == nullptr) return grFail;
  TVzGraphics& gfx = *Gfx();
  const gpu::Format format = KindFormat(gfx, Format, Kind);
  // While the default pool is deferred nothing is created now; MakeOnReset records size and
  // format, and the reset handler's Remake creates the surface.
  if (gfx.DefersDefaultPool()) return MakeOnReset(Width, Height, format);
  std::unique_ptr<gpu::Surface> made;
  // The run-time antialiasing sample count applies to both kinds; CreateFlag supplies the kind's
  // last argument.
  if (gpu::Failed(Kind.Create(*device, Width, Height, format,
                              gfx.Params()->m_AntialiasingSampleCount, 0, Kind.CreateFlag, made)))
    return grFail;
  Adopt(std::move(made));
  return grOk;
}

void TVzSurface::Remake(const TVzSurfaceKind& Kind) {
  // Disabled surfaces, whether released or never made, stay empty after a reset.
  if (!m_Enabled) return;
  // Make releases first: size and format are read before.
  const std::uint32_t width = m_Width, height = m_Height;
  const gpu::Format format = m_Format;
  // The result is dropped: a failed Make has already left the surface released and disabled.
  Make(width, height, format, Kind);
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
  return Make(Width, Height, Format, kRenderTarget);
}

void TVzSurfaceRT::OnDeviceReset() { Remake(kRenderTarget); }

// ---------------------------------------------------------------------------------------------
// TVzSurfaceDS

TVzResult TVzSurfaceDS::CreateDepthStencil(std::uint32_t Width, std::uint32_t Height,
                                           gpu::Format Format) {
  return Make(Width, Height, Format, kDepthStencil);
}

void TVzSurfaceDS::OnDeviceReset() { Remake(kDepthStencil); }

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
  // A resource of another type under this name gives nullptr through the dynamic_cast.
  return dynamic_cast<TVzSurface*>(FindResource(Name));
}

void TVzSurfaceMgr::ResourceLost(TVzRes& Res) {
  if (auto* surface = dynamic_cast<TVzSurface*>(&Res)) surface->OnDeviceLost();
}

void TVzSurfaceMgr::ResourceReset(TVzRes& Res) {
  // Resources that are not surfaces are skipped; the virtual call reaches the render-target or
  // depth-stencil override.
  if (auto* surface = dynamic_cast<TVzSurface*>(&Res)) surface->OnDeviceReset();
}
