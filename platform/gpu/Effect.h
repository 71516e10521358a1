// Effects: techniques of passes, each pass with render and sampler states, texture bindings and
// a GLSL program, driven by named parameters (docs/effect-format.md). Shader variant arrays
// compile lazily: one program per combination of variant elements actually drawn with, cached
// for the effect's life. An effect belongs to one device, must not outlive it, and is used on
// the device's thread; its GL programs survive device loss and reset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gpu/EffectParser.h"
#include "platform/gpu/Types.h"

namespace gpu {

class BaseTexture;
class Resource;
class Device;
class Program;

// Names a parameter, technique or pass: either by its name (a view of the caller's text, which
// must outlive the call) or by a resolved index. An empty handle names nothing.
class EffectHandle {
 public:
  static constexpr std::uint32_t kWhole = 0xFFFFFFFFu;

  EffectHandle() = default;
  EffectHandle(const char* Name) : m_Name(Name ? Name : ""), m_ByName(Name != nullptr) {}
  EffectHandle(std::string_view Name) : m_Name(Name), m_ByName(true) {}
  EffectHandle(const std::string& Name) : m_Name(Name), m_ByName(true) {}
  static EffectHandle FromIndex(std::uint32_t Index, std::uint32_t Element = kWhole) {
    EffectHandle h;
    h.m_Index = Index;
    h.m_Element = Element;
    return h;
  }

  bool IsEmpty() const { return !m_ByName && m_Index == kWhole; }
  explicit operator bool() const { return !IsEmpty(); }
  bool ByName() const { return m_ByName; }
  std::string_view Name() const { return m_Name; }
  std::uint32_t Index() const { return m_Index; }
  std::uint32_t Element() const { return m_Element; }  // kWhole: the whole parameter

  friend bool operator==(const EffectHandle& A, const EffectHandle& B) {
    return A.m_ByName == B.m_ByName && A.m_Name == B.m_Name && A.m_Index == B.m_Index &&
           A.m_Element == B.m_Element;
  }

 private:
  std::string_view m_Name;
  bool m_ByName = false;
  std::uint32_t m_Index = kWhole;
  std::uint32_t m_Element = kWhole;
};

// The values of an effect's parameters, with lookup by name and semantic. Setters convert
// between bool, int and float as they store; a value longer than the parameter (or than the
// element a handle names) fails with InvalidCall and changes nothing. Textures are not owned:
// a texture must outlive its use by the effect.
class EffectParameters {
 public:
  // Every texture parameter that holds Object (a texture being destroyed) is set to none.
  void ForgetTexture(const Resource* Object);
  explicit EffectParameters(std::vector<ParamDesc> Params);
  virtual ~EffectParameters();
  EffectParameters(const EffectParameters&) = delete;
  EffectParameters& operator=(const EffectParameters&) = delete;

  std::uint32_t GetParameterCount() const { return static_cast<std::uint32_t>(m_Params.size()); }
  EffectHandle GetParameter(std::uint32_t Index) const;  // empty past the last
  EffectHandle GetParameterByName(std::string_view Name) const;
  EffectHandle GetParameterBySemantic(std::string_view Semantic) const;  // case-insensitive
  EffectHandle GetParameterElement(EffectHandle Array, std::uint32_t Element) const;
  const ParamDesc* GetParameterDesc(EffectHandle Param) const;

