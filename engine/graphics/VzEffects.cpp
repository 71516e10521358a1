/*
 * Wraps one device-layer effect that TVzEffect owns through m_Effect. Loading from a file, from
 * memory or from a pack first drops any effect already held, then stores the new one through
 * Loaded. Every technique, pass, parameter and description call forwards to that effect; with none
 * loaded they return InvalidCall, grFail, nullptr or an empty handle. Matrices and vectors go to
 * the layer as plain float pointers, and arrays of matrix pointers are rebuilt as arrays of float
 * pointers. TVzEffectMgr makes named effects by handing CreateResource a callback that runs one of
 * the three loaders.
 */
#include "engine/graphics/VzEffects.h"

#include <array>
#include <filesystem>
#include <vector>

#include "engine/core/VzLog.h"
#include "engine/data/VzPack.h"
#include "engine/graphics/VzShaders.h"

namespace {

// Source tag passed with every log message written in this file.
constexpr const char* kSource = "Shaders";
// Result of a forwarding call when no effect is loaded; the header's setters and getters document
// it as InvalidCall.
constexpr gpu::Result NoEffect = gpu::Result::InvalidCall;

// Floats and &Value.x hand a matrix to the layer as 16 floats and a vector as 4 floats in a row.
// These size checks rule out padding, and so does every array variant that passes Count matrices
// as one run of floats.
static_assert(sizeof(TVzMat) == 16 * sizeof(float) && sizeof(TVzVec4) == 4 * sizeof(float));

// Address of the matrix's first element, which the layer reads, or writes, as 16 floats.
const float* Floats(const TVzMat& M) { return &M.e00; }
float* Floats(TVzMat& M) { return &M.e00; }

// Pointer arrays of matrices as pointer arrays of floats; palettes of up to kStackMatrices go
// through the stack, so per-draw calls do not allocate.
constexpr std::uint32_t kStackMatrices = 256;

// Turns an array of Count matrix pointers into an array of Count float pointers for the layer's
// pointer-array calls. Up to kStackMatrices entries go into m_Fixed; larger counts use m_Heap. For
// example, Count 300 resizes m_Heap to 300 and Data points into it.
template <class TFloat, class TMat>
class TFloatPointers {
 public:
  TFloatPointers(TMat* const* Values, std::uint32_t Count) {
    TFloat** out = m_Fixed.data();
    if (Count > kStackMatrices) {
      m_Heap.resize(Count);
      out = m_Heap.data();
    }
    // A null matrix pointer stays a null float pointer. The public callers reject null entries
    // first through AnyNull.
    for (std::uint32_t i = 0; i < Count; ++i) out[i] = Values[i] ? Floats(*Values[i]) : nullptr;
    // m_Data may point into this object's own m_Fixed, so it is set only after the array is
    // filled.
    m_Data = out;
  }
  // A copy would keep m_Data pointing at the source's m_Fixed, so copying and assignment are
  // deleted.
  TFloatPointers(const TFloatPointers&) = delete;
  TFloatPointers& operator=(const TFloatPointers&) = delete;
  // Valid only while this object lives. Callers use it within the same full expression that made
  // the temporary.
  TFloat* const* Data() const { return m_Data; }

 private:
  // Left uninitialized; only the first Count entries are written and read.
  std::array<TFloat*, kStackMatrices> m_Fixed;
  std::vector<TFloat*> m_Heap;
  TFloat* const* m_Data = nullptr;
};

// Returning a braced list builds the result in place, which is why these work even though
// TFloatPointers cannot be copied.
TFloatPointers<const float, const TVzMat> Pointers(const TVzMat* const* Values,
                                                   std::uint32_t Count) {
  return {Values, Count};
}
TFloatPointers<float, TVzMat> Pointers(TVzMat* const* Values, std::uint32_t Count) {
  return {Values, Count};
}

// True when the array itself is null and Count is above zero, or when any of the first Count
// entries is null. A null array with Count 0 passes.
bool AnyNull(const void* const* Values, std::uint32_t Count) {
  if (Values == nullptr) return Count > 0;
  for (std::uint32_t i = 0; i < Count; ++i)
    if (Values[i] == nullptr) return true;
  return false;
}

}  // namespace

