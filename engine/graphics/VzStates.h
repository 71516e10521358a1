// Caches of render, sampler and texture-stage states: every change goes through them, so the
// values can be sent again after a device reset.
//
// One form throughout: a getter named after the state reads the device's value (not the cache),
// a setter `Set<State>` stores the value and sends it at once, returning the device's result.
// Booleans travel as 0/1, floats as their 32-bit pattern. Equal values are sent again too: the
// cache never decides for the device.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "engine/core/VzClass.h"
#include "platform/gpu/RenderState.h"
#include "platform/gpu/Types.h"

// Only a pointer is kept, so a declaration is enough here; the device and its caps are reached
// through it in the .cpp.
class TVzGraphics;

// One uint32 slot per render-state number, all zero at construction, written by every setter and
// replayed by SetFromMemory.
class TVzRenderStates : public TVzClass {
 public:
  // Gfx is held, not owned. Every get and set dereferences it, so it must be non-null and must
  // outlive this object.
  explicit TVzRenderStates(TVzGraphics* Gfx) : m_Gfx(Gfx) {}

  // The engine's defaults; run at device creation.
  void SetDefaults();
  // Sends the stored value of every defined state in ascending order; run after a reset.
  void SetFromMemory();

// A write sends 1 or 0. On a read, any nonzero device value counts as true.
#define VZ_RS_BOOL(Name)                                          \
  bool Name() const { return Read(gpu::RenderState::Name) != 0; } \
  gpu::Result Set##Name(bool Value) { return Write(gpu::RenderState::Name, Value ? 1u : 0u); }
// Values pass through unchanged in both directions.
#define VZ_RS_CARD(Name)                                              \
  std::uint32_t Name() const { return Read(gpu::RenderState::Name); } \
  gpu::Result Set##Name(std::uint32_t Value) { return Write(gpu::RenderState::Name, Value); }
// The float's bit pattern is stored, not its numeric value: SetFogEnd(1.0f) writes 0x3F800000, and
// the getter turns those bits back into 1.0f.
#define VZ_RS_FLOAT(Name)                                                           \
  float Name() const { return std::bit_cast<float>(Read(gpu::RenderState::Name)); } \
  gpu::Result Set##Name(float Value) {                                              \
    return Write(gpu::RenderState::Name, std::bit_cast<std::uint32_t>(Value));      \
  }

  // Each line expands into a getter and a Set<Name> setter. The macro chosen (BOOL, CARD or FLOAT)
  // fixes the C++ type and the conversion, so picking the wrong one for a state changes what
  // reaches the device.
  VZ_RS_BOOL(ZEnable)
  VZ_RS_CARD(FillMode)
  VZ_RS_CARD(ShadeMode)
  VZ_RS_BOOL(ZWriteEnable)
  VZ_RS_BOOL(AlphaTestEnable)
  VZ_RS_BOOL(LastPixel)
  VZ_RS_CARD(SrcBlend)
  VZ_RS_CARD(DestBlend)
  VZ_RS_CARD(CullMode)
  VZ_RS_CARD(ZFunc)
  VZ_RS_CARD(AlphaRef)
  VZ_RS_CARD(AlphaFunc)
  VZ_RS_BOOL(DitherEnable)
  VZ_RS_BOOL(AlphaBlendEnable)
  VZ_RS_BOOL(FogEnable)
  VZ_RS_BOOL(SpecularEnable)
  VZ_RS_CARD(FogColor)
  VZ_RS_CARD(FogTableMode)
  VZ_RS_CARD(FogVertexMode)
  VZ_RS_FLOAT(FogStart)
  VZ_RS_FLOAT(FogEnd)
  VZ_RS_FLOAT(FogDensity)
  VZ_RS_BOOL(RangeFogEnable)
  VZ_RS_BOOL(StencilEnable)
  VZ_RS_CARD(StencilFail)
  VZ_RS_CARD(StencilZFail)
  VZ_RS_CARD(StencilPass)
  VZ_RS_CARD(StencilFunc)
  VZ_RS_CARD(StencilRef)
  VZ_RS_CARD(StencilMask)
  VZ_RS_CARD(StencilWriteMask)
  VZ_RS_BOOL(TwoSidedStencilMode)
  VZ_RS_CARD(CCWStencilFail)
  VZ_RS_CARD(CCWStencilZFail)
  VZ_RS_CARD(CCWStencilPass)
  VZ_RS_CARD(CCWStencilFunc)
  VZ_RS_CARD(TextureFactor)
  VZ_RS_CARD(Wrap0)
  VZ_RS_CARD(Wrap1)
  VZ_RS_CARD(Wrap2)
  VZ_RS_CARD(Wrap3)
  VZ_RS_CARD(Wrap4)
  VZ_RS_CARD(Wrap5)
  VZ_RS_CARD(Wrap6)
  VZ_RS_CARD(Wrap7)
  VZ_RS_CARD(Wrap8)
  VZ_RS_CARD(Wrap9)
  VZ_RS_CARD(Wrap10)
  VZ_RS_CARD(Wrap11)
  VZ_RS_CARD(Wrap12)
  VZ_RS_CARD(Wrap13)
  VZ_RS_CARD(Wrap14)
  VZ_RS_CARD(Wrap15)
  VZ_RS_BOOL(Clipping)
  VZ_RS_BOOL(Lighting)
  VZ_RS_CARD(Ambient)
  VZ_RS_BOOL(ColorVertex)
  VZ_RS_BOOL(LocalViewer)
  VZ_RS_BOOL(NormalizeNormals)
  VZ_RS_CARD(DiffuseMaterialSource)
  VZ_RS_CARD(SpecularMaterialSource)
  VZ_RS_CARD(AmbientMaterialSource)
  VZ_RS_CARD(EmissiveMaterialSource)
  VZ_RS_CARD(VertexBlend)
  VZ_RS_CARD(ClipPlaneEnable)
  VZ_RS_FLOAT(PointSize)
  VZ_RS_FLOAT(PointSizeMin)
  VZ_RS_FLOAT(PointSizeMax)
  VZ_RS_BOOL(PointSpriteEnable)
  VZ_RS_BOOL(PointScaleEnable)
  VZ_RS_FLOAT(PointScaleA)
  VZ_RS_FLOAT(PointScaleB)
  VZ_RS_FLOAT(PointScaleC)
  VZ_RS_BOOL(MultisampleAntialias)
  VZ_RS_CARD(MultisampleMask)
  VZ_RS_CARD(PatchEdgeStyle)
  VZ_RS_CARD(DebugMonitorToken)
  VZ_RS_BOOL(IndexedVertexBlendEnable)
  VZ_RS_CARD(ColorWriteEnable)
  VZ_RS_FLOAT(TweenFactor)
  VZ_RS_CARD(BlendOp)
  VZ_RS_BOOL(ScissorTestEnable)
  VZ_RS_FLOAT(SlopeScaleDepthBias)
  VZ_RS_BOOL(AntialiasedLineEnable)
  VZ_RS_FLOAT(MinTessellationLevel)
  VZ_RS_FLOAT(MaxTessellationLevel)
  VZ_RS_FLOAT(AdaptiveTessX)
  VZ_RS_FLOAT(AdaptiveTessY)
  VZ_RS_FLOAT(AdaptiveTessZ)
  VZ_RS_FLOAT(AdaptiveTessW)
  VZ_RS_BOOL(EnableAdaptiveTessellation)
  VZ_RS_CARD(ColorWriteEnable1)
  VZ_RS_CARD(ColorWriteEnable2)
  VZ_RS_CARD(ColorWriteEnable3)
  VZ_RS_CARD(BlendFactor)
  VZ_RS_BOOL(SRGBWriteEnable)
  VZ_RS_FLOAT(DepthBias)
  VZ_RS_BOOL(SeparateAlphaBlendEnable)
  VZ_RS_CARD(SrcBlendAlpha)
  VZ_RS_CARD(DestBlendAlpha)
  VZ_RS_CARD(BlendOpAlpha)

