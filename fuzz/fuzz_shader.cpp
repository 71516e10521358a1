// Reads the input as serialised shader code. Accepted code must account for every byte, hold a
// known kind and text without NUL bytes, and write back to exactly the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/gpu/Shader.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  gpu::ShaderCode code;
  std::string error;
  if (!gpu::ReadShaderCode(Data, Size, code, error)) {
    Check(!error.empty());
    return 0;
  }
  Check(code.Kind == gpu::ShaderKind::Vertex || code.Kind == gpu::ShaderKind::Pixel);
  Check(code.Source.size() + gpu::shader_code::kHeaderSize == Size);
  Check(code.Source.size() <= gpu::shader_code::kMaxSourceBytes);
  Check(code.Source.find('\0') == std::string::npos);
  Check(gpu::ShaderCodeSize(Data) == Size);
  const auto written = gpu::WriteShaderCode(code.Kind, code.Source);
  Check(written.size() == Size && std::memcmp(written.data(), Data, Size) == 0);
  return 0;
}
