/*
 * Holds an effect's parameters and runs its techniques on the device. EffectParameters keeps every
 * numeric value as 32-bit slots in one flat array, with per-parameter offsets, strings and texture
 * pointers beside it. Each write bumps that parameter's version and a shared change counter.
 * Effect compiles one GL program per pair of vertex and fragment shader elements chosen by
 * selector parameters, caches it by key, and remembers which versions each program last uploaded.
 * Calls run Begin, then BeginPass, CommitChanges as needed and EndPass per pass, then End, which
 * restores the state saved at Begin.
 */
#include "platform/gpu/Effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/gpu/AttributeLocations.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"

namespace gpu {

namespace {

// ASCII-only case folding; every other byte must match exactly.
bool EqualsNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(A[i]) != lower(B[i])) return false;
  }
  return true;
}

// Stores a value in the target type's slot layout: Bool as 0 or 1, Int as two's-complement bits,
// float types as raw IEEE bits.
std::uint32_t ToSlot(ParamType Target, float Value) {
  switch (Target) {
    // NaN compares unequal to zero, so it stores as true.
    case ParamType::Bool: return Value != 0.0f ? 1u : 0u;
    case ParamType::Int: {
      if (!(Value >= -2147483648.0f)) return 0x80000000u;  // NaN and below
      // 2147483647.0f rounds to 2^31, so this catches every float too large for int32.
      if (Value >= 2147483647.0f) return 0x7FFFFFFFu;
      // Truncates toward zero: 2.7 gives 2 and -2.7 gives -2.
      return static_cast<std::uint32_t>(static_cast<std::int32_t>(Value));
    }
    default: {
      std::uint32_t bits;
      std::memcpy(&bits, &Value, sizeof bits);
      return bits;
    }
  }
}

std::uint32_t ToSlot(ParamType Target, std::int32_t Value) {
  switch (Target) {
    case ParamType::Bool: return Value != 0 ? 1u : 0u;
    case ParamType::Int: return static_cast<std::uint32_t>(Value);
    // Float targets convert through float, so large integers lose precision; 16777217 is stored as
    // 16777216.0.
    default: return ToSlot(Target, static_cast<float>(Value));
  }
}

// Bool and Int slots read as signed integers converted to float; other slots reinterpret their
// bits.
float SlotAsFloat(ParamType Source, std::uint32_t Slot) {
  if (Source == ParamType::Bool || Source == ParamType::Int)
    return static_cast<float>(static_cast<std::int32_t>(Slot));
  float value;
  std::memcpy(&value, &Slot, sizeof value);
  return value;
}

std::int32_t SlotAsInt(ParamType Source, std::uint32_t Slot) {
  if (Source == ParamType::Bool || Source == ParamType::Int) return static_cast<std::int32_t>(Slot);
  // Float slots go through the same clamping truncation as writes, so 3.9 reads as 3.
  return static_cast<std::int32_t>(ToSlot(ParamType::Int, SlotAsFloat(Source, Slot)));
}

}  // namespace

// ===================================================================================== parameters

EffectParameters::EffectParameters(std::vector<ParamDesc> Params) : m_Params(std::move(Params)) {
  // Offsets are prefix sums of the default sizes. Defaults of 4, 16 and 1 slots give offsets 0, 4
  // and 20, with 21 slots in all.
  m_Offsets.reserve(m_Params.size());
  std::size_t total = 0;
  for (const ParamDesc& p : m_Params) {
    m_Offsets.push_back(total);
    total += p.Default.size();
  }
  m_Values.reserve(total);
  for (const ParamDesc& p : m_Params)
    m_Values.insert(m_Values.end(), p.Default.begin(), p.Default.end());
  m_Strings.resize(m_Params.size());
  m_Textures.assign(m_Params.size(), nullptr);
  m_Versions.assign(m_Params.size(), 0);
  for (std::uint32_t i = 0; i < m_Params.size(); ++i) {
    m_Strings[i] = m_Params[i].DefaultString;
    // emplace keeps an existing key, so with duplicate names the first parameter is the one found
    // by name.
    m_ByName.emplace(m_Params[i].Name, i);
  }
}

EffectParameters::~EffectParameters() = default;

int EffectParameters::FindParam(std::string_view Name) const {
  const auto found = m_ByName.find(Name);
  return found == m_ByName.end() ? -1 : static_cast<int>(found->second);
}

EffectHandle EffectParameters::GetParameter(std::uint32_t Index) const {
  return Index < m_Params.size() ? EffectHandle::FromIndex(Index) : EffectHandle();
}

EffectHandle EffectParameters::GetParameterByName(std::string_view Name) const {
  const int index = FindParam(Name);
  return index < 0 ? EffectHandle() : EffectHandle::FromIndex(static_cast<std::uint32_t>(index));
}

EffectHandle EffectParameters::GetParameterBySemantic(std::string_view Semantic) const {
  // Linear search, first case-insensitive match wins. An empty query matches nothing, not even
  // parameters with empty semantics.
  if (Semantic.empty()) return {};
  for (std::uint32_t i = 0; i < m_Params.size(); ++i)
    if (EqualsNoCase(m_Params[i].Semantic, Semantic)) return EffectHandle::FromIndex(i);
  return {};
}

EffectHandle EffectParameters::GetParameterElement(EffectHandle Array,
                                                   std::uint32_t Element) const {
  Target target;
  // Only whole handles of array parameters have elements. A handle already naming an element, or a
  // non-array parameter with Elements 0, gives a null handle.
  if (!Resolve(Array, target) || Array.Element() != EffectHandle::kWhole) return {};
  const ParamDesc& desc = m_Params[target.Param];
  if (desc.Elements == 0 || Element >= desc.Elements) return {};
  return EffectHandle::FromIndex(target.Param, Element);
}

const ParamDesc* EffectParameters::GetParameterDesc(EffectHandle Param) const {
  Target target;
  return Resolve(Param, target) ? &m_Params[target.Param] : nullptr;
}

// Maps a name or index handle to a parameter, then narrows the element range. A whole handle
// covers every element, with a non-array counting as one. An element handle must lie below
// Elements, so element handles on non-arrays fail.
bool EffectParameters::Resolve(EffectHandle Handle, Target& Out) const {
  if (Handle.ByName()) {
    const int index = FindParam(Handle.Name());
    if (index < 0) return false;
    Out.Param = static_cast<std::uint32_t>(index);
  } else {
    if (Handle.Index() >= m_Params.size()) return false;
    Out.Param = Handle.Index();
  }
  const ParamDesc& desc = m_Params[Out.Param];
  if (Handle.Element() == EffectHandle::kWhole) {
    Out.FirstElement = 0;
    Out.Elements = std::max<std::uint32_t>(desc.Elements, 1);
    return true;
  }
  if (Handle.Element() >= desc.Elements) return false;
  Out.FirstElement = Handle.Element();
  Out.Elements = 1;
  return true;
}