// The qualified call runs this class's Finalize, which releases the effect once the base part
// succeeds.
TVzEffect::~TVzEffect() { TVzEffect::Finalize(); }

// nullptr when there is no core or the core has no graphics. Every loader then fails with grFail.
gpu::Device* TVzEffect::Device() const {
  return m_Core && m_Core->Graphics() ? m_Core->Graphics()->Device() : nullptr;
}

// Logs only when the base initialization succeeds; its result is returned unchanged either way.
TVzResult TVzEffect::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzRes::Initialize(VzCore);
  if (VzResFail(result)) return result;
  VzWriteLog("(+) Effect Initialized: (" + VzResLogName(*this) + ").", kSource);
  return result;
}

// The effect is released only after the base Finalize succeeds. On a base failure, the effect
// stays held and that failure is returned.
TVzResult TVzEffect::Finalize() {
  const TVzResult result = TVzRes::Finalize();
  if (VzResFail(result)) return result;
  Release();
  VzWriteLog("(-) Effect Finalized: (" + VzResLogName(*this) + ").", kSource);
  return result;
}

// Shared tail of the loaders. A null effect logs FailureText, the resource name and the layer's
// error text, then returns grFail; m_Effect stays empty because each caller has already released
// it.
TVzResult TVzEffect::Loaded(std::unique_ptr<gpu::Effect> Made, const char* FailureText,
                            const std::string& Errors) {
  if (!Made) {
    VzWriteLog(std::string(FailureText) + VzResLogName(*this) + "): \r\n" + Errors, kSource);
    return grFail;
  }
  m_Effect = std::move(Made);
  VzWriteLog("(>) Effect Loaded (" + VzResLogName(*this) + ").", kSource);
  return grOk;
}

TVzResult TVzEffect::LoadFromFile(const std::string& f) {
  // Released first, so a failed load leaves no effect rather than the previous one.
  Release();
  gpu::Device* device = Device();
  if (device == nullptr) return grFail;
  std::string errors;
  auto made = gpu::Effect::CreateFromFile(*device, f, errors);
  return Loaded(std::move(made), "(E) Failed to load effect(", errors);
}

TVzResult TVzEffect::LoadFromMemory(const void* Ptr, std::uint32_t Size) {
  Release();
  gpu::Device* device = Device();
  // A null pointer with a nonzero size is refused. A null pointer with size 0 goes on as empty
  // source text.
  if (device == nullptr || (Ptr == nullptr && Size > 0)) return grFail;
  std::string errors;
  // The length is forced to 0 for a null pointer, so the view never spans memory that is not
  // there.
  const std::string_view text(static_cast<const char*>(Ptr), Ptr ? Size : 0);
  auto made = gpu::Effect::Create(*device, text, errors);
  return Loaded(std::move(made), "(E) Faield to load effect(", errors);
}

TVzResult TVzEffect::LoadFromPack(const std::string& FolderName, const std::string& FileName) {
  Release();
  if (m_Core == nullptr || m_Core->PackLinker() == nullptr) return grFail;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  // The file is reported through the out parameters; data left null means the pack has no such
  // file.
  m_Core->PackLinker()->GetFileData(FolderName, FileName, data, size);
  if (data == nullptr) return grFail;
  // LoadFromMemory releases again, which costs nothing because nothing is held at this point.
  return LoadFromMemory(data, size);
}

void TVzEffect::Release() {
  // Logs and resets only when an effect is held, so repeated calls are quiet no-ops.
  if (!m_Effect) return;
  VzWriteLog("(<) Effect Released (" + VzResLogName(*this) + ").", kSource);
  m_Effect.reset();
}

