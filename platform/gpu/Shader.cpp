/*
 * Serialises, checks and compiles single GLSL shader stages. WriteShaderCode puts a little-endian
 * 12-byte header (magic, version, kind, zero flags, text length) in front of the text, and
 * ReadShaderCode and ShaderCodeSize parse that header back. ShaderStageSource wraps the stored
 * text with a version line, attribute location defines, and the uniforms of its kind.
 * AssembleShader compiles that wrapped text only to validate it, then serialises the unwrapped
 * source. A Shader tells its device to forget it before deleting its GL name.
 */
#include "platform/gpu/Shader.h"

#include <epoxy/gl.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/gpu/AttributeLocations.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/detail/DeviceState.h"

namespace gpu {

namespace {

// Little-endian regardless of host byte order: bytes 0x34 0x12 read as 0x1234.
std::uint16_t ReadU16(const std::uint8_t* P) {
  return static_cast<std::uint16_t>(P[0] | P[1] << 8);
}

std::uint32_t ReadU32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) | static_cast<std::uint32_t>(P[1]) << 8 |
         static_cast<std::uint32_t>(P[2]) << 16 | static_cast<std::uint32_t>(P[3]) << 24;
}

// Inverse of ReadU32, writing the least significant byte first.
void WriteU32(std::uint8_t* P, std::uint32_t V) {
  for (int I = 0; I < 4; ++I) P[I] = static_cast<std::uint8_t>(V >> (8 * I));
}

constexpr const char* kAttributeDefines =
    "#define ATTR_POSITION 0\n#define ATTR_NORMAL 1\n#define ATTR_COLOR0 2\n"
    "#define ATTR_COLOR1 3\n#define ATTR_TEXCOORD0 4\n#define ATTR_TEXCOORD1 5\n"
    "#define ATTR_TEXCOORD2 6\n#define ATTR_TEXCOORD3 7\n#define ATTR_TEXCOORD4 8\n"
    "#define ATTR_TEXCOORD5 9\n#define ATTR_TEXCOORD6 10\n#define ATTR_TEXCOORD7 11\n"
    "#define ATTR_TANGENT 12\n#define ATTR_BINORMAL 13\n#define ATTR_BLENDWEIGHT 14\n"
    "#define ATTR_BLENDINDICES 15\n";
// Checks three of the sixteen define numbers against the attrib constants; the other lines are
// kept in step by hand.
static_assert(attrib::BlendIndices == 15 && attrib::TexCoord0 == 4 && attrib::Tangent == 12);

std::string VertexPrelude() {
  return "uniform vec4 vs_c[" + std::to_string(kVertexShaderConstantsF) + "];\n" +
         "uniform ivec4 vs_i[" + std::to_string(kShaderConstantsI) + "];\n" + "uniform bool vs_b[" +
         std::to_string(kShaderConstantsB) + "];\n";
}

// Declares both a 2D and a cube sampler for each of 16 units, so stage text can use either kind on
// any unit.
std::string PixelPrelude() {
  std::string Text = "uniform vec4 ps_c[" + std::to_string(kPixelShaderConstantsF) + "];\n" +
                     "uniform ivec4 ps_i[" + std::to_string(kShaderConstantsI) + "];\n" +
                     "uniform bool ps_b[" + std::to_string(kShaderConstantsB) + "];\n";
  for (int I = 0; I < 16; ++I) {
    Text += "uniform sampler2D ps_s" + std::to_string(I) + ";\n";
    Text += "uniform samplerCube ps_cube" + std::to_string(I) + ";\n";
  }
  return Text;
}

// The size is found by seeking to the end, so a file over kMaxSourceBytes, or one whose size
// cannot be told, fails before any bytes are read.
bool ReadFile(const std::string& Path, std::string& Out) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  File.seekg(0, std::ios::end);
  const std::streamoff Length = File.tellg();
  if (Length < 0 || Length > static_cast<std::streamoff>(shader_code::kMaxSourceBytes))
    return false;
  File.seekg(0);
  Out.assign(static_cast<std::size_t>(Length), '\0');
  File.read(Out.data(), Length);
  return static_cast<bool>(File) || Length == 0;
}

}  // namespace

bool ReadShaderCode(const void* Data, std::size_t Size, ShaderCode& Out, std::string& Error) {
  using namespace shader_code;
  const auto* Bytes = static_cast<const std::uint8_t*>(Data);
  if (!Bytes || Size < kHeaderSize) {
    Error = "shader code is shorter than its header";
    return false;
  }
  // Checks run in header order: magic, then version, kind, flags and length, and the first
  // mismatch sets Error.
  if (ReadU32(Bytes) != kMagic) {
    Error = "not shader code (no VZSH magic)";
    return false;
  }
  if (ReadU16(Bytes + 4) != kVersion) {
    Error = "unknown shader code version " + std::to_string(ReadU16(Bytes + 4));
    return false;
  }
  const std::uint8_t Kind = Bytes[6];
  if (Kind != static_cast<std::uint8_t>(ShaderKind::Vertex) &&
      Kind != static_cast<std::uint8_t>(ShaderKind::Pixel)) {
    Error = "unknown shader kind " + std::to_string(Kind);
    return false;
  }
  if (Bytes[7] != 0) {
    Error = "unknown shader code flags";
    return false;
  }
  // Size is at least kHeaderSize here, so the subtraction cannot wrap. Length must equal the bytes
  // after the header exactly; with Size 112, only Length 100 passes.
  const std::uint32_t Length = ReadU32(Bytes + 8);
  if (Length > kMaxSourceBytes || Length != Size - kHeaderSize) {
    Error = "shader code length " + std::to_string(Length) + " does not match its " +
            std::to_string(Size - kHeaderSize) + " bytes of text";
    return false;
  }
  // Out.Source points into Data, so the caller's buffer must outlive the ShaderCode it fills.
  const std::string_view Source(reinterpret_cast<const char*>(Bytes + kHeaderSize), Length);
  if (Source.find('\0') != std::string_view::npos) {
    Error = "shader text holds a NUL byte";
    return false;
  }
  Out.Kind = static_cast<ShaderKind>(Kind);
  Out.Source = Source;
  return true;
}