// Clears every texture parameter pointing at Object and bumps its version, so the next
// BindTextures rebinds that stage.
void EffectParameters::ForgetTexture(const Resource* Object) {
  for (std::uint32_t p = 0; p < m_Textures.size(); ++p) {
    if (m_Textures[p] != nullptr && static_cast<const Resource*>(m_Textures[p]) == Object) {
      m_Textures[p] = nullptr;
      Touch(p);
    }
  }
}

// The per-parameter version drives BindTextures and UploadChanged. The shared counter lets
// CommitChanges and UploadChanged skip all work when nothing at all was written.
void EffectParameters::Touch(std::uint32_t Param) {
  ++m_Versions[Param];
  ++m_Changes;
}

Result EffectParameters::WriteFlat(EffectHandle Param, Scalar Kind, const void* Values,
                                   std::uint32_t Count) {
  Target target;
  // Null Values is allowed only with Count 0, which succeeds without bumping the version.
  if (!Resolve(Param, target) || (Count != 0 && Values == nullptr)) return Result::InvalidCall;
  const ParamDesc& desc = m_Params[target.Param];
  const std::uint32_t slots = ParamSlots(desc.Type);
  // Count is in slots across the resolved elements, and writing starts at the first of them. A
  // whole three-element Float4 array takes up to 12 scalars; its element 1 takes up to 4, starting
  // at slot 4. Slots past Count keep their old values.
  if (slots == 0 || Count > static_cast<std::uint64_t>(target.Elements) * slots)
    return Result::InvalidCall;
  std::uint32_t* out = &m_Values[m_Offsets[target.Param] + target.FirstElement * slots];
  for (std::uint32_t i = 0; i < Count; ++i) {
    switch (Kind) {
      case Scalar::Bool:
        out[i] = ToSlot(desc.Type, static_cast<const bool*>(Values)[i] ? 1 : 0);
        break;
      case Scalar::Int:
        out[i] = ToSlot(desc.Type, static_cast<const std::int32_t*>(Values)[i]);
        break;
      case Scalar::Float: out[i] = ToSlot(desc.Type, static_cast<const float*>(Values)[i]); break;
    }
  }
  if (Count != 0) Touch(target.Param);
  return Result::Ok;
}

Result EffectParameters::ReadFlat(EffectHandle Param, Scalar Kind, void* Values,
                                  std::uint32_t Count) const {
  Target target;
  if (!Resolve(Param, target) || (Count != 0 && Values == nullptr)) return Result::InvalidCall;
  const ParamDesc& desc = m_Params[target.Param];
  const std::uint32_t slots = ParamSlots(desc.Type);
  if (slots == 0 || Count > static_cast<std::uint64_t>(target.Elements) * slots)
    return Result::InvalidCall;
  const std::uint32_t* in = &m_Values[m_Offsets[target.Param] + target.FirstElement * slots];
  for (std::uint32_t i = 0; i < Count; ++i) {
    switch (Kind) {
      case Scalar::Bool:
        // Bool reads test the value converted to float, so a float slot of 0.5 reads true and -0.0
        // reads false.
        static_cast<bool*>(Values)[i] = SlotAsFloat(desc.Type, in[i]) != 0.0f;
        break;
      case Scalar::Int: static_cast<std::int32_t*>(Values)[i] = SlotAsInt(desc.Type, in[i]); break;
      case Scalar::Float: static_cast<float*>(Values)[i] = SlotAsFloat(desc.Type, in[i]); break;
    }
  }
  return Result::Ok;
}

Result EffectParameters::WriteElements(EffectHandle Param, const float* Base,
                                       const float* const* Pointers, std::uint32_t Count,
                                       std::uint32_t ElementScalars, bool Transpose) {
  Target target;
  if (!Resolve(Param, target) || (Count != 0 && Base == nullptr && Pointers == nullptr))
    return Result::InvalidCall;
  const ParamDesc& desc = m_Params[target.Param];
  // Matrix calls go only to Float4x4 parameters, and vector calls only to other numeric ones.
  // Count is in elements, not scalars.
  const bool matrixCall = ElementScalars == 16;
  const bool matrixParam = desc.Type == ParamType::Float4x4;
  if (!IsNumeric(desc.Type) || matrixCall != matrixParam || Count > target.Elements)
    return Result::InvalidCall;
  // Every pointer is checked before any write, so a null anywhere in the list changes nothing.
  for (std::uint32_t i = 0; i < Count; ++i)
    if (Pointers && !Pointers[i]) return Result::InvalidCall;
  const std::uint32_t slots = ParamSlots(desc.Type);
  // Extra input scalars are dropped: SetVector on a Float2 stores x and y only.
  const std::uint32_t take = std::min(slots, ElementScalars);
  for (std::uint32_t e = 0; e < Count; ++e) {
    const float* in = Pointers ? Pointers[e] : Base + static_cast<std::size_t>(e) * ElementScalars;
    std::uint32_t* out = &m_Values[m_Offsets[target.Param] + (target.FirstElement + e) * slots];
    for (std::uint32_t k = 0; k < take; ++k) {
      // Transposed writes take column-major input, so k = 1 takes in[4] and k = 4 takes in[1].
      const std::uint32_t from = Transpose ? (k % 4) * 4 + k / 4 : k;
      out[k] = ToSlot(desc.Type, in[from]);
    }
  }
  if (Count != 0) Touch(target.Param);
  return Result::Ok;
}

Result EffectParameters::ReadElements(EffectHandle Param, float* Base, float* const* Pointers,
                                      std::uint32_t Count, std::uint32_t ElementScalars,
                                      bool Transpose) const {
  Target target;
  if (!Resolve(Param, target) || (Count != 0 && Base == nullptr && Pointers == nullptr))
    return Result::InvalidCall;
  const ParamDesc& desc = m_Params[target.Param];
  const bool matrixCall = ElementScalars == 16;
  const bool matrixParam = desc.Type == ParamType::Float4x4;
  if (!IsNumeric(desc.Type) || matrixCall != matrixParam || Count > target.Elements)
    return Result::InvalidCall;
  for (std::uint32_t i = 0; i < Count; ++i)
    if (Pointers && !Pointers[i]) return Result::InvalidCall;
  const std::uint32_t slots = ParamSlots(desc.Type);
  for (std::uint32_t e = 0; e < Count; ++e) {
    float* out = Pointers ? Pointers[e] : Base + static_cast<std::size_t>(e) * ElementScalars;
    const std::uint32_t* in =
        &m_Values[m_Offsets[target.Param] + (target.FirstElement + e) * slots];
    // Scalars past the parameter's size read as zero, so GetVector on a Float2 gives (x, y, 0, 0).
    for (std::uint32_t k = 0; k < ElementScalars; ++k) {
      const std::uint32_t to = Transpose ? (k % 4) * 4 + k / 4 : k;
      out[to] = k < slots ? SlotAsFloat(desc.Type, in[k]) : 0.0f;
    }
  }
  return Result::Ok;
}

