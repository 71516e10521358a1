/*
 * Wraps compiled vertex and pixel shader code as named resources that keep the code and rebuild
 * the device object when the device comes back. TVzShader holds the code in m_CompiledShader
 * (owned) and/or m_ShaderFunction (external, or pointing into the owned copy). Each load path
 * first calls Release, fills one of these, then makes the device object through the subclass's
 * CreateShader and reports through Loaded. OnLostDevice drops only the device object, and
 * OnResetDevice rebuilds it from whichever code is still held. TVzShaderMgr's factories run one
 * load path inside CreateResource, so a failed load frees the shader and returns null.
 */
#include "engine/graphics/VzShaders.h"

#include <fstream>

#include "engine/core/VzLog.h"

namespace {

constexpr const char* kSource = "Shaders";

// Code points of the bytes 0x80..0x9F of Windows-1252.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char UnitToCp1252(char16_t Unit) {
  // ASCII and 0xA0..0xFF have the same value in the code page. Other units are searched for among
  // the 0x80..0x9F entries, and any unit not found becomes '?': U+00E9 gives byte 0xE9, and U+4E2D
  // gives '?'.
  if (Unit < 0x80 || (Unit >= 0xA0 && Unit <= 0xFF)) return static_cast<char>(Unit);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == Unit) return static_cast<char>(0x80 + i);
  return '?';
}

TVzResult FromGpu(gpu::Result Result) { return gpu::Succeeded(Result) ? grOk : grFail; }

// A compiled shader file is at most its header and the largest text; anything longer is refused
// before it is read.
bool ReadCompiledFile(const std::string& Path, std::vector<std::uint8_t>& Out) {
  std::ifstream file(Path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  // tellg gives -1 on failure, and the check below refuses that along with empty files.
  const std::streamoff length = file.tellg();
  const auto limit = static_cast<std::streamoff>(gpu::shader_code::kHeaderSize +
                                                 gpu::shader_code::kMaxSourceBytes);
  if (length <= 0 || length > limit) return false;
  file.seekg(0);
  Out.resize(static_cast<std::size_t>(length));
  file.read(reinterpret_cast<char*>(Out.data()), length);
  // False when the read ended short or failed.
  return static_cast<bool>(file);
}

}  // namespace

std::string VzResLogName(const TVzRes& Res) {
  std::string name;
  // One byte per code unit, so the reserve is exact.
  name.reserve(Res.Name().size());
  for (char16_t unit : Res.Name()) name += UnitToCp1252(unit);
  return name;
}

// ---------------------------------------------------------------------------------------------
// TVzShader

TVzShader::~TVzShader() = default;

gpu::Device* TVzShader::Device() const {
  // Null when there is no core or no graphics module; every device call below turns that into
  // failure.
  return m_Core && m_Core->Graphics() ? m_Core->Graphics()->Device() : nullptr;
}

TVzResult TVzShader::Initialize(TVzCore* VzCore) {
  const TVzResult result = TVzRes::Initialize(VzCore);
  if (VzResFail(result)) return result;
  // Starts with no function pointer; only LoadFromFile and LoadFromFunction set it.
  m_ShaderFunction = nullptr;
  VzWriteLog(std::string("(+) ") + KindName() + " Initialized: (" + VzResLogName(*this) + ").",
             kSource);
  return result;
}

TVzResult TVzShader::Finalize() {
  const TVzResult result = TVzRes::Finalize();
  // If the base finalize fails, the device object and the code stay.
  if (VzResFail(result)) return result;
  Release();
  VzWriteLog(std::string("(-) ") + KindName() + " Finalized: (" + VzResLogName(*this) + ").",
             kSource);
  return result;
}

void TVzShader::LogCompileError(const std::string& Errors) const {
  VzWriteLog("(E) Shader compilation failed (" + VzResLogName(*this) + "): \r\n" + Errors, kSource);
}

TVzResult TVzShader::Loaded(bool Created) {
  // Logs only success. On failure, CreateResource frees the shader.
  if (!Created) return grFail;
  VzWriteLog(std::string("(>) ") + KindName() + " Loaded (" + VzResLogName(*this) + ").", kSource);
  return grOk;
}

TVzResult TVzShader::CreateFromOwned() {
  // m_ShaderFunction is not set here, so OnResetDevice reaches this code through its second
  // branch.
  return Loaded(CreateShader(m_CompiledShader.data(), m_CompiledShader.size()));
}