// Device events reach the layer effect only when one is loaded; otherwise they do nothing.
void TVzEffect::OnLostDevice() {
  if (m_Effect) m_Effect->OnLostDevice();
}

void TVzEffect::OnResetDevice() {
  if (m_Effect) m_Effect->OnResetDevice();
}

// --- techniques and passes ---

gpu::EffectHandle TVzEffect::Technique() const {
  // An empty handle when no effect is loaded.
  return m_Effect ? m_Effect->GetCurrentTechnique() : gpu::EffectHandle();
}

gpu::Result TVzEffect::SetTechnique(gpu::EffectHandle Handle) {
  return m_Effect ? m_Effect->SetTechnique(Handle) : NoEffect;
}

TVzResult TVzEffect::BeginEffect(std::uint32_t& Passes, std::uint32_t Flags) {
  // Folds the layer's result into grOk or grFail. Passes is written only by the layer, so it is
  // untouched when no effect is loaded.
  return m_Effect && gpu::Succeeded(m_Effect->Begin(Passes, Flags)) ? grOk : grFail;
}
TVzResult TVzEffect::EndEffect() {
  return m_Effect && gpu::Succeeded(m_Effect->End()) ? grOk : grFail;
}
TVzResult TVzEffect::BeginPass(std::uint32_t Pass) {
  return m_Effect && gpu::Succeeded(m_Effect->BeginPass(Pass)) ? grOk : grFail;
}
TVzResult TVzEffect::EndPass() {
  return m_Effect && gpu::Succeeded(m_Effect->EndPass()) ? grOk : grFail;
}
TVzResult TVzEffect::CommitChanges() {
  return m_Effect && gpu::Succeeded(m_Effect->CommitChanges()) ? grOk : grFail;
}

// --- values ---

#define VZ_FORWARD(Call) return m_Effect ? m_Effect->Call : NoEffect

