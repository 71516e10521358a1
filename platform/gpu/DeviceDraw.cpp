// Geometry bindings and draws; every state is sent to GL here, lazily, from the dirty flags.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "platform/gpu/AttributeLocations.h"
#include "platform/gpu/Buffer.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/detail/DeviceState.h"

namespace gpu {

namespace {

// Distinct vertex formats kept at once.
constexpr std::size_t kMaxCachedFvfLayouts = 64;

float AsFloat(std::uint32_t Bits) { return std::bit_cast<float>(Bits); }

// Unpacks an ARGB word into RGBA floats in 0..1, so Out always receives four values in GL order;
// e.g. 0x80FF0000 gives {1, 0, 0, 128/255 ≈ 0.502}.
void ColorToFloats(std::uint32_t Argb, float* Out) {
  Out[0] = static_cast<float>((Argb >> 16) & 0xFF) / 255.0f;
  Out[1] = static_cast<float>((Argb >> 8) & 0xFF) / 255.0f;
  Out[2] = static_cast<float>(Argb & 0xFF) / 255.0f;
  Out[3] = static_cast<float>((Argb >> 24) & 0xFF) / 255.0f;
}

GLenum GlCompare(std::uint32_t Func) {
  // Maps by offset, so cmp::Never + k becomes the k-th GL comparison after GL_NEVER; any value
  // outside Never..Always becomes GL_ALWAYS, which passes every fragment.
  return Func >= cmp::Never && Func <= cmp::Always ? GL_NEVER + (Func - cmp::Never) : GL_ALWAYS;
}

GLenum GlBlendFactor(std::uint32_t F) {
  switch (F) {
    case blend::Zero: return GL_ZERO;
    case blend::One: return GL_ONE;
    case blend::SrcColor: return GL_SRC_COLOR;
    case blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case blend::SrcAlpha: return GL_SRC_ALPHA;
    case blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case blend::DestAlpha: return GL_DST_ALPHA;
    case blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case blend::DestColor: return GL_DST_COLOR;
    case blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case blend::BlendFactor: return GL_CONSTANT_COLOR;
    case blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    // Unknown factor values fall back to GL_ONE.
    default: return GL_ONE;
  }
}

// Source and destination factors, with the two "both" forms that set both at once.
void GlBlendPair(std::uint32_t Src, std::uint32_t Dst, GLenum& GlSrc, GLenum& GlDst) {
  // The "both" forms ignore Dst and set both factors from Src alone; BothInvSrcAlpha is
  // BothSrcAlpha with the two factors swapped.
  if (Src == blend::BothSrcAlpha) {
    GlSrc = GL_SRC_ALPHA;
    GlDst = GL_ONE_MINUS_SRC_ALPHA;
  } else if (Src == blend::BothInvSrcAlpha) {
    GlSrc = GL_ONE_MINUS_SRC_ALPHA;
    GlDst = GL_SRC_ALPHA;
  } else {
    GlSrc = GlBlendFactor(Src);
    GlDst = GlBlendFactor(Dst);
  }
}

GLenum GlBlendOp(std::uint32_t Op) {
  switch (Op) {
    case blend_op::Subtract: return GL_FUNC_SUBTRACT;
    case blend_op::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case blend_op::Min: return GL_MIN;
    case blend_op::Max: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum GlStencilOp(std::uint32_t Op) {
  switch (Op) {
    case stencil_op::Zero: return GL_ZERO;
    case stencil_op::Replace: return GL_REPLACE;
    // The saturating increment and decrement map to GL's clamping INCR/DECR, and the plain ones to
    // the wrapping _WRAP forms.
    case stencil_op::IncrSat: return GL_INCR;
    case stencil_op::DecrSat: return GL_DECR;
    case stencil_op::Invert: return GL_INVERT;
    case stencil_op::Incr: return GL_INCR_WRAP;
    case stencil_op::Decr: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum GlPrimitive(PrimitiveType Type) {
  switch (Type) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
  }
  // Reached only for values outside the listed enumerators, which then draw as points.
  return GL_POINTS;
}

// Vertices used by PrimitiveCount primitives; 0 for an unknown type.
std::uint32_t VertexCount(PrimitiveType Type, std::uint32_t PrimitiveCount) {
  // Example: 10 primitives need 12 vertices as a strip or fan and 30 as a list, and 5 line-strip
  // segments need 6 vertices.
  switch (Type) {
    case PrimitiveType::PointList: return PrimitiveCount;
    case PrimitiveType::LineList: return PrimitiveCount * 2;
    case PrimitiveType::LineStrip: return PrimitiveCount + 1;
    case PrimitiveType::TriangleList: return PrimitiveCount * 3;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return PrimitiveCount + 2;
  }
  return 0;
}

GLenum GlAddress(std::uint32_t Mode, bool HasMirrorClamp) {
  switch (Mode) {
    case address::Mirror: return GL_MIRRORED_REPEAT;
    case address::Clamp: return GL_CLAMP_TO_EDGE;
    case address::Border: return GL_CLAMP_TO_BORDER;
    case address::MirrorOnce: return HasMirrorClamp ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    default: return GL_REPEAT;
  }
}

// Units of the depth bias in GL: the smallest step of the bound depth format.
float DepthUnitsPerOne(Format F) {
  // Example: a bias of 0.0001 on a 24-bit format becomes about 1677.7 units. The float formats use
  // 2^23, and 24-bit and unlisted formats use 2^24 − 1.
  switch (F) {
    case Format::D16:
    case Format::D16Lockable:
    case Format::D15S1: return 65535.0f;
    case Format::D32: return 4294967295.0f;
    case Format::D32FLockable:
    case Format::D24FS8: return 8388608.0f;
    default: return 16777215.0f;
  }
}

// Returns the raw 32-bit slot; float states must go through AsFloat.
std::uint32_t RS(const DeviceState& S, RenderState State) {
  return S.RenderStates[static_cast<std::uint32_t>(State)];
}

// Row-major product A×B. Out must be a separate matrix from A and B, because row R of Out is
// written while later columns still read row R of A.
void Multiply(const Matrix& A, const Matrix& B, Matrix& Out) {
  for (int R = 0; R < 4; ++R) {
    for (int C = 0; C < 4; ++C) {
      Out.M[R][C] = A.M[R][0] * B.M[0][C] + A.M[R][1] * B.M[1][C] + A.M[R][2] * B.M[2][C] +
                    A.M[R][3] * B.M[3][C];
    }
  }
}

// Inverse of the upper 3×3, row-major; identity when singular.
void Inverse3(const Matrix& M, float Out[9]) {
  const float a = M.M[0][0], b = M.M[0][1], c = M.M[0][2];
  const float d = M.M[1][0], e = M.M[1][1], f = M.M[1][2];
  const float g = M.M[2][0], h = M.M[2][1], i = M.M[2][2];
  // Cofactors of the first row; Det expands along that row.
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float Det = a * A + b * B + c * C;
  // A near-zero determinant yields identity instead of dividing by it.
  if (std::fabs(Det) < 1e-20f) {
    const float Id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(Id, Id + 9, Out);
    return;
  }
  const float InvDet = 1.0f / Det;
  // Out is the adjugate scaled by 1/Det, stored row by row.
  Out[0] = A * InvDet;
  Out[1] = -(b * i - c * h) * InvDet;
  Out[2] = (b * f - c * e) * InvDet;
  Out[3] = B * InvDet;
  Out[4] = (a * i - c * g) * InvDet;
  Out[5] = -(a * f - c * d) * InvDet;
  Out[6] = C * InvDet;
  Out[7] = -(a * h - b * g) * InvDet;
  Out[8] = (a * e - b * d) * InvDet;
}

const VertexLayout& CurrentLayout(const DeviceState& S) {
  // Returned when neither a declaration nor an FVF layout is set, so callers always get a valid
  // layout with no attributes.
  static const VertexLayout kNoLayout;
  // A declaration takes priority over the FVF layout; SetFVF clears the declaration to switch
  // back.
  if (S.Declaration) return S.Declaration->Layout();
  return S.FvfLayout ? *S.FvfLayout : kNoLayout;
}

void ApplyDepth(DeviceState& S) {
  // Depth testing needs both the render state and a bound depth-stencil attachment; without an
  // attachment the test is off whatever ZEnable says.
  if (RS(S, RenderState::ZEnable) && S.DepthStencil.Bound) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GlCompare(RS(S, RenderState::ZFunc)));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // The write mask is applied whether or not the test is enabled.
  glDepthMask(RS(S, RenderState::ZWriteEnable) ? GL_TRUE : GL_FALSE);
}

void ApplyBlend(DeviceState& S) {
  if (!RS(S, RenderState::AlphaBlendEnable)) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  GLenum Src, Dst, SrcA, DstA;
  GlBlendPair(RS(S, RenderState::SrcBlend), RS(S, RenderState::DestBlend), Src, Dst);
  // OpA starts as a copy of Op, so without separate alpha the alpha channel uses the same equation
  // and factors as colour.
  GLenum Op = GlBlendOp(RS(S, RenderState::BlendOp)), OpA = Op;
  if (RS(S, RenderState::SeparateAlphaBlendEnable)) {
    GlBlendPair(RS(S, RenderState::SrcBlendAlpha), RS(S, RenderState::DestBlendAlpha), SrcA, DstA);
    OpA = GlBlendOp(RS(S, RenderState::BlendOpAlpha));
  } else {
    SrcA = Src;
    DstA = Dst;
  }
  glBlendFuncSeparate(Src, Dst, SrcA, DstA);
  glBlendEquationSeparate(Op, OpA);
  float Factor[4];
  // Constant colour used by the BlendFactor and InvBlendFactor factors, taken from an ARGB render
  // state.
  ColorToFloats(RS(S, RenderState::BlendFactor), Factor);
  glBlendColor(Factor[0], Factor[1], Factor[2], Factor[3]);
}

void ApplyRaster(DeviceState& S) {
  // Clockwise triangles (on screen, rows down) are front faces.
  glFrontFace(GL_CW);
  // With clockwise as the front face, cull::CW removes front triangles and cull::CCW removes back
  // ones; any other value disables culling.
  switch (RS(S, RenderState::CullMode)) {
    case cull::CW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    case cull::CCW:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    default: glDisable(GL_CULL_FACE); break;
  }
  const std::uint32_t Fill = RS(S, RenderState::FillMode);
  glPolygonMode(GL_FRONT_AND_BACK, Fill == fill::Point       ? GL_POINT
                                   : Fill == fill::Wireframe ? GL_LINE
                                                             : GL_FILL);
  // Both biases are stored as float bits. All three offset modes switch together, so point and
  // wireframe fill are offset just like solid fill.
  const float Bias = AsFloat(RS(S, RenderState::DepthBias));
  const float Slope = AsFloat(RS(S, RenderState::SlopeScaleDepthBias));
  if (Bias != 0.0f || Slope != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glEnable(GL_POLYGON_OFFSET_POINT);
    // Slope becomes GL's factor argument, while Bias is scaled into depth units of the bound
    // attachment's format.
    glPolygonOffset(Slope, Bias * DepthUnitsPerOne(S.DepthStencil.Attachment.SurfaceFormat));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glDisable(GL_POLYGON_OFFSET_POINT);
  }
  const float Point = AsFloat(RS(S, RenderState::PointSize));
  // NaN, infinity and sizes below 1 all become 1.
  glPointSize(std::isfinite(Point) && Point >= 1.0f ? Point : 1.0f);
  if (RS(S, RenderState::MultisampleAntialias))
    glEnable(GL_MULTISAMPLE);
  else
    glDisable(GL_MULTISAMPLE);
  const std::uint32_t Mask = RS(S, RenderState::MultisampleMask);
  // An all-ones mask lets every sample through, so the sample-mask test is enabled only for other
  // values; only mask word 0 is written, which covers 32 samples.
  if (Mask != 0xFFFFFFFFu) {
    glEnable(GL_SAMPLE_MASK);
    glSampleMaski(0, Mask);
  } else {
    glDisable(GL_SAMPLE_MASK);
  }
  if (RS(S, RenderState::SRGBWriteEnable))
    glEnable(GL_FRAMEBUFFER_SRGB);
  else
    glDisable(GL_FRAMEBUFFER_SRGB);
}

void ApplyStencil(DeviceState& S) {
  // As with depth, stencil testing also needs a bound depth-stencil attachment.
  if (!RS(S, RenderState::StencilEnable) || !S.DepthStencil.Bound) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  glEnable(GL_STENCIL_TEST);
  // In two-sided mode both faces share the reference, read mask and write mask; only the function
  // and the three operations differ, and the back face takes the CCW states.
  const GLint Ref = static_cast<GLint>(RS(S, RenderState::StencilRef));
  const GLuint Mask = RS(S, RenderState::StencilMask);
  glStencilMask(RS(S, RenderState::StencilWriteMask));
  const GLenum Func = GlCompare(RS(S, RenderState::StencilFunc));
  const GLenum Fail = GlStencilOp(RS(S, RenderState::StencilFail));
  const GLenum ZFail = GlStencilOp(RS(S, RenderState::StencilZFail));
  const GLenum Pass = GlStencilOp(RS(S, RenderState::StencilPass));
  if (RS(S, RenderState::TwoSidedStencilMode)) {
    glStencilFuncSeparate(GL_FRONT, Func, Ref, Mask);
    glStencilOpSeparate(GL_FRONT, Fail, ZFail, Pass);
    glStencilFuncSeparate(GL_BACK, GlCompare(RS(S, RenderState::CCWStencilFunc)), Ref, Mask);
    glStencilOpSeparate(GL_BACK, GlStencilOp(RS(S, RenderState::CCWStencilFail)),
                        GlStencilOp(RS(S, RenderState::CCWStencilZFail)),
                        GlStencilOp(RS(S, RenderState::CCWStencilPass)));
  } else {
    glStencilFunc(Func, Ref, Mask);
    glStencilOp(Fail, ZFail, Pass);
  }
}

void ApplyColorMask(DeviceState& S) {
  // The render-state slot that holds the write mask of each target, indexed by target number.
  constexpr RenderState Masks[kMaxRenderTargets] = {
      RenderState::ColorWriteEnable, RenderState::ColorWriteEnable1, RenderState::ColorWriteEnable2,
      RenderState::ColorWriteEnable3};
  for (std::uint32_t I = 0; I < kMaxRenderTargets; ++I) {
    const std::uint32_t M = RS(S, Masks[I]);
    // Each colour-write bit enables one channel of draw buffer I.
    glColorMaski(I, (M & color_write::Red) != 0, (M & color_write::Green) != 0,
                 (M & color_write::Blue) != 0, (M & color_write::Alpha) != 0);
  }
}

void ApplyScissor(DeviceState& S) {
  if (RS(S, RenderState::ScissorTestEnable)) {
    glEnable(GL_SCISSOR_TEST);
    const Rect& R = S.Scissor;
    // Width and height come from the edges; an inverted rect clamps to zero size, which clips
    // every fragment.
    glScissor(R.Left, R.Top, std::max(R.Right - R.Left, 0), std::max(R.Bottom - R.Top, 0));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

void ApplySampler(DeviceState& S, std::uint32_t Index) {
  // Rewrites every parameter of sampler object Index from its stored states, so it can run for any
  // subset of samplers; ApplyForDraw calls it only for the bits in DirtySamplerMask.
  const auto& St = S.SamplerStates[Index];
  auto Get = [&St](SamplerState State) { return St[static_cast<std::uint32_t>(State)]; };
  const GLuint Sampler = S.Samplers[Index];
  glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_S,
                      static_cast<GLint>(GlAddress(Get(SamplerState::AddressU), S.HasMirrorClamp)));
  glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_T,
                      static_cast<GLint>(GlAddress(Get(SamplerState::AddressV), S.HasMirrorClamp)));
  glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_R,
                      static_cast<GLint>(GlAddress(Get(SamplerState::AddressW), S.HasMirrorClamp)));
  float Border[4];
  ColorToFloats(Get(SamplerState::BorderColor), Border);
  glSamplerParameterfv(Sampler, GL_TEXTURE_BORDER_COLOR, Border);
  const std::uint32_t Mag = Get(SamplerState::MagFilter), Min = Get(SamplerState::MinFilter);
  const std::uint32_t Mip = Get(SamplerState::MipFilter);
  // Point and None magnify as nearest; every other value, including anisotropic, magnifies as
  // linear.
  glSamplerParameteri(Sampler, GL_TEXTURE_MAG_FILTER,
                      Mag == filter::Point || Mag == filter::None ? GL_NEAREST : GL_LINEAR);
  // The min and mip filters combine: for example, Min Linear with Mip Point gives
  // GL_LINEAR_MIPMAP_NEAREST. Mip None turns off mipmapping, and any other mip value blends
  // between levels.
  const bool MinLinear = Min == filter::Linear || Min == filter::Anisotropic;
  GLint MinGl;
  if (Mip == filter::None) {
    MinGl = MinLinear ? GL_LINEAR : GL_NEAREST;
  } else if (Mip == filter::Point) {
    MinGl = MinLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  } else {
    MinGl = MinLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
  glSamplerParameteri(Sampler, GL_TEXTURE_MIN_FILTER, MinGl);
  // The LOD bias is stored as float bits. The integer MaxMipLevel becomes GL's minimum LOD, so the
  // computed level of detail is clamped to at least that level.
  glSamplerParameterf(Sampler, GL_TEXTURE_LOD_BIAS, AsFloat(Get(SamplerState::MipMapLodBias)));
  glSamplerParameterf(Sampler, GL_TEXTURE_MIN_LOD,
                      static_cast<float>(Get(SamplerState::MaxMipLevel)));
  // Set only when the extension is present. Non-anisotropic filters reset the amount to 1 so that
  // an earlier value does not linger on this sampler object, and a MaxAnisotropy of 0 is raised to
  // 1.
  if (S.HasAnisotropy) {
    const bool Aniso = Min == filter::Anisotropic || Mag == filter::Anisotropic;
    const float Amount =
        Aniso ? static_cast<float>(std::max<std::uint32_t>(Get(SamplerState::MaxAnisotropy), 1))
              : 1.0f;
    glSamplerParameterf(Sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, Amount);
  }
}

void ApplyTextures(DeviceState& S) {
  // Compares each unit's wanted name and target with the cached pair, and touches GL only for
  // units that differ.
  for (std::uint32_t I = 0; I < kMaxSamplers; ++I) {
    const BaseTexture* T = S.Textures[I];
    const GLuint Name = T ? T->GetGlName() : 0;
    // An empty slot keeps the unit's previous target, so name 0 unbinds on that target; e.g. a
    // unit that held a cube map and now has no texture binds 0 to GL_TEXTURE_CUBE_MAP.
    const GLenum Target = T ? T->GetGlTarget() : S.GlTextureTargets[I];
    if (Name == S.GlTextureNames[I] && Target == S.GlTextureTargets[I]) continue;
    // The active unit is cached in GlActiveTexture to skip redundant glActiveTexture calls.
    if (S.GlActiveTexture != GL_TEXTURE0 + I) {
      S.GlActiveTexture = GL_TEXTURE0 + I;
      glActiveTexture(S.GlActiveTexture);
    }
    // When the target changes, the old target is unbound first, so the unit does not keep a
    // texture on both targets.
    if (S.GlTextureTargets[I] && S.GlTextureTargets[I] != Target)
      glBindTexture(S.GlTextureTargets[I], 0);
    if (Target) glBindTexture(Target, Name);
    S.GlTextureNames[I] = Name;
    S.GlTextureTargets[I] = Target;
  }
}

FixedFunctionKey MakeFixedKey(const DeviceState& S) {
  // Fields not set below keep their FixedFunctionKey defaults, so equal render states produce
  // equal keys and share one cached program.
  FixedFunctionKey K;
  const VertexLayout& L = CurrentLayout(S);
  K.PreTransformed = L.PreTransformed;
  K.HasNormal = L.HasNormal;
  K.HasDiffuse = L.HasDiffuse;
  K.HasSpecular = L.HasSpecular;
  K.SpecularEnable = RS(S, RenderState::SpecularEnable) ? 1 : 0;
  // Pre-transformed vertices are never lit, and the lighting fields then stay at their defaults.
  if (RS(S, RenderState::Lighting) && !L.PreTransformed) {
    K.Lighting = 1;
    K.LocalViewer = RS(S, RenderState::LocalViewer) ? 1 : 0;
    K.NormalizeNormals = RS(S, RenderState::NormalizeNormals) ? 1 : 0;
    if (RS(S, RenderState::ColorVertex)) {
      // Material sources are kept to their low two bits and recorded only when ColorVertex is set;
      // otherwise they stay at their defaults.
      K.DiffuseSource = static_cast<std::uint8_t>(RS(S, RenderState::DiffuseMaterialSource) & 3);
      K.SpecularSource = static_cast<std::uint8_t>(RS(S, RenderState::SpecularMaterialSource) & 3);
      K.AmbientSource = static_cast<std::uint8_t>(RS(S, RenderState::AmbientMaterialSource) & 3);
      K.EmissiveSource = static_cast<std::uint8_t>(RS(S, RenderState::EmissiveMaterialSource) & 3);
    }
    for (std::uint32_t I = 0; I < kMaxLights; ++I) {
      // Disabled lights keep the default type, so states that differ only in the types of disabled
      // lights share one program.
      if (S.LightEnabled[I]) K.LightTypes[I] = static_cast<std::uint8_t>(S.Lights[I].Type);
    }
  }
  // AlphaFunc Always means no test and leaves the default. Values 1..8 are kept, and any other
  // value is recorded as Always.
  if (RS(S, RenderState::AlphaTestEnable)) {
    const std::uint32_t Func = RS(S, RenderState::AlphaFunc);
    if (Func != cmp::Always)
      K.AlphaTest = static_cast<std::uint8_t>(Func >= 1 && Func <= 8 ? Func : cmp::Always);
  }
  for (std::uint32_t I = 0; I < kMaxTextureStages; ++I) {
    const auto& St = S.StageStates[I];
    auto Get = [&St](TextureStageState State) {
      return static_cast<std::uint8_t>(St[static_cast<std::uint32_t>(State)]);
    };
    const std::uint8_t ColorOp = Get(TextureStageState::ColorOp);
    // The stage list ends at the first disabled (or zero) stage, and later stages are ignored even
    // if enabled; e.g. with stages 0 and 1 enabled and stage 2 disabled, StageCount ends at 2.
    if (ColorOp == texture_op::Disable || ColorOp == 0) break;
    FixedStageKey& Stage = K.Stages[I];
    Stage.ColorOp = ColorOp;
    Stage.ColorArg0 = Get(TextureStageState::ColorArg0);
    Stage.ColorArg1 = Get(TextureStageState::ColorArg1);
    Stage.ColorArg2 = Get(TextureStageState::ColorArg2);
    Stage.AlphaOp = Get(TextureStageState::AlphaOp);
    Stage.AlphaArg0 = Get(TextureStageState::AlphaArg0);
    Stage.AlphaArg1 = Get(TextureStageState::AlphaArg1);
    Stage.AlphaArg2 = Get(TextureStageState::AlphaArg2);
    Stage.ResultTemp = Get(TextureStageState::ResultArg) == texture_arg::Temp ? 1 : 0;
    // Only the low three bits pick the coordinate set. CoordSize is 0 when the layout has no such
    // set, e.g. set 2 with a TexCoordCount of 2.
    const std::uint32_t Set = St[static_cast<std::uint32_t>(TextureStageState::TexCoordIndex)] & 7u;
    Stage.TexCoordSet = static_cast<std::uint8_t>(Set);
    Stage.CoordSize = Set < L.TexCoordCount ? L.TexCoordSize[Set] : 0;
    const std::uint32_t Flags =
        St[static_cast<std::uint32_t>(TextureStageState::TextureTransformFlags)];
    // The component count in the low byte is clamped to 4.
    Stage.TransformCount = static_cast<std::uint8_t>(std::min<std::uint32_t>(Flags & 0xFF, 4));
    Stage.Projected = (Flags & texture_transform::Projected) ? 1 : 0;
    // Textures are keyed only as cube or 2D, and an empty slot leaves the default.
    if (const BaseTexture* T = S.Textures[I]) {
      Stage.Texture =
          T->GetGlTarget() == GL_TEXTURE_CUBE_MAP ? StageTexture::Cube : StageTexture::Tex2D;
    }
    K.StageCount = static_cast<std::uint8_t>(I + 1);
  }
  return K;
}

// True once after each change of the group's values that P has not seen yet.
bool Refresh(FixedFunctionProgram& P, const FixedFunctionCache& Cache, FixedGroup Group) {
  // Seen is kept per program, so after switching programs each group is uploaded if it changed
  // since that program last drew.
  if (P.Seen[Group] == Cache.Serial[Group]) return false;
  P.Seen[Group] = Cache.Serial[Group];
  return true;
}

void UploadTransforms(const DeviceState& S, const FixedFunctionProgram& P) {
  Matrix WorldView;
  // World[0] is multiplied by the view matrix, row-major.
  Multiply(S.World[0], S.View_, WorldView);
  glUniformMatrix4fv(P.WorldView, 1, GL_FALSE, &WorldView.M[0][0]);
  glUniformMatrix4fv(P.Projection, 1, GL_FALSE, &S.Projection.M[0][0]);
  // NormalMatrix is negative when the key does not read it. The inverse of the upper 3×3 is sent
  // with transpose set, so the shader receives the transpose of that inverse.
  if (P.NormalMatrix >= 0) {
    float Normal[9];
    Inverse3(WorldView, Normal);
    glUniformMatrix3fv(P.NormalMatrix, 1, GL_TRUE, Normal);
  }
}

void UploadLighting(const DeviceState& S, const FixedFunctionProgram& P) {
  const Material& M = S.CurrentMaterial;
  // Each material colour is sent as four floats starting at its R member.
  glUniform4fv(P.MatDiffuse, 1, &M.Diffuse.R);
  glUniform4fv(P.MatAmbient, 1, &M.Ambient.R);
  glUniform4fv(P.MatSpecular, 1, &M.Specular.R);
  glUniform4fv(P.MatEmissive, 1, &M.Emissive.R);
  glUniform1f(P.MatPower, M.Power);
  float Ambient[4];
  ColorToFloats(RS(S, RenderState::Ambient), Ambient);
  glUniform4fv(P.GlobalAmbient, 1, Ambient);
  float Diffuse[kMaxLights][4], Specular[kMaxLights][4], Amb[kMaxLights][4];
  float Position[kMaxLights][3], Direction[kMaxLights][3], Att[kMaxLights][4], Spot[kMaxLights][4];
  const Matrix& V = S.View_;
  for (std::uint32_t I = 0; I < kMaxLights; ++I) {
    const Light& L = S.Lights[I];
    std::copy(&L.Diffuse.R, &L.Diffuse.R + 4, Diffuse[I]);
    std::copy(&L.Specular.R, &L.Specular.R + 4, Specular[I]);
    std::copy(&L.Ambient.R, &L.Ambient.R + 4, Amb[I]);
    const Vector3& Pw = L.Position;
    for (int C = 0; C < 3; ++C) {
      // Light positions move to view space as a row vector times V, including V's translation row.
      Position[I][C] = Pw.X * V.M[0][C] + Pw.Y * V.M[1][C] + Pw.Z * V.M[2][C] + V.M[3][C];
    }
    const Vector3& Dw = L.Direction;
    float Dv[3];
    // Directions use only the upper 3×3 and are then normalised; a zero-length direction becomes a
    // zero vector instead of a division by zero.
    for (int C = 0; C < 3; ++C) Dv[C] = Dw.X * V.M[0][C] + Dw.Y * V.M[1][C] + Dw.Z * V.M[2][C];
    const float Len = std::sqrt(Dv[0] * Dv[0] + Dv[1] * Dv[1] + Dv[2] * Dv[2]);
    for (int C = 0; C < 3; ++C) Direction[I][C] = Len > 0.0f ? Dv[C] / Len : 0.0f;
    Att[I][0] = L.Attenuation0;
    Att[I][1] = L.Attenuation1;
    Att[I][2] = L.Attenuation2;
    // A range of zero or less becomes 3.4e38, near the float maximum, so no distance exceeds it.
    Att[I][3] = L.Range > 0.0f ? L.Range : 3.4e38f;
    // Theta and Phi are full cone angles, so the shader receives cosines of the half-angles; e.g.
    // a Theta of π/2 gives cos(π/4) ≈ 0.707.
    Spot[I][0] = std::cos(L.Theta * 0.5f);
    Spot[I][1] = std::cos(L.Phi * 0.5f);
    Spot[I][2] = L.Falloff;
    Spot[I][3] = 0.0f;
  }
  // All kMaxLights entries are sent, disabled lights included.
  glUniform4fv(P.LightDiffuse, kMaxLights, &Diffuse[0][0]);
  glUniform4fv(P.LightSpecular, kMaxLights, &Specular[0][0]);
  glUniform4fv(P.LightAmbient, kMaxLights, &Amb[0][0]);
  glUniform3fv(P.LightPosition, kMaxLights, &Position[0][0]);
  glUniform3fv(P.LightDirection, kMaxLights, &Direction[0][0]);
  glUniform4fv(P.LightAttenuation, kMaxLights, &Att[0][0]);
  glUniform4fv(P.LightSpot, kMaxLights, &Spot[0][0]);
}

// Uniforms the generated source declares but a key does not read have no location.
void UploadStages(const DeviceState& S, const FixedFunctionProgram& P) {
  if (P.TextureFactor >= 0) {
    float Factor[4];
    ColorToFloats(RS(S, RenderState::TextureFactor), Factor);
    glUniform4fv(P.TextureFactor, 1, Factor);
  }
  if (P.StageConstant >= 0) {
    float Constants[kMaxTextureStages][4];
    for (std::uint32_t I = 0; I < kMaxTextureStages; ++I) {
      ColorToFloats(S.StageStates[I][static_cast<std::uint32_t>(TextureStageState::Constant)],
                    Constants[I]);
    }
    glUniform4fv(P.StageConstant, kMaxTextureStages, &Constants[0][0]);
  }
  if (P.AlphaRef >= 0) {
    // Only the low byte of AlphaRef is used, sent as a float in 0..255.
    glUniform1f(P.AlphaRef, static_cast<float>(RS(S, RenderState::AlphaRef) & 0xFF));
  }
  if (P.TexMatrix >= 0) {
    // Sends kMaxTextureStages matrices in one array, starting at TextureMatrices[0].
    glUniformMatrix4fv(P.TexMatrix, kMaxTextureStages, GL_FALSE, &S.TextureMatrices[0].M[0][0]);
  }
}

void UploadViewport(const DeviceState& S, const FixedFunctionProgram& P) {
  // Width and height are at least 1, so a zero-sized viewport never sends 0.
  glUniform4f(P.ViewportXform, static_cast<float>(S.View.X), static_cast<float>(S.View.Y),
              static_cast<float>(std::max<std::uint32_t>(S.View.Width, 1)),
              static_cast<float>(std::max<std::uint32_t>(S.View.Height, 1)));
}

// Only the groups that changed since the program last drew, and only those its key reads:
// pre-transformed vertices use no matrices, untransformed ones no viewport, unlit ones no lights.
void UploadFixedUniforms(DeviceState& S, FixedFunctionProgram& P) {
  const FixedFunctionCache& Cache = S.FixedPrograms;
  const bool Screen = P.Key.PreTransformed != 0;
  // Refresh runs before the && test, so a group that the key does not read is still marked seen
  // and is never uploaded for this program.
  if (Refresh(P, Cache, kGroupTransforms) && !Screen) UploadTransforms(S, P);
  if (Refresh(P, Cache, kGroupLighting) && P.Key.Lighting) UploadLighting(S, P);
  if (Refresh(P, Cache, kGroupStages)) UploadStages(S, P);
  if (Refresh(P, Cache, kGroupViewport) && Screen) UploadViewport(S, P);
}

bool ApplyProgram(DeviceState& S) {
  GLuint Name;
  ShaderPair* Pair = nullptr;
  // Priority: the user program first, then a shader pair if either shader is set, otherwise a
  // fixed-function program built from the key.
  if (S.UserProgram) {
    Name = S.UserProgram->GlName();
  } else if (S.VShader || S.PShader) {
    Pair = BindShaderPair(S);
    if (!Pair) return false;
    Name = Pair->Name;
  } else {
    // The key is rebuilt only when FixedKey is dirty or no program is current, and an equal key
    // keeps the current program.
    if ((S.Dirty & dirty::FixedKey) || !S.CurrentFixed) {
      const FixedFunctionKey Key = MakeFixedKey(S);
      if (!S.CurrentFixed || !(S.CurrentFixed->Key == Key)) {
        std::string Error;
        const std::size_t Before = S.FixedPrograms.Size();
        // A null result leaves CurrentFixed null, so this draw fails below and the next one
        // rebuilds the key.
        S.CurrentFixed = S.FixedPrograms.Get(Key, Error);
        if (S.FixedPrograms.Size() != Before) S.GlProgram = ~0u;  // generation bound it
      }
    }
    if (!S.CurrentFixed) return false;
    Name = S.CurrentFixed->Name;
  }
  if (S.GlProgram != Name) {
    glUseProgram(Name);
    S.GlProgram = Name;
  }
  // Uniforms go out after glUseProgram because glUniform writes to the current program. User
  // programs get no uploads here.
  if (Pair) {
    UploadShaderConstants(S, *Pair);
  } else if (!S.UserProgram) {
    UploadFixedUniforms(S, *S.CurrentFixed);
  }
  return true;
}

// Buffer 0 means the attribute has no source.
struct StreamSource {
  GLuint Buffer = 0;
  std::uint32_t Offset = 0, Stride = 0;
};

void ApplyVertexInput(DeviceState& S, const StreamSource* Override) {
  const VertexLayout& L = CurrentLayout(S);
  // Enabled collects the locations this layout sets. Bound caches the ARRAY_BUFFER binding only
  // within this call, and it starts at an impossible name so the first attribute always binds.
  std::uint32_t Enabled = 0;
  GLuint Bound = ~0u;
  for (const VertexAttribute& A : L.Attributes) {
    StreamSource Src;
    // An override replaces only stream 0; attributes of other streams still use their bindings.
    if (Override && A.Stream == 0) {
      Src = *Override;
    } else if (const StreamBinding& B = S.Streams[A.Stream]; B.Buffer) {
      // A binding stride of 0 uses the layout's stride.
      Src = {B.Buffer->GetGlName(), B.Offset, B.Stride ? B.Stride : L.Stride};
    }
    // Attributes without a buffer are skipped, and they end up disabled because their bit is never
    // set.
    if (!Src.Buffer) continue;
    if (Bound != Src.Buffer) {
      glBindBuffer(GL_ARRAY_BUFFER, Src.Buffer);
      Bound = Src.Buffer;
    }
    const auto* Pointer =
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(Src.Offset + A.Offset));
    if (A.Integer) {
      glVertexAttribIPointer(A.Location, A.Components, A.GlType, static_cast<GLsizei>(Src.Stride),
                             Pointer);
    } else {
      // GL_BGRA as the size means four components in reversed order.
      glVertexAttribPointer(A.Location, A.Bgra ? GL_BGRA : A.Components, A.GlType,
                            A.Normalized ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(Src.Stride),
                            Pointer);
    }
    Enabled |= 1u << A.Location;
  }
  // When the enabled set is unknown, every location below attrib::Count is set explicitly;
  // otherwise the XOR keeps only the flips. Example: Enabled 0b0101 and previous 0b0011 give
  // 0b0110, so location 1 is disabled and location 2 enabled.
  std::uint32_t Changed = S.GlEnabledAttributes == kUnknownAttributes
                              ? (1u << attrib::Count) - 1
                              : Enabled ^ S.GlEnabledAttributes;
  // Walks the set bits lowest first; Changed &= Changed − 1 clears the lowest one.
  for (; Changed; Changed &= Changed - 1) {
    const auto Loc = static_cast<GLuint>(std::countr_zero(Changed));
    if (Enabled & (1u << Loc))
      glEnableVertexAttribArray(Loc);
    else
      glDisableVertexAttribArray(Loc);
  }
  S.GlEnabledAttributes = Enabled;
}

// Sends whatever changed since the last draw.
bool ApplyForDraw(DeviceState& S, const StreamSource* Override) {
  // Works on a copy so that a framebuffer change can add the states that depend on it.
  std::uint32_t D = S.Dirty;
  if (D & dirty::Framebuffer)
    ApplyFramebuffer(S), D |= dirty::Raster | dirty::Depth | dirty::Stencil;
  if (D & dirty::Viewport) {
    glViewport(static_cast<GLint>(S.View.X), static_cast<GLint>(S.View.Y),
               static_cast<GLsizei>(S.View.Width), static_cast<GLsizei>(S.View.Height));
    glDepthRange(S.View.MinZ, S.View.MaxZ);
  }
  if (D & dirty::Scissor) ApplyScissor(S);
  if (D & dirty::Depth) ApplyDepth(S);
  if (D & dirty::Blend) ApplyBlend(S);
  if (D & dirty::Raster) ApplyRaster(S);
  if (D & dirty::Stencil) ApplyStencil(S);
  if (D & dirty::ColorMask) ApplyColorMask(S);
  if (D & dirty::Samplers) {
    for (std::uint32_t M = S.DirtySamplerMask; M; M &= M - 1)
      ApplySampler(S, static_cast<std::uint32_t>(std::countr_zero(M)));
    S.DirtySamplerMask = 0;
  }
  if (D & dirty::Textures) ApplyTextures(S);
  // The flags are written back before ApplyProgram, which reads S.Dirty for FixedKey. If the
  // program fails, every flag stays set and the next draw resends it all.
  S.Dirty = D;
  if (!ApplyProgram(S)) return false;
  // An override always re-specifies the inputs, since stream 0 then points somewhere else.
  if ((D & dirty::VertexInput) || Override) ApplyVertexInput(S, Override);
  // After an override draw VertexInput stays dirty, so the next draw rebinds the normal streams;
  // otherwise every flag clears.
  S.Dirty = Override ? dirty::VertexInput : 0;
  return true;
}

}  // namespace

Result Device::SetProgram(const Program* InProgram) {
  // Setting the same pointer again changes nothing.
  if (m_State->UserProgram != InProgram) {
    m_State->UserProgram = InProgram;
    m_State->Dirty |= dirty::Program;
  }
  return Result::Ok;
}

const Program* Device::GetProgram() const { return m_State->UserProgram; }

Result Device::SetFVF(std::uint32_t Fvf) {
  DeviceState& S = *m_State;
  // Returns early only when this FVF is already in effect; if a declaration is set, the full path
  // runs so the FVF takes over.
  if (S.Fvf == Fvf && !S.Declaration && S.FvfLayout) return Result::Ok;
  auto Found = S.FvfLayouts.find(Fvf);
  if (Found == S.FvfLayouts.end()) {
    VertexLayout Layout;
    if (!LayoutFromFvf(Fvf, Layout)) return Result::InvalidCall;
    // Formats may come from files: the cache starts over rather than grow without end.
    if (S.FvfLayouts.size() >= kMaxCachedFvfLayouts) S.FvfLayouts.clear();
    Found = S.FvfLayouts.emplace(Fvf, std::move(Layout)).first;
  }
  S.Fvf = Fvf;
  S.FvfLayout = &Found->second;
  S.Declaration = nullptr;
  // FixedKey is marked because the layout feeds the fixed-function key.
  S.Dirty |= dirty::VertexInput | dirty::FixedKey;
  return Result::Ok;
}

// Reads 0 while a declaration is active, even if an FVF was set earlier.
std::uint32_t Device::GetFVF() const { return m_State->Declaration ? 0 : m_State->Fvf; }

Result Device::SetVertexDeclaration(const VertexDeclaration* Declaration) {
  DeviceState& S = *m_State;
  if (S.Declaration == Declaration) return Result::Ok;
  S.Declaration = Declaration;
  S.Dirty |= dirty::VertexInput | dirty::FixedKey;
  return Result::Ok;
}

const VertexDeclaration* Device::GetVertexDeclaration() const { return m_State->Declaration; }

Result Device::SetStreamSource(std::uint32_t Stream, VertexBuffer* Buffer,
                               std::uint32_t OffsetBytes, std::uint32_t Stride) {
  if (Stream >= kMaxStreams) return Result::InvalidCall;
  StreamBinding& B = m_State->Streams[Stream];
  if (B.Buffer == Buffer && B.Offset == OffsetBytes && B.Stride == Stride) return Result::Ok;
  // A stride of 0 is stored as is and resolved to the layout's stride at draw time.
  B = {Buffer, OffsetBytes, Stride};
  m_State->Dirty |= dirty::VertexInput;
  return Result::Ok;
}

VertexBuffer* Device::GetStreamSource(std::uint32_t Stream) const {
  return Stream < kMaxStreams ? m_State->Streams[Stream].Buffer : nullptr;
}

Result Device::SetIndices(IndexBuffer* Buffer) {
  // No dirty flag is set; the index buffer is bound at draw time by comparing GL names.
  m_State->Indices = Buffer;
  return Result::Ok;
}

IndexBuffer* Device::GetIndices() const { return m_State->Indices; }

Result Device::DrawPrimitive(PrimitiveType Type, std::uint32_t StartVertex,
                             std::uint32_t PrimitiveCount) {
  DeviceState& S = *m_State;
  const std::uint32_t Count = VertexCount(Type, PrimitiveCount);
  // Zero primitives and unknown types are rejected before any state is sent.
  if (PrimitiveCount == 0 || Count == 0) return Result::InvalidCall;
  if (!ApplyForDraw(S, nullptr)) return Result::InvalidCall;
  glDrawArrays(GlPrimitive(Type), static_cast<GLint>(StartVertex), static_cast<GLsizei>(Count));
  return Result::Ok;
}

Result Device::DrawIndexedPrimitive(PrimitiveType Type, std::int32_t BaseVertexIndex,
                                    std::uint32_t MinVertexIndex, std::uint32_t NumVertices,
                                    std::uint32_t StartIndex, std::uint32_t PrimitiveCount) {
  DeviceState& S = *m_State;
  IndexBuffer* Indices = S.Indices;
  const std::uint32_t Count = VertexCount(Type, PrimitiveCount);
  if (!Indices || PrimitiveCount == 0 || Count == 0 || NumVertices == 0) return Result::InvalidCall;
  const std::uint32_t Size = Indices->IndexSize();
  // Computed in 64 bits so large values cannot wrap. Example: StartIndex 100 with a 30-triangle
  // list needs 90 indices, which at 2 bytes each is 380 bytes.
  if ((static_cast<std::uint64_t>(StartIndex) + Count) * Size > Indices->GetLength()) {
    return Result::InvalidCall;
  }
  if (!ApplyForDraw(S, nullptr)) return Result::InvalidCall;
  // The index-buffer binding is cached in GlIndexBuffer and changes only when the buffer's name
  // differs.
  if (S.GlIndexBuffer != Indices->GetGlName()) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Indices->GetGlName());
    S.GlIndexBuffer = Indices->GetGlName();
  }
  const auto* Offset =
      reinterpret_cast<const void*>(static_cast<std::uintptr_t>(StartIndex) * Size);
  // The range ends at MinVertexIndex + NumVertices − 1, and NumVertices of 0 was rejected above.
  // 4-byte indices are read as unsigned int and any other size as unsigned short, and
  // BaseVertexIndex is added to each index.
  glDrawRangeElementsBaseVertex(GlPrimitive(Type), MinVertexIndex, MinVertexIndex + NumVertices - 1,
                                static_cast<GLsizei>(Count),
                                Size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, Offset,
                                BaseVertexIndex);
  return Result::Ok;
}

