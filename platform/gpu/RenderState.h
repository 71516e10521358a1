// Device states by number: render states, sampler states, texture-stage states and the values
// they take. The numbers are the ones the engine's graphics code quotes.
#pragma once

#include <cstdint>

namespace gpu {

// Members keep fixed numbers and are sparse, with gaps such as 1 to 6, 10 to 13 and 138; the
// largest, BlendOpAlpha, is 209.
enum class RenderState : std::uint32_t {
  ZEnable = 7,
  FillMode = 8,
  ShadeMode = 9,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  LastPixel = 16,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  ZFunc = 23,
  AlphaRef = 24,
  AlphaFunc = 25,
  DitherEnable = 26,
  AlphaBlendEnable = 27,
  FogEnable = 28,
  SpecularEnable = 29,
  FogColor = 34,
  FogTableMode = 35,
  FogStart = 36,
  FogEnd = 37,
  FogDensity = 38,
  RangeFogEnable = 48,
  StencilEnable = 52,
  StencilFail = 53,
  StencilZFail = 54,
  StencilPass = 55,
  StencilFunc = 56,
  StencilRef = 57,
  StencilMask = 58,
  StencilWriteMask = 59,
  TextureFactor = 60,
  // Wrap0 to Wrap7 run from 128 to 135, but Wrap8 to Wrap15 resume at 198 to 205, so wrap state N
  // is not Wrap0 plus N for N of 8 or more.
  Wrap0 = 128,
  Wrap1 = 129,
  Wrap2 = 130,
  Wrap3 = 131,
  Wrap4 = 132,
  Wrap5 = 133,
  Wrap6 = 134,
  Wrap7 = 135,
  Clipping = 136,
  Lighting = 137,
  Ambient = 139,
  FogVertexMode = 140,
  ColorVertex = 141,
  LocalViewer = 142,
  NormalizeNormals = 143,
  DiffuseMaterialSource = 145,
  SpecularMaterialSource = 146,
  AmbientMaterialSource = 147,
  EmissiveMaterialSource = 148,
  VertexBlend = 151,
  ClipPlaneEnable = 152,
  PointSize = 154,
  PointSizeMin = 155,
  PointSpriteEnable = 156,
  PointScaleEnable = 157,
  PointScaleA = 158,
  PointScaleB = 159,
  PointScaleC = 160,
  MultisampleAntialias = 161,
  MultisampleMask = 162,
  PatchEdgeStyle = 163,
  DebugMonitorToken = 165,
  PointSizeMax = 166,
  IndexedVertexBlendEnable = 167,
  ColorWriteEnable = 168,
  TweenFactor = 170,
  BlendOp = 171,
  PositionDegree = 172,
  NormalDegree = 173,
  ScissorTestEnable = 174,
  SlopeScaleDepthBias = 175,
  AntialiasedLineEnable = 176,
  MinTessellationLevel = 178,
  MaxTessellationLevel = 179,
  AdaptiveTessX = 180,
  AdaptiveTessY = 181,
  AdaptiveTessZ = 182,
  AdaptiveTessW = 183,
  EnableAdaptiveTessellation = 184,
  TwoSidedStencilMode = 185,
  CCWStencilFail = 186,
  CCWStencilZFail = 187,
  CCWStencilPass = 188,
  CCWStencilFunc = 189,
  ColorWriteEnable1 = 190,
  ColorWriteEnable2 = 191,
  ColorWriteEnable3 = 192,
  BlendFactor = 193,
  SRGBWriteEnable = 194,
  DepthBias = 195,
  Wrap8 = 198,
  Wrap9 = 199,
  Wrap10 = 200,
  Wrap11 = 201,
  Wrap12 = 202,
  Wrap13 = 203,
  Wrap14 = 204,
  Wrap15 = 205,
  SeparateAlphaBlendEnable = 206,
  SrcBlendAlpha = 207,
  DestBlendAlpha = 208,
  BlendOpAlpha = 209,
};
// Size for a table indexed by render-state number; 256 is above the largest member, 209, so every
// member's value is a valid index.
constexpr std::uint32_t kRenderStateSlots = 256;

// Sampler states are contiguous from AddressU = 1, so index 0 names no state.
enum class SamplerState : std::uint32_t {
  AddressU = 1,
  AddressV = 2,
  AddressW = 3,
  BorderColor = 4,
  MagFilter = 5,
  MinFilter = 6,
  MipFilter = 7,
  MipMapLodBias = 8,
  MaxMipLevel = 9,
  MaxAnisotropy = 10,
  SRGBTexture = 11,
  ElementIndex = 12,
  DMapOffset = 13,
};
constexpr std::uint32_t kSamplerStateSlots = 14;  // 1 … 13
// The pixel prelude in the shader code declares sampler uniforms for the same 16 units.
constexpr std::uint32_t kMaxSamplers = 16;

// Numbers jump from TexCoordIndex = 11 to BumpEnvLScale = 22 and skip 25, 29, 30 and 31; Constant
// = 32 is the largest, which gives the 33 slots below.
enum class TextureStageState : std::uint32_t {
  ColorOp = 1,
  ColorArg1 = 2,
  ColorArg2 = 3,
  AlphaOp = 4,
  AlphaArg1 = 5,
  AlphaArg2 = 6,
  BumpEnvMat00 = 7,
  BumpEnvMat01 = 8,
  BumpEnvMat10 = 9,
  BumpEnvMat11 = 10,
  TexCoordIndex = 11,
  BumpEnvLScale = 22,
  BumpEnvLOffset = 23,
  TextureTransformFlags = 24,
  ColorArg0 = 26,
  AlphaArg0 = 27,
  ResultArg = 28,
  Constant = 32,
};
constexpr std::uint32_t kTextureStageStateSlots = 33;  // 1 … 32
constexpr std::uint32_t kMaxTextureStages = 8;

// Values of the states above.
namespace cmp {
// Comparison values are numbered from 1, so 0 names no comparison.
constexpr std::uint32_t Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6,
                        GreaterEqual = 7, Always = 8;
}
namespace blend {
constexpr std::uint32_t Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5,
                        InvSrcAlpha = 6, DestAlpha = 7, InvDestAlpha = 8, DestColor = 9,
                        InvDestColor = 10, SrcAlphaSat = 11, BothSrcAlpha = 12,
                        BothInvSrcAlpha = 13, BlendFactor = 14, InvBlendFactor = 15;
}
namespace blend_op {
constexpr std::uint32_t Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5;
}
namespace cull {
constexpr std::uint32_t None = 1, CW = 2, CCW = 3;
}
namespace fill {
constexpr std::uint32_t Point = 1, Wireframe = 2, Solid = 3;
}
namespace stencil_op {
constexpr std::uint32_t Keep = 1, Zero = 2, Replace = 3, IncrSat = 4, DecrSat = 5, Invert = 6,
                        Incr = 7, Decr = 8;
}
namespace material_source {
// Unlike most value sets here, material sources start at 0, with Material as the zero value.
constexpr std::uint32_t Material = 0, Color1 = 1, Color2 = 2;
}
namespace address {
constexpr std::uint32_t Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5;
}
namespace filter {
// Filter values start at 0, so None is the zero value.
constexpr std::uint32_t None = 0, Point = 1, Linear = 2, Anisotropic = 3;
}
namespace color_write {
// Each value is a single bit, so they combine with |; all four channels together are 15.
constexpr std::uint32_t Red = 1, Green = 2, Blue = 4, Alpha = 8;
}
namespace texture_op {
constexpr std::uint32_t Disable = 1, SelectArg1 = 2, SelectArg2 = 3, Modulate = 4, Modulate2x = 5,
                        Modulate4x = 6, Add = 7, AddSigned = 8, AddSigned2x = 9, Subtract = 10,
                        AddSmooth = 11, BlendDiffuseAlpha = 12, BlendTextureAlpha = 13,
                        BlendFactorAlpha = 14, BlendTextureAlphaPM = 15, BlendCurrentAlpha = 16,
                        PreModulate = 17, ModulateAlphaAddColor = 18, ModulateColorAddAlpha = 19,
                        ModulateInvAlphaAddColor = 20, ModulateInvColorAddAlpha = 21,
                        BumpEnvMap = 22, BumpEnvMapLuminance = 23, DotProduct3 = 24,
                        MultiplyAdd = 25, Lerp = 26;
}
namespace texture_arg {
// Selectors sit in the low four bits (SelectMask) and Complement and AlphaReplicate are bits ORed
// onto them. For example, Texture | Complement is 0x12, and masking that with SelectMask gives
// back 2.
constexpr std::uint32_t Diffuse = 0, Current = 1, Texture = 2, TFactor = 3, Specular = 4, Temp = 5,
                        Constant = 6, SelectMask = 0x0F, Complement = 0x10, AlphaReplicate = 0x20;
}
namespace texture_transform {
// Count1 to Count4 are coordinate counts and Projected is a separate bit, 256, that can be ORed
// onto a count; Count3 | Projected is 259.
constexpr std::uint32_t Disable = 0, Count1 = 1, Count2 = 2, Count3 = 3, Count4 = 4,
                        Projected = 256;
}

}  // namespace gpu