TVzResult TVzShader::LoadFromFile(const std::string& f) {
  // Every load path calls Release first, so a failed load leaves no old object or code behind.
  Release();
  gpu::Device* device = Device();
  if (device == nullptr) return grFail;
  std::vector<std::uint8_t> code;
  std::string errors;
  // Assembly needs the device; the error text is logged as given.
  if (gpu::Failed(gpu::AssembleShaderFromFile(*device, Kind(), f, code, errors))) {
    LogCompileError(errors);
    return grFail;
  }
  m_CompiledShader = std::move(code);
  // Pointing the function at the owned code lets OnResetDevice use the vector's size instead of
  // measuring the code.
  m_ShaderFunction = m_CompiledShader.data();
  return CreateFromOwned();
}

TVzResult TVzShader::LoadFromFileCompiled(const std::string& f) {
  Release();
  std::vector<std::uint8_t> code;
  // There is no device check here. With no device, CreateShader fails and so does the load.
  if (!ReadCompiledFile(f, code)) return grFail;
  m_CompiledShader = std::move(code);
  return CreateFromOwned();
}

TVzResult TVzShader::LoadFromMemory(const void* Ptr, std::uint32_t Size) {
  Release();
  if (Ptr == nullptr || Size == 0) return grFail;
  const auto* bytes = static_cast<const std::uint8_t*>(Ptr);
  // The bytes are copied, so the caller may free Ptr once this returns.
  m_CompiledShader.assign(bytes, bytes + Size);
  return CreateFromOwned();
}

TVzResult TVzShader::LoadFromFunction(const void* Func) {
  Release();
  // Stored even when null. The pointer is not copied, so the code must outlive the shader for
  // OnResetDevice to rebuild from it; its size is measured by gpu::ShaderCodeSize.
  m_ShaderFunction = Func;
  if (Func == nullptr) return grFail;
  return Loaded(CreateShader(Func, gpu::ShaderCodeSize(Func)));
}

void TVzShader::Release() {
  if (HasShader()) {
    VzWriteLog(std::string("(<) ") + KindName() + " Released: (" + VzResLogName(*this) + ").",
               kSource);
    ReleaseShader();
  }
  // A function that pointed into the owned code would dangle once the code is freed.
  if (!m_CompiledShader.empty() && m_ShaderFunction == m_CompiledShader.data())
    m_ShaderFunction = nullptr;
  // Swapping with an empty vector frees the storage, which clear() would keep.
  std::vector<std::uint8_t>().swap(m_CompiledShader);
}

// The code is kept so that OnResetDevice can recreate the object.
void TVzShader::OnLostDevice() { ReleaseShader(); }

void TVzShader::OnResetDevice() {
  if (m_ShaderFunction != nullptr) {
    // Owned code uses the vector's size, and external code is measured. With no function pointer,
    // owned code from LoadFromMemory or LoadFromFileCompiled is used.
    const std::size_t size = m_ShaderFunction == m_CompiledShader.data()
                                 ? m_CompiledShader.size()
                                 : gpu::ShaderCodeSize(m_ShaderFunction);
    CreateShader(m_ShaderFunction, size);
  } else if (!m_CompiledShader.empty()) {
    CreateShader(m_CompiledShader.data(), m_CompiledShader.size());
  }
}

// ---------------------------------------------------------------------------------------------
// TVzVertexShader, TVzPixelShader

TVzVertexShader::~TVzVertexShader() { TVzShader::Finalize(); }

bool TVzVertexShader::CreateShader(const void* Code, std::size_t Size) {
  gpu::Device* device = Device();
  // The old object is dropped first, so after a failed create m_Shader is empty.
  m_Shader.reset();
  return device != nullptr && gpu::Succeeded(device->CreateVertexShader(Code, Size, m_Shader));
}

TVzResult TVzVertexShader::SetToDevice() {
  gpu::Device* device = Device();
  // Passes the held object as it is, null when none was created.
  return device ? FromGpu(device->SetVertexShader(m_Shader.get())) : grFail;
}

TVzResult TVzVertexShader::SetConstantF(std::uint32_t r, const float* c, std::uint32_t F4Count) {
  gpu::Device* device = Device();
  return device ? FromGpu(device->SetVertexShaderConstantF(r, c, F4Count)) : grFail;
}

TVzResult TVzVertexShader::SetConstantI(std::uint32_t r, const std::int32_t* c,
                                        std::uint32_t I4Count) {
  gpu::Device* device = Device();
  return device ? FromGpu(device->SetVertexShaderConstantI(r, c, I4Count)) : grFail;
}

