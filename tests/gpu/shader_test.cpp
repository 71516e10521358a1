// Separate vertex and pixel shaders: the serialised code, assembling, drawing with a pair and its
// constant registers, the one-stage rule and the pair cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Shader.h"
#include "tests/gpu/gpu_support.h"

namespace gpu {
namespace {

constexpr std::uint32_t kXyzFvf = 0x002;

// Positions are clip-space; vs_c[0] moves them.
constexpr const char* kVertexSource = R"(
layout(location = ATTR_POSITION) in vec3 Position;
void main() { gl_Position = vec4(Position + vs_c[0].xyz, 1.0); }
)";
// ps_c[0] is the colour; ps_b[0] swaps red and blue; ps_i[0].x scales green.
constexpr const char* kPixelSource = R"(
layout(location = 0) out vec4 Colour;
void main() {
  vec4 c = ps_c[0];
  if (ps_b[0]) c = c.bgra;
  c.g *= float(ps_i[0].x);
  Colour = c;
}
)";

// The round trip must return the same kind and text, and ShaderCodeSize must read the full buffer
// length from the header alone; each case below then damages one copy of the good buffer and
// expects a refusal with a non-empty reason.
TEST(ShaderCode, WrittenCodeReadsBackAndDamagedCodeIsRefused) {
  const std::string source = "void main() {}";
  const std::vector<std::uint8_t> good = WriteShaderCode(ShaderKind::Pixel, source);
  ShaderCode code;
  std::string error;
  ASSERT_TRUE(ReadShaderCode(good.data(), good.size(), code, error)) << error;
  EXPECT_EQ(code.Kind, ShaderKind::Pixel);
  EXPECT_EQ(code.Source, source);
  EXPECT_EQ(ShaderCodeSize(good.data()), good.size());

  struct Case {
    const char* What;
    std::size_t Offset;  // byte to overwrite, or npos to change the size only
    std::uint8_t Value;
    std::ptrdiff_t SizeChange;
  };
  // Sentinel for cases that only resize the buffer; no real offset into a buffer this size can
  // equal it.
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  const Case cases[] = {
      {"magic", 0, 'X', 0},
      {"version", 4, 2, 0},
      {"kind 0", 6, 0, 0},
      {"kind 3", 6, 3, 0},
      {"flags", 7, 1, 0},
      {"length too long", 8, 200, 0},
      {"length too short", 8, 3, 0},
      {"huge length", 11, 0xFF, 0},
      {"NUL in text", 14, 0, 0},
      {"truncated text", npos, 0, -1},
      {"trailing bytes", npos, 0, 1},
      {"header only", npos, 0, -static_cast<std::ptrdiff_t>(source.size() + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::uint8_t> bad = good;
    if (c.Offset != npos) bad[c.Offset] = c.Value;
    // Growing pads with spaces and shrinking cuts the tail, so a negative SizeChange truncates and
    // a positive one leaves trailing bytes.
    bad.resize(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(bad.size()) + c.SizeChange),
               ' ');
    error.clear();
    EXPECT_FALSE(ReadShaderCode(bad.data(), bad.size(), code, error));
    EXPECT_FALSE(error.empty());
  }
  // A null pointer with zero length is refused rather than read.
  EXPECT_FALSE(ReadShaderCode(nullptr, 0, code, error));
  // The rest of the array is zero-filled; a buffer whose first bytes are not this format's magic
  // gives size 0 rather than a guessed length.
  const std::uint8_t notOurs[16] = {'D', 'X', 'B', 'C'};
  EXPECT_EQ(ShaderCodeSize(notOurs), 0u);
}

class ShaderDraw : public gpu_test::GpuTest {
 protected:
  // Assembling and creating use EXPECT, not ASSERT, so a failure is recorded but the helper still
  // returns, possibly with a null shader; callers that draw with it should check.
  std::unique_ptr<VertexShader> MakeVertex(const char* Source = kVertexSource) {
    std::vector<std::uint8_t> code;
    std::string errors;
    EXPECT_EQ(AssembleShader(D(), ShaderKind::Vertex, Source, code, errors), Result::Ok) << errors;
    std::unique_ptr<VertexShader> shader;
    EXPECT_EQ(D().CreateVertexShader(code.data(), code.size(), shader, &errors), Result::Ok)
        << errors;
    return shader;
  }
  std::unique_ptr<PixelShader> MakePixel(const char* Source = kPixelSource) {
    std::vector<std::uint8_t> code;
    std::string errors;
    EXPECT_EQ(AssembleShader(D(), ShaderKind::Pixel, Source, code, errors), Result::Ok) << errors;
    std::unique_ptr<PixelShader> shader;
    EXPECT_EQ(D().CreatePixelShader(code.data(), code.size(), shader, &errors), Result::Ok)
        << errors;
    return shader;
  }
  // The left half of clip space (x −1 … 0), before vs_c[0] moves it.
  Result DrawLeftHalf() {
    // Four vertices as a triangle strip make the two triangles of a quad, all at depth 0.5.
    const float quad[4][3] = {{-1, 1, 0.5f}, {0, 1, 0.5f}, {-1, -1, 0.5f}, {0, -1, 0.5f}};
    // The vertex format must match the three floats per vertex passed to DrawPrimitiveUP.
    D().SetFVF(kXyzFvf);
    return D().DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
  }
  void Clear() {
    // Opaque black with depth 1, so any pixel the quad misses reads back as 0xFF000000.
    D().Clear(0, nullptr, clear_flags::Target | clear_flags::ZBuffer, 0xFF000000u, 1.0f, 0);
  }
  void SetColour(float R, float G, float B) {
    const float colour[4] = {R, G, B, 1};
    // Alpha is fixed at 1 so the expected colours are opaque.
    ASSERT_EQ(D().SetPixelShaderConstantF(0, colour, 1), Result::Ok);
    const std::int32_t one[4] = {1, 0, 0, 0};
    // An integer of 1 in ps_i[0].x keeps green unscaled. ASSERT here only leaves this helper, not
    // the test.
    ASSERT_EQ(D().SetPixelShaderConstantI(0, one, 1), Result::Ok);
  }
};

TEST_F(ShaderDraw, PairDrawsWithItsConstantRegisters) {
  auto vs = MakeVertex();
  auto ps = MakePixel();
  ASSERT_TRUE(vs && ps);
  D().SetRenderState(RenderState::CullMode, cull::None);
  D().SetVertexShader(vs.get());
  D().SetPixelShader(ps.get());
  SetColour(1, 0, 0);
  Clear();
  ASSERT_EQ(DrawLeftHalf(), Result::Ok);
  auto pixels = BackBufferPixels();
  // x 8 lies inside the quad's left half and x 56 outside it, so red appears only on the left.
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, 8, 24), 0xFFFF0000u), 1);
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, 56, 24), 0xFF000000u), 1);

  // Vertex constants move the quad to the right half; bool and int registers reach the pixels.
  const float shift[4] = {1, 0, 0, 0};
  // Adding 1 to x moves the quad from −1…0 to 0…1, so the left sample turns black and the right
  // one coloured.
  ASSERT_EQ(D().SetVertexShaderConstantF(0, shift, 1), Result::Ok);
  const std::int32_t swap[1] = {7};  // any non-zero value is true
  ASSERT_EQ(D().SetPixelShaderConstantB(0, swap, 1), Result::Ok);
  std::int32_t back = 0;
  // The stored bool reads back as 1, not the 7 that was written.
  D().GetPixelShaderConstantB(0, &back, 1);
  EXPECT_EQ(back, 1);
  Clear();
  ASSERT_EQ(DrawLeftHalf(), Result::Ok);
  pixels = BackBufferPixels();
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, 8, 24), 0xFF000000u), 1);
  // With the swap on, red (1,0,0) becomes blue, so the right sample is 0xFF0000FF.
  EXPECT_LE(gpu_test::ColorDistance(Pixel(pixels, 56, 24), 0xFF0000FFu), 1);
  // Two draws and new constants still use a single linked pair for this vertex and pixel shader.
  EXPECT_EQ(D().ShaderPairCount(), 1u);
}