  Result SetValue(EffectHandle Param, const void* Data, std::uint32_t Bytes);
  Result GetValue(EffectHandle Param, void* Data, std::uint32_t Bytes) const;
  Result SetBool(EffectHandle Param, bool Value);
  Result GetBool(EffectHandle Param, bool& Value) const;
  Result SetBoolArray(EffectHandle Param, const bool* Values, std::uint32_t Count);
  Result GetBoolArray(EffectHandle Param, bool* Values, std::uint32_t Count) const;
  Result SetInt(EffectHandle Param, std::int32_t Value);
  Result GetInt(EffectHandle Param, std::int32_t& Value) const;
  Result SetIntArray(EffectHandle Param, const std::int32_t* Values, std::uint32_t Count);
  Result GetIntArray(EffectHandle Param, std::int32_t* Values, std::uint32_t Count) const;
  Result SetFloat(EffectHandle Param, float Value);
  Result GetFloat(EffectHandle Param, float& Value) const;
  Result SetFloatArray(EffectHandle Param, const float* Values, std::uint32_t Count);
  Result GetFloatArray(EffectHandle Param, float* Values, std::uint32_t Count) const;
  // Four floats per vector; a float2 or float3 parameter keeps the first components.
  Result SetVector(EffectHandle Param, const float* Vector4);
  Result GetVector(EffectHandle Param, float* Vector4) const;
  Result SetVectorArray(EffectHandle Param, const float* Vectors4, std::uint32_t Count);
  Result GetVectorArray(EffectHandle Param, float* Vectors4, std::uint32_t Count) const;
  // Sixteen floats per matrix, row-major (the engine's layout); float4x4 parameters only.
  Result SetMatrix(EffectHandle Param, const float* Matrix16);
  Result GetMatrix(EffectHandle Param, float* Matrix16) const;
  Result SetMatrixArray(EffectHandle Param, const float* Matrices16, std::uint32_t Count);
  Result GetMatrixArray(EffectHandle Param, float* Matrices16, std::uint32_t Count) const;
  Result SetMatrixPointerArray(EffectHandle Param, const float* const* Matrices16,
                               std::uint32_t Count);
  Result GetMatrixPointerArray(EffectHandle Param, float* const* Matrices16,
                               std::uint32_t Count) const;
  Result SetMatrixTranspose(EffectHandle Param, const float* Matrix16);
  Result GetMatrixTranspose(EffectHandle Param, float* Matrix16) const;
  Result SetMatrixTransposeArray(EffectHandle Param, const float* Matrices16, std::uint32_t Count);
  Result GetMatrixTransposeArray(EffectHandle Param, float* Matrices16, std::uint32_t Count) const;
  Result SetMatrixTransposePointerArray(EffectHandle Param, const float* const* Matrices16,
                                        std::uint32_t Count);
  Result GetMatrixTransposePointerArray(EffectHandle Param, float* const* Matrices16,
                                        std::uint32_t Count) const;
  Result SetString(EffectHandle Param, std::string_view Value);
  Result GetString(EffectHandle Param, const char*& Value) const;  // valid until the next set
  // A 2D texture parameter takes 2D textures, a cube parameter cube textures; nullptr unbinds.
  Result SetTexture(EffectHandle Param, BaseTexture* Texture);
  Result GetTexture(EffectHandle Param, BaseTexture*& Texture) const;

 protected:
  // Where a handle points: the parameter and the range of elements it covers.
  struct Target {
    std::uint32_t Param = 0;
    std::uint32_t FirstElement = 0;
    std::uint32_t Elements = 0;  // elements covered (1 for a non-array)
  };
  bool Resolve(EffectHandle Handle, Target& Out) const;
  int FindParam(std::string_view Name) const;

  const std::vector<ParamDesc>& Params() const { return m_Params; }
  const std::uint32_t* Slots(std::uint32_t Param) const { return &m_Values[m_Offsets[Param]]; }
  BaseTexture* TextureOf(std::uint32_t Param) const { return m_Textures[Param]; }
  // Bumped by every change of the parameter; Changes() by every change of any parameter.
  std::uint64_t Version(std::uint32_t Param) const { return m_Versions[Param]; }
  std::uint64_t Changes() const { return m_Changes; }

 private:
  enum class Scalar : std::uint8_t { Bool, Int, Float };
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
  };

  // Flat writes run over the target's scalars; element writes give each element ElementScalars
  // values (extra ones dropped, missing ones left as they are).
  Result WriteFlat(EffectHandle Param, Scalar Kind, const void* Values, std::uint32_t Count);
  Result ReadFlat(EffectHandle Param, Scalar Kind, void* Values, std::uint32_t Count) const;
  // Element i is Pointers[i] when given, else Base + i × ElementScalars.
  Result WriteElements(EffectHandle Param, const float* Base, const float* const* Pointers,
                       std::uint32_t Count, std::uint32_t ElementScalars, bool Transpose);
  Result ReadElements(EffectHandle Param, float* Base, float* const* Pointers, std::uint32_t Count,
                      std::uint32_t ElementScalars, bool Transpose) const;
  void Touch(std::uint32_t Param);

  std::vector<ParamDesc> m_Params;
  std::vector<std::size_t> m_Offsets;  // first slot of each parameter in m_Values
  std::vector<std::uint32_t> m_Values;
  std::vector<std::string> m_Strings;
  std::vector<BaseTexture*> m_Textures;
  std::vector<std::uint64_t> m_Versions;
  std::uint64_t m_Changes = 0;
  std::unordered_map<std::string, std::uint32_t, StringHash, std::equal_to<>> m_ByName;
};

// Flags of Effect::Begin.
namespace effect_begin {
constexpr std::uint32_t DoNotSaveState = 1;         // leave the passes' states set after End
constexpr std::uint32_t DoNotSaveShaderState = 2;   // keep the last program bound after End
constexpr std::uint32_t DoNotSaveSamplerState = 4;  // leave the passes' sampler states set
}  // namespace effect_begin