TVzResult TVzVertexShader::SetConstantB(std::uint32_t r, const std::int32_t* c,
                                        std::uint32_t BCount) {
  gpu::Device* device = Device();
  return device ? FromGpu(device->SetVertexShaderConstantB(r, c, BCount)) : grFail;
}

// Finalize is called from each subclass destructor because there the virtual KindName and
// ReleaseShader still dispatch to the subclass; in the base destructor they would not.
TVzPixelShader::~TVzPixelShader() { TVzShader::Finalize(); }

bool TVzPixelShader::CreateShader(const void* Code, std::size_t Size) {
  gpu::Device* device = Device();
  m_Shader.reset();
  return device != nullptr && gpu::Succeeded(device->CreatePixelShader(Code, Size, m_Shader));
}

TVzResult TVzPixelShader::SetToDevice() {
  gpu::Device* device = Device();
  return device ? FromGpu(device->SetPixelShader(m_Shader.get())) : grFail;
}

TVzResult TVzPixelShader::SetConstantF(std::uint32_t r, const float* c, std::uint32_t F4Count) {
  gpu::Device* device = Device();
  return device ? FromGpu(device->SetPixelShaderConstantF(r, c, F4Count)) : grFail;
}

TVzResult TVzPixelShader::SetConstantI(std::uint32_t r, const std::int32_t* c,
                                       std::uint32_t I4Count) {
  gpu::Device* device = Device();
  return device ? FromGpu(device->SetPixelShaderConstantI(r, c, I4Count)) : grFail;
}

TVzResult TVzPixelShader::SetConstantB(std::uint32_t r, const std::int32_t* c,
                                       std::uint32_t BCount) {
  gpu::Device* device = Device();
  return device ? FromGpu(device->SetPixelShaderConstantB(r, c, BCount)) : grFail;
}

// ---------------------------------------------------------------------------------------------
// TVzShaderMgr

TVzVertexShader* TVzShaderMgr::CreateVertexShaderFromFile(std::u16string_view Name,
                                                          const std::string& f) {
  // The lambda runs inside CreateResource before it returns, so capturing f by reference is
  // enough. On failure the shader is freed and null is returned.
  return CreateResource<TVzVertexShader>(Name,
                                         [&](TVzVertexShader& s) { return s.LoadFromFile(f); });
}

TVzVertexShader* TVzShaderMgr::CreateVertexShaderFromFileCompiled(std::u16string_view Name,
                                                                  const std::string& f) {
  return CreateResource<TVzVertexShader>(
      Name, [&](TVzVertexShader& s) { return s.LoadFromFileCompiled(f); });
}

TVzVertexShader* TVzShaderMgr::CreateVertexShaderFromMemory(std::u16string_view Name,
                                                            const void* Ptr, std::uint32_t Size) {
  // The bytes are copied, so the caller's buffer need not outlive the shader.
  return CreateResource<TVzVertexShader>(
      Name, [&](TVzVertexShader& s) { return s.LoadFromMemory(Ptr, Size); });
}

TVzVertexShader* TVzShaderMgr::CreateVertexShaderFromFunction(std::u16string_view Name,
                                                              const void* Func) {
  // Func is kept, not copied, and must stay valid for as long as the shader may be reset.
  return CreateResource<TVzVertexShader>(
      Name, [&](TVzVertexShader& s) { return s.LoadFromFunction(Func); });
}

TVzPixelShader* TVzShaderMgr::CreatePixelShaderFromFile(std::u16string_view Name,
                                                        const std::string& f) {
  return CreateResource<TVzPixelShader>(Name, [&](TVzPixelShader& s) { return s.LoadFromFile(f); });
}

TVzPixelShader* TVzShaderMgr::CreatePixelShaderFromFileCompiled(std::u16string_view Name,
                                                                const std::string& f) {
  return CreateResource<TVzPixelShader>(
      Name, [&](TVzPixelShader& s) { return s.LoadFromFileCompiled(f); });
}

TVzPixelShader* TVzShaderMgr::CreatePixelShaderFromMemory(std::u16string_view Name, const void* Ptr,
                                                          std::uint32_t Size) {
  // Same as the vertex factories, but with a pixel shader.
  return CreateResource<TVzPixelShader>(
      Name, [&](TVzPixelShader& s) { return s.LoadFromMemory(Ptr, Size); });
}

TVzPixelShader* TVzShaderMgr::CreatePixelShaderFromFunction(std::u16string_view Name,
                                                            const void* Func) {
  return CreateResource<TVzPixelShader>(
      Name, [&](TVzPixelShader& s) { return s.LoadFromFunction(Func); });
}
