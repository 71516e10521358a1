/*
 * Wraps an extra swap chain for another window and exposes its back buffer as a TVzSurfaceRT owned
 * by this object. SetUp copies the device's present settings except size and window, and Resize
 * changes size, format and multisampling. Both end in Restore, which builds the chain again and
 * wraps its new back buffer. ReleaseChain unwraps the surface before it drops the chain.
 */
#include "engine/graphics/VzGraphics.h"
#include "engine/graphics/VzSurfaces.h"
#include "platform/gpu/SwapChain.h"

TVzSwapChain::TVzSwapChain(TVzGraphics* Gfx)
    : m_Gfx(Gfx), m_RenderTarget(std::make_unique<TVzSurfaceRT>()) {
  // The surface is initialised against the core once here; Restore and ReleaseChain only change
  // which back buffer it wraps.
  m_RenderTarget->Initialize(Gfx->Core());
}

// The wrapper forgets the back buffer before the chain that owns it goes.
TVzSwapChain::~TVzSwapChain() { ReleaseChain(); }

TVzResult TVzSwapChain::Present() {
  if (!m_SwapChain) return grFail;
  // DoNotWait is passed so Present does not block; without a chain, or on any failure, it reports
  // grFail.
  return gpu::Succeeded(m_SwapChain->Present(gpu::present_flags::DoNotWait)) ? grOk : grFail;
}

TVzResult TVzSwapChain::SetUp(os::WindowHandle Handle, std::uint16_t SurfaceWidth,
                              std::uint16_t SurfaceHeight) {
  const gpu::PresentParameters& Device = m_Gfx->Device()->GetPresentParameters();
  gpu::PresentParameters P;
  P.BackBufferWidth = SurfaceWidth;
  P.BackBufferHeight = SurfaceHeight;
  P.BackBufferFormat = Device.BackBufferFormat;
  // One back buffer, and no depth-stencil is made with the chain.
  P.BackBufferCount = 1;
  P.MultiSampleType = Device.MultiSampleType;
  P.Effect = Device.Effect;
  P.DeviceWindow = Handle;
  P.Windowed = Device.Windowed;
  P.PresentationInterval = Device.PresentationInterval;
  P.EnableAutoDepthStencil = false;
  P.Flags = 0;
  m_PresentParams = P;
  return Restore();
}

TVzResult TVzSwapChain::Resize(std::uint16_t Width, std::uint16_t Height,
                               gpu::Format BackBufferFormat, std::uint32_t MultiSampleType) {
  ReleaseChain();
  m_PresentParams.BackBufferWidth = Width;
  m_PresentParams.BackBufferHeight = Height;
  m_PresentParams.BackBufferFormat = BackBufferFormat;
  m_PresentParams.MultiSampleType = MultiSampleType;
  return Restore();
}

void TVzSwapChain::ReleaseChain() {
  if (m_RenderTarget) m_RenderTarget->SetSurface(nullptr);
  m_SwapChain.reset();
}

TVzResult TVzSwapChain::Restore() {
  ReleaseChain();
  // A copy goes to the device, so m_PresentParams keeps the requested settings for the next Resize
  // or Restore.
  gpu::PresentParameters P = m_PresentParams;
  if (gpu::Failed(m_Gfx->Device()->CreateAdditionalSwapChain(P, m_SwapChain))) return grFail;
  m_RenderTarget->SetSurface(m_SwapChain->GetBackBuffer());
  return grOk;
}
