// Writes starting inputs for fuzz_effect into the folder argv[1]: the effect files of the gpu
// tests, and small effects that each reach one corner of the format.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Covers a palette matrix with a nested initialiser, indexed shader arrays with variant lists and
// a negative index, texture slots 0 and 15, an escaped quote, and braces inside comments within a
// glsl block.
constexpr const char* kSmall[] = {
    "float4x4 m[2] : PALETTE = {{1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1}};\n"
    "technique T { pass { CullMode = CCW; ColorWriteEnable = Red | Alpha; } }\n",
    "int VS_Index = 1; int PS_Index = -2;\n"
    "vertex V[2] { void main() { gl_Position = vec4(VARIANT); } }\n"
    "fragment F[3] (A, B, C) { out vec4 o; void main() { o = vec4(1); } }\n"
    "technique T { pass P { VertexShader = V[VS_Index]; PixelShader = F[PS_Index]; } }\n",
    "texture t; textureCube c; string s = \"a\\\"b\";\n"
    "technique T { pass { Texture[0] = t; Texture[15] = c; AddressU[15] = MirrorOnce;\n"
    "  MipMapLodBias[2] = -1.5e-3; DepthBias = 0.25f; ZEnable = UseW; } }\n",
    "bool b[3] = {true, 0, 1}; float2 f = {1, {2}};\n"
    "glsl { /* } */ void f() { { } } // }\n}\n"
    "technique A { pass { } } technique B { pass x { StencilFunc = 0x8; } pass y { } }\n",
};

}  // namespace

// Needs one argument, the seed folder, which is not created here; if it is missing, the writes
// fail without any report.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
    return 1;
  }
  const fs::path out = argv[1];
  int n = 0;
  for (const char* text : kSmall) {
    // Names the files small0.fx to small3.fx, in the order of kSmall.
    std::ofstream(out / ("small" + std::to_string(n++) + ".fx"), std::ios::binary) << text;
  }
  // Copies the test effects from the source tree that VZ_SOURCE_DIR names.
  const fs::path effects = fs::path(VZ_SOURCE_DIR) / "tests/gpu/effects";
  // With the error_code overloads, a missing effects folder gives an empty iteration and a failed
  // copy is skipped, so the small seeds are written either way.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(effects, error))
    if (entry.path().extension() == ".fx")
      fs::copy_file(entry.path(), out / entry.path().filename(),
                    fs::copy_options::overwrite_existing, error);
  return 0;
}
