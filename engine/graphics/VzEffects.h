// Effects: a thin wrapper of the device layer's effect. (Seam: the owner fills it in; the setters
// below are what the light cache uses.)
#pragma once

#include <cstdint>

#include "engine/graphics/VzResources.h"
#include "engine/math/VzMath.h"
#include "platform/gpu/Effect.h"

class TVzEffect : public TVzRes {
 public:
  gpu::Effect* Effect() const { return m_Effect.get(); }

  gpu::Result SetInt(gpu::EffectHandle Handle, std::int32_t Value);
  gpu::Result SetVector(gpu::EffectHandle Handle, const TVzVec4& Value);
  gpu::Result SetVectorArray(gpu::EffectHandle Handle, const TVzVec4* Values, std::uint32_t Count);
  gpu::Result SetFloatArray(gpu::EffectHandle Handle, const float* Values, std::uint32_t Count);

 protected:
  std::unique_ptr<gpu::Effect> m_Effect;
};