class Effect final : public EffectParameters {
 public:
  // Parses Text and compiles every pass's program for the selector values it starts with. On
  // failure returns nullptr with the parse or compile errors in Errors.
  static std::unique_ptr<Effect> Create(Device& Owner, std::string_view Text, std::string& Errors);
  // The same from a file; a file that cannot be read fails with a message saying so.
  static std::unique_ptr<Effect> CreateFromFile(Device& Owner, const std::string& Path,
                                                std::string& Errors);
  ~Effect() override;

  Device& GetDevice() const { return *m_Device; }
  // The device went first: nothing is unwatched when the effect goes.
  void DeviceGone() { m_Device = nullptr; }
  const EffectDesc& Description() const { return m_Desc; }

  // --- Techniques and passes ---
  std::uint32_t GetTechniqueCount() const;
  EffectHandle GetTechnique(std::uint32_t Index) const;
  EffectHandle GetTechniqueByName(std::string_view Name) const;
  EffectHandle GetPass(EffectHandle Technique, std::uint32_t Index) const;
  EffectHandle GetPassByName(EffectHandle Technique, std::string_view Name) const;
  // Fails (InvalidCall) for an unknown technique or between Begin and End.
  Result SetTechnique(EffectHandle Technique);
  EffectHandle GetCurrentTechnique() const;  // by index
  // Compiles every variant of every pass of the technique (each vertex element with each
  // fragment element it may meet through one pass); Errors collects what failed.
  Result ValidateTechnique(EffectHandle Technique, std::string& Errors);

  // --- Drawing ---
  Result Begin(std::uint32_t& Passes, std::uint32_t Flags = 0);
  Result BeginPass(std::uint32_t Pass);
  // Sends changed parameters and textures, and switches the program when a selector changed.
  Result CommitChanges();
  Result EndPass();
  Result End();
  Result SetArrayRange(std::uint32_t Start, std::uint32_t End);

  // --- Loss and reset: between the two the effect refuses Begin ---
  void OnLostDevice();
  void OnResetDevice();

  // Programs compiled so far (each variant combination once) and the last compile failure.
  std::size_t ProgramCount() const { return m_Programs.size(); }
  const std::string& LastErrors() const { return m_LastErrors; }

 private:
  struct CompiledProgram;
  struct SavedStates;
  Effect(Device& Owner, EffectDesc Desc);

  bool ResolveTechnique(EffectHandle Technique, std::uint32_t& Index) const;
  bool CompileDefaults(std::string& Errors);
  bool CheckSamplersBound(const PassDesc& Pass, const CompiledProgram& Program,
                          std::string& Errors) const;
  std::uint32_t SelectedElement(const ShaderRef& Ref) const;
  CompiledProgram* ProgramFor(const PassDesc& Pass);
  std::unique_ptr<CompiledProgram> Compile(const ShaderRef& Vertex, std::uint32_t VertexElement,
                                           const ShaderRef& Fragment, std::uint32_t FragmentElement,
                                           std::string& Errors);
  std::string StageSource(const ShaderDesc& Shader, std::uint32_t Element) const;
  Result ApplyProgram(const PassDesc& Pass, bool Force);
  void UploadChanged(CompiledProgram& Program, bool Force);
  void BindTextures(const PassDesc& Pass, bool Force);
  void SaveStates();
  void RestoreStates();
  void PrepareStateLists();

  Device* m_Device;
  EffectDesc m_Desc;
  std::uint32_t m_Technique = 0;
  bool m_Begun = false;
  bool m_InPass = false;
  bool m_Lost = false;
  std::uint32_t m_Pass = 0;
  std::uint32_t m_BeginFlags = 0;
  CompiledProgram* m_Current = nullptr;
  std::uint64_t m_CommittedChanges = 0;
  Result m_PassResult = Result::Ok;                   // of the pass's last program change
  std::vector<std::uint64_t> m_BoundTextureVersions;  // per texture binding of the pass
  std::unordered_map<std::uint64_t, std::unique_ptr<CompiledProgram>> m_Programs;
  std::uint64_t m_LastKey = 0;  // the last combination looked up, to skip the map per commit
  CompiledProgram* m_LastProgram = nullptr;
  std::unique_ptr<SavedStates> m_Saved;
  std::string m_Declarations;  // GLSL uniforms of the parameters, shared by every stage
  std::string m_LastErrors;
};

}  // namespace gpu