Result EffectParameters::SetValue(EffectHandle Param, const void* Data, std::uint32_t Bytes) {
  Target target;
  if (!Resolve(Param, target) || (Bytes != 0 && Data == nullptr)) return Result::InvalidCall;
  const ParamDesc& desc = m_Params[target.Param];
  // Texture parameters take the pointer value itself as their bytes, so the data must be exactly
  // pointer-sized.
  if (desc.Type == ParamType::Texture || desc.Type == ParamType::TextureCube) {
    if (Bytes != sizeof(BaseTexture*)) return Result::InvalidCall;
    BaseTexture* texture;
    std::memcpy(&texture, Data, sizeof texture);
    return SetTexture(Param, texture);
  }
  if (desc.Type == ParamType::String) {
    // The string data need not end in a NUL; Bytes gives its length.
    return SetString(Param, std::string_view(static_cast<const char*>(Data), Bytes));
  }
  const std::uint32_t slots = ParamSlots(desc.Type);
  // Other types copy raw slot bytes without conversion: Int parameters take integer bits and float
  // types take float bits. At most four bytes per slot over the resolved elements are accepted.
  if (Bytes > static_cast<std::uint64_t>(target.Elements) * slots * 4) return Result::InvalidCall;
  std::memcpy(&m_Values[m_Offsets[target.Param] + target.FirstElement * slots], Data, Bytes);
  if (Bytes != 0) Touch(target.Param);
  return Result::Ok;
}

Result EffectParameters::GetValue(EffectHandle Param, void* Data, std::uint32_t Bytes) const {
  Target target;
  if (!Resolve(Param, target) || (Bytes != 0 && Data == nullptr)) return Result::InvalidCall;
  const ParamDesc& desc = m_Params[target.Param];
  if (desc.Type == ParamType::Texture || desc.Type == ParamType::TextureCube) {
    if (Bytes != sizeof(BaseTexture*)) return Result::InvalidCall;
    std::memcpy(Data, &m_Textures[target.Param], sizeof(BaseTexture*));
    return Result::Ok;
  }
  // Strings are read only through GetString.
  if (desc.Type == ParamType::String) return Result::InvalidCall;
  const std::uint32_t slots = ParamSlots(desc.Type);
  if (Bytes > static_cast<std::uint64_t>(target.Elements) * slots * 4) return Result::InvalidCall;
  std::memcpy(Data, &m_Values[m_Offsets[target.Param] + target.FirstElement * slots], Bytes);
  return Result::Ok;
}

Result EffectParameters::SetBool(EffectHandle Param, bool Value) {
  return WriteFlat(Param, Scalar::Bool, &Value, 1);
}
Result EffectParameters::GetBool(EffectHandle Param, bool& Value) const {
  return ReadFlat(Param, Scalar::Bool, &Value, 1);
}
Result EffectParameters::SetBoolArray(EffectHandle Param, const bool* Values, std::uint32_t Count) {
  return WriteFlat(Param, Scalar::Bool, Values, Count);
}
Result EffectParameters::GetBoolArray(EffectHandle Param, bool* Values, std::uint32_t Count) const {
  return ReadFlat(Param, Scalar::Bool, Values, Count);
}
Result EffectParameters::SetInt(EffectHandle Param, std::int32_t Value) {
  return WriteFlat(Param, Scalar::Int, &Value, 1);
}
Result EffectParameters::GetInt(EffectHandle Param, std::int32_t& Value) const {
  return ReadFlat(Param, Scalar::Int, &Value, 1);
}
Result EffectParameters::SetIntArray(EffectHandle Param, const std::int32_t* Values,
                                     std::uint32_t Count) {
  return WriteFlat(Param, Scalar::Int, Values, Count);
}
Result EffectParameters::GetIntArray(EffectHandle Param, std::int32_t* Values,
                                     std::uint32_t Count) const {
  return ReadFlat(Param, Scalar::Int, Values, Count);
}
Result EffectParameters::SetFloat(EffectHandle Param, float Value) {
  return WriteFlat(Param, Scalar::Float, &Value, 1);
}
Result EffectParameters::GetFloat(EffectHandle Param, float& Value) const {
  return ReadFlat(Param, Scalar::Float, &Value, 1);
}
Result EffectParameters::SetFloatArray(EffectHandle Param, const float* Values,
                                       std::uint32_t Count) {
  return WriteFlat(Param, Scalar::Float, Values, Count);
}
Result EffectParameters::GetFloatArray(EffectHandle Param, float* Values,
                                       std::uint32_t Count) const {
  return ReadFlat(Param, Scalar::Float, Values, Count);
}
Result EffectParameters::SetVector(EffectHandle Param, const float* Vector4) {
  return WriteElements(Param, Vector4, nullptr, 1, 4, false);
}
Result EffectParameters::GetVector(EffectHandle Param, float* Vector4) const {
  return ReadElements(Param, Vector4, nullptr, 1, 4, false);
}
Result EffectParameters::SetVectorArray(EffectHandle Param, const float* Vectors4,
                                        std::uint32_t Count) {
  return WriteElements(Param, Vectors4, nullptr, Count, 4, false);
}
Result EffectParameters::GetVectorArray(EffectHandle Param, float* Vectors4,
                                        std::uint32_t Count) const {
  return ReadElements(Param, Vectors4, nullptr, Count, 4, false);
}
Result EffectParameters::SetMatrix(EffectHandle Param, const float* Matrix16) {
  return WriteElements(Param, Matrix16, nullptr, 1, 16, false);
}
Result EffectParameters::GetMatrix(EffectHandle Param, float* Matrix16) const {
  return ReadElements(Param, Matrix16, nullptr, 1, 16, false);
}
Result EffectParameters::SetMatrixArray(EffectHandle Param, const float* Matrices16,
                                        std::uint32_t Count) {
  return WriteElements(Param, Matrices16, nullptr, Count, 16, false);
}
Result EffectParameters::GetMatrixArray(EffectHandle Param, float* Matrices16,
                                        std::uint32_t Count) const {
  return ReadElements(Param, Matrices16, nullptr, Count, 16, false);
}
Result EffectParameters::SetMatrixPointerArray(EffectHandle Param, const float* const* Matrices16,
                                               std::uint32_t Count) {
  return WriteElements(Param, nullptr, Matrices16, Count, 16, false);
}
Result EffectParameters::GetMatrixPointerArray(EffectHandle Param, float* const* Matrices16,
                                               std::uint32_t Count) const {
  return ReadElements(Param, nullptr, Matrices16, Count, 16, false);
}
Result EffectParameters::SetMatrixTranspose(EffectHandle Param, const float* Matrix16) {
  return WriteElements(Param, Matrix16, nullptr, 1, 16, true);
}
Result EffectParameters::GetMatrixTranspose(EffectHandle Param, float* Matrix16) const {
  return ReadElements(Param, Matrix16, nullptr, 1, 16, true);
}
Result EffectParameters::SetMatrixTransposeArray(EffectHandle Param, const float* Matrices16,
                                                 std::uint32_t Count) {
  return WriteElements(Param, Matrices16, nullptr, Count, 16, true);
}
Result EffectParameters::GetMatrixTransposeArray(EffectHandle Param, float* Matrices16,
                                                 std::uint32_t Count) const {
  return ReadElements(Param, Matrices16, nullptr, Count, 16, true);
}
Result EffectParameters::SetMatrixTransposePointerArray(EffectHandle Param,
                                                        const float* const* Matrices16,
                                                        std::uint32_t Count) {
  return WriteElements(Param, nullptr, Matrices16, Count, 16, true);
}
Result EffectParameters::GetMatrixTransposePointerArray(EffectHandle Param,
                                                        float* const* Matrices16,
                                                        std::uint32_t Count) const {
  return ReadElements(Param, nullptr, Matrices16, Count, 16, true);
}