// Each forwarder returns NoEffect when nothing is loaded; otherwise it returns the layer's result
// unchanged.
gpu::Result TVzEffect::SetValue(gpu::EffectHandle h, const void* Data, std::uint32_t Bytes) {
  VZ_FORWARD(SetValue(h, Data, Bytes));
}
gpu::Result TVzEffect::GetValue(gpu::EffectHandle h, void* Data, std::uint32_t Bytes) const {
  VZ_FORWARD(GetValue(h, Data, Bytes));
}
gpu::Result TVzEffect::SetBool(gpu::EffectHandle h, bool Value) { VZ_FORWARD(SetBool(h, Value)); }
gpu::Result TVzEffect::GetBool(gpu::EffectHandle h, bool& Value) const {
  VZ_FORWARD(GetBool(h, Value));
}
gpu::Result TVzEffect::SetBoolArray(gpu::EffectHandle h, const bool* Values, std::uint32_t Count) {
  VZ_FORWARD(SetBoolArray(h, Values, Count));
}
gpu::Result TVzEffect::GetBoolArray(gpu::EffectHandle h, bool* Values, std::uint32_t Count) const {
  VZ_FORWARD(GetBoolArray(h, Values, Count));
}
gpu::Result TVzEffect::SetInt(gpu::EffectHandle h, std::int32_t Value) {
  VZ_FORWARD(SetInt(h, Value));
}
gpu::Result TVzEffect::GetInt(gpu::EffectHandle h, std::int32_t& Value) const {
  VZ_FORWARD(GetInt(h, Value));
}
gpu::Result TVzEffect::SetIntArray(gpu::EffectHandle h, const std::int32_t* Values,
                                   std::uint32_t Count) {
  VZ_FORWARD(SetIntArray(h, Values, Count));
}
gpu::Result TVzEffect::GetIntArray(gpu::EffectHandle h, std::int32_t* Values,
                                   std::uint32_t Count) const {
  VZ_FORWARD(GetIntArray(h, Values, Count));
}
gpu::Result TVzEffect::SetFloat(gpu::EffectHandle h, float Value) {
  VZ_FORWARD(SetFloat(h, Value));
}
gpu::Result TVzEffect::GetFloat(gpu::EffectHandle h, float& Value) const {
  VZ_FORWARD(GetFloat(h, Value));
}
gpu::Result TVzEffect::SetFloatArray(gpu::EffectHandle h, const float* Values,
                                     std::uint32_t Count) {
  VZ_FORWARD(SetFloatArray(h, Values, Count));
}
gpu::Result TVzEffect::GetFloatArray(gpu::EffectHandle h, float* Values,
                                     std::uint32_t Count) const {
  VZ_FORWARD(GetFloatArray(h, Values, Count));
}
gpu::Result TVzEffect::SetVector(gpu::EffectHandle h, const TVzVec4& Value) {
  // The vector's four floats are passed from the address of x.
  VZ_FORWARD(SetVector(h, &Value.x));
}
gpu::Result TVzEffect::GetVector(gpu::EffectHandle h, TVzVec4& Value) const {
  VZ_FORWARD(GetVector(h, &Value.x));
}
gpu::Result TVzEffect::SetVectorArray(gpu::EffectHandle h, const TVzVec4* Values,
                                      std::uint32_t Count) {
  // A null array with a positive count is refused here. With Count 0, null goes through to the
  // layer.
  if (Values == nullptr && Count > 0) return gpu::Result::InvalidCall;
  VZ_FORWARD(SetVectorArray(h, Values ? &Values->x : nullptr, Count));
}
gpu::Result TVzEffect::GetVectorArray(gpu::EffectHandle h, TVzVec4* Values,
                                      std::uint32_t Count) const {
  if (Values == nullptr && Count > 0) return gpu::Result::InvalidCall;
  VZ_FORWARD(GetVectorArray(h, Values ? &Values->x : nullptr, Count));
}
gpu::Result TVzEffect::SetMatrix(gpu::EffectHandle h, const TVzMat& Value) {
  // The matrix goes to the layer as 16 floats starting at e00.
  VZ_FORWARD(SetMatrix(h, Floats(Value)));
}
gpu::Result TVzEffect::GetMatrix(gpu::EffectHandle h, TVzMat& Value) const {
  VZ_FORWARD(GetMatrix(h, Floats(Value)));
}
gpu::Result TVzEffect::SetMatrixArray(gpu::EffectHandle h, const TVzMat* Values,
                                      std::uint32_t Count) {
  if (Values == nullptr && Count > 0) return gpu::Result::InvalidCall;
  // The Count matrices are passed as one run of Count × 16 floats starting at the first element.
  VZ_FORWARD(SetMatrixArray(h, Values ? Floats(*Values) : nullptr, Count));
}
gpu::Result TVzEffect::GetMatrixArray(gpu::EffectHandle h, TVzMat* Values,
                                      std::uint32_t Count) const {
  if (Values == nullptr && Count > 0) return gpu::Result::InvalidCall;
  VZ_FORWARD(GetMatrixArray(h, Values ? Floats(*Values) : nullptr, Count));
}
gpu::Result TVzEffect::SetMatrixPointerArray(gpu::EffectHandle h, const TVzMat* const* Values,
                                             std::uint32_t Count) {
  // Refuses a null array or any null entry. The float-pointer array built by Pointers lives only
  // until the end of this return statement.
  if (AnyNull(reinterpret_cast<const void* const*>(Values), Count)) return gpu::Result::InvalidCall;
  VZ_FORWARD(SetMatrixPointerArray(h, Pointers(Values, Count).Data(), Count));
}
gpu::Result TVzEffect::GetMatrixPointerArray(gpu::EffectHandle h, TVzMat* const* Values,
                                             std::uint32_t Count) const {
  if (AnyNull(reinterpret_cast<const void* const*>(Values), Count)) return gpu::Result::InvalidCall;
  // The layer writes each matrix through the float pointers, which point straight into the
  // caller's matrices.
  VZ_FORWARD(GetMatrixPointerArray(h, Pointers(Values, Count).Data(), Count));
}
gpu::Result TVzEffect::SetMatrixTranspose(gpu::EffectHandle h, const TVzMat& Value) {
  VZ_FORWARD(SetMatrixTranspose(h, Floats(Value)));
}
gpu::Result TVzEffect::GetMatrixTranspose(gpu::EffectHandle h, TVzMat& Value) const {
  VZ_FORWARD(GetMatrixTranspose(h, Floats(Value)));
}
gpu::Result TVzEffect::SetMatrixTransposeArray(gpu::EffectHandle h, const TVzMat* Values,
                                               std::uint32_t Count) {
  if (Values == nullptr && Count > 0) return gpu::Result::InvalidCall;
  VZ_FORWARD(SetMatrixTransposeArray(h, Values ? Floats(*Values) : nullptr, Count));
}
gpu::Result TVzEffect::GetMatrixTransposeArray(gpu::EffectHandle h, TVzMat* Values,
                                               std::uint32_t Count) const {
  if (Values == nullptr && Count > 0) return gpu::Result::InvalidCall;
  VZ_FORWARD(GetMatrixTransposeArray(h, Values ? Floats(*Values) : nullptr, Count));
}
gpu::Result TVzEffect::SetMatrixTransposePointerArray(gpu::EffectHandle h,
                                                      const TVzMat* const* Values,
                                                      std::uint32_t Count) {
  if (AnyNull(reinterpret_cast<const void* const*>(Values), Count)) return gpu::Result::InvalidCall;
  VZ_FORWARD(SetMatrixTransposePointerArray(h, Pointers(Values, Count).Data(), Count));
}
gpu::Result TVzEffect::GetMatrixTransposePointerArray(gpu::EffectHandle h, TVzMat* const* Values,
                                                      std::uint32_t Count) const {
  if (AnyNull(reinterpret_cast<const void* const*>(Values), Count)) return gpu::Result::InvalidCall;
  VZ_FORWARD(GetMatrixTransposePointerArray(h, Pointers(Values, Count).Data(), Count));
}
gpu::Result TVzEffect::SetString(gpu::EffectHandle h, std::string_view Value) {
  VZ_FORWARD(SetString(h, Value));
}
gpu::Result TVzEffect::GetString(gpu::EffectHandle h, const char*& Value) const {
  VZ_FORWARD(GetString(h, Value));
}
gpu::Result TVzEffect::SetTexture(gpu::EffectHandle h, gpu::BaseTexture* Texture) {
  if (!m_Effect) return NoEffect;
  const gpu::Result result = m_Effect->SetTexture(h, Texture);
  // The companion flag changes only when the layer accepted the texture. It becomes true for a
  // texture and false for nullptr.
  if (gpu::Succeeded(result)) MarkTextureSet(h, Texture != nullptr);
  return result;
}
gpu::Result TVzEffect::GetTexture(gpu::EffectHandle h, gpu::BaseTexture*& Texture) const {
  VZ_FORWARD(GetTexture(h, Texture));
}
gpu::Result TVzEffect::SetArrayRange(std::uint32_t uStart, std::uint32_t uEnd) {
  VZ_FORWARD(SetArrayRange(uStart, uEnd));
}

