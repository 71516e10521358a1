// Separate vertex and pixel shaders on the device: creation, bindings, constant registers and
// the linked pairs they draw with.
#include <algorithm>
#include <cstring>

#include "platform/gpu/Shader.h"
#include "platform/gpu/detail/DeviceState.h"

namespace gpu {

namespace {

// Parses and compiles the code; the GL shader name, or 0 with the reason in Errors.
GLuint CompileCode(ShaderKind Kind, const void* Function, std::size_t Size,
                   std::vector<std::uint8_t>& Copy, std::string& Errors) {
  // Copy is only assigned after a successful compile, so on any failure the caller's vector stays
  // as it was and Errors holds the reason.
  ShaderCode Code;
  if (!ReadShaderCode(Function, Size, Code, Errors)) return 0;
  // A well-formed blob of the other stage is still rejected, with a message naming which kind was
  // given.
  if (Code.Kind != Kind) {
    Errors = Kind == ShaderKind::Vertex ? "pixel shader code given for a vertex shader"
                                        : "vertex shader code given for a pixel shader";
    return 0;
  }
  const GLuint Name = CompileShaderStage(Kind, Code.Source, Errors);
  if (Name) {
    const auto* Bytes = static_cast<const std::uint8_t*>(Function);
    Copy.assign(Bytes, Bytes + Size);
  }
  return Name;
}

std::string LinkLog(GLuint Program) {
  GLint Length = 0;
  glGetProgramiv(Program, GL_INFO_LOG_LENGTH, &Length);
  // A buffer of at least one byte keeps data() writable when GL reports no log. Returning through
  // c_str() drops the NUL GL writes: a reported Length of 12 yields an 11-character string.
  std::string Log(static_cast<std::size_t>(Length > 0 ? Length : 1), '\0');
  glGetProgramInfoLog(Program, Length, nullptr, Log.data());
  return Log.c_str();
}

// Samplers read the texture stage of their number: ps_sN and ps_cubeN read stage N.
void BindSamplerUnits(GLuint Program) {
  // Names the program does not use give location -1 and are skipped. glUniform1i writes to the
  // program in use, which is why LinkPair calls this only after glUseProgram.
  for (GLint Unit = 0; Unit < 16; ++Unit) {
    const std::string Index = std::to_string(Unit);
    const GLint Plain = glGetUniformLocation(Program, ("ps_s" + Index).c_str());
    if (Plain >= 0) glUniform1i(Plain, Unit);
    const GLint Cube = glGetUniformLocation(Program, ("ps_cube" + Index).c_str());
    if (Cube >= 0) glUniform1i(Cube, Unit);
  }
}

ShaderPair LinkPair(DeviceState& S, const VertexShader& Vertex, const PixelShader& Pixel) {
  ShaderPair Pair;
  const GLuint Program = glCreateProgram();
  glAttachShader(Program, Vertex.GlName());
  glAttachShader(Program, Pixel.GlName());
  glLinkProgram(Program);
  // The linked program keeps its code after detaching, so deleting either shader later does not
  // disturb the pair's program.
  glDetachShader(Program, Vertex.GlName());
  glDetachShader(Program, Pixel.GlName());
  GLint Linked = 0;
  glGetProgramiv(Program, GL_LINK_STATUS, &Linked);
  // A failed pair is returned with Name 0 and the log. BindShaderPair still caches it, so the same
  // combination is not relinked on every draw.
  if (!Linked) {
    Pair.Errors = LinkLog(Program);
    glDeleteProgram(Program);
    return Pair;
  }
  Pair.Name = Program;
  // Each register file is a single uniform array; the array order must match the ShaderRegisters
  // file indices used in Locations and Serial.
  constexpr const char* kFiles[ShaderRegisters::FileCount] = {"vs_c", "vs_i", "vs_b",
                                                              "ps_c", "ps_i", "ps_b"};
  for (int F = 0; F < ShaderRegisters::FileCount; ++F)
    Pair.Locations[F] = glGetUniformLocation(Program, kFiles[F]);
  glUseProgram(Program);
  // GL now has this program current, so the device's record of the current program is updated to
  // match.
  S.GlProgram = Program;
  BindSamplerUnits(Program);
  return Pair;
}

template <typename T, std::size_t N>
Result WriteRegisters(DeviceState& S, ShaderRegisters::File File, std::array<T, N>& Store,
                      std::uint32_t Width, std::uint32_t Start, const T* Data,
                      std::uint32_t Count) {
  // The bounds check counts registers, not elements: with N = 16 and Width = 4 there are 4
  // registers, so Start 3 with Count 2 (3 + 2 = 5 > 4) is rejected. The 64-bit sum keeps a huge
  // Start + Count from wrapping past the check.
  const std::uint64_t Registers = N / Width;
  if (!Data || static_cast<std::uint64_t>(Start) + Count > Registers) return Result::InvalidCall;
  std::copy(Data, Data + static_cast<std::size_t>(Count) * Width, Store.begin() + Start * Width);
  // Bumping the file's serial is what makes UploadShaderConstants resend this file to every pair;
  // it happens on any accepted write, even Count 0.
  ++S.ShaderConstants.Serial[File];
  return Result::Ok;
}

template <typename T, std::size_t N>
Result ReadRegisters(const std::array<T, N>& Store, std::uint32_t Width, std::uint32_t Start,
                     T* Data, std::uint32_t Count) {
  const std::uint64_t Registers = N / Width;
  // Reads use the same register-based bounds check as writes and leave Data untouched on failure.
  if (!Data || static_cast<std::uint64_t>(Start) + Count > Registers) return Result::InvalidCall;
  std::copy_n(Store.begin() + Start * Width, static_cast<std::size_t>(Count) * Width, Data);
  return Result::Ok;
}

std::int32_t AsBool(std::int32_t V) { return V != 0 ? 1 : 0; }

}  // namespace

// Returns null when either stage is unbound. CurrentPair caches the lookup until a shader change
// clears it, and LinkPair runs only the first time a vertex and pixel combination is seen.
ShaderPair* BindShaderPair(DeviceState& S) {
  if (!S.VShader || !S.PShader) return nullptr;
  if (!S.CurrentPair) {
    const ShaderPairKey Key{S.VShader, S.PShader};
    auto It = S.ShaderPairs.find(Key);
    if (It == S.ShaderPairs.end())
      It = S.ShaderPairs.emplace(Key, LinkPair(S, *S.VShader, *S.PShader)).first;
    S.CurrentPair = &It->second;
  }
  // A cached pair whose link failed has Name 0, so the draw gets null instead of an unusable
  // program.
  return S.CurrentPair->Name ? S.CurrentPair : nullptr;
}

void UploadShaderConstants(DeviceState& S, ShaderPair& Pair) {
  const ShaderRegisters& R = S.ShaderConstants;
  using F = ShaderRegisters;
  for (int File = 0; File < F::FileCount; ++File) {
    const GLint Location = Pair.Locations[File];
    // Each pair keeps its own Seen serials, so switching pairs uploads only the files changed
    // since that pair last uploaded, and files the program lacks are skipped.
    if (Location < 0 || Pair.Seen[File] == R.Serial[File]) continue;
    switch (File) {
      case F::VertexF:
        glUniform4fv(Location, kVertexShaderConstantsF, R.VertexFloats.data());
        break;
      case F::VertexI: glUniform4iv(Location, kShaderConstantsI, R.VertexInts.data()); break;
      case F::VertexB: glUniform1iv(Location, kShaderConstantsB, R.VertexBools.data()); break;
      case F::PixelF: glUniform4fv(Location, kPixelShaderConstantsF, R.PixelFloats.data()); break;
      case F::PixelI: glUniform4iv(Location, kShaderConstantsI, R.PixelInts.data()); break;
      case F::PixelB: glUniform1iv(Location, kShaderConstantsB, R.PixelBools.data()); break;
    }
    Pair.Seen[File] = R.Serial[File];
  }
}

void DeleteShaderPairs(DeviceState& S, const Shader* Only) {
  for (auto It = S.ShaderPairs.begin(); It != S.ShaderPairs.end();) {
    // A null Only deletes every pair; otherwise only pairs using Only as either stage go.
    if (Only && It->first.first != Only && It->first.second != Only) {
      ++It;
      continue;
    }
    if (It->second.Name) {
      // ~0u is stored so a GL name that may be handed out again never matches the recorded current
      // program.
      if (S.GlProgram == It->second.Name) S.GlProgram = ~0u;
      glDeleteProgram(It->second.Name);
    }
    // CurrentPair points into the map, so it must be cleared before erase would leave it dangling.
    if (S.CurrentPair == &It->second) S.CurrentPair = nullptr;
    It = S.ShaderPairs.erase(It);
  }
}

void ResetShaderState(DeviceState& S) {
  S.VShader = nullptr;
  S.PShader = nullptr;
  S.CurrentPair = nullptr;
  // The serials are kept and raised by one rather than reset. Every pair's Seen is at most the old
  // serial, so serial + 1 differs from all of them and each pair re-uploads the zeroed registers.
  const auto Serial = S.ShaderConstants.Serial;
  S.ShaderConstants = ShaderRegisters();
  for (std::size_t F = 0; F < Serial.size(); ++F) S.ShaderConstants.Serial[F] = Serial[F] + 1;
  S.Dirty |= dirty::Program;
}

Result Device::CreateVertexShader(const void* Function, std::size_t Size,
                                  std::unique_ptr<VertexShader>& Out, std::string* Errors) {
  std::string Why;
  std::vector<std::uint8_t> Copy;
  const GLuint Name = CompileCode(ShaderKind::Vertex, Function, Size, Copy, Why);
  // Errors is written on success too, usually with an empty reason; Out is left untouched on
  // failure.
  if (Errors) *Errors = Why;
  if (!Name) return Result::Fail;
  Out.reset(new VertexShader(*this, Name, std::move(Copy)));
  return Result::Ok;
}

Result Device::CreatePixelShader(const void* Function, std::size_t Size,
                                 std::unique_ptr<PixelShader>& Out, std::string* Errors) {
  std::string Why;
  std::vector<std::uint8_t> Copy;
  const GLuint Name = CompileCode(ShaderKind::Pixel, Function, Size, Copy, Why);
  if (Errors) *Errors = Why;
  if (!Name) return Result::Fail;
  Out.reset(new PixelShader(*this, Name, std::move(Copy)));
  return Result::Ok;
}

Result Device::SetVertexShader(const VertexShader* InShader) {
  DeviceState& S = *m_State;
  // Rebinding the same shader returns early, so the cached pair and dirty bits stay as they are.
  if (S.VShader == InShader) return Result::Ok;
  S.VShader = InShader;
  // The pair cache is dropped so the next BindShaderPair looks up the new combination.
  S.CurrentPair = nullptr;
  S.Dirty |= dirty::Program;
  return Result::Ok;
}

const VertexShader* Device::GetVertexShader() const { return m_State->VShader; }

Result Device::SetPixelShader(const PixelShader* InShader) {
  DeviceState& S = *m_State;
  if (S.PShader == InShader) return Result::Ok;
  S.PShader = InShader;
  S.CurrentPair = nullptr;
  S.Dirty |= dirty::Program;
  return Result::Ok;
}

const PixelShader* Device::GetPixelShader() const { return m_State->PShader; }

// Every linked pair using the shader is deleted and any binding to it is cleared, so nothing keeps
// the address after this returns.
void Device::ForgetShader(const Shader* InShader) {
  DeviceState& S = *m_State;
  DeleteShaderPairs(S, InShader);
  if (S.VShader == InShader) S.VShader = nullptr;
  if (S.PShader == InShader) S.PShader = nullptr;
  S.CurrentPair = nullptr;
  S.Dirty |= dirty::Program;
}

std::size_t Device::ShaderPairCount() const { return m_State->ShaderPairs.size(); }

Result Device::SetVertexShaderConstantF(std::uint32_t Start, const float* Data,
                                        std::uint32_t Count) {
  DeviceState& S = *m_State;
  // Float registers hold 4 values each and Start counts registers: Start 2 writes from element 8.
  return WriteRegisters(S, ShaderRegisters::VertexF, S.ShaderConstants.VertexFloats, 4, Start, Data,
                        Count);
}
Result Device::GetVertexShaderConstantF(std::uint32_t Start, float* Data,
                                        std::uint32_t Count) const {
  return ReadRegisters(m_State->ShaderConstants.VertexFloats, 4, Start, Data, Count);
}
Result Device::SetVertexShaderConstantI(std::uint32_t Start, const std::int32_t* Data,
                                        std::uint32_t Count) {
  DeviceState& S = *m_State;
  return WriteRegisters(S, ShaderRegisters::VertexI, S.ShaderConstants.VertexInts, 4, Start, Data,
                        Count);
}
Result Device::GetVertexShaderConstantI(std::uint32_t Start, std::int32_t* Data,
                                        std::uint32_t Count) const {
  return ReadRegisters(m_State->ShaderConstants.VertexInts, 4, Start, Data, Count);
}
Result Device::SetVertexShaderConstantB(std::uint32_t Start, const std::int32_t* Data,
                                        std::uint32_t Count) {
  DeviceState& S = *m_State;
  const Result R = WriteRegisters(S, ShaderRegisters::VertexB, S.ShaderConstants.VertexBools, 1,
                                  Start, Data, Count);
  // Bool registers are normalized after the bounds-checked write, so a stored 5 reads back as 1.
  // On InvalidCall nothing is written or normalized.
  if (Succeeded(R))
    std::transform(S.ShaderConstants.VertexBools.begin() + Start,
                   S.ShaderConstants.VertexBools.begin() + Start + Count,
                   S.ShaderConstants.VertexBools.begin() + Start, AsBool);
  return R;
}
Result Device::GetVertexShaderConstantB(std::uint32_t Start, std::int32_t* Data,
                                        std::uint32_t Count) const {
  return ReadRegisters(m_State->ShaderConstants.VertexBools, 1, Start, Data, Count);
}
Result Device::SetPixelShaderConstantF(std::uint32_t Start, const float* Data,
                                       std::uint32_t Count) {
  DeviceState& S = *m_State;
  return WriteRegisters(S, ShaderRegisters::PixelF, S.ShaderConstants.PixelFloats, 4, Start, Data,
                        Count);
}
Result Device::GetPixelShaderConstantF(std::uint32_t Start, float* Data,
                                       std::uint32_t Count) const {
  return ReadRegisters(m_State->ShaderConstants.PixelFloats, 4, Start, Data, Count);
}
Result Device::SetPixelShaderConstantI(std::uint32_t Start, const std::int32_t* Data,
                                       std::uint32_t Count) {
  DeviceState& S = *m_State;
  return WriteRegisters(S, ShaderRegisters::PixelI, S.ShaderConstants.PixelInts, 4, Start, Data,
                        Count);
}
Result Device::GetPixelShaderConstantI(std::uint32_t Start, std::int32_t* Data,
                                       std::uint32_t Count) const {
  return ReadRegisters(m_State->ShaderConstants.PixelInts, 4, Start, Data, Count);
}
Result Device::SetPixelShaderConstantB(std::uint32_t Start, const std::int32_t* Data,
                                       std::uint32_t Count) {
  DeviceState& S = *m_State;
  const Result R = WriteRegisters(S, ShaderRegisters::PixelB, S.ShaderConstants.PixelBools, 1,
                                  Start, Data, Count);
  if (Succeeded(R))
    std::transform(S.ShaderConstants.PixelBools.begin() + Start,
                   S.ShaderConstants.PixelBools.begin() + Start + Count,
                   S.ShaderConstants.PixelBools.begin() + Start, AsBool);
  return R;
}
Result Device::GetPixelShaderConstantB(std::uint32_t Start, std::int32_t* Data,
                                       std::uint32_t Count) const {
  return ReadRegisters(m_State->ShaderConstants.PixelBools, 1, Start, Data, Count);
}

}  // namespace gpu
