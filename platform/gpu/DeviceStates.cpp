// States by number, transforms, material and lights: stored here, sent to GL at the next draw.
#include <bit>
#include <cstring>

#include "platform/gpu/Texture.h"
#include "platform/gpu/detail/DeviceState.h"

namespace gpu {

namespace {

// Float-valued states live in the same uint32 array as the rest, so their bits are stored as-is:
// FloatBits(1.0f) is what a later read must reinterpret as 1.0.
std::uint32_t FloatBits(float F) { return std::bit_cast<std::uint32_t>(F); }

// Only the listed numbers and the ranges 128 to 135 and 198 to 209 are accepted by SetRenderState;
// everything else is InvalidCall.
bool ValidRenderState(std::uint32_t N) {
  // clang-format off
  switch (N) {
    case 7: case 8: case 9: case 14: case 15: case 16: case 19: case 20: case 22: case 23:
    case 24: case 25: case 26: case 27: case 28: case 29: case 34: case 35: case 36: case 37:
    case 38: case 48: case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59:
    case 60: case 136: case 137: case 139: case 140: case 141: case 142: case 143: case 145:
    case 146: case 147: case 148: case 151: case 152: case 154: case 155: case 156: case 157:
    case 158: case 159: case 160: case 161: case 162: case 163: case 165: case 166: case 167:
    case 168: case 170: case 171: case 172: case 173: case 174: case 175: case 176: case 178:
    case 179: case 180: case 181: case 182: case 183: case 184: case 185: case 186: case 187:
    case 188: case 189: case 190: case 191: case 192: case 193: case 194: case 195:
      return true;
    default:
      return (N >= 128 && N <= 135) || (N >= 198 && N <= 209);
  }
  // clang-format on
}

}  // namespace

// clang-format off
std::uint32_t RenderStateDirtyBits(RenderState State) {
  using RS = RenderState;
  // A state not listed below returns 0. Its value is still stored by SetRenderState, but nothing
  // is marked for resending.
  switch (State) {
    case RS::ZEnable: case RS::ZWriteEnable: case RS::ZFunc:
      return dirty::Depth;
    case RS::SrcBlend: case RS::DestBlend: case RS::BlendOp: case RS::AlphaBlendEnable:
    case RS::SeparateAlphaBlendEnable: case RS::SrcBlendAlpha: case RS::DestBlendAlpha:
    case RS::BlendOpAlpha: case RS::BlendFactor:
      return dirty::Blend;
    case RS::FillMode: case RS::CullMode: case RS::DepthBias: case RS::SlopeScaleDepthBias:
    case RS::PointSize: case RS::MultisampleAntialias: case RS::SRGBWriteEnable:
    case RS::MultisampleMask:
      return dirty::Raster;
    case RS::StencilEnable: case RS::StencilFail: case RS::StencilZFail: case RS::StencilPass:
    case RS::StencilFunc: case RS::StencilRef: case RS::StencilMask: case RS::StencilWriteMask:
    case RS::TwoSidedStencilMode: case RS::CCWStencilFail: case RS::CCWStencilZFail:
    case RS::CCWStencilPass: case RS::CCWStencilFunc:
      return dirty::Stencil;
    case RS::ColorWriteEnable: case RS::ColorWriteEnable1: case RS::ColorWriteEnable2:
    case RS::ColorWriteEnable3:
      return dirty::ColorMask;
    case RS::ScissorTestEnable:
      return dirty::Scissor;
    case RS::AlphaTestEnable: case RS::AlphaFunc: case RS::Lighting: case RS::SpecularEnable:
    case RS::LocalViewer: case RS::NormalizeNormals: case RS::ColorVertex:
    case RS::DiffuseMaterialSource: case RS::SpecularMaterialSource:
    case RS::AmbientMaterialSource: case RS::EmissiveMaterialSource:
      return dirty::FixedKey;
    case RS::AlphaRef: case RS::TextureFactor:
      return dirty::FixedStages;
    case RS::Ambient:
      return dirty::FixedLighting;
    default:
      // clang-format on
      return 0;
  }
}

void ResetStatesToDefaults(DeviceState& S) {
  // Shader state is reset first, so its serial bump and Program dirty bit are included in the full
  // reset.
  ResetShaderState(S);
  using RS = RenderState;
  auto Set = [&S](RS State, std::uint32_t V) {
    S.RenderStates[static_cast<std::uint32_t>(State)] = V;
  };
  // Every state starts at 0 and only the non-zero defaults are set below. ZEnable follows whether
  // the device was created with an automatic depth-stencil buffer.
  S.RenderStates.fill(0);
  Set(RS::ZEnable, S.Params.EnableAutoDepthStencil ? 1 : 0);
  Set(RS::FillMode, fill::Solid);
  Set(RS::ShadeMode, 2);
  Set(RS::ZWriteEnable, 1);
  Set(RS::LastPixel, 1);
  Set(RS::SrcBlend, blend::One);
  Set(RS::DestBlend, blend::Zero);
  Set(RS::CullMode, cull::CCW);
  Set(RS::ZFunc, cmp::LessEqual);
  Set(RS::AlphaFunc, cmp::Always);
  Set(RS::FogEnd, FloatBits(1.0f));
  Set(RS::FogDensity, FloatBits(1.0f));
  Set(RS::StencilFail, stencil_op::Keep);
  Set(RS::StencilZFail, stencil_op::Keep);
  Set(RS::StencilPass, stencil_op::Keep);
  Set(RS::StencilFunc, cmp::Always);
  Set(RS::StencilMask, 0xFFFFFFFFu);
  Set(RS::StencilWriteMask, 0xFFFFFFFFu);
  Set(RS::TextureFactor, 0xFFFFFFFFu);
  Set(RS::Clipping, 1);
  Set(RS::Lighting, 1);
  Set(RS::ColorVertex, 1);
  Set(RS::LocalViewer, 1);
  Set(RS::DiffuseMaterialSource, material_source::Color1);
  Set(RS::SpecularMaterialSource, material_source::Color2);
  Set(RS::PointSize, FloatBits(1.0f));
  Set(RS::PointSizeMin, FloatBits(1.0f));
  Set(RS::PointScaleA, FloatBits(1.0f));
  Set(RS::MultisampleAntialias, 1);
  Set(RS::MultisampleMask, 0xFFFFFFFFu);
  Set(RS::PointSizeMax, FloatBits(64.0f));
  Set(RS::ColorWriteEnable, 0xF);
  Set(RS::BlendOp, blend_op::Add);
  Set(RS::PositionDegree, 3);
  Set(RS::NormalDegree, 1);
  Set(RS::MinTessellationLevel, FloatBits(1.0f));
  Set(RS::MaxTessellationLevel, FloatBits(1.0f));
  Set(RS::AdaptiveTessZ, FloatBits(1.0f));
  Set(RS::CCWStencilFail, stencil_op::Keep);
  Set(RS::CCWStencilZFail, stencil_op::Keep);
  Set(RS::CCWStencilPass, stencil_op::Keep);
  Set(RS::CCWStencilFunc, cmp::Always);
  Set(RS::ColorWriteEnable1, 0xF);
  Set(RS::ColorWriteEnable2, 0xF);
  Set(RS::ColorWriteEnable3, 0xF);
  Set(RS::BlendFactor, 0xFFFFFFFFu);
  Set(RS::SrcBlendAlpha, blend::One);
  Set(RS::DestBlendAlpha, blend::Zero);
  Set(RS::BlendOpAlpha, blend_op::Add);

  for (auto& Sampler : S.SamplerStates) {
    Sampler.fill(0);
    Sampler[static_cast<std::uint32_t>(SamplerState::AddressU)] = address::Wrap;
    Sampler[static_cast<std::uint32_t>(SamplerState::AddressV)] = address::Wrap;
    Sampler[static_cast<std::uint32_t>(SamplerState::AddressW)] = address::Wrap;
    Sampler[static_cast<std::uint32_t>(SamplerState::MagFilter)] = filter::Point;
    Sampler[static_cast<std::uint32_t>(SamplerState::MinFilter)] = filter::Point;
    Sampler[static_cast<std::uint32_t>(SamplerState::MipFilter)] = filter::None;
    Sampler[static_cast<std::uint32_t>(SamplerState::MaxAnisotropy)] = 1;
  }
  // Every sampler's bit is set so all samplers are resent: with 16 samplers the mask is 0xFFFF.
  S.DirtySamplerMask = (1u << kMaxSamplers) - 1;

  for (std::uint32_t Stage = 0; Stage < kMaxTextureStages; ++Stage) {
    auto& St = S.StageStates[Stage];
    St.fill(0);
    auto SetStage = [&St](TextureStageState State, std::uint32_t V) {
      St[static_cast<std::uint32_t>(State)] = V;
    };
    // Stage 0 modulates texture with current colour and selects texture alpha; every later stage
    // starts disabled. Each stage reads the texture coordinates of its own number.
    SetStage(TextureStageState::ColorOp, Stage == 0 ? texture_op::Modulate : texture_op::Disable);
    SetStage(TextureStageState::ColorArg1, texture_arg::Texture);
    SetStage(TextureStageState::ColorArg2, texture_arg::Current);
    SetStage(TextureStageState::AlphaOp, Stage == 0 ? texture_op::SelectArg1 : texture_op::Disable);
    SetStage(TextureStageState::AlphaArg1, texture_arg::Texture);
    SetStage(TextureStageState::AlphaArg2, texture_arg::Current);
    SetStage(TextureStageState::TexCoordIndex, Stage);
    SetStage(TextureStageState::ColorArg0, texture_arg::Current);
    SetStage(TextureStageState::AlphaArg0, texture_arg::Current);
    SetStage(TextureStageState::ResultArg, texture_arg::Current);
  }

  S.World.fill(Matrix());
  S.View_ = Matrix();
  S.Projection = Matrix();
  S.TextureMatrices.fill(Matrix());
  S.CurrentMaterial = Material();
  S.Lights.fill(Light());
  S.LightEnabled.fill(false);
  S.Textures.fill(nullptr);
  S.UserProgram = nullptr;
  S.Fvf = 0;
  S.FvfLayout = nullptr;
  S.Declaration = nullptr;
  S.Streams.fill(StreamBinding());
  S.Indices = nullptr;
  // Dirty All covers every group, and bumping each fixed-program serial makes uniforms already
  // uploaded count as out of date.
  S.Dirty = dirty::All;
  for (auto& Serial : S.FixedPrograms.Serial) ++Serial;
}

Result Device::SetRenderState(RenderState State, std::uint32_t Value) {
  const auto N = static_cast<std::uint32_t>(State);
  if (!ValidRenderState(N)) return Result::InvalidCall;
  DeviceState& S = *m_State;
  // Writing an unchanged value returns before any dirty bit or serial changes, so repeated
  // identical sets cost nothing at draw time.
  if (S.RenderStates[N] == Value) return Result::Ok;
  S.RenderStates[N] = Value;
  const std::uint32_t Bits = RenderStateDirtyBits(State);
  S.Dirty |= Bits;
  // Groups that live in uniforms also need their serial raised, not just the dirty bit.
  if (Bits & dirty::FixedStages) ++S.FixedPrograms.Serial[kGroupStages];
  if (Bits & dirty::FixedLighting) ++S.FixedPrograms.Serial[kGroupLighting];
  return Result::Ok;
}

std::uint32_t Device::GetRenderState(RenderState State) const {
  const auto N = static_cast<std::uint32_t>(State);
  // Reads are bounded by the slot count only, not ValidRenderState, so an unlisted in-range state
  // reads back its stored value, 0 after a reset.
  return N < kRenderStateSlots ? m_State->RenderStates[N] : 0;
}

Result Device::SetSamplerState(std::uint32_t Sampler, SamplerState State, std::uint32_t Value) {
  const auto N = static_cast<std::uint32_t>(State);
  // Slot 0 is refused for writes but may be read by GetSamplerState, which then returns its stored
  // 0.
  if (Sampler >= kMaxSamplers || N == 0 || N >= kSamplerStateSlots) return Result::InvalidCall;
  std::uint32_t& Slot = m_State->SamplerStates[Sampler][N];
  if (Slot == Value) return Result::Ok;
  Slot = Value;
  // The per-sampler bit lets the draw resend only the samplers that changed; the global Samplers
  // bit says that at least one did.
  m_State->DirtySamplerMask |= 1u << Sampler;
  m_State->Dirty |= dirty::Samplers;
  return Result::Ok;
}

std::uint32_t Device::GetSamplerState(std::uint32_t Sampler, SamplerState State) const {
  const auto N = static_cast<std::uint32_t>(State);
  if (Sampler >= kMaxSamplers || N >= kSamplerStateSlots) return 0;
  return m_State->SamplerStates[Sampler][N];
}

Result Device::SetTextureStageState(std::uint32_t Stage, TextureStageState State,
                                    std::uint32_t Value) {
  const auto N = static_cast<std::uint32_t>(State);
  if (Stage >= kMaxTextureStages || N == 0 || N >= kTextureStageStateSlots) {
    return Result::InvalidCall;
  }
  std::uint32_t& Slot = m_State->StageStates[Stage][N];
  if (Slot == Value) return Result::Ok;
  Slot = Value;
  // The stage constant is sent as a uniform, so it only needs a serial bump. Any other stage state
  // can change the generated program, so it marks the key instead.
  if (State == TextureStageState::Constant) {
    ++m_State->FixedPrograms.Serial[kGroupStages];
    m_State->Dirty |= dirty::FixedStages;
  } else {
    m_State->Dirty |= dirty::FixedKey;
  }
  return Result::Ok;
}

std::uint32_t Device::GetTextureStageState(std::uint32_t Stage, TextureStageState State) const {
  const auto N = static_cast<std::uint32_t>(State);
  if (Stage >= kMaxTextureStages || N >= kTextureStageStateSlots) return 0;
  return m_State->StageStates[Stage][N];
}

Result Device::SetTexture(std::uint32_t Stage, BaseTexture* Texture) {
  if (Stage >= kMaxSamplers) return Result::InvalidCall;
  DeviceState& S = *m_State;
  BaseTexture* Old = S.Textures[Stage];
  if (Old == Texture) return Result::Ok;
  S.Textures[Stage] = Texture;
  S.Dirty |= dirty::Textures;
  // The generated program declares a sampler of the texture's kind on stages that sample.
  const GLenum OldTarget = Old ? Old->GetGlTarget() : 0;
  const GLenum NewTarget = Texture ? Texture->GetGlTarget() : 0;
  // Swapping one texture for another of the same GL target leaves the key alone; an empty to 2D
  // change, or 2D to cube, rebuilds it. Samplers at or above kMaxTextureStages have no fixed
  // stage, so they never touch the key.
  if (OldTarget != NewTarget && Stage < kMaxTextureStages) S.Dirty |= dirty::FixedKey;
  return Result::Ok;
}

BaseTexture* Device::GetTexture(std::uint32_t Stage) const {
  return Stage < kMaxSamplers ? m_State->Textures[Stage] : nullptr;
}

Result Device::SetTransform(TransformType Type, const Matrix& Value) {
  DeviceState& S = *m_State;
  const auto N = static_cast<std::uint32_t>(Type);
  if (N == static_cast<std::uint32_t>(TransformType::View)) {
    S.View_ = Value;
    // The view path then falls through to the shared transform serial bump below.
    ++S.FixedPrograms.Serial[kGroupLighting];  // lights live in view space
  } else if (N == static_cast<std::uint32_t>(TransformType::Projection)) {
    S.Projection = Value;
  } else if (N >= 16 && N < 16 + kMaxTextureStages) {
    // Texture matrices take types 16 onward and return early, so the transform serial is not
    // touched.
    S.TextureMatrices[N - 16] = Value;
    ++S.FixedPrograms.Serial[kGroupStages];
    S.Dirty |= dirty::FixedStages;
    return Result::Ok;
  } else if (N >= 256 && N < 256 + kMaxWorldMatrices) {
    S.World[N - 256] = Value;
    if (N != 256) return Result::Ok;  // only world 0 feeds the pipeline
  } else {
    return Result::InvalidCall;
  }
  // View, projection and world 0 share the transforms group.
  ++S.FixedPrograms.Serial[kGroupTransforms];
  S.Dirty |= dirty::FixedTransforms;
  return Result::Ok;
}

Matrix Device::GetTransform(TransformType Type) const {
  const DeviceState& S = *m_State;
  const auto N = static_cast<std::uint32_t>(Type);
  if (N == 2) return S.View_;
  if (N == 3) return S.Projection;
  if (N >= 16 && N < 16 + kMaxTextureStages) return S.TextureMatrices[N - 16];
  if (N >= 256 && N < 256 + kMaxWorldMatrices) return S.World[N - 256];
  // Any type not handled above reads back as a default Matrix, not an error.
  return Matrix();
}

Result Device::SetMaterial(const Material& Value) {
  // No comparison is made, so every call raises the lighting serial even when the material is
  // unchanged.
  m_State->CurrentMaterial = Value;
  ++m_State->FixedPrograms.Serial[kGroupLighting];
  m_State->Dirty |= dirty::FixedLighting;
  return Result::Ok;
}

Material Device::GetMaterial() const { return m_State->CurrentMaterial; }

Result Device::SetLight(std::uint32_t Index, const Light& Value) {
  if (Index >= kMaxLights) return Result::InvalidCall;
  // The type is checked before anything is stored, so a refused light leaves the slot and serial
  // as they were.
  if (Value.Type != LightType::Point && Value.Type != LightType::Spot &&
      Value.Type != LightType::Directional) {
    return Result::InvalidCall;
  }
  const LightType Old = m_State->Lights[Index].Type;
  m_State->Lights[Index] = Value;
  ++m_State->FixedPrograms.Serial[kGroupLighting];
  m_State->Dirty |= dirty::FixedLighting;
  // Only the type of an enabled light is part of the program key. A disabled light's type is
  // picked up when LightEnable sets FixedKey.
  if (Old != Value.Type && m_State->LightEnabled[Index]) m_State->Dirty |= dirty::FixedKey;
  return Result::Ok;
}

Light Device::GetLight(std::uint32_t Index) const {
  return Index < kMaxLights ? m_State->Lights[Index] : Light();
}

Result Device::LightEnable(std::uint32_t Index, bool Enable) {
  if (Index >= kMaxLights) return Result::InvalidCall;
  if (m_State->LightEnabled[Index] != Enable) {
    m_State->LightEnabled[Index] = Enable;
    // Enabling or disabling changes both the program key and the lighting uniforms; an unchanged
    // flag returns Ok without marking anything.
    m_State->Dirty |= dirty::FixedKey | dirty::FixedLighting;
    ++m_State->FixedPrograms.Serial[kGroupLighting];
  }
  return Result::Ok;
}

bool Device::GetLightEnable(std::uint32_t Index) const {
  // An out-of-range index reads as disabled, not as an error.
  return Index < kMaxLights && m_State->LightEnabled[Index];
}

}  // namespace gpu
