/*
 * Keeps the program's shader and effect binaries as named TVzShaderBin resources and turns them
 * into device objects on request. Initialize registers every built-in before asking the core for
 * the vertex shader, pixel shader and effect managers. Each Request call first asks the matching
 * manager for an object of that name. Only when none exists does it look up the binary and have
 * that manager create the object, from the copied buffer or from the external pointer. Finalize
 * frees the binaries, then hands the managers back.
 */
#include "engine/graphics/VzShaderLib.h"

#include <string>

#include "engine/core/VzLog.h"

namespace {
constexpr const char* kSource = "ShaderLib";
}

// ---------------------------------------------------------------------------------------------
// TVzShaderBin

void TVzShaderBin::LoadBuffer(const void* Ptr, std::uint32_t Size) {
  const auto* bytes = static_cast<const std::uint8_t*>(Ptr);
  // A null source is read as empty, and an empty copy leaves Func null, so after LoadBuffer Func
  // equals Buffer.
  if (bytes == nullptr) Size = 0;
  m_Buffer.assign(bytes, bytes + Size);
  m_Func = m_Buffer.empty() ? nullptr : m_Buffer.data();
}

void TVzShaderBin::LoadFunction(const void* NewFunc) { m_Func = NewFunc; }

// ---------------------------------------------------------------------------------------------
// TVzShaderLib

TVzShaderLib::~TVzShaderLib() { TVzShaderLib::Finalize(); }

TVzResult TVzShaderLib::Initialize(TVzCore* VzCore) {
  TVzResult result = TVzResMgr::Initialize(VzCore);
  if (VzResFail(result)) return result;
  for (const TVzBuiltinShader& bin : VzBuiltinShaders())
    CreateShaderBin(bin.Name, bin.Data, bin.Size);
  // All three requests run before the loop. The result keeps the last failure, so one failed
  // request does not stop the others.
  for (TVzResult step : {m_Core->RequestMod(m_VertexShaders), m_Core->RequestMod(m_PixelShaders),
                         m_Core->RequestMod(m_Effects)}) {
    if (VzResFail(step)) result = step;
  }
  return result;
}

TVzResult TVzShaderLib::Finalize() {
  const TVzResult result = TVzResMgr::Finalize();
  if (VzResFail(result)) return result;
  // A manager the core has already let go of (its own shut-down) is not ours to release again.
  const auto release = [this](auto*& Mgr) {
    // Mgr is set to null either way, so a later Finalize releases nothing a second time.
    if (Mgr != nullptr && m_Core->Mods().IndexOf(Mgr) >= 0) m_Core->ReleaseMod(Mgr);
    Mgr = nullptr;
  };
  release(m_Effects);
  release(m_PixelShaders);
  release(m_VertexShaders);
  return result;
}

TVzShaderBin* TVzShaderLib::AddShaderBin(std::string_view Name, const void* Ptr, std::uint32_t Size,
                                         bool Copy) {
  // A repeated name keeps the first binary, and the new bytes are ignored.
  if (TVzShaderBin* existing = FindShaderBin(Name)) return existing;
  auto* bin = CreateResource<TVzShaderBin>(Name, [&](TVzShaderBin& b) {
    if (Copy)
      b.LoadBuffer(Ptr, Size);
    else
      b.LoadFunction(Ptr);
    // Loading cannot fail, so a null result can come only from the resource's initialise.
    return grOk;
  });
  VzWriteLog("Binary Shader Added: " + std::string(Name), kSource);
  return bin;
}

TVzShaderBin* TVzShaderLib::CreateShaderBin(std::string_view Name, const void* Ptr,
                                            std::uint32_t Size) {
  return AddShaderBin(Name, Ptr, Size, true);
}

TVzShaderBin* TVzShaderLib::CreateShaderBin(std::string_view Name, const void* Func) {
  return AddShaderBin(Name, Func, 0, false);
}

TVzShaderBin* TVzShaderLib::BinOrLogMiss(std::string_view Name) const {
  TVzShaderBin* bin = FindShaderBin(Name);
  if (bin == nullptr)
    VzWriteLog("(E)" + std::string(Name) + " is not in the shader library.", kSource);
  return bin;
}

TVzVertexShader* TVzShaderLib::RequestVertexShader(std::string_view Name) {
  if (m_VertexShaders == nullptr) return nullptr;
  if (TVzShader* shader = m_VertexShaders->FindShader(Name))
    if (auto* vertex = dynamic_cast<TVzVertexShader*>(shader)) return vertex;
  TVzShaderBin* bin = BinOrLogMiss(Name);
  if (bin == nullptr) return nullptr;
  const std::u16string name = VzAnsiToWide(Name);
  // A copied binary has Func equal to Buffer and is created from memory. A function-only binary
  // has an empty buffer, so its Func differs from Buffer.
  return bin->Func() != bin->Buffer()
             ? m_VertexShaders->CreateVertexShaderFromFunction(name, bin->Func())
             : m_VertexShaders->CreateVertexShaderFromMemory(name, bin->Buffer(), bin->Size());
}

TVzPixelShader* TVzShaderLib::RequestPixelShader(std::string_view Name) {
  if (m_PixelShaders == nullptr) return nullptr;
  if (TVzShader* shader = m_PixelShaders->FindShader(Name))
    if (auto* pixel = dynamic_cast<TVzPixelShader*>(shader)) return pixel;
  TVzShaderBin* bin = BinOrLogMiss(Name);
  if (bin == nullptr) return nullptr;
  const std::u16string name = VzAnsiToWide(Name);
  return bin->Func() != bin->Buffer()
             ? m_PixelShaders->CreatePixelShaderFromFunction(name, bin->Func())
             : m_PixelShaders->CreatePixelShaderFromMemory(name, bin->Buffer(), bin->Size());
}

TVzEffect* TVzShaderLib::RequestEffect(std::string_view Name) {
  if (m_Effects == nullptr) return nullptr;
  if (TVzEffect* effect = m_Effects->FindEffect(Name)) return effect;
  TVzShaderBin* bin = BinOrLogMiss(Name);
  if (bin == nullptr) return nullptr;
  // Effects are built only from the copied buffer; a function-only binary passes null and size 0.
  return m_Effects->CreateEffectFromMemory(VzAnsiToWide(Name), bin->Buffer(), bin->Size());
}