#undef VZ_FORWARD

// Runs for every texture a renderer sets per draw, so the name is built without allocating.
void TVzEffect::MarkTextureSet(gpu::EffectHandle h, bool Set) {
  // A by-name handle already holds the parameter name.
  std::string_view name = h.Name();
  // An index handle is looked up through its description. A handle to a single array element
  // leaves the flag alone, so only whole-parameter sets mark it. m_Effect is non-null here because
  // SetTexture checks it before calling.
  if (!h.ByName()) {
    const gpu::ParamDesc* desc = m_Effect->GetParameterDesc(h);
    if (desc == nullptr || h.Element() != gpu::EffectHandle::kWhole) return;
    name = desc->Name;
  }
  // The flag name is built in place as "Has" followed by the parameter name. For example,
  // "DiffuseMap" becomes "HasDiffuseMap", 13 characters.
  char flag[128] = "Has";
  // 3 + 124 characters fit in the 128-byte buffer, so names longer than 124 characters are
  // skipped. No terminator is needed because the view carries its own length.
  if (name.size() > sizeof flag - 4) return;
  name.copy(flag + 3, name.size());
  const gpu::EffectHandle handle =
      m_Effect->GetParameterByName(std::string_view(flag, name.size() + 3));
  // Set only when the effect declares such a parameter; the result of SetBool is ignored.
  if (handle) m_Effect->SetBool(handle, Set);
}

