// A GLSL program (vertex + fragment stage) for the device. Vertex inputs use the locations of
// AttributeLocations.h; a sampler uniform set to N samples texture stage N. Uniform setters work
// whether or not the program is bound.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/Types.h"

namespace gpu {

class Device;

struct UniformInfo {
  std::string Name;      // without a trailing "[0]"
  std::uint32_t GlType;  // GL_FLOAT_VEC4, GL_SAMPLER_2D, …
  std::int32_t Size;     // array length, 1 for a single value
  std::int32_t Location;
};

class Program {
 public:
  // Compiles and links; on failure returns nullptr with the compiler's or linker's log in Errors.
  // Sources are complete shaders, "#version" line included.
  static std::unique_ptr<Program> Create(Device& Owner, std::string_view VertexSource,
                                         std::string_view FragmentSource, std::string& Errors);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::uint32_t GlName() const { return m_Name; }
  Device& GetDevice() const { return *m_Device; }

  // -1 when the program has no active uniform of that name ("Name" or "Name[0]" for arrays).
  std::int32_t UniformLocation(const char* Name) const;
  const std::vector<UniformInfo>& Uniforms() const { return m_Uniforms; }

  void SetInt(std::int32_t Location, const std::int32_t* Values, std::int32_t Count = 1) const;
  void SetFloat(std::int32_t Location, const float* Values, std::int32_t Count = 1) const;
  void SetVec2(std::int32_t Location, const float* Values, std::int32_t Count = 1) const;
  void SetVec3(std::int32_t Location, const float* Values, std::int32_t Count = 1) const;
  void SetVec4(std::int32_t Location, const float* Values, std::int32_t Count = 1) const;
  // 16 floats per matrix in the engine's row-major layout, uploaded as they are: GLSL's `M * v`
  // then equals the engine's v × M. Transpose = true makes GLSL's `v * M` equal it instead.
  void SetMatrix4(std::int32_t Location, const float* Values, std::int32_t Count = 1,
                  bool Transpose = false) const;

 private:
  Program(Device& Owner, std::uint32_t Name);
  void ReadUniforms();

  Device* m_Device;
  std::uint32_t m_Name;
  std::vector<UniformInfo> m_Uniforms;
};

}  // namespace gpu
