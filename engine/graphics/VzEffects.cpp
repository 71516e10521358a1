// Seam: the owner of effects fills this in.
#include "engine/graphics/VzEffects.h"

namespace {
constexpr gpu::Result NoEffect = gpu::Result::InvalidCall;
}

gpu::Result TVzEffect::SetInt(gpu::EffectHandle Handle, std::int32_t Value) {
  return m_Effect ? m_Effect->SetInt(Handle, Value) : NoEffect;
}
gpu::Result TVzEffect::SetVector(gpu::EffectHandle Handle, const TVzVec4& Value) {
  return m_Effect ? m_Effect->SetVector(Handle, &Value.x) : NoEffect;
}
gpu::Result TVzEffect::SetVectorArray(gpu::EffectHandle Handle, const TVzVec4* Values,
                                      std::uint32_t Count) {
  return m_Effect ? m_Effect->SetVectorArray(Handle, &Values->x, Count) : NoEffect;
}
gpu::Result TVzEffect::SetFloatArray(gpu::EffectHandle Handle, const float* Values,
                                     std::uint32_t Count) {
  return m_Effect ? m_Effect->SetFloatArray(Handle, Values, Count) : NoEffect;
}