gpu::PixelShader* TVzEffect::GetPixelShader(gpu::EffectHandle) const { return nullptr; }
gpu::VertexShader* TVzEffect::GetVertexShader(gpu::EffectHandle) const { return nullptr; }

// The vector's raw bytes and their size go through SetValue; the effect decides how to read them.
gpu::Result TVzEffect::SetVec2(gpu::EffectHandle h, const TVzVec2& Value) {
  return SetValue(h, &Value, sizeof Value);
}
gpu::Result TVzEffect::SetVec3(gpu::EffectHandle h, const TVzVec3& Value) {
  return SetValue(h, &Value, sizeof Value);
}

// --- descriptions and handles ---

bool TVzEffect::TechniqueIndex(gpu::EffectHandle h, std::uint32_t& Index) const {
  // A by-name handle is resolved through GetTechniqueByName, and an index handle is used as given.
  // An empty handle or an index at or past the technique count fails: with 3 techniques, index 3
  // gives false.
  if (!m_Effect) return false;
  const gpu::EffectHandle resolved = h.ByName() ? m_Effect->GetTechniqueByName(h.Name()) : h;
  if (resolved.IsEmpty() || resolved.Index() >= m_Effect->GetTechniqueCount()) return false;
  Index = resolved.Index();
  return true;
}

const gpu::EffectDesc* TVzEffect::GetDesc() const {
  // Points into the held effect's description, so it dangles after Release or a reload.
  return m_Effect ? &m_Effect->Description() : nullptr;
}

const gpu::ParamDesc* TVzEffect::GetParameterDesc(gpu::EffectHandle h) const {
  return m_Effect ? m_Effect->GetParameterDesc(h) : nullptr;
}

const gpu::TechniqueDesc* TVzEffect::GetTechniqueDesc(gpu::EffectHandle h) const {
  std::uint32_t index = 0;
  // Uses only an index that TechniqueIndex has already accepted.
  return TechniqueIndex(h, index) ? &m_Effect->Description().Techniques[index] : nullptr;
}

// A pass handle names its pass by index within the current technique, its element the technique.
const gpu::PassDesc* TVzEffect::GetPassDesc(gpu::EffectHandle hPass) const {
  // Pass handles given by name are not resolved here and give nullptr.
  if (!m_Effect || hPass.ByName() || hPass.IsEmpty()) return nullptr;
  std::uint32_t technique = hPass.Element();
  // kWhole means the current technique. For example, element kWhole with current technique 1 and
  // pass index 2 gives Techniques[1].Passes[2] when that technique has at least three passes.
  if (technique == gpu::EffectHandle::kWhole) technique = m_Effect->GetCurrentTechnique().Index();
  const auto& techniques = m_Effect->Description().Techniques;
  if (technique >= techniques.size()) return nullptr;
  const auto& passes = techniques[technique].Passes;
  return hPass.Index() < passes.size() ? &passes[hPass.Index()] : nullptr;
}

