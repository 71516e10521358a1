// Effect text (docs/effect-format.md) to an effect description: parameters, GLSL code blocks,
// shader variant arrays and techniques with their passes. Effect files come from packs, so the
// parser takes any bytes: it never recurses on the input, bounds every size it allocates by the
// input's length, and reports the first error with its line and column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/RenderState.h"

namespace gpu {

enum class ParamType : std::uint8_t {
  Bool,
  Int,
  Float,
  Float2,
  Float3,
  Float4,
  Float4x4,
  Texture,      // 2D, a sampler2D in GLSL
  TextureCube,  // a samplerCube in GLSL
  String,
};

// 32-bit slots one value of the type takes (0 for textures and strings, which are not numbers).
std::uint32_t ParamSlots(ParamType Type);
bool IsNumeric(ParamType Type);
const char* ParamTypeName(ParamType Type);

struct ParamDesc {
  std::string Name;
  std::string Semantic;  // empty when none
  ParamType Type = ParamType::Float;
  std::uint32_t Elements = 0;  // 0: a single value, else an array of that many
  // Numeric parameters: Elements (or 1) × ParamSlots values, bool and int as int32, float as
  // float bit patterns; defaults fill the front, the rest is zero.
  std::vector<std::uint32_t> Default;
  std::string DefaultString;
  int Line = 0;
};

enum class ShaderStage : std::uint8_t { Vertex, Fragment };

// A named GLSL stage: one source, compiled once per element with VARIANT = the element's index
// (and the element's own define, when the block names one per element).
struct ShaderDesc {
  std::string Name;
  ShaderStage Stage = ShaderStage::Vertex;
  std::uint32_t Count = 1;                  // elements; 1 for a plain block
  bool IsArray = false;                     // declared with [Count]
  std::vector<std::string> ElementDefines;  // empty or Count names
  std::string Code;
  int Line = 0;  // line of the code's first character
};

struct CodeBlock {
  std::string Code;
  int Line = 0;
};

// Which element of a shader a pass uses: a fixed index, or the value of an int parameter.
struct ShaderRef {
  int Shader = -1;         // index into EffectDesc::Shaders; -1 = none
  int SelectorParam = -1;  // index into EffectDesc::Params, or -1
  std::uint32_t Index = 0;
};

struct RenderStateValue {
  RenderState State;
  std::uint32_t Value;
};
struct SamplerStateValue {
  std::uint32_t Sampler;
  SamplerState State;
  std::uint32_t Value;
};
struct TextureBinding {
  std::uint32_t Stage;
  int Param;  // index into EffectDesc::Params
};

struct PassDesc {
  std::string Name;
  std::vector<RenderStateValue> RenderStates;
  std::vector<SamplerStateValue> SamplerStates;
  std::vector<TextureBinding> Textures;
  ShaderRef Vertex, Fragment;
  int Line = 0;
};

struct TechniqueDesc {
  std::string Name;
  std::vector<PassDesc> Passes;
  int Line = 0;
};

struct EffectDesc {
  std::vector<ParamDesc> Params;
  std::vector<CodeBlock> Shared;  // GLSL before every stage, in file order
  std::vector<ShaderDesc> Shaders;
  std::vector<TechniqueDesc> Techniques;
};

// Limits that keep a hostile file from asking for unbounded memory or work.
constexpr std::uint32_t kMaxParamElements = 4096;
constexpr std::uint32_t kMaxParamSlotsTotal = 1u << 20;
constexpr std::uint32_t kMaxShaderVariants = 256;
constexpr std::uint32_t kMaxShaders = 65536;
constexpr std::uint32_t kMaxInitializerDepth = 8;

// Parses Text into Out. On failure returns false with "line L, column C: message" in Error.
bool ParseEffect(std::string_view Text, EffectDesc& Out, std::string& Error);

// State names of the format, for tools and tests: the render or sampler state of that name.
bool FindRenderState(std::string_view Name, RenderState& Out);
bool FindSamplerState(std::string_view Name, SamplerState& Out);

}  // namespace gpu
