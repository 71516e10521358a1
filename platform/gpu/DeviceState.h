// The device's internal state, shared by the Device*.cpp units only.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_set>

#include "platform/gpu/Device.h"

namespace gpu {

struct DeviceState {
  Adapter* OwnerAdapter = nullptr;
  PresentParameters Params;
  std::unique_ptr<GlContext> Context;
  std::unordered_set<Resource*> Resources;
  std::size_t DefaultPoolCount = 0;
};

}  // namespace gpu
