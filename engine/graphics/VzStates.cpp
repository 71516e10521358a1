/*
 * Implements the three state caches. Each setter stores its value in a fixed array and sends it to
 * the device when there is one, and each getter asks the device, falling back to the array when
 * there is none. SetDefaults writes the engine's starting values through those same setters, so
 * the arrays fill even without a device. SetFromMemory later replays the arrays to the device in a
 * fixed order. Sampler and stage loops stop at the smaller of the device's MaxTextureBlendStages
 * cap and the 16 array rows.
 */
#include "engine/graphics/VzStates.h"

#include <algorithm>

#include "engine/graphics/VzGraphics.h"

namespace {

using RS = gpu::RenderState;
using SS = gpu::SamplerState;
using TSS = gpu::TextureStageState;

// Every render state the device defines, ascending: the order SetFromMemory sends them in.
constexpr std::array<std::uint32_t, 103> kDefinedRenderStates = {
    7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,
    36,  37,  38,  48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132,
    133, 134, 135, 136, 137, 139, 140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155,
    156, 157, 158, 159, 160, 161, 162, 163, 165, 166, 167, 168, 170, 171, 172, 173, 174, 175,
    176, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194,
    195, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
// SetFromMemory sends states in this array's order, so the ascending order is checked at compile
// time; an edit that breaks it stops the build.
static_assert(std::is_sorted(kDefinedRenderStates.begin(), kDefinedRenderStates.end()));

// The 18 stage states that SetFromMemory replays for each stage, in this order. A stage state held
// in m_States but absent here is cached, yet it is not sent again by SetFromMemory.
constexpr std::array<TSS, 18> kStageStatesSent = {TSS::ColorOp,        TSS::ColorArg1,
                                                  TSS::ColorArg2,      TSS::AlphaOp,
                                                  TSS::AlphaArg1,      TSS::AlphaArg2,
                                                  TSS::BumpEnvMat00,   TSS::BumpEnvMat01,
                                                  TSS::BumpEnvMat10,   TSS::BumpEnvMat11,
                                                  TSS::TexCoordIndex,  TSS::BumpEnvLScale,
                                                  TSS::BumpEnvLOffset, TSS::TextureTransformFlags,
                                                  TSS::ColorArg0,      TSS::AlphaArg0,
                                                  TSS::ResultArg,      TSS::Constant};

// SetFromMemory replays sampler states from kFirstSamplerState through kLastSamplerState
// inclusive, which is 13 per sampler. Slot 0 of each row is never sent.
constexpr std::uint32_t kFirstSamplerState = 1;
constexpr std::uint32_t kLastSamplerState = 13;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Render states

gpu::Result TVzRenderStates::Write(gpu::RenderState State, std::uint32_t Value) {
  // The modulo keeps the index inside m_States for any enum value. The value is stored before the
  // device is consulted, so the cache holds it even when there is no device and the call returns
  // InvalidCall.
  m_States[static_cast<std::uint32_t>(State) % gpu::kRenderStateSlots] = Value;
  gpu::Device* Device = m_Gfx->Device();
  return Device ? Device->SetRenderState(State, Value) : gpu::Result::InvalidCall;
}

std::uint32_t TVzRenderStates::Read(gpu::RenderState State) const {
  const gpu::Device* Device = m_Gfx->Device();
  // The device is asked first, so a value changed directly on the device shows here. The cached
  // value answers only when there is no device.
  return Device ? Device->GetRenderState(State) : Stored(State);
}

// Every value goes through Write, so each one is cached even without a device and, when a device
// exists, is also sent at once.
void TVzRenderStates::SetDefaults() {
  using namespace gpu;
  SetZEnable(false);
  SetFillMode(fill::Solid);
  SetShadeMode(2);  // Gouraud
  SetZWriteEnable(true);
  SetAlphaTestEnable(true);
  SetLastPixel(true);
  SetSrcBlend(blend::SrcAlpha);
  SetDestBlend(blend::InvSrcAlpha);
  SetBlendOp(blend_op::Add);
  SetCullMode(cull::CCW);
  SetZFunc(cmp::LessEqual);
  // Together with AlphaTestEnable set above, this reference and the GreaterEqual function make the
  // alpha test compare each pixel's alpha against 16.
  SetAlphaRef(16);
  SetAlphaFunc(cmp::GreaterEqual);
  SetDitherEnable(false);
  SetAlphaBlendEnable(true);
  SetFogEnable(false);
  SetSpecularEnable(false);
  SetFogColor(0);
  SetFogTableMode(0);
  SetFogVertexMode(0);
  SetFogStart(0.0f);
  SetFogEnd(1.0f);
  SetFogDensity(1.0f);
  SetRangeFogEnable(false);
  SetStencilEnable(false);
  SetStencilFail(stencil_op::Keep);
  SetStencilZFail(stencil_op::Keep);
  SetStencilPass(stencil_op::Keep);
  SetStencilFunc(cmp::Always);
  SetStencilRef(0);
  SetStencilMask(0xFFFFFFFFu);
  SetStencilWriteMask(0xFFFFFFFFu);
  SetTextureFactor(0xFFFFFFFFu);
  // Writing through Write is exactly what the SetWrap<n> setters do, so this loop is the same as
  // calling SetWrap0 … SetWrap15 with 0.
  for (RS Wrap : {RS::Wrap0, RS::Wrap1, RS::Wrap2, RS::Wrap3, RS::Wrap4, RS::Wrap5, RS::Wrap6,
                  RS::Wrap7, RS::Wrap8, RS::Wrap9, RS::Wrap10, RS::Wrap11, RS::Wrap12, RS::Wrap13,
                  RS::Wrap14, RS::Wrap15}) {
    Write(Wrap, 0);
  }
  SetClipping(true);
  SetLighting(false);
  SetAmbient(0);
  SetColorVertex(true);
  SetLocalViewer(true);
  SetNormalizeNormals(true);
  SetDiffuseMaterialSource(material_source::Color1);
  SetSpecularMaterialSource(material_source::Color2);
  SetAmbientMaterialSource(material_source::Material);
  SetEmissiveMaterialSource(material_source::Material);
  SetVertexBlend(0);
  SetClipPlaneEnable(0);
  SetPointSize(4.0f);
  SetPointSizeMin(1.0f);
  SetPointSpriteEnable(false);
  SetPointScaleEnable(false);
  SetPointScaleA(0.0f);
  SetPointScaleB(0.0f);
  SetPointScaleC(0.0f);
  SetMultisampleAntialias(true);
  SetMultisampleMask(0xFFFFFFFFu);
  SetPatchEdgeStyle(0);
  SetDebugMonitorToken(1);
  SetIndexedVertexBlendEnable(false);
  SetColorWriteEnable(0xF);
  SetTweenFactor(0.0f);
  Write(RS::PositionDegree, 3);  // cubic
  Write(RS::NormalDegree, 1);    // linear
  SetScissorTestEnable(false);
  SetSlopeScaleDepthBias(0.0f);
  SetAntialiasedLineEnable(false);
  SetMinTessellationLevel(1.0f);
  SetMaxTessellationLevel(1.0f);
  SetAdaptiveTessX(0.0f);
  SetAdaptiveTessY(0.0f);
  SetAdaptiveTessZ(1.0f);
  SetAdaptiveTessW(0.0f);
  SetEnableAdaptiveTessellation(false);
  SetTwoSidedStencilMode(false);
  SetCCWStencilFail(stencil_op::Keep);
  SetCCWStencilZFail(stencil_op::Keep);
  SetCCWStencilPass(stencil_op::Keep);
  SetCCWStencilFunc(cmp::Always);
  SetColorWriteEnable1(0xF);
  SetColorWriteEnable2(0xF);
  SetColorWriteEnable3(0xF);
  SetBlendFactor(0xFFFFFFFFu);
  SetSRGBWriteEnable(false);
  SetDepthBias(0.0f);
  SetSeparateAlphaBlendEnable(true);
  SetSrcBlendAlpha(blend::One);
  SetDestBlendAlpha(blend::One);
  SetBlendOpAlpha(blend_op::Add);
  // The engine leaves the maximum point size to the device; remembering the device's own value
  // keeps a reset from replacing it with an empty slot's zero.
  if (const gpu::Device* Device = m_Gfx->Device()) {
    // The value goes straight into the array rather than through Write, so nothing is sent now;
    // only a later SetFromMemory sends it back.
    m_States[static_cast<std::uint32_t>(RS::PointSizeMax)] =
        Device->GetRenderState(RS::PointSizeMax);
  }
}

// States missing from kDefinedRenderStates are never replayed, even when their slots hold values.
// Each SetRenderState result is ignored, so one refused state does not stop the rest.
void TVzRenderStates::SetFromMemory() {
  gpu::Device* Device = m_Gfx->Device();
  if (!Device) return;
  for (std::uint32_t State : kDefinedRenderStates) {
    Device->SetRenderState(static_cast<RS>(State), m_States[State]);
  }
}

// ---------------------------------------------------------------------------------------------
// Sampler states

std::uint32_t TVzSamplerStates::SamplerCount() const {
  // The clamp keeps every loop inside m_States: a cap of 8 gives 8 samplers, and a cap of 20 gives
  // 16.
  return std::min(m_Gfx->Caps().MaxTextureBlendStages, kSamplers);
}

std::uint32_t TVzSamplerStates::Stored(std::uint32_t Sampler, gpu::SamplerState State) const {
  const auto N = static_cast<std::uint32_t>(State);
  // Both indices are range-checked, so an out-of-range sampler or state reads 0 instead of memory
  // outside the array.
  return Sampler < kSamplers && N < gpu::kSamplerStateSlots ? m_States[Sampler][N] : 0;
}

gpu::Result TVzSamplerStates::Write(std::uint32_t Sampler, gpu::SamplerState State,
                                    std::uint32_t Value) {
  const auto N = static_cast<std::uint32_t>(State);
  // Out-of-range input is rejected before anything is stored, so neither the cache nor the device
  // changes.
  if (Sampler >= kSamplers || N >= gpu::kSamplerStateSlots) return gpu::Result::InvalidCall;
  m_States[Sampler][N] = Value;
  gpu::Device* Device = m_Gfx->Device();
  return Device ? Device->SetSamplerState(Sampler, State, Value) : gpu::Result::InvalidCall;
}

std::uint32_t TVzSamplerStates::Read(std::uint32_t Sampler, gpu::SamplerState State) const {
  const gpu::Device* Device = m_Gfx->Device();
  // Same order as the render states: the device first, the cache only when there is no device.
  return Device ? Device->GetSamplerState(Sampler, State) : Stored(Sampler, State);
}

void TVzSamplerStates::SetDefaults() {
  using namespace gpu;
  // Only samplers below SamplerCount() get defaults. The rows above it keep what the cache already
  // holds, which is zero on a fresh object, and SetFromMemory skips them as well.
  for (std::uint32_t S = 0; S < SamplerCount(); ++S) {
    SetAddressU(S, address::Wrap);
    SetAddressV(S, address::Wrap);
    SetAddressW(S, address::Wrap);
    SetBorderColor(S, 0);
    SetMagFilter(S, filter::Point);
    SetMinFilter(S, filter::Point);
    SetMipFilter(S, filter::None);
    SetMipMapLodBias(S, 0.0f);
    SetMaxMipLevel(S, 0);
    SetMaxAnisotropy(S, 1);
    SetSRGBTexture(S, false);
    SetElementIndex(S, 0);
    SetDMapOffset(S, 0);
  }
}

void TVzSamplerStates::SetFromMemory() {
  gpu::Device* Device = m_Gfx->Device();
  if (!Device) return;
  // The loop bounds match SetDefaults, so exactly the samplers that received defaults are
  // restored. Each SetSamplerState result is ignored.
  for (std::uint32_t S = 0; S < SamplerCount(); ++S) {
    for (std::uint32_t N = kFirstSamplerState; N <= kLastSamplerState; ++N) {
      Device->SetSamplerState(S, static_cast<SS>(N), m_States[S][N]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Texture stage states

std::uint32_t TVzTextureStageStates::StageCount() const {
  // The same clamp as SamplerCount: the smaller of the device cap and kStages.
  return std::min(m_Gfx->Caps().MaxTextureBlendStages, kStages);
}

std::uint32_t TVzTextureStageStates::Stored(std::uint32_t Stage,
                                            gpu::TextureStageState State) const {
  const auto N = static_cast<std::uint32_t>(State);
  // Range-checked like the sampler store: an out-of-range stage or state reads 0.
  return Stage < kStages && N < gpu::kTextureStageStateSlots ? m_States[Stage][N] : 0;
}

gpu::Result TVzTextureStageStates::Write(std::uint32_t Stage, gpu::TextureStageState State,
                                         std::uint32_t Value) {
  const auto N = static_cast<std::uint32_t>(State);
  // Invalid input leaves both the cache and the device untouched.
  if (Stage >= kStages || N >= gpu::kTextureStageStateSlots) return gpu::Result::InvalidCall;
  m_States[Stage][N] = Value;
  gpu::Device* Device = m_Gfx->Device();
  return Device ? Device->SetTextureStageState(Stage, State, Value) : gpu::Result::InvalidCall;
}

std::uint32_t TVzTextureStageStates::Read(std::uint32_t Stage, gpu::TextureStageState State) const {
  const gpu::Device* Device = m_Gfx->Device();
  // The device value is read first; the cache answers only when there is no device.
  return Device ? Device->GetTextureStageState(Stage, State) : Stored(Stage, State);
}

void TVzTextureStageStates::SetDefaults() {
  using namespace gpu;
  for (std::uint32_t Stage = 0; Stage < StageCount(); ++Stage) {
    // Stage 0 starts with Modulate of Texture and Diffuse for both colour and alpha. Every later
    // stage starts with its colour and alpha ops set to Disable, taking Current as its second
    // argument.
    if (Stage == 0) {
      SetColorOp(Stage, texture_op::Modulate);
      SetColorArg1(Stage, texture_arg::Texture);
      SetColorArg2(Stage, texture_arg::Diffuse);
      SetAlphaOp(Stage, texture_op::Modulate);
      SetAlphaArg1(Stage, texture_arg::Texture);
      SetAlphaArg2(Stage, texture_arg::Diffuse);
    } else {
      SetColorOp(Stage, texture_op::Disable);
      SetColorArg1(Stage, texture_arg::Texture);
      SetColorArg2(Stage, texture_arg::Current);
      SetAlphaOp(Stage, texture_op::Disable);
      SetAlphaArg1(Stage, texture_arg::Diffuse);
      SetAlphaArg2(Stage, texture_arg::Current);
    }
    SetColorArg0(Stage, texture_arg::Current);
    SetAlphaArg0(Stage, texture_arg::Current);
    SetBumpEnvMat00(Stage, 0.0f);
    SetBumpEnvMat01(Stage, 0.0f);
    SetBumpEnvMat10(Stage, 0.0f);
    SetBumpEnvMat11(Stage, 0.0f);
    SetBumpEnvLScale(Stage, 0.0f);
    SetBumpEnvLOffset(Stage, 0.0f);
    // Each stage reads the texture-coordinate set of its own index, so stage 2 uses set 2.
    SetTexCoordIndex(Stage, Stage);
    SetTextureTransformFlags(Stage, texture_transform::Disable);
    SetResultArg(Stage, texture_arg::Current);
    SetConstant(Stage, 0);
  }
}

void TVzTextureStageStates::SetFromMemory() {
  gpu::Device* Device = m_Gfx->Device();
  if (!Device) return;
  // Only the states in kStageStatesSent are replayed, for the same stages that SetDefaults covers.
  // Each SetTextureStageState result is ignored.
  for (std::uint32_t Stage = 0; Stage < StageCount(); ++Stage) {
    for (TSS State : kStageStatesSent) {
      Device->SetTextureStageState(Stage, State,
                                   m_States[Stage][static_cast<std::uint32_t>(State)]);
    }
  }
}
