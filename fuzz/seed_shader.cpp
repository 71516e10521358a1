// Writes starting inputs for fuzz_shader into the folder argv[1]: serialised vertex and pixel
// shaders, and the shader sources of the engine's library turned into code.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gpu/Shader.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement. Neither the open nor the write is
// checked.
void Write(const fs::path& Path, const std::vector<std::uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()),
             static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 1;
  }
  const fs::path out = argv[1];
  // The shader is built from an empty source string.
  Write(out / "empty_vertex", gpu::WriteShaderCode(gpu::ShaderKind::Vertex, ""));
  Write(out / "pixel", gpu::WriteShaderCode(gpu::ShaderKind::Pixel,
                                            "layout(location = 0) out vec4 C;\n"
                                            "void main() { C = ps_c[0]; }\n"));
  // VZ_SOURCE_DIR must be defined at build time; it roots the path to the engine's shader sources.
  const fs::path shaders = fs::path(VZ_SOURCE_DIR) / "engine/graphics/shaders";
  std::error_code error;
  // This overload of directory_iterator reports a missing or unreadable folder through `error`
  // instead of throwing. In that case the loop simply runs zero times.
  for (const auto& entry : fs::directory_iterator(shaders, error)) {
    const std::string ext = entry.path().extension().string();
    // The extension match is case-sensitive; only .vsh and .psh files are turned into seeds.
    if (ext != ".vsh" && ext != ".psh") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto kind = ext == ".vsh" ? gpu::ShaderKind::Vertex : gpu::ShaderKind::Pixel;
    // Each seed keeps its source file's name; the extension chooses the shader kind.
    Write(out / entry.path().filename(), gpu::WriteShaderCode(kind, text));
  }
  return 0;
}