#undef VZ_RS_BOOL
#undef VZ_RS_CARD
#undef VZ_RS_FLOAT

  // The value last stored for a state (what SetFromMemory will send).
  std::uint32_t Stored(gpu::RenderState State) const {
    // This uses the same modulo as Write, so Stored reads exactly the slot that Write filled.
    return m_States[static_cast<std::uint32_t>(State) % gpu::kRenderStateSlots];
  }

 private:
  // Stores the value, then sends it; returns InvalidCall when there is no device.
  gpu::Result Write(gpu::RenderState State, std::uint32_t Value);
  // Returns the device value, or the stored value when there is no device.
  std::uint32_t Read(gpu::RenderState State) const;

  TVzGraphics* m_Gfx;
  // Zero-initialised. Only setters, Write and SetDefaults change it.
  std::array<std::uint32_t, gpu::kRenderStateSlots> m_States{};
};

// Per-sampler cache: 16 rows of kSamplerStateSlots values, range-checked on every store and read.
class TVzSamplerStates : public TVzClass {
 public:
  // A fixed row count. The device cap can lower how many rows SetDefaults and SetFromMemory touch,
  // but it can never raise it.
  static constexpr std::uint32_t kSamplers = 16;

  explicit TVzSamplerStates(TVzGraphics* Gfx) : m_Gfx(Gfx) {}