Result EffectParameters::SetString(EffectHandle Param, std::string_view Value) {
  Target target;
  if (!Resolve(Param, target) || m_Params[target.Param].Type != ParamType::String)
    return Result::InvalidCall;
  // Always bumps the version, even when the text is unchanged.
  m_Strings[target.Param].assign(Value);
  Touch(target.Param);
  return Result::Ok;
}

Result EffectParameters::GetString(EffectHandle Param, const char*& Value) const {
  Target target;
  if (!Resolve(Param, target) || m_Params[target.Param].Type != ParamType::String)
    return Result::InvalidCall;
  // The pointer refers to the stored string and stays valid until this parameter's string is next
  // set or the parameters are destroyed.
  Value = m_Strings[target.Param].c_str();
  return Result::Ok;
}

Result EffectParameters::SetTexture(EffectHandle Param, BaseTexture* Texture) {
  Target target;
  // Textures bind whole parameters only; element handles are refused.
  if (!Resolve(Param, target) || Param.Element() != EffectHandle::kWhole)
    return Result::InvalidCall;
  const ParamType type = m_Params[target.Param].Type;
  if (type != ParamType::Texture && type != ParamType::TextureCube) return Result::InvalidCall;
  // Null is accepted and unbinds. A non-null texture must match the parameter's 2D or cube kind.
  if (Texture) {
    const ResourceType wanted =
        type == ParamType::Texture ? ResourceType::Texture : ResourceType::CubeTexture;
    if (Texture->GetType() != wanted) return Result::InvalidCall;
  }
  // The version moves only on a real change, so setting the same texture again causes no rebind.
  if (m_Textures[target.Param] != Texture) {
    m_Textures[target.Param] = Texture;
    Touch(target.Param);
  }
  return Result::Ok;
}

Result EffectParameters::GetTexture(EffectHandle Param, BaseTexture*& Texture) const {
  Target target;
  if (!Resolve(Param, target)) return Result::InvalidCall;
  const ParamType type = m_Params[target.Param].Type;
  if (type != ParamType::Texture && type != ParamType::TextureCube) return Result::InvalidCall;
  Texture = m_Textures[target.Param];
  return Result::Ok;
}

}  // namespace gpu

// ===================================================================================== runtime

namespace gpu {

// One linked program together with the parameters its uniforms map to.
struct Effect::CompiledProgram {
  struct Value {
    std::uint32_t Param;
    std::int32_t Location;
    std::int32_t Count;
    // The parameter version last uploaded to this location; ~0 means never.
    std::uint64_t Uploaded;
  };
  struct Sampler {
    std::uint32_t Param;
    std::int32_t Location;
    // The texture unit last written to this sampler uniform; -1 means none yet.
    std::int32_t Unit;
  };
  std::unique_ptr<Program> Gl;  // null when the combination failed to compile
  std::string Errors;
  std::vector<Value> Values;
  std::vector<Sampler> Samplers;
  // The value of Changes() at the last UploadChanged; ~0 makes the first call run.
  std::uint64_t SeenChanges = ~0ull;