TEST_F(ShaderDraw, ConstantRangesPastTheLastRegisterAreRefused) {
  const float f[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::int32_t i[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Vertex float register 255 exists, but a two-register write starting there runs past it and is
  // refused.
  EXPECT_EQ(D().SetVertexShaderConstantF(255, f, 1), Result::Ok);
  EXPECT_EQ(D().SetVertexShaderConstantF(255, f, 2), Result::InvalidCall);
  EXPECT_EQ(D().SetPixelShaderConstantF(223, f, 2), Result::InvalidCall);
  // A start this large must be refused even though start plus count wraps around to a small
  // number.
  EXPECT_EQ(D().SetPixelShaderConstantF(0xFFFFFFFFu, f, 1), Result::InvalidCall);
  EXPECT_EQ(D().SetVertexShaderConstantI(15, i, 2), Result::InvalidCall);
  EXPECT_EQ(D().SetPixelShaderConstantB(10, i, 7), Result::InvalidCall);
  float out[4] = {};
  // Register 255 still holds f[0..3] from the accepted one-register write, so its fourth float is
  // 4.
  ASSERT_EQ(D().GetVertexShaderConstantF(255, out, 1), Result::Ok);
  EXPECT_EQ(out[3], 4.0f);
}

TEST_F(ShaderDraw, OneStageAloneDrawsNothing) {
  auto vs = MakeVertex();
  auto ps = MakePixel();
  Clear();
  D().SetVertexShader(vs.get());
  // With only one stage bound the draw is refused outright, and the left sample stays the cleared
  // black.
  EXPECT_EQ(DrawLeftHalf(), Result::InvalidCall);
  D().SetVertexShader(nullptr);
  D().SetPixelShader(ps.get());
  EXPECT_EQ(DrawLeftHalf(), Result::InvalidCall);
  EXPECT_LE(gpu_test::ColorDistance(Pixel(BackBufferPixels(), 8, 24), 0xFF000000u), 1);
  // Neither: the fixed-function pipeline draws again.
  D().SetPixelShader(nullptr);
  EXPECT_EQ(DrawLeftHalf(), Result::Ok);
}

// Three rounds of alternating pixel shaders must leave exactly two pairs, one per vertex/pixel
// combination, and the last draw, green, is what shows.
TEST_F(ShaderDraw, PairsAreLinkedOnceAndDroppedWithTheirShaders) {
  auto vs = MakeVertex();
  auto red = MakePixel();
  auto green = MakePixel("layout(location = 0) out vec4 C; void main() { C = vec4(0, 1, 0, 1); }");
  D().SetRenderState(RenderState::CullMode, cull::None);
  D().SetVertexShader(vs.get());
  Clear();
  for (int i = 0; i < 3; ++i) {
    D().SetPixelShader(red.get());
    ASSERT_EQ(DrawLeftHalf(), Result::Ok);
    D().SetPixelShader(green.get());
    ASSERT_EQ(DrawLeftHalf(), Result::Ok);
  }
  EXPECT_EQ(D().ShaderPairCount(), 2u);
  EXPECT_LE(gpu_test::ColorDistance(Pixel(BackBufferPixels(), 8, 24), 0xFF00FF00u), 1);
  // Destroying a shader drops the pairs that use it and unbinds it from the device.
  green.reset();
  EXPECT_EQ(D().ShaderPairCount(), 1u);
  EXPECT_EQ(D().GetPixelShader(), nullptr);
}

TEST_F(ShaderDraw, BrokenOrMismatchedCodeIsRefusedWithItsReason) {
  std::vector<std::uint8_t> code;
  std::string errors;
  EXPECT_EQ(
      AssembleShader(D(), ShaderKind::Vertex, "void main() { undeclared = 1; }", code, errors),
      Result::Fail);
  // The compiler's message reaches the caller and names the bad identifier; no code is produced.
  EXPECT_NE(errors.find("undeclared"), std::string::npos) << errors;
  EXPECT_TRUE(code.empty());

  // Unchecked code that does not compile is refused at creation; pixel code is no vertex shader.
  const auto broken = WriteShaderCode(ShaderKind::Vertex, "void main() { x }");
  std::unique_ptr<VertexShader> vs;
  EXPECT_EQ(D().CreateVertexShader(broken.data(), broken.size(), vs, &errors), Result::Fail);
  EXPECT_FALSE(errors.empty());
  const auto pixel = WriteShaderCode(ShaderKind::Pixel, kPixelSource);
  EXPECT_EQ(D().CreateVertexShader(pixel.data(), pixel.size(), vs, &errors), Result::Fail);
  EXPECT_EQ(errors, "pixel shader code given for a vertex shader");
  EXPECT_EQ(AssembleShaderFromFile(D(), ShaderKind::Pixel, "no/such/file.psh", code, errors),
            Result::Fail);
  EXPECT_EQ(errors, "cannot read shader file 'no/such/file.psh'");
}

TEST_F(ShaderDraw, ResetUnbindsShadersThatStillDrawAfterwards) {
  auto vs = MakeVertex();
  auto ps = MakePixel();
  D().SetVertexShader(vs.get());
  D().SetPixelShader(ps.get());
  // The device is forced lost and polled twice before Reset, which must then succeed.
  D().ForceDeviceLost();
  D().TestCooperativeLevel();
  D().TestCooperativeLevel();
  PresentParameters params = DefaultParams();
  ASSERT_EQ(D().Reset(params), Result::Ok);
  // After Reset no shader is bound, but the same objects can be bound again.
  EXPECT_EQ(D().GetVertexShader(), nullptr);
  EXPECT_EQ(D().GetPixelShader(), nullptr);
  D().SetRenderState(RenderState::CullMode, cull::None);
  D().SetVertexShader(vs.get());
  D().SetPixelShader(ps.get());
  // The constants are set again after Reset before the draw, and blue is expected at the left
  // sample.
  SetColour(0, 0, 1);
  Clear();
  ASSERT_EQ(DrawLeftHalf(), Result::Ok);
  EXPECT_LE(gpu_test::ColorDistance(Pixel(BackBufferPixels(), 8, 24), 0xFF0000FFu), 1);
}

}  // namespace
}  // namespace gpu
