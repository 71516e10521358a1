// The shader library: named, built-in shader and effect binaries carried by the program, turned
// into device objects on request and owned by the library's own managers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/graphics/VzEffects.h"
#include "engine/graphics/VzResources.h"
#include "engine/graphics/VzShaders.h"

// One built-in binary: serialised shader code or effect text, embedded at build time.
struct TVzBuiltinShader {
  const char* Name;
  const std::uint8_t* Data;
  std::uint32_t Size;
};
// The seven built-ins, in the order the library registers them.
std::span<const TVzBuiltinShader> VzBuiltinShaders();

// A binary of the library: its own copy of the bytes, or a pointer owned by someone else.
class TVzShaderBin : public TVzRes {
 public:
  // Copies the bytes and points Func at the copy.
  void LoadBuffer(const void* Ptr, std::uint32_t Size);
  // Keeps the pointer (not copied).
  void LoadFunction(const void* NewFunc);

  const std::uint8_t* Buffer() const { return m_Buffer.empty() ? nullptr : m_Buffer.data(); }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(m_Buffer.size()); }
  const void* Func() const { return m_Func; }

 private:
  std::vector<std::uint8_t> m_Buffer;
  const void* m_Func = nullptr;
};

class TVzShaderLib : public TVzResMgr {
 public:
  ~TVzShaderLib() override;

  // Registers the built-ins, then requests the vertex shader, pixel shader and effect managers.
  TVzResult Initialize(TVzCore* VzCore) override;
  // Frees the binaries and releases the three managers in reverse order.
  TVzResult Finalize() override;

  // Nothing happens when a binary of that name exists; these return the one the library holds.
  TVzShaderBin* CreateShaderBin(std::string_view Name, const void* Ptr, std::uint32_t Size);
  TVzShaderBin* CreateShaderBin(std::string_view Name, const void* Func);
  TVzShaderBin* FindShaderBin(std::string_view Name) const {
    return static_cast<TVzShaderBin*>(FindResource(Name));
  }

  // The object of that name, made from its binary the first time; nil (logged) when the library
  // has no such binary or it does not load.
  TVzVertexShader* RequestVertexShader(std::string_view Name);
  TVzPixelShader* RequestPixelShader(std::string_view Name);
  TVzEffect* RequestEffect(std::string_view Name);

  TVzShaderMgr* VertexShaders() const { return m_VertexShaders; }
  TVzShaderMgr* PixelShaders() const { return m_PixelShaders; }
  TVzEffectMgr* Effects() const { return m_Effects; }

 private:
  TVzShaderBin* AddShaderBin(std::string_view Name, const void* Ptr, std::uint32_t Size, bool Copy);
  TVzShaderBin* BinOrLogMiss(std::string_view Name) const;

  TVzShaderMgr* m_VertexShaders = nullptr;
  TVzShaderMgr* m_PixelShaders = nullptr;
  TVzEffectMgr* m_Effects = nullptr;
};