// Checks only the magic and the length bound; version, kind and flags are not examined.
std::size_t ShaderCodeSize(const void* Code) {
  const auto* Bytes = static_cast<const std::uint8_t*>(Code);
  if (!Bytes || ReadU32(Bytes) != shader_code::kMagic) return 0;
  const std::uint32_t Length = ReadU32(Bytes + 8);
  if (Length > shader_code::kMaxSourceBytes) return 0;
  return shader_code::kHeaderSize + Length;
}

std::vector<std::uint8_t> WriteShaderCode(ShaderKind Kind, std::string_view Source) {
  std::vector<std::uint8_t> Code(shader_code::kHeaderSize + Source.size());
  WriteU32(Code.data(), shader_code::kMagic);
  Code[4] = static_cast<std::uint8_t>(shader_code::kVersion);
  Code[5] = static_cast<std::uint8_t>(shader_code::kVersion >> 8);
  Code[6] = static_cast<std::uint8_t>(Kind);
  Code[7] = 0;
  WriteU32(Code.data() + 8, static_cast<std::uint32_t>(Source.size()));
  std::memcpy(Code.data() + shader_code::kHeaderSize, Source.data(), Source.size());
  return Code;
}

std::string ShaderStageSource(ShaderKind Kind, std::string_view Source) {
  std::string Text = "#version 330 core\n";
  Text += Kind == ShaderKind::Vertex ? "#define VERTEX 1\n" : "#define PIXEL 1\n";
  Text += kAttributeDefines;
  Text += Kind == ShaderKind::Vertex ? VertexPrelude() : PixelPrelude();
  // Makes compiler messages count lines from the start of the caller's text rather than the
  // prelude.
  Text += "#line 1\n";
  Text += Source;
  Text += '\n';
  return Text;
}

// Compiles one stage; 0 with the compiler's log in Errors on failure.
GLuint CompileShaderStage(ShaderKind Kind, std::string_view Source, std::string& Errors) {
  const std::string Text = ShaderStageSource(Kind, Source);
  const GLuint Name =
      glCreateShader(Kind == ShaderKind::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* Pointer = Text.c_str();
  glShaderSource(Name, 1, &Pointer, nullptr);
  glCompileShader(Name);
  GLint Ok = 0;
  glGetShaderiv(Name, GL_COMPILE_STATUS, &Ok);
  if (Ok) return Name;
  GLint Length = 0;
  glGetShaderiv(Name, GL_INFO_LOG_LENGTH, &Length);
  // At least one byte is allocated, so Log.data() is writable even when GL reports no log; c_str()
  // then cuts at the first NUL, dropping the terminator GL wrote.
  std::string Log(static_cast<std::size_t>(Length > 0 ? Length : 1), '\0');
  glGetShaderInfoLog(Name, Length, nullptr, Log.data());
  Errors = Log.c_str();
  if (Errors.empty()) Errors = "the shader did not compile";
  glDeleteShader(Name);
  return 0;
}

Result AssembleShader(Device& Owner, ShaderKind Kind, std::string_view Source,
                      std::vector<std::uint8_t>& Code, std::string& Errors) {
  (void)Owner;  // its context is current on this thread
  Errors.clear();
  if (Source.size() > shader_code::kMaxSourceBytes || Source.find('\0') != std::string_view::npos) {
    Errors = "shader text is too long or holds a NUL byte";
    return Result::Fail;
  }
  // The stage is compiled only to check the text and is deleted at once; the stored code keeps the
  // source.
  const GLuint Name = CompileShaderStage(Kind, Source, Errors);
  if (!Name) return Result::Fail;
  glDeleteShader(Name);
  Code = WriteShaderCode(Kind, Source);
  return Result::Ok;
}

Result AssembleShaderFromFile(Device& Owner, ShaderKind Kind, const std::string& Path,
                              std::vector<std::uint8_t>& Code, std::string& Errors) {
  std::string Text;
  if (!ReadFile(Path, Text)) {
    Errors = "cannot read shader file '" + Path + "'";
    return Result::Fail;
  }
  return AssembleShader(Owner, Kind, Text, Code, Errors);
}

Shader::Shader(Device& Owner, ShaderKind Kind, std::uint32_t GlName,
               std::vector<std::uint8_t> Function)
    : m_Device(&Owner), m_Kind(Kind), m_GlName(GlName), m_Function(std::move(Function)) {}

// The device is told first, so it stops referring to this shader before the GL object goes away.
Shader::~Shader() {
  m_Device->ForgetShader(this);
  glDeleteShader(m_GlName);
}

}  // namespace gpu
