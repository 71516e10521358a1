/*
 * Wraps a linked GL program. Create compiles and links both stages, takes the name and caches its
 * active uniforms; the destructor notifies the Device and then deletes the name. Setters call
 * glProgramUniform* when GL 4.1 or separate shader objects is available, and otherwise bind the
 * program around glUniform* and restore the previous binding. UniformLocation looks names up in
 * the cache and falls back to a GL query for array elements.
 */
#include "platform/gpu/Program.h"

#include <epoxy/gl.h>

#include <cstring>

#include "platform/gpu/Device.h"
#include "platform/gpu/detail/FixedFunction.h"

namespace gpu {

namespace {

bool HasProgramUniform() {
  // Evaluated once, on the first call, so a current context is needed then; epoxy reports the
  // version as 10 × major + minor.
  static const bool Has =
      epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_separate_shader_objects");
  return Has;
}

// Runs Set with the program bound when direct uniform calls are not available.
template <typename F>
void WithProgram(const Device& D, GLuint Name, F&& Set) {
  GLint Previous = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &Previous);
  // Rebinds only when another program is current, and restores it afterwards so the caller's
  // binding is unchanged.
  if (static_cast<GLuint>(Previous) != Name) glUseProgram(Name);
  Set();
  if (static_cast<GLuint>(Previous) != Name) glUseProgram(static_cast<GLuint>(Previous));
  (void)D;
}

}  // namespace

std::unique_ptr<Program> Program::Create(Device& Owner, std::string_view VertexSource,
                                         std::string_view FragmentSource, std::string& Errors) {
  // A string_view need not be null-terminated, so the sources are copied for the C API.
  const std::string Vs(VertexSource), Fs(FragmentSource);
  const GLuint Name = CompileProgram(Vs.c_str(), Fs.c_str(), Errors);
  // A zero name means compiling or linking failed.
  if (!Name) return nullptr;
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<Program> P(new Program(Owner, Name));
  // Active uniforms are only known once the program is linked.
  P->ReadUniforms();
  return P;
}

Program::Program(Device& Owner, std::uint32_t Name) : m_Device(&Owner), m_Name(Name) {}

Program::~Program() {
  // The Device is notified while m_Name is still a valid GL object.
  m_Device->ForgetProgram(this);
  glDeleteProgram(m_Name);
}

void Program::ReadUniforms() {
  GLint Count = 0, MaxLength = 0;
  glGetProgramiv(m_Name, GL_ACTIVE_UNIFORMS, &Count);
  glGetProgramiv(m_Name, GL_ACTIVE_UNIFORM_MAX_LENGTH, &MaxLength);
  // At least one byte so data() is usable when there are no uniforms; the maximum length includes
  // the terminator.
  std::string Name(static_cast<std::size_t>(std::max(MaxLength, 1)), '\0');
  for (GLint I = 0; I < Count; ++I) {
    GLsizei Length = 0;
    GLint Size = 0;
    GLenum Type = 0;
    glGetActiveUniform(m_Name, static_cast<GLuint>(I), MaxLength, &Length, &Size, &Type,
                       Name.data());
    UniformInfo Info;
    // Length excludes the terminator.
    Info.Name.assign(Name.data(), static_cast<std::size_t>(Length));
    Info.GlType = Type;
    Info.Size = Size;
    Info.Location = glGetUniformLocation(m_Name, Info.Name.c_str());
    // Arrays report "name[0]"; e.g. "lights[0]" is stored as "lights", and its location was
    // already queried with the full name.
    if (Info.Name.size() > 3 && Info.Name.compare(Info.Name.size() - 3, 3, "[0]") == 0) {
      Info.Name.resize(Info.Name.size() - 3);
    }
    // Uniform block members have no location (-1) and are not cached.
    if (Info.Location < 0) continue;  // members of uniform blocks
    m_Uniforms.push_back(std::move(Info));
  }
}

std::int32_t Program::UniformLocation(const char* Name) const {
  if (!Name) return -1;
  for (const UniformInfo& U : m_Uniforms) {
    if (U.Name == Name) return U.Location;
  }
  // E.g. "lights[3]" is not in the cache, so GL is asked directly.
  return glGetUniformLocation(m_Name, Name);  // an element of an array ("Name[3]")
}

// Needs Location, Count and m_Name in scope; a location of -1 or a count of 0 returns before any
// GL call or rebinding, and the trailing arguments reach both forms in the same order.
#define VZ_UNIFORM(Direct, Bound, ...)                                     \
  if (Location < 0 || Count <= 0) return;                                  \
  if (HasProgramUniform()) {                                               \
    Direct(m_Name, Location, __VA_ARGS__);                                 \
  } else {                                                                 \
    WithProgram(*m_Device, m_Name, [&] { Bound(Location, __VA_ARGS__); }); \
  }

void Program::SetInt(std::int32_t Location, const std::int32_t* Values, std::int32_t Count) const {
  VZ_UNIFORM(glProgramUniform1iv, glUniform1iv, Count, Values)
}
void Program::SetFloat(std::int32_t Location, const float* Values, std::int32_t Count) const {
  VZ_UNIFORM(glProgramUniform1fv, glUniform1fv, Count, Values)
}
void Program::SetVec2(std::int32_t Location, const float* Values, std::int32_t Count) const {
  VZ_UNIFORM(glProgramUniform2fv, glUniform2fv, Count, Values)
}
void Program::SetVec3(std::int32_t Location, const float* Values, std::int32_t Count) const {
  VZ_UNIFORM(glProgramUniform3fv, glUniform3fv, Count, Values)
}
void Program::SetVec4(std::int32_t Location, const float* Values, std::int32_t Count) const {
  VZ_UNIFORM(glProgramUniform4fv, glUniform4fv, Count, Values)
}
void Program::SetMatrix4(std::int32_t Location, const float* Values, std::int32_t Count,
                         bool Transpose) const {
  // Row-major data for row vectors reads as the column-major matrix GLSL multiplies from the left.
  const GLboolean T = Transpose ? GL_TRUE : GL_FALSE;
  // Count matrices of 16 floats each.
  VZ_UNIFORM(glProgramUniformMatrix4fv, glUniformMatrix4fv, Count, T, Values)
}

#undef VZ_UNIFORM

}  // namespace gpu
