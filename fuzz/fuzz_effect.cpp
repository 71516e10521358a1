// Parses the input as effect text; a parsed effect must be self-consistent, and its parameter
// store must take values by every name, semantic and element without touching foreign memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gpu/Effect.h"
#include "platform/gpu/EffectParser.h"

namespace {

// Traps instead of returning, so the fuzzer records every broken invariant as a crash, whatever
// the build mode.
void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

void CheckDescription(const gpu::EffectDesc& Desc) {
  Check(!Desc.Techniques.empty());
  for (const gpu::ParamDesc& p : Desc.Params) {
    // A parameter with 0 elements counts as one. For example, an array of 3 of a type with 4 slots
    // must carry 12 default values.
    const std::uint64_t elements = p.Elements == 0 ? 1 : p.Elements;
    Check(p.Default.size() == elements * gpu::ParamSlots(p.Type));
  }
  for (const gpu::ShaderDesc& s : Desc.Shaders) {
    // Every shader must have between 1 and the maximum number of variants, and per-element
    // defines, when present, must match that count.
    Check(s.Count >= 1 && s.Count <= gpu::kMaxShaderVariants);
    Check(s.ElementDefines.empty() || s.ElementDefines.size() == s.Count);
  }
  // A negative shader index means no shader. A selector parameter picks the variant at run time,
  // so it must exist and be an Int; without one, the fixed Index must lie within the shader's
  // variant count.
  const auto checkRef = [&](const gpu::ShaderRef& Ref) {
    if (Ref.Shader < 0) return;
    Check(static_cast<std::size_t>(Ref.Shader) < Desc.Shaders.size());
    const gpu::ShaderDesc& shader = Desc.Shaders[static_cast<std::size_t>(Ref.Shader)];
    if (Ref.SelectorParam >= 0) {
      Check(static_cast<std::size_t>(Ref.SelectorParam) < Desc.Params.size());
      Check(Desc.Params[static_cast<std::size_t>(Ref.SelectorParam)].Type == gpu::ParamType::Int);
    } else {
      Check(Ref.Index < shader.Count);
    }
  };
  for (const gpu::TechniqueDesc& t : Desc.Techniques) {
    Check(!t.Passes.empty());
    for (const gpu::PassDesc& p : t.Passes) {
      // Vertex and fragment shaders come as a pair: a pass has both or neither.
      Check((p.Vertex.Shader < 0) == (p.Fragment.Shader < 0));
      checkRef(p.Vertex);
      checkRef(p.Fragment);
      for (const gpu::TextureBinding& b : p.Textures) {
        // Texture stages and sampler numbers must stay below the sampler limit, and each texture
        // must name an existing parameter.
        Check(b.Stage < gpu::kMaxSamplers);
        Check(b.Param >= 0 && static_cast<std::size_t>(b.Param) < Desc.Params.size());
      }
      for (const gpu::SamplerStateValue& s : p.SamplerStates) Check(s.Sampler < gpu::kMaxSamplers);
    }
  }
}

void ExerciseParameters(const gpu::EffectDesc& Desc) {
  // The parameter store is built from the parsed parameters alone.
  gpu::EffectParameters params(Desc.Params);
  float values[64] = {};
  // The values run from −3.5 to 59.5, so they are distinct and include negatives and fractions.
  for (int i = 0; i < 64; ++i) values[i] = static_cast<float>(i) - 3.5f;
  float out[64];
  // At most 64 parameters are exercised. Each one gets every setter and getter whatever its type,
  // so the store must cope with mismatched types and counts.
  for (std::uint32_t i = 0; i < params.GetParameterCount() && i < 64; ++i) {
    const gpu::ParamDesc& desc = Desc.Params[i];
    const gpu::EffectHandle byName(desc.Name);
    params.SetFloat(byName, 1.0f);
    params.SetVector(byName, values);
    params.SetMatrix(byName, values);
    // The counts passed never exceed the 64-float arrays: four matrices are 64 floats. Any overrun
    // would therefore have to come from the store.
    params.SetMatrixArray(byName, values, 4);
    params.SetFloatArray(byName, values, 64);
    params.SetValue(byName, values, sizeof values);
    params.GetValue(byName, out, sizeof out);
    params.GetMatrixTransposeArray(byName, out, 4);
    params.SetString(byName, "fuzz");
    // Elements / 2 picks a middle element, and 0 for a parameter that is not an array. The array
    // calls that follow must accept whatever handle comes back.
    const gpu::EffectHandle element = params.GetParameterElement(byName, desc.Elements / 2);
    params.SetVectorArray(element, values, 1);
    params.GetVectorArray(element, out, 2);
    // Every non-empty semantic must be found again by lookup.
    if (!desc.Semantic.empty())
      Check(static_cast<bool>(params.GetParameterBySemantic(desc.Semantic)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  // The raw bytes are viewed as text with no terminator, so the parser must stop at Size.
  const std::string_view text(reinterpret_cast<const char*>(Data), Size);
  gpu::EffectDesc desc;
  std::string error;
  if (!gpu::ParseEffect(text, desc, error)) {
    // Every rejected input must produce an error message that begins with "line ".
    Check(error.rfind("line ", 0) == 0);
    return 0;
  }
  // The structure is checked before a parameter store is built on it.
  CheckDescription(desc);
  ExerciseParameters(desc);
  return 0;
}