  // Defaults of every sampler below the device's texture blend stage count.
  void SetDefaults();
  // Sends states 1 … 13 of the same samplers from the store.
  void SetFromMemory();

// Same shape as the render-state macros, with a leading sampler index that Write and Read check
// against kSamplers.
#define VZ_SS_CARD(Name)                                              \
  std::uint32_t Name(std::uint32_t Sampler) const {                   \
    return Read(Sampler, gpu::SamplerState::Name);                    \
  }                                                                   \
  gpu::Result Set##Name(std::uint32_t Sampler, std::uint32_t Value) { \
    return Write(Sampler, gpu::SamplerState::Name, Value);            \
  }
// A write sends 1 or 0; on a read, any nonzero value is true.
#define VZ_SS_BOOL(Name)                                                                         \
  bool Name(std::uint32_t Sampler) const { return Read(Sampler, gpu::SamplerState::Name) != 0; } \
  gpu::Result Set##Name(std::uint32_t Sampler, bool Value) {                                     \
    return Write(Sampler, gpu::SamplerState::Name, Value ? 1u : 0u);                             \
  }
// Bit-pattern transport, as in VZ_RS_FLOAT: SetMipMapLodBias(s, 0.0f) stores 0.
#define VZ_SS_FLOAT(Name)                                                                \
  float Name(std::uint32_t Sampler) const {                                              \
    return std::bit_cast<float>(Read(Sampler, gpu::SamplerState::Name));                 \
  }                                                                                      \
  gpu::Result Set##Name(std::uint32_t Sampler, float Value) {                            \
    return Write(Sampler, gpu::SamplerState::Name, std::bit_cast<std::uint32_t>(Value)); \
  }

  // Thirteen states are declared here, matching the 13 numbers 1 … 13 that SetFromMemory replays.
  // A state added here is cached but not restored unless that range covers it.
  VZ_SS_CARD(AddressU)
  VZ_SS_CARD(AddressV)
  VZ_SS_CARD(AddressW)
  VZ_SS_CARD(BorderColor)
  VZ_SS_CARD(MagFilter)
  VZ_SS_CARD(MinFilter)
  VZ_SS_CARD(MipFilter)
  VZ_SS_FLOAT(MipMapLodBias)
  VZ_SS_CARD(MaxMipLevel)
  VZ_SS_CARD(MaxAnisotropy)
  VZ_SS_BOOL(SRGBTexture)
  VZ_SS_CARD(ElementIndex)
  VZ_SS_CARD(DMapOffset)