Result Device::DrawPrimitiveUP(PrimitiveType Type, std::uint32_t PrimitiveCount,
                               const void* Vertices, std::uint32_t Stride) {
  DeviceState& S = *m_State;
  const std::uint32_t Count = VertexCount(Type, PrimitiveCount);
  if (!Vertices || Stride == 0 || PrimitiveCount == 0 || Count == 0) return Result::InvalidCall;
  const std::uint64_t Bytes = static_cast<std::uint64_t>(Count) * Stride;
  // Uploads above 64 MiB are rejected.
  if (Bytes > (64u << 20)) return Result::InvalidCall;
  // UpBuffer is bound here for the upload; ApplyVertexInput binds it again for the attributes.
  glBindBuffer(GL_ARRAY_BUFFER, S.UpBuffer);
  if (Bytes > S.UpBufferSize) {
    // The store grows to at least 64 KiB and never shrinks; e.g. a first draw of 10 000 bytes
    // allocates 65 536.
    S.UpBufferSize = static_cast<std::uint32_t>(std::max<std::uint64_t>(Bytes, 64u * 1024u));
    glBufferData(GL_ARRAY_BUFFER, S.UpBufferSize, nullptr, GL_STREAM_DRAW);
  }
  // Into the same store: a new one per draw (orphaning) costs software drivers a state rebuild.
  glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(Bytes), Vertices);
  const StreamSource Source{S.UpBuffer, 0, Stride};
  // Source replaces stream 0 for this draw only.
  if (!ApplyForDraw(S, &Source)) return Result::InvalidCall;
  glDrawArrays(GlPrimitive(Type), 0, static_cast<GLsizei>(Count));
  S.Streams[0] = StreamBinding();  // as the device does: stream 0 is unset afterwards
  return Result::Ok;
}

}  // namespace gpu
