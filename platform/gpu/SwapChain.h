// An additional swap chain: a back buffer of its own presented to another window through the
// device's one GL context. Its back buffer is a default-pool surface, so a reset waits for the
// chain to be released, as the device's rule for default-pool objects says.
#pragma once

#include <memory>

#include "platform/gpu/Device.h"
#include "platform/gpu/Surface.h"

namespace gpu {

class SwapChain {
 public:
  static Result Create(Device& Owner, PresentParameters& Params, std::unique_ptr<SwapChain>& Out);
  ~SwapChain();
  SwapChain(const SwapChain&) = delete;
  SwapChain& operator=(const SwapChain&) = delete;

  // Flags: present_flags::DoNotWait is accepted (presenting never blocks here).
  Result Present(std::uint32_t Flags = 0);
  Surface* GetBackBuffer() const { return m_BackBuffer.get(); }
  const PresentParameters& GetPresentParameters() const { return m_Params; }

 private:
  SwapChain(Device& Owner) : m_Device(&Owner) {}
  Device* m_Device;
  PresentParameters m_Params;
  std::unique_ptr<Surface> m_BackBuffer;
};

}  // namespace gpu