#undef VZ_SS_CARD
#undef VZ_SS_BOOL
#undef VZ_SS_FLOAT

  // The value last stored; 0 for a sampler or state out of range.
  std::uint32_t Stored(std::uint32_t Sampler, gpu::SamplerState State) const;

 private:
  // Rejects an out-of-range sampler or state with InvalidCall before storing anything.
  gpu::Result Write(std::uint32_t Sampler, gpu::SamplerState State, std::uint32_t Value);
  std::uint32_t Read(std::uint32_t Sampler, gpu::SamplerState State) const;
  // Returns the smaller of the device's MaxTextureBlendStages and kSamplers.
  std::uint32_t SamplerCount() const;

  TVzGraphics* m_Gfx;
  // All zero until SetDefaults or a setter writes; rows at or above SamplerCount() are never
  // filled by SetDefaults.
  std::array<std::array<std::uint32_t, gpu::kSamplerStateSlots>, kSamplers> m_States{};
};

// Per-stage cache with the same layout, range checks and device fallback as TVzSamplerStates.
class TVzTextureStageStates : public TVzClass {
 public:
  // A fixed row count, clamped further by the device cap in StageCount.
  static constexpr std::uint32_t kStages = 16;

  explicit TVzTextureStageStates(TVzGraphics* Gfx) : m_Gfx(Gfx) {}

  // Defaults of every stage below the device's texture blend stage count.
  void SetDefaults();
  // Sends states 1 … 11, 22, 23, 24, 26, 27, 28 and 32 of the same stages from the store.
  void SetFromMemory();

// The stage index is range-checked against kStages by Write and Read.
#define VZ_TS_CARD(Name)                                            \
  std::uint32_t Name(std::uint32_t Stage) const {                   \
    return Read(Stage, gpu::TextureStageState::Name);               \
  }                                                                 \
  gpu::Result Set##Name(std::uint32_t Stage, std::uint32_t Value) { \
    return Write(Stage, gpu::TextureStageState::Name, Value);       \
  }
// Bit-pattern transport: SetBumpEnvMat00(s, 0.0f) stores 0.
#define VZ_TS_FLOAT(Name)                                                                   \
  float Name(std::uint32_t Stage) const {                                                   \
    return std::bit_cast<float>(Read(Stage, gpu::TextureStageState::Name));                 \
  }                                                                                         \
  gpu::Result Set##Name(std::uint32_t Stage, float Value) {                                 \
    return Write(Stage, gpu::TextureStageState::Name, std::bit_cast<std::uint32_t>(Value)); \
  }

  // Eighteen states, the same set as kStageStatesSent in the .cpp. A state added here is cached
  // but only replayed once that list names it.
  VZ_TS_CARD(ColorOp)
  VZ_TS_CARD(ColorArg1)
  VZ_TS_CARD(ColorArg2)
  VZ_TS_CARD(AlphaOp)
  VZ_TS_CARD(AlphaArg1)
  VZ_TS_CARD(AlphaArg2)
  VZ_TS_FLOAT(BumpEnvMat00)
  VZ_TS_FLOAT(BumpEnvMat01)
  VZ_TS_FLOAT(BumpEnvMat10)
  VZ_TS_FLOAT(BumpEnvMat11)
  VZ_TS_CARD(TexCoordIndex)
  VZ_TS_FLOAT(BumpEnvLScale)
  VZ_TS_FLOAT(BumpEnvLOffset)
  VZ_TS_CARD(TextureTransformFlags)
  VZ_TS_CARD(ColorArg0)
  VZ_TS_CARD(AlphaArg0)
  VZ_TS_CARD(ResultArg)
  VZ_TS_CARD(Constant)

#undef VZ_TS_CARD
#undef VZ_TS_FLOAT

  // The value last stored; 0 for a stage or state out of range.
  std::uint32_t Stored(std::uint32_t Stage, gpu::TextureStageState State) const;

 private:
  // Rejects an out-of-range stage or state with InvalidCall before storing anything.
  gpu::Result Write(std::uint32_t Stage, gpu::TextureStageState State, std::uint32_t Value);
  std::uint32_t Read(std::uint32_t Stage, gpu::TextureStageState State) const;
  // Returns the smaller of the device's MaxTextureBlendStages and kStages.
  std::uint32_t StageCount() const;

  TVzGraphics* m_Gfx;
  // Zero-initialised; rows at or above StageCount() are never written by SetDefaults.
  std::array<std::array<std::uint32_t, gpu::kTextureStageStateSlots>, kStages> m_States{};
};