  // Makes the next apply upload every value and sampler unit again.
  void ForgetUploads() {
    for (Value& v : Values) v.Uploaded = ~0ull;
    for (Sampler& s : Samplers) s.Unit = -1;
    SeenChanges = ~0ull;
  }
};

// The states a technique's passes change, and their values before Begin.
struct Effect::SavedStates {
  struct Technique {
    std::vector<RenderState> Render;
    std::vector<std::pair<std::uint32_t, SamplerState>> Sampler;
  };
  std::vector<Technique> Techniques;
  // Sized to the longest list over all techniques and reused for whichever technique is begun.
  std::vector<std::uint32_t> RenderValues;
  std::vector<std::uint32_t> SamplerValues;
  // The device's program at Begin, restored by End unless shader state is excluded.
  const Program* ActiveProgram = nullptr;
};

namespace {

const char* GlslType(ParamType Type) {
  switch (Type) {
    case ParamType::Bool: return "bool";
    case ParamType::Int: return "int";
    case ParamType::Float: return "float";
    case ParamType::Float2: return "vec2";
    case ParamType::Float3: return "vec3";
    case ParamType::Float4: return "vec4";
    case ParamType::Float4x4: return "mat4";
    case ParamType::Texture: return "sampler2D";
    case ParamType::TextureCube: return "samplerCube";
    // Strings have no GLSL form and get no declaration.
    case ParamType::String: return nullptr;
  }
  return nullptr;
}

std::string UniformDeclarations(const std::vector<ParamDesc>& Params) {
  std::string out;
  for (const ParamDesc& p : Params) {
    const char* type = GlslType(p.Type);
    if (!type) continue;
    // Declarations carry their own lines, so a name GLSL refuses is reported where it is declared.
    out += "#line " + std::to_string(p.Line) + "\n";
    out += "uniform ";
    out += type;
    out += ' ';
    out += p.Name;
    if (p.Elements != 0) out += "[" + std::to_string(p.Elements) + "]";
    out += ";\n";
  }
  return out;
}

constexpr const char* kAttributeDefines =
    "#define ATTR_POSITION 0\n#define ATTR_NORMAL 1\n#define ATTR_COLOR0 2\n"
    "#define ATTR_COLOR1 3\n#define ATTR_TEXCOORD0 4\n#define ATTR_TEXCOORD1 5\n"
    "#define ATTR_TEXCOORD2 6\n#define ATTR_TEXCOORD3 7\n#define ATTR_TEXCOORD4 8\n"
    "#define ATTR_TEXCOORD5 9\n#define ATTR_TEXCOORD6 10\n#define ATTR_TEXCOORD7 11\n"
    "#define ATTR_TANGENT 12\n#define ATTR_BINORMAL 13\n#define ATTR_BLENDWEIGHT 14\n"
    "#define ATTR_BLENDINDICES 15\n";
// Compilation fails if these locations drift from the numbers hard-coded above.
static_assert(attrib::Position == 0 && attrib::Normal == 1 && attrib::Color0 == 2 &&
                  attrib::Color1 == 3 && attrib::TexCoord0 == 4 && attrib::Tangent == 12 &&
                  attrib::Binormal == 13 && attrib::BlendWeight == 14 && attrib::BlendIndices == 15,
              "kAttributeDefines follows AttributeLocations.h");

std::uint64_t ProgramKey(std::uint32_t Vertex, std::uint32_t VertexElement, std::uint32_t Fragment,
                         std::uint32_t FragmentElement) {
  // Shader indices stay below kMaxShaders (2^16) and elements below kMaxShaderVariants (2^8 + 1).
  return static_cast<std::uint64_t>(Vertex) << 41 |
         static_cast<std::uint64_t>(VertexElement) << 32 |
         static_cast<std::uint64_t>(Fragment) << 9 | FragmentElement;
}

std::string ElementName(const ShaderDesc& Shader, std::uint32_t Element) {
  // Gives a label such as "fragment Name[2]" for messages; non-array shaders get no index.
  std::string name = (Shader.Stage == ShaderStage::Vertex ? "vertex " : "fragment ") + Shader.Name;
  if (Shader.IsArray) name += "[" + std::to_string(Element) + "]";
  return name;
}

}  // namespace

// The base is built from a copy of Desc.Params, since base classes are initialised before m_Desc
// takes Desc by move.
Effect::Effect(Device& Owner, EffectDesc Desc)
    : EffectParameters(Desc.Params),
      m_Device(&Owner),
      m_Desc(std::move(Desc)),
      m_Saved(std::make_unique<SavedStates>()) {
  // Registers with the device's texture watch list; the destructor unregisters.
  m_Device->WatchTextures(this);
  m_Declarations = UniformDeclarations(m_Desc.Params);
  PrepareStateLists();
  std::size_t maxTextures = 0;
  for (const TechniqueDesc& t : m_Desc.Techniques)
    for (const PassDesc& p : t.Passes) maxTextures = std::max(maxTextures, p.Textures.size());
  // Reserving the largest pass's texture count keeps the assign in BindTextures from allocating
  // per pass.
  m_BoundTextureVersions.reserve(maxTextures);
}

Effect::~Effect() {
  if (m_Device != nullptr) m_Device->UnwatchTextures(this);
  // An effect destroyed mid-technique still restores the saved device state.
  if (m_Begun) End();
  // Programs unbind themselves from the device as they go.
  m_Programs.clear();
}

std::unique_ptr<Effect> Effect::Create(Device& Owner, std::string_view Text, std::string& Errors) {
  EffectDesc desc;
  if (!ParseEffect(Text, desc, Errors)) return nullptr;
  std::unique_ptr<Effect> effect(new Effect(Owner, std::move(desc)));
  // Parse errors are returned as they are; compile errors start from an empty string.
  Errors.clear();
  // A failed compile destroys the new effect and returns null, with the messages in Errors.
  if (!effect->CompileDefaults(Errors)) return nullptr;
  return effect;
}

std::unique_ptr<Effect> Effect::CreateFromFile(Device& Owner, const std::string& Path,
                                               std::string& Errors) {
  // Binary mode hands the text to the parser byte for byte.
  std::ifstream file(Path, std::ios::binary);
  if (!file) {
    Errors = "cannot open effect file " + Path;
    return nullptr;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Only a read error counts; reaching the end of the file is normal.
  if (file.bad()) {
    Errors = "cannot read effect file " + Path;
    return nullptr;
  }
  return Create(Owner, text, Errors);
}

void Effect::PrepareStateLists() {
  std::size_t maxRender = 0, maxSampler = 0;
  for (const TechniqueDesc& t : m_Desc.Techniques) {
    SavedStates::Technique lists;
    // Collects states over all passes in first-seen order, each state or sampler/state pair listed
    // once.
    for (const PassDesc& p : t.Passes) {
      for (const RenderStateValue& r : p.RenderStates)
        if (std::find(lists.Render.begin(), lists.Render.end(), r.State) == lists.Render.end())
          lists.Render.push_back(r.State);
      for (const SamplerStateValue& s : p.SamplerStates) {
        const std::pair<std::uint32_t, SamplerState> key{s.Sampler, s.State};
        if (std::find(lists.Sampler.begin(), lists.Sampler.end(), key) == lists.Sampler.end())
          lists.Sampler.push_back(key);
      }
    }
    maxRender = std::max(maxRender, lists.Render.size());
    maxSampler = std::max(maxSampler, lists.Sampler.size());
    m_Saved->Techniques.push_back(std::move(lists));
  }
  m_Saved->RenderValues.resize(maxRender);
  m_Saved->SamplerValues.resize(maxSampler);
}

// Compiles, and so caches, the program each pass would use with the current selector values. It
// keeps going after a failure so every broken pass is reported.
bool Effect::CompileDefaults(std::string& Errors) {
  bool ok = true;
  for (const TechniqueDesc& technique : m_Desc.Techniques) {
    for (std::size_t i = 0; i < technique.Passes.size(); ++i) {
      const PassDesc& pass = technique.Passes[i];
      // A pass without a vertex shader runs with no effect program and needs none.
      if (pass.Vertex.Shader < 0) continue;
      const std::string where = "technique " + technique.Name + ", pass " +
                                (pass.Name.empty() ? std::to_string(i) : pass.Name) + ": ";
      CompiledProgram* program = ProgramFor(pass);
      if (!program->Gl) {
        Errors += where + program->Errors;
        ok = false;
      } else {
        std::string unbound;
        if (!CheckSamplersBound(pass, *program, unbound)) {
          Errors += where + unbound;
          ok = false;
        }
      }
    }
  }
  return ok;
}

bool Effect::CheckSamplersBound(const PassDesc& Pass, const CompiledProgram& Program,
                                std::string& Errors) const {
  bool ok = true;
  // Every sampler in the program's uniform list must be bound by the pass to some stage.
  for (const CompiledProgram::Sampler& s : Program.Samplers) {
    const bool bound =
        std::any_of(Pass.Textures.begin(), Pass.Textures.end(),
                    [&](const TextureBinding& b) { return b.Param == static_cast<int>(s.Param); });
    if (!bound) {
      Errors += "the program samples '" + Params()[s.Param].Name +
                "' but the pass binds it to no stage (Texture[n] = " + Params()[s.Param].Name +
                ";)\n";
      ok = false;
    }
  }
  return ok;
}

std::string Effect::StageSource(const ShaderDesc& Shader, std::uint32_t Element) const {
  // Pieces go in this order: version, stage, VARIANT number, the element's own define, attribute
  // locations, uniforms, shared blocks, then the shader. Each block restarts #line so GL messages
  // carry the Line numbers stored with it.
  std::string source = "#version 330 core\n";
  source += Shader.Stage == ShaderStage::Vertex ? "#define VERTEX 1\n" : "#define FRAGMENT 1\n";
  source += "#define VARIANT " + std::to_string(Element) + "\n";
  // Elements past ElementDefines get only the VARIANT number.
  if (Element < Shader.ElementDefines.size())
    source += "#define " + Shader.ElementDefines[Element] + " 1\n";
  source += kAttributeDefines;
  source += m_Declarations;
  for (const CodeBlock& block : m_Desc.Shared) {
    source += "#line " + std::to_string(block.Line) + "\n";
    source += block.Code;
    source += "\n";
  }
  source += "#line " + std::to_string(Shader.Line) + "\n";
  source += Shader.Code;
  source += "\n";
  return source;
}

std::unique_ptr<Effect::CompiledProgram> Effect::Compile(const ShaderRef& Vertex,
                                                         std::uint32_t VertexElement,
                                                         const ShaderRef& Fragment,
                                                         std::uint32_t FragmentElement,
                                                         std::string& Errors) {
  const ShaderDesc& vs = m_Desc.Shaders[static_cast<std::size_t>(Vertex.Shader)];
  const ShaderDesc& fs = m_Desc.Shaders[static_cast<std::size_t>(Fragment.Shader)];
  auto compiled = std::make_unique<CompiledProgram>();
  std::string log;
  compiled->Gl = Program::Create(*m_Device, StageSource(vs, VertexElement),
                                 StageSource(fs, FragmentElement), log);
  if (!compiled->Gl) {
    compiled->Errors =
        ElementName(vs, VertexElement) + " with " + ElementName(fs, FragmentElement) + ":\n" + log;
    // A trailing newline keeps concatenated messages on separate lines.
    if (compiled->Errors.back() != '\n') compiled->Errors += '\n';
    Errors += compiled->Errors;
    // A failed combination still returns an object without a program. ProgramFor caches it so the
    // same combination is not compiled again.
    return compiled;
  }
  for (const UniformInfo& u : compiled->Gl->Uniforms()) {
    const int param = FindParam(u.Name);
    // Uniforms with no parameter of the same name are ignored.
    if (param < 0) continue;
    const ParamDesc& desc = Params()[static_cast<std::size_t>(param)];
    const auto index = static_cast<std::uint32_t>(param);
    if (desc.Type == ParamType::Texture || desc.Type == ParamType::TextureCube) {
      compiled->Samplers.push_back({index, u.Location, -1});
    } else if (IsNumeric(desc.Type)) {
      // The upload count is the smaller of the GL array size and the parameter's element count,
      // with non-arrays counting as one.
      const std::int32_t count =
          std::min<std::int32_t>(u.Size, static_cast<std::int32_t>(std::max(desc.Elements, 1u)));
      compiled->Values.push_back({index, u.Location, count, ~0ull});
    }
  }
  return compiled;
}

std::uint32_t Effect::SelectedElement(const ShaderRef& Ref) const {
  // A fixed reference uses its Index. Otherwise the selector's first slot, read as a signed
  // integer, picks the element: with 4 elements, 7 gives 3 and -2 gives 0.
  if (Ref.SelectorParam < 0) return Ref.Index;
  // Out-of-range selectors clamp to the array, so a stray index draws a neighbouring variant.
  const std::int32_t value =
      static_cast<std::int32_t>(Slots(static_cast<std::uint32_t>(Ref.SelectorParam))[0]);
  const std::uint32_t count = m_Desc.Shaders[static_cast<std::size_t>(Ref.Shader)].Count;
  if (value < 0) return 0;
  return std::min(static_cast<std::uint32_t>(value), count - 1);
}

Effect::CompiledProgram* Effect::ProgramFor(const PassDesc& Pass) {
  if (Pass.Vertex.Shader < 0) return nullptr;
  const std::uint32_t ve = SelectedElement(Pass.Vertex), fe = SelectedElement(Pass.Fragment);
  const std::uint64_t key = ProgramKey(static_cast<std::uint32_t>(Pass.Vertex.Shader), ve,
                                       static_cast<std::uint32_t>(Pass.Fragment.Shader), fe);
  // Consecutive calls with the same selection skip the map lookup.
  if (m_LastProgram && m_LastKey == key) return m_LastProgram;
  CompiledProgram* program;
  if (const auto found = m_Programs.find(key); found != m_Programs.end()) {
    program = found->second.get();
  } else {
    std::string errors;
    auto compiled = Compile(Pass.Vertex, ve, Pass.Fragment, fe, errors);
    program = compiled.get();
    // Cached even when compilation failed, so later passes get its Errors without recompiling.
    m_Programs.emplace(key, std::move(compiled));
  }
  m_LastKey = key;
  m_LastProgram = program;
  return program;
}

// ---- techniques and passes ----

std::uint32_t Effect::GetTechniqueCount() const {
  return static_cast<std::uint32_t>(m_Desc.Techniques.size());
}

EffectHandle Effect::GetTechnique(std::uint32_t Index) const {
  return Index < m_Desc.Techniques.size() ? EffectHandle::FromIndex(Index) : EffectHandle();
}

EffectHandle Effect::GetTechniqueByName(std::string_view Name) const {
  std::uint32_t index;
  return ResolveTechnique(EffectHandle(Name), index) ? EffectHandle::FromIndex(index)
                                                     : EffectHandle();
}

bool Effect::ResolveTechnique(EffectHandle Technique, std::uint32_t& Index) const {
  // Name lookup is exact and case-sensitive, with the first match winning.
  if (!Technique.ByName()) {
    Index = Technique.Index();
    return Index < m_Desc.Techniques.size();
  }
  for (std::uint32_t i = 0; i < m_Desc.Techniques.size(); ++i)
    if (m_Desc.Techniques[i].Name == Technique.Name()) {
      Index = i;
      return true;
    }
  return false;
}

EffectHandle Effect::GetPass(EffectHandle Technique, std::uint32_t Index) const {
  std::uint32_t t;
  if (!ResolveTechnique(Technique, t) || Index >= m_Desc.Techniques[t].Passes.size()) return {};
  // The pass handle carries only the pass index, not the technique.
  return EffectHandle::FromIndex(Index);
}

EffectHandle Effect::GetPassByName(EffectHandle Technique, std::string_view Name) const {
  std::uint32_t t;
  if (!ResolveTechnique(Technique, t)) return {};
  const auto& passes = m_Desc.Techniques[t].Passes;
  for (std::uint32_t i = 0; i < passes.size(); ++i)
    if (passes[i].Name == Name) return EffectHandle::FromIndex(i);
  return {};
}

Result Effect::SetTechnique(EffectHandle Technique) {
  std::uint32_t index;
  // The technique cannot change between Begin and End.
  if (m_Begun || !ResolveTechnique(Technique, index)) return Result::InvalidCall;
  m_Technique = index;
  return Result::Ok;
}

EffectHandle Effect::GetCurrentTechnique() const { return EffectHandle::FromIndex(m_Technique); }

// Compiles every element combination of each pass and discards the results, so the program cache
// is left as it was. Any compile or sampler failure gives Fail, with all messages appended.
Result Effect::ValidateTechnique(EffectHandle Technique, std::string& Errors) {
  std::uint32_t index;
  if (!ResolveTechnique(Technique, index)) {
    Errors += "unknown technique\n";
    return Result::InvalidCall;
  }
  bool ok = true;
  const TechniqueDesc& technique = m_Desc.Techniques[index];
  for (std::size_t i = 0; i < technique.Passes.size(); ++i) {
    const PassDesc& pass = technique.Passes[i];
    if (pass.Vertex.Shader < 0) continue;
    const std::string where = "technique " + technique.Name + ", pass " +
                              (pass.Name.empty() ? std::to_string(i) : pass.Name) + ": ";
    const auto elements = [&](const ShaderRef& ref) {
      return ref.SelectorParam < 0 ? 1u
                                   : m_Desc.Shaders[static_cast<std::size_t>(ref.Shader)].Count;
    };
    const auto element = [&](const ShaderRef& ref, std::uint32_t k) {
      return ref.SelectorParam < 0 ? ref.Index : k;
    };
    const std::uint32_t ve = SelectedElement(pass.Vertex), fe = SelectedElement(pass.Fragment);
    // Each vertex element against the current fragment element, then each fragment element.
    for (int stage = 0; stage < 2; ++stage) {
      const ShaderRef& varied = stage == 0 ? pass.Vertex : pass.Fragment;
      // Fixed references count as one element. With 3 vertex elements, 2 fragment elements and
      // current fragment element 1, this compiles (0,1), (1,1), (2,1), then (current vertex, 0):
      // four programs.
      for (std::uint32_t k = 0; k < elements(varied); ++k) {
        if (stage == 1 && element(pass.Fragment, k) == fe) continue;  // met in the first round
        const std::uint32_t v = stage == 0 ? element(pass.Vertex, k) : ve;
        const std::uint32_t f = stage == 0 ? fe : element(pass.Fragment, k);
        std::string errors;
        auto compiled = Compile(pass.Vertex, v, pass.Fragment, f, errors);
        if (!compiled->Gl) {
          Errors += where + errors;
          ok = false;
        } else if (std::string unbound; !CheckSamplersBound(pass, *compiled, unbound)) {
          Errors += where +
                    ElementName(m_Desc.Shaders[static_cast<std::size_t>(pass.Vertex.Shader)], v) +
                    " with " +
                    ElementName(m_Desc.Shaders[static_cast<std::size_t>(pass.Fragment.Shader)], f) +
                    ": " + unbound;
          ok = false;
        }
      }
    }
  }
  return ok ? Result::Ok : Result::Fail;
}

// ---- drawing ----

void Effect::SaveStates() {
  // Reads the current device values of exactly the states this technique's passes set.
  const SavedStates::Technique& lists = m_Saved->Techniques[m_Technique];
  for (std::size_t i = 0; i < lists.Render.size(); ++i)
    m_Saved->RenderValues[i] = m_Device->GetRenderState(lists.Render[i]);
  for (std::size_t i = 0; i < lists.Sampler.size(); ++i)
    m_Saved->SamplerValues[i] =
        m_Device->GetSamplerState(lists.Sampler[i].first, lists.Sampler[i].second);
  m_Saved->ActiveProgram = m_Device->GetProgram();
}

void Effect::RestoreStates() {
  // DoNotSaveState skips the whole restore. The sampler and shader flags skip only their own
  // parts, though SaveStates still read them.
  if (m_BeginFlags & effect_begin::DoNotSaveState) return;
  const SavedStates::Technique& lists = m_Saved->Techniques[m_Technique];
  for (std::size_t i = 0; i < lists.Render.size(); ++i)
    m_Device->SetRenderState(lists.Render[i], m_Saved->RenderValues[i]);
  if (!(m_BeginFlags & effect_begin::DoNotSaveSamplerState))
    for (std::size_t i = 0; i < lists.Sampler.size(); ++i)
      m_Device->SetSamplerState(lists.Sampler[i].first, lists.Sampler[i].second,
                                m_Saved->SamplerValues[i]);
  if (!(m_BeginFlags & effect_begin::DoNotSaveShaderState))
    m_Device->SetProgram(m_Saved->ActiveProgram);
}

Result Effect::Begin(std::uint32_t& Passes, std::uint32_t Flags) {
  // A lost device refuses Begin until OnResetDevice.
  if (m_Begun || m_Lost) return Result::InvalidCall;
  m_Begun = true;
  m_BeginFlags = Flags;
  // Clearing m_Current makes the first ApplyProgram treat its program as newly bound.
  m_Current = nullptr;
  if (!(Flags & effect_begin::DoNotSaveState)) SaveStates();
  // The pass count of the technique selected at Begin.
  Passes = static_cast<std::uint32_t>(m_Desc.Techniques[m_Technique].Passes.size());
  return Result::Ok;
}

Result Effect::BeginPass(std::uint32_t Pass) {
  if (!m_Begun || m_InPass || Pass >= m_Desc.Techniques[m_Technique].Passes.size())
    return Result::InvalidCall;
  m_InPass = true;
  m_Pass = Pass;
  const PassDesc& pass = m_Desc.Techniques[m_Technique].Passes[Pass];
  // States apply in listed order, so a later entry for the same state wins.
  for (const RenderStateValue& r : pass.RenderStates) m_Device->SetRenderState(r.State, r.Value);
  for (const SamplerStateValue& s : pass.SamplerStates)
    m_Device->SetSamplerState(s.Sampler, s.State, s.Value);
  // Forcing sets every stage, sampler unit and uniform path again, even if the previous pass left
  // them equal.
  BindTextures(pass, true);
  m_PassResult = ApplyProgram(pass, true);
  // Recording the counter lets CommitChanges tell whether anything was written since.
  m_CommittedChanges = Changes();
  return m_PassResult;
}

Result Effect::CommitChanges() {
  if (!m_InPass) return Result::InvalidCall;
  // When nothing was written since the last commit, this returns the earlier result without GL
  // calls.
  if (Changes() == m_CommittedChanges) return m_PassResult;
  const PassDesc& pass = m_Desc.Techniques[m_Technique].Passes[m_Pass];
  // Unforced, so only stages and values whose versions moved are sent.
  BindTextures(pass, false);
  m_PassResult = ApplyProgram(pass, false);
  m_CommittedChanges = Changes();
  return m_PassResult;
}

Result Effect::EndPass() {
  if (!m_InPass) return Result::InvalidCall;
  // States stay as the pass set them until End restores them.
  m_InPass = false;
  return Result::Ok;
}

Result Effect::End() {
  if (!m_Begun) return Result::InvalidCall;
  if (m_InPass) EndPass();
  RestoreStates();
  m_Begun = false;
  m_Current = nullptr;
  return Result::Ok;
}

Result Effect::SetArrayRange(std::uint32_t, std::uint32_t) { return Result::Ok; }

void Effect::BindTextures(const PassDesc& Pass, bool Force) {
  // Filling with ~0 marks every stage stale, so Force rebinds all of them.
  if (Force) m_BoundTextureVersions.assign(Pass.Textures.size(), ~0ull);
  for (std::size_t i = 0; i < Pass.Textures.size(); ++i) {
    const auto param = static_cast<std::uint32_t>(Pass.Textures[i].Param);
    // Entry i follows Pass.Textures[i]; a stage is set only when its parameter's version moved.
    if (m_BoundTextureVersions[i] == Version(param)) continue;
    m_Device->SetTexture(Pass.Textures[i].Stage, TextureOf(param));
    m_BoundTextureVersions[i] = Version(param);
  }
}

Result Effect::ApplyProgram(const PassDesc& Pass, bool Force) {
  CompiledProgram* program = ProgramFor(Pass);
  // A pass without a vertex shader runs with no program and succeeds.
  if (!program) {
    m_Current = nullptr;
    m_Device->SetProgram(nullptr);
    return Result::Ok;
  }
  if (!program->Gl) {
    // Keeps the compile log for the caller and unbinds, so nothing draws with a stale program.
    m_LastErrors = program->Errors;
    m_Current = nullptr;
    m_Device->SetProgram(nullptr);
    return Result::Fail;
  }
  const bool switched = program != m_Current;
  if (Force || switched) {
    m_Device->SetProgram(program->Gl.get());
    m_Current = program;
    // Units are written only when they differ from what this program last received. The first
    // binding of the parameter in the pass wins.
    for (CompiledProgram::Sampler& s : program->Samplers) {
      for (const TextureBinding& b : Pass.Textures) {
        if (b.Param != static_cast<int>(s.Param)) continue;
        const auto unit = static_cast<std::int32_t>(b.Stage);
        if (s.Unit != unit) {
          program->Gl->SetInt(s.Location, &unit);
          s.Unit = unit;
        }
        break;
      }
    }
  }
  // Not forced even after a switch: GL keeps uniform values per program object, so values uploaded
  // to this program earlier still hold.
  UploadChanged(*program, false);
  return Result::Ok;
}

void Effect::UploadChanged(CompiledProgram& Compiled, bool Force) {
  // Skips everything when no parameter at all changed since this program's last upload.
  if (!Force && Compiled.SeenChanges == Changes()) return;
  const Program& gl = *Compiled.Gl;
  for (CompiledProgram::Value& v : Compiled.Values) {
    const std::uint64_t version = Version(v.Param);
    if (!Force && v.Uploaded == version) continue;
    v.Uploaded = version;
    const std::uint32_t* slots = Slots(v.Param);
    const auto* floats = reinterpret_cast<const float*>(slots);
    const auto* ints = reinterpret_cast<const std::int32_t*>(slots);
    switch (Params()[v.Param].Type) {
      case ParamType::Bool:
      // Bool slots hold 0 or 1 and upload as integers.
      case ParamType::Int: gl.SetInt(v.Location, ints, v.Count); break;
      case ParamType::Float: gl.SetFloat(v.Location, floats, v.Count); break;
      case ParamType::Float2: gl.SetVec2(v.Location, floats, v.Count); break;
      case ParamType::Float3: gl.SetVec3(v.Location, floats, v.Count); break;
      case ParamType::Float4: gl.SetVec4(v.Location, floats, v.Count); break;
      // Uploaded transposed so that GLSL reads `v * M` as the engine's v × M.
      case ParamType::Float4x4: gl.SetMatrix4(v.Location, floats, v.Count, true); break;
      default: break;
    }
  }
  Compiled.SeenChanges = Changes();
}

void Effect::OnLostDevice() {
  // Ending restores the saved states before the device is lost, and Begin is refused until reset.
  if (m_Begun) End();
  m_Lost = true;
}

void Effect::OnResetDevice() {
  m_Lost = false;
  // After a reset every program uploads all values and sampler units again on its next apply.
  for (auto& entry : m_Programs) entry.second->ForgetUploads();
}

}  // namespace gpu
