/*
 * Builds an additional swap chain. Missing back buffer sizes come from the window's client area, a
 * missing format comes from the owning device, and a sample count of 1 is folded to none. It then
 * creates a non-lockable render target as the chain's back buffer and presents it to the chain's
 * window through the device.
 */
#include "platform/gpu/SwapChain.h"

#include <algorithm>

#include "platform/gpu/Surface.h"
#include "platform/os/Window.h"

namespace gpu {

Result SwapChain::Create(Device& Owner, PresentParameters& Params,
                         std::unique_ptr<SwapChain>& Out) {
  Out.reset();
  // The window must exist, or nothing is created and Out stays empty.
  if (Params.DeviceWindow == os::kNoWindow || !os::IsWindow(Params.DeviceWindow)) {
    return Result::InvalidCall;
  }
  PresentParameters P = Params;
  const os::Rect Client = os::GetClientRect(P.DeviceWindow);
  // A zero size takes the client size, but at least 1, so a 0 × 0 client area gives a 1 × 1 back
  // buffer.
  if (P.BackBufferWidth == 0)
    P.BackBufferWidth = static_cast<std::uint32_t>(std::max(Client.Width(), 1));
  if (P.BackBufferHeight == 0)
    P.BackBufferHeight = static_cast<std::uint32_t>(std::max(Client.Height(), 1));
  if (P.BackBufferFormat == Format::Unknown)
    P.BackBufferFormat = Owner.GetPresentParameters().BackBufferFormat;
  if (P.MultiSampleType == 1) P.MultiSampleType = 0;
  std::unique_ptr<SwapChain> Chain(new SwapChain(Owner));
  const std::uint32_t Samples = P.MultiSampleType >= 2 ? P.MultiSampleType : 0;
  Result R =
      Surface::CreateRenderTarget(Owner, P.BackBufferWidth, P.BackBufferHeight, P.BackBufferFormat,
                                  Samples, P.MultiSampleQuality, false, Chain->m_BackBuffer);
  if (Failed(R)) return R;
  Chain->m_BackBuffer->SetBackBuffer(true);
  Chain->m_Params = P;
  // The caller sees the filled-in parameters only on success; on failure Params is left untouched.
  Params = P;
  Out = std::move(Chain);
  return Result::Ok;
}

SwapChain::~SwapChain() = default;

Result SwapChain::Present(std::uint32_t /*Flags*/) {
  // A lost device presents nothing; Flags are never looked at.
  if (m_Device->IsLost()) return Result::DeviceLost;
  m_Device->PresentSurface(*m_BackBuffer, m_Params.DeviceWindow);
  return Result::Ok;
}

}  // namespace gpu