const void* TVzEffect::GetFunctionDesc(gpu::EffectHandle) const { return nullptr; }
gpu::EffectHandle TVzEffect::GetFunction(std::uint32_t) const { return {}; }
gpu::EffectHandle TVzEffect::GetFunctionByName(std::string_view) const { return {}; }
gpu::EffectHandle TVzEffect::GetAnnotation(gpu::EffectHandle, std::uint32_t) const { return {}; }
gpu::EffectHandle TVzEffect::GetAnnotationByName(gpu::EffectHandle, std::string_view) const {
  return {};
}

// Parameters have no members here, so only the top level (an empty parent handle) has children.
gpu::EffectHandle TVzEffect::GetParameter(gpu::EffectHandle h, std::uint32_t Index) const {
  if (!m_Effect || !h.IsEmpty()) return {};
  return m_Effect->GetParameter(Index);
}
gpu::EffectHandle TVzEffect::GetParameterByName(gpu::EffectHandle h, std::string_view pName) const {
  if (!m_Effect || !h.IsEmpty()) return {};
  return m_Effect->GetParameterByName(pName);
}
gpu::EffectHandle TVzEffect::GetParameterBySemantic(gpu::EffectHandle h,
                                                    std::string_view pSemantic) const {
  if (!m_Effect || !h.IsEmpty()) return {};
  return m_Effect->GetParameterBySemantic(pSemantic);
}
gpu::EffectHandle TVzEffect::GetParameterElement(gpu::EffectHandle h, std::uint32_t Index) const {
  // Unlike the three lookups above, the parent handle goes to the layer as given.
  return m_Effect ? m_Effect->GetParameterElement(h, Index) : gpu::EffectHandle();
}
gpu::EffectHandle TVzEffect::GetTechnique(std::uint32_t Index) const {
  return m_Effect ? m_Effect->GetTechnique(Index) : gpu::EffectHandle();
}
gpu::EffectHandle TVzEffect::GetTechniqueByName(std::string_view pName) const {
  return m_Effect ? m_Effect->GetTechniqueByName(pName) : gpu::EffectHandle();
}
gpu::EffectHandle TVzEffect::GetPass(gpu::EffectHandle hTechnique, std::uint32_t Index) const {
  return m_Effect ? m_Effect->GetPass(hTechnique, Index) : gpu::EffectHandle();
}
gpu::EffectHandle TVzEffect::GetPassByName(gpu::EffectHandle hTechnique,
                                           std::string_view pName) const {
  return m_Effect ? m_Effect->GetPassByName(hTechnique, pName) : gpu::EffectHandle();
}

// ---------------------------------------------------------------------------------------------
// TVzEffectMgr

TVzEffect* TVzEffectMgr::CreateEffectFromFile(std::u16string_view Name, const std::string& f) {
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  // A directory also gives nullptr.
  std::error_code error;
  if (!std::filesystem::is_regular_file(f, error)) return nullptr;
  // The loader callback captures by reference and is handed to CreateResource during this call.
  return CreateResource<TVzEffect>(Name, [&](TVzEffect& e) { return e.LoadFromFile(f); });
}

TVzEffect* TVzEffectMgr::CreateEffectFromMemory(std::u16string_view Name, const void* Ptr,
                                                std::uint32_t Size) {
  return CreateResource<TVzEffect>(Name, [&](TVzEffect& e) { return e.LoadFromMemory(Ptr, Size); });
}

TVzEffect* TVzEffectMgr::CreateEffectFromPack(std::u16string_view Name,
                                              const std::string& FolderName,
                                              const std::string& FileName) {
  // Loads through the core's pack linker; a missing pack linker or file makes the loader return
  // grFail.
  return CreateResource<TVzEffect>(
      Name, [&](TVzEffect& e) { return e.LoadFromPack(FolderName, FileName); });
}
