// Separate vertex and pixel shaders (docs/shader-format.md). A shader's compiled form is the
// layer's own serialised code: a small header and the GLSL text of one stage. Assembling checks
// and compiles the GLSL on a device and produces that form; creating a shader from it compiles the
// stage once, and the device links each vertex/pixel pair it draws with once and keeps the link.
// A shader belongs to one device, must not outlive it, and is used on the device's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gpu/Types.h"

namespace gpu {

class Device;

enum class ShaderKind : std::uint8_t { Vertex = 1, Pixel = 2 };

// Constant registers of each kind, as many as shader model 3 offers.
constexpr std::uint32_t kVertexShaderConstantsF = 256;
constexpr std::uint32_t kPixelShaderConstantsF = 224;
constexpr std::uint32_t kShaderConstantsI = 16;  // int4 registers, both kinds
constexpr std::uint32_t kShaderConstantsB = 16;  // bool registers, both kinds

// The serialised form: "VZSH", version (u16), kind (u8), flags (u8, zero), source length (u32),
// then that many bytes of GLSL text. Little-endian.
namespace shader_code {
constexpr std::uint32_t kMagic = MakeFourCC('V', 'Z', 'S', 'H');
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeaderSize = 12;
constexpr std::uint32_t kMaxSourceBytes = 1u << 20;
}  // namespace shader_code

struct ShaderCode {
  ShaderKind Kind = ShaderKind::Vertex;
  std::string_view Source;  // a view into the bytes that were read
};

// Checks Size bytes of serialised code: the header, a known kind, zero flags, a length that
// accounts for every byte and stays within kMaxSourceBytes, and text without NUL bytes.
bool ReadShaderCode(const void* Data, std::size_t Size, ShaderCode& Out, std::string& Error);
// Size of code in the program's own memory as its header tells it (a pointer handed over without
// a size); 0 when the header is not one of ours. The caller vouches for the memory.
std::size_t ShaderCodeSize(const void* Code);
std::vector<std::uint8_t> WriteShaderCode(ShaderKind Kind, std::string_view Source);

// The complete GLSL the device compiles for a stage: version, defines, the constant registers
// and samplers of the kind, then Source.
std::string ShaderStageSource(ShaderKind Kind, std::string_view Source);

// Compiles Source as a stage of Kind on Owner's context; on success Code holds the serialised
// form, on failure Errors holds the compiler's log and the result is Fail.
Result AssembleShader(Device& Owner, ShaderKind Kind, std::string_view Source,
                      std::vector<std::uint8_t>& Code, std::string& Errors);
// The same with the text of a file; a file that cannot be read fails with a message saying so.
Result AssembleShaderFromFile(Device& Owner, ShaderKind Kind, const std::string& Path,
                              std::vector<std::uint8_t>& Code, std::string& Errors);

class Shader {
 public:
  virtual ~Shader();
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  ShaderKind Kind() const { return m_Kind; }
  Device& GetDevice() const { return *m_Device; }
  std::uint32_t GlName() const { return m_GlName; }
  // The serialised code the shader was created from (a copy).
  const std::vector<std::uint8_t>& Function() const { return m_Function; }

 protected:
  Shader(Device& Owner, ShaderKind Kind, std::uint32_t GlName, std::vector<std::uint8_t> Function);

 private:
  friend class Device;
  Device* m_Device;
  ShaderKind m_Kind;
  std::uint32_t m_GlName;
  std::vector<std::uint8_t> m_Function;
};

class VertexShader final : public Shader {
 private:
  friend class Device;
  VertexShader(Device& Owner, std::uint32_t GlName, std::vector<std::uint8_t> Function)
      : Shader(Owner, ShaderKind::Vertex, GlName, std::move(Function)) {}
};

class PixelShader final : public Shader {
 private:
  friend class Device;
  PixelShader(Device& Owner, std::uint32_t GlName, std::vector<std::uint8_t> Function)
      : Shader(Owner, ShaderKind::Pixel, GlName, std::move(Function)) {}
};

}  // namespace gpu
